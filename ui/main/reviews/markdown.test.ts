// The Markdown summaries against their exact texts (en-US): figures, goals with their decisions,
// the reflection in section order, and the notes and decisions the page hands over.
import { describe, expect, it } from 'vitest';
import { computePeriodReview, ENGINE_VERSION } from './engine';
import type { GoalRecord } from './engine';
import { monthlyReviewMarkdown, weeklyReviewMarkdown } from './markdown';
import { EMPTY_PATTERN_INPUTS, evaluatePatterns } from './patterns';
import { monthPeriod, nextPeriod, previousPeriod, weekPeriod } from './periods';
import type { ReviewPeriod } from './periods';
import type { LoadedReview, ReviewNotes } from './snapshots';
import { goalRecord, interruptionOn, rangeOf, sessionOn, taskOn } from './testing';
import type { PeriodRecords } from './loadPeriod';
import type { MonthView, WeekView } from './views';

const TODAY = '2026-03-20';

function loaded(
  period: ReviewPeriod,
  records: Partial<PeriodRecords>,
  notes: ReviewNotes,
): LoadedReview {
  return {
    period,
    source: 'live',
    review: computePeriodReview({
      period,
      today: TODAY,
      nowMs: 0,
      range: rangeOf(period, records),
    }),
    patterns: evaluatePatterns(EMPTY_PATTERN_INPUTS),
    engineVersion: ENGINE_VERSION,
    generatedAt: null,
    outdated: false,
    notes,
  };
}

const goalsOf = (records: GoalRecord[]) =>
  Object.fromEntries(records.map(({ goal }) => [goal.id, goal]));

function weekView(records: Partial<PeriodRecords>, notes: ReviewNotes = {}): WeekView {
  const week = weekPeriod('2026-03-02');
  return {
    week,
    previous: previousPeriod(week),
    next: nextPeriod(week),
    current: weekPeriod(TODAY),
    canGoNext: true,
    review: loaded(week, records, notes),
    goals: goalsOf((records.goals ?? []).filter((g) => g.goal.id !== 'unknown')),
  };
}

describe('weeklyReviewMarkdown', () => {
  const thesisTask = taskOn('2026-03-03', 'done', { monthlyGoalId: 'g1' });
  const records: Partial<PeriodRecords> = {
    sessions: [
      sessionOn('2026-03-03', 1500, { taskId: thesisTask.id }),
      sessionOn('2026-03-04', 2700),
    ],
    tasks: [thesisTask, taskOn('2026-03-05')],
    interruptions: [
      interruptionOn('2026-03-03', 60),
      interruptionOn('2026-03-04', 600),
      interruptionOn('2026-03-04', null),
    ],
    goals: [
      goalRecord({ id: 'g1', title: 'Thesis', targetType: 'DAYS_ACTIVE', targetValue: 20 }, [
        thesisTask,
      ]),
      goalRecord({ id: 'g2', title: 'Reading', targetType: 'NONE', targetValue: null }),
      goalRecord({ id: 'unknown', targetType: 'FOCUS_MINUTES', targetValue: 600 }),
    ],
  };

  it('holds the figures, the goals and the reflection in section order', () => {
    const view = weekView(records, { intentions: 'Ship it', wentWell: 'Mornings' });
    expect(weeklyReviewMarkdown(view)).toBe(
      [
        '# Weekly Review: Mar 2 – Mar 8',
        '- Focus time: 1h 10m',
        '- Focus sessions: 2',
        '- Task completion: 50% (1/2)',
        '- Active days: 2/7',
        '- Return rate: 67%',
        '',
        '## Goal consistency',
        '- Thesis: 1/7 days (14%)',
        '- Reading: 0 active days',
        '- Goal: 0 active days',
        '',
        '## Reflection',
        '- What went well: Mornings',
        "- Next week's intentions: Ship it",
      ].join('\n'),
    );
  });

  it('takes the notes the page hands over, not those loaded', () => {
    const view = weekView(records, { wentWell: 'Mornings' });
    const text = weeklyReviewMarkdown(view, { inTheWay: 'Meetings', wentWell: '' });
    expect(text.split('\n').slice(-2)).toEqual([
      '## Reflection',
      '- What got in the way: Meetings',
    ]);
  });

  it('a week with nothing in it reads "— (0/0)" and has no goal or reflection part', () => {
    expect(weeklyReviewMarkdown(weekView({}))).toBe(
      [
        '# Weekly Review: Mar 2 – Mar 8',
        '- Focus time: 0m',
        '- Focus sessions: 0',
        '- Task completion: — (0/0)',
        '- Active days: 0/7',
        '- Return rate: —',
      ].join('\n'),
    );
  });
});

describe('monthlyReviewMarkdown', () => {
  const month = monthPeriod('2026-02');
  const runTask = taskOn('2026-02-10', 'done', { monthlyGoalId: 'run' });
  const runSession = sessionOn('2026-02-11', 1800, { taskId: runTask.id });
  const goals = [
    goalRecord(
      { id: 'run', title: 'Run', month: '2026-02', targetType: 'DAYS_ACTIVE', targetValue: 12 },
      [runTask],
      [runSession],
    ),
    goalRecord({
      id: 'read',
      title: 'Read',
      month: '2026-02',
      targetType: 'NONE',
      targetValue: null,
    }),
    goalRecord(
      {
        id: 'write',
        title: 'Write',
        month: '2026-02',
        targetType: 'FOCUS_MINUTES',
        targetValue: 300,
      },
      [],
      [],
    ),
  ];
  const view: MonthView = {
    month,
    previous: previousPeriod(month),
    next: nextPeriod(month),
    current: monthPeriod('2026-03'),
    canGoNext: true,
    nextMonth: '2026-03',
    review: loaded(
      month,
      { sessions: [runSession], tasks: [runTask], goals },
      { change: 'Fewer goals', worked: 'Morning runs' },
    ),
    goals: goalsOf(goals),
    decisions: [
      {
        goalId: 'run',
        decision: 'continue',
        appliedAt: '2026-03-01T10:00:00.000Z',
        nextGoalId: 'x',
      },
      { goalId: 'read', decision: 'let_go' },
    ],
  };

  it('holds the goals with progress, active days and decisions, and the reflection', () => {
    expect(monthlyReviewMarkdown(view)).toBe(
      [
        '# Monthly Review: February 2026',
        '- Focus time: 30m',
        '- Focus sessions: 1',
        '- Task completion: 100% (1/1)',
        '- Active days: 2/28',
        '- Return rate: —',
        '',
        '## Goals',
        '- Run: 2/12 days, 2 active days — Continue',
        '- Read: 0 tasks, 0 active days — Let go',
        '- Write: 0/300 minutes, 0 active days',
        '',
        '## Reflection',
        '- What worked this month? Morning runs',
        '- What to change next month? Fewer goals',
      ].join('\n'),
    );
  });

  it('takes the decisions and notes the page shows', () => {
    const text = monthlyReviewMarkdown(view, { carryForward: 'Habits' }, [
      { goalId: 'write', decision: 'modify', title: 'Write more', targetValue: 400 },
    ]);
    expect(text).toContain('- Write: 0/300 minutes, 0 active days — Modify');
    expect(text).toContain('- Run: 2/12 days, 2 active days\n');
    expect(text.endsWith('## Reflection\n- What to carry into next month? Habits')).toBe(true);
  });
});
