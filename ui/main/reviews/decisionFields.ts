/**
 * The check of next month's title and target of a goal to modify, in words that name the goal,
 * the field and what is wrong. The monthly review shows it under the fields as they are typed,
 * and carrying the month out refuses with the same words, so the user meets one message, not
 * two. The limits are those of any goal (the Goals page's).
 */
import { GOAL_TARGET_MAX, GOAL_TITLE_MAX } from '../goals/repository';

/** What is typed, or what a stored decision holds: a target is a number or none. */
export interface NextMonthGoal {
  title: string;
  target: number | null;
  /** A goal without a target (type `NONE`): its target is not asked for. */
  qualitative: boolean;
}

/** The field's content as a target: empty is none; anything else its number (maybe NaN). */
export function targetOfText(text: string): number | null {
  const trimmed = text.trim();
  return trimmed === '' ? null : Number(trimmed);
}

/** The field that is wrong and the words that say so. */
export interface FieldProblem {
  field: 'title' | 'target';
  message: string;
}

/** What is wrong with next month's title or target of the goal titled `goalTitle`, or null. */
export function nextMonthGoalProblem(goalTitle: string, next: NextMonthGoal): FieldProblem | null {
  const name = `"${goalTitle.trim() || 'Goal'}"`;
  const title = (message: string): FieldProblem => ({
    field: 'title',
    message: `Next month's title for ${name} ${message}.`,
  });
  const target = (message: string): FieldProblem => ({
    field: 'target',
    message: `Next month's target for ${name} ${message}.`,
  });
  const text = next.title.trim();
  if (text === '') return title('is blank');
  if (text.length > GOAL_TITLE_MAX) return title(`is longer than ${GOAL_TITLE_MAX} characters`);
  if (next.qualitative) return null;
  const value = next.target;
  if (value === null) return target('is blank');
  if (typeof value !== 'number' || !Number.isFinite(value)) return target('is not a number');
  if (value === 0) return target('is 0 — it must be at least 1');
  if (value < 0) return target('is negative — it must be at least 1');
  if (!Number.isInteger(value)) return target(`is ${value}, not a whole number`);
  if (value > GOAL_TARGET_MAX) return target(`is more than ${GOAL_TARGET_MAX}`);
  return null;
}
