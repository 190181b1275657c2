import { describe, expect, it } from 'vitest';
import { nextMonthGoalProblem, targetOfText } from './decisionFields';

describe("next month's title and target", () => {
  const goal = 'Read more';
  it.each<[string, string, string | null]>([
    ['Read more II', '12', null],
    ['  Read more II  ', '1', null],
    ['Read more II', '100000', null],
    ['', '12', `Next month's title for "Read more" is blank.`],
    ['   ', '12', `Next month's title for "Read more" is blank.`],
    ['x'.repeat(121), '12', `Next month's title for "Read more" is longer than 120 characters.`],
    ['Read more II', '', `Next month's target for "Read more" is blank.`],
    ['Read more II', '  ', `Next month's target for "Read more" is blank.`],
    ['Read more II', '0', `Next month's target for "Read more" is 0 — it must be at least 1.`],
    [
      'Read more II',
      '-5',
      `Next month's target for "Read more" is negative — it must be at least 1.`,
    ],
    ['Read more II', '2.5', `Next month's target for "Read more" is 2.5, not a whole number.`],
    ['Read more II', '100001', `Next month's target for "Read more" is more than 100000.`],
    ['Read more II', 'abc', `Next month's target for "Read more" is not a number.`],
    // The title is checked first: one message at a time, for the field to mend first.
    ['', '0', `Next month's title for "Read more" is blank.`],
  ])('(%j, %j) → %j', (title, target, message) => {
    const problem = nextMonthGoalProblem(goal, {
      title,
      target: targetOfText(target),
      qualitative: false,
    });
    expect(problem?.message ?? null).toBe(message);
  });

  it.each<[string, number | null, 'title' | 'target' | null]>([
    ['', 5, 'title'],
    ['New', 0, 'target'],
    ['New', null, 'target'],
    ['New', 5, null],
  ])('(%j, %j) is a problem of the %s field', (title, target, field) => {
    const problem = nextMonthGoalProblem(goal, { title, target, qualitative: false });
    expect(problem?.field ?? null).toBe(field);
  });

  it('asks no target of a goal without one, but still a title', () => {
    expect(nextMonthGoalProblem(goal, { title: 'Calm', target: null, qualitative: true })).toBe(
      null,
    );
    expect(nextMonthGoalProblem(goal, { title: '', target: 3, qualitative: true })?.message).toBe(
      `Next month's title for "Read more" is blank.`,
    );
  });

  it('names an untitled goal "Goal"', () => {
    expect(nextMonthGoalProblem(' ', { title: '', target: 1, qualitative: false })?.message).toBe(
      `Next month's title for "Goal" is blank.`,
    );
  });
});
