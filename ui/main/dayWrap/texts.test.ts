// The Day Wrap's figure texts as the page shows them.
import { describe, expect, it } from 'vitest';
import { buildDayMetrics } from '../metrics/dayMetrics';
import type { DayMetrics } from '../metrics/dayMetrics';
import {
  companionLine,
  countText,
  editOutcomeText,
  metricCards,
  returnTimeText,
  summaryLines,
} from './texts';

type Figures = {
  [K in keyof DayMetrics]?: DayMetrics[K] extends object ? Partial<DayMetrics[K]> : DayMetrics[K];
};

/** An empty day's metrics with some figures set. */
function metrics(figures: Figures): DayMetrics {
  const base = buildDayMetrics({
    day: '2026-03-02',
    nowMs: 0,
    sessions: [],
    events: [],
    tasks: [],
    interruptions: [],
    goals: [],
  });
  return {
    ...base,
    focus: { ...base.focus, ...figures.focus },
    tasks: { ...base.tasks, ...figures.tasks },
    interruptions: { ...base.interruptions, ...figures.interruptions },
    breaks: { ...base.breaks, ...figures.breaks },
    away: { ...base.away, ...figures.away },
    goals: (figures.goals as DayMetrics['goals'] | undefined) ?? [],
  };
}

describe('counts and return times', () => {
  it.each([
    [1, 'drift', '1 drift'],
    [3, 'block', '3 blocks'],
    [0, 'session', '0 sessions'],
    [2, 'earlier session', '2 earlier sessions'],
  ])('%d %s reads %s', (n, word, text) => expect(countText(n, word)).toBe(text));

  it.each([
    [null, ''],
    [45, '45s'],
    [59.6, '59s'],
    [60, '1.0m'],
    [90, '1.5m'],
  ])('%s seconds read "%s"', (seconds, text) => expect(returnTimeText(seconds)).toBe(text));
});

describe('metric cards', () => {
  const cards = (figures: Figures) =>
    metricCards(metrics(figures)).map((c) => [c.title, c.value, c.line]);

  it('an empty day', () => {
    expect(cards({})).toEqual([
      ['Focus Time', '0m', 'Nothing estimated'],
      ['Focus Sessions', '0 sessions', 'None yet'],
      ['Tasks Completed', '0 / 0 tasks', 'No tasks planned'],
      ['Return Rate', 'No drifts', 'Nothing to return from'],
    ]);
  });

  it('three short sessions, a median of 45 s, carried and dropped tasks out of scope', () => {
    expect(
      cards({
        focus: { seconds: 150, sessions: 0, shortSessions: 3 },
        tasks: { planned: 5, carried: 1, dropped: 1, done: 2, plannedMinutes: 90 },
        interruptions: { total: 3, returnRate: 2 / 3, medianReturnSeconds: 45 },
      }),
    ).toEqual([
      ['Focus Time', '2m', 'Planned: 1h 30m'],
      ['Focus Sessions', '0 sessions', '+ 3 under a minute'],
      ['Tasks Completed', '2 / 3 tasks', '67% intended scope'],
      ['Return Rate', '3 drifts • 67%', 'Median 45s to refocus'],
    ]);
  });

  it('sessions with an average, and interruptions nobody came back from', () => {
    expect(
      cards({
        focus: { seconds: 5430, sessions: 2 },
        interruptions: { total: 1, returnRate: 0, medianReturnSeconds: null },
      }).slice(1),
    ).toEqual([
      ['Focus Sessions', '2 sessions', 'Avg 45m each'],
      ['Tasks Completed', '0 / 0 tasks', 'No tasks planned'],
      ['Return Rate', '1 drift • 0%', 'Not back yet'],
    ]);
  });
});

describe('summary lines and the companion line', () => {
  const texts = (figures: Figures, titles: Record<string, string> = {}) =>
    summaryLines(metrics(figures), (id) => titles[id] ?? null).map(
      (l) => `${l.tone}: ${l.parts.map((p) => (p.bold ? `*${p.text}*` : p.text)).join('')}`,
    );

  it('a quiet day', () => {
    expect(texts({})).toEqual(["neutral: A quiet day. Nothing to summarise, and that's fine."]);
    expect(companionLine(metrics({}))).toBe("A quiet day. That's allowed.");
  });

  it('a full day, every line in order', () => {
    const goal = { countedToday: true, focusSecondsToday: 0, tasksDoneToday: 1 };
    expect(
      texts(
        {
          focus: {
            seconds: 3000,
            sessions: 2,
            shortSessions: 1,
            legacySessions: 1,
            inProgress: { sessionId: 's', status: 'paused', elapsedSeconds: 60 },
          },
          interruptions: { total: 2, returned: 1 },
          breaks: { count: 1, seconds: 600 },
          away: { count: 1 },
          tasks: { planned: 3, carriedIn: 1 },
          goals: [
            { ...goal, goalId: 'a', current: 3, target: 10, unit: 'days' },
            { ...goal, goalId: 'b', current: 2, target: null, unit: 'tasks' },
            { ...goal, goalId: 'unknown', current: 1, target: 1, unit: 'tasks' },
            { ...goal, goalId: 'a', countedToday: false, current: 0, target: 1, unit: 'days' },
          ] as DayMetrics['goals'],
        },
        { a: 'Gym', b: 'Read' },
      ),
    ).toEqual([
      'focus: You spent *50m* focused across 3 blocks.',
      'recovery: You acknowledged 2 interruptions and came back from 1.',
      'neutral: 1 break, 10m in total.',
      'neutral: Stepped away 1 time during sessions.',
      'neutral: 1 task came in from an earlier day.',
      'focus: Counted toward “Gym” — 3 of 10 days.',
      'focus: Counted toward “Read”.',
      "recovery: A session is still in progress — it'll be counted when it ends.",
      "neutral: Interruption details aren't available for 1 earlier session.",
    ]);
  });

  it.each([
    [
      { interruptions: { returned: 1 } },
      'You came back after 1 drift today. Ready to power down the deck.',
    ],
    [{ focus: { seconds: 60 } }, 'Steady focus today. Ready to power down the deck.'],
  ])('the companion line for %j', (figures, line) => {
    expect(companionLine(metrics(figures))).toBe(line);
  });
});

// What an edit of a wrapped day says about answers it could not apply: a task the wrap itself
// carried or let go is named with what happened and the answer it keeps.
describe('the outcome of editing a wrapped day', () => {
  const titles: Record<string, string> = { a: 'Call the plumber', b: 'Write the report' };
  const answers: Record<string, string> = { a: 'Partly — more left' };
  it.each<[string, Parameters<typeof editOutcomeText>[0], string | null]>([
    ['everything applied', { conflicts: [], settledByWrap: [] }, null],
    [
      'a task the wrap carried',
      { conflicts: ['a'], settledByWrap: [{ taskId: 'a', action: 'carry', toDay: '2026-12-18' }] },
      'Call the plumber was carried to Dec 18 when you wrapped the day, so its answer stays "Partly — more left".',
    ],
    [
      'a task the wrap let go, without a stored answer',
      { conflicts: ['b'], settledByWrap: [{ taskId: 'b', action: 'drop', toDay: null }] },
      'Write the report was let go when you wrapped the day, so its answer stays as it was.',
    ],
    [
      'a task changed on Today since',
      { conflicts: ['b'], settledByWrap: [] },
      '1 task changed after you wrapped the day, so your newer change was kept.',
    ],
  ])('%s', (_name, outcome, text) => {
    expect(
      editOutcomeText(
        outcome,
        (id) => titles[id] ?? 'A task',
        (id) => answers[id] ?? null,
      ),
    ).toBe(text);
  });
});
