// The review engine over fixture periods: the comparison's day counts, best and lightest day,
// a future period, a running session, goal consistency, and one whole record against its golden
// text (regenerate on purpose with QUILLET_WRITE_GOLDEN=1, then prettier).
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { makeEvent } from '../testing/builders';
import { computePeriodReview, expectedDays, pickBestDay, pickLightestDay } from './engine';
import type { GoalTargetType } from '../goals/records';
import { monthPeriod, previousPeriod, weekPeriod } from './periods';
import type { ReviewPeriod } from './periods';
import {
  goalRecord,
  interruptionOn,
  localIso,
  localMs,
  makeDayRow,
  rangeOf,
  sessionOn,
  taskOn,
} from './testing';

const GOLDEN = join(import.meta.dirname, '../../../tests/fixtures/reviews/period-review.json');

/** Every day of the period with one completed session of `seconds`. */
const dailySessions = (period: ReviewPeriod, seconds: number) =>
  period.days.map((d) => sessionOn(d, seconds));

describe('expectedDays', () => {
  it.each<[GoalTargetType, number | null, number, number, number | null]>([
    ['DAYS_ACTIVE', 40, 7, 31, 7],
    ['SESSIONS', 20, 7, 30, 5],
    ['SESSIONS', 20, 1, 30, 1],
    ['SESSIONS', 1, 7, 31, 1],
    ['SESSIONS', null, 7, 30, null],
    ['FOCUS_MINUTES', 600, 7, 30, null],
    ['NONE', null, 7, 30, null],
    ['DAYS_ACTIVE', 10, 0, 30, null],
  ])('%s target %s over %i of %i days expects %s', (type, value, n, monthDays, expected) => {
    expect(expectedDays(type, value, n, monthDays)).toBe(expected);
  });
});

describe('the comparison', () => {
  it('on the 30th of a 31-day month after a 28-day one compares 28 days of each side', () => {
    const march = monthPeriod('2026-03');
    const feb = previousPeriod(march);
    const today = '2026-03-30';
    const review = computePeriodReview({
      period: march,
      today,
      nowMs: localMs(today, 20),
      range: rangeOf(march, { sessions: dailySessions(march, 300) }),
      previous: { period: feb, range: rangeOf(feb, { sessions: dailySessions(feb, 600) }) },
    });
    expect(review.state).toBe('current');
    expect(review.comparison).toMatchObject({
      previousKey: '2026-02',
      days: 28,
      previousDays: 28,
      current: { focusSeconds: 28 * 300, sessions: 28, activeDays: 28 },
      previous: { focusSeconds: 28 * 600, sessions: 28, activeDays: 28 },
    });
    // The totals still hold every elapsed day: the 31st is upcoming.
    expect(review.totals).toMatchObject({ days: 30, activeDays: 30 });
    expect(review.totals.focus.seconds).toBe(30 * 300);
  });

  it('of a past 31-day month after a 30-day one compares all days of both', () => {
    const may = monthPeriod('2026-05');
    const april = previousPeriod(may);
    const review = computePeriodReview({
      period: may,
      today: '2026-06-10',
      nowMs: localMs('2026-06-10'),
      range: rangeOf(may, { sessions: dailySessions(may, 120) }),
      previous: { period: april, range: rangeOf(april, { sessions: dailySessions(april, 60) }) },
    });
    expect(review.comparison).toMatchObject({
      days: 31,
      previousDays: 30,
      current: { focusSeconds: 31 * 120 },
      previous: { focusSeconds: 30 * 60 },
    });
  });

  it('rates are null where nothing was planned or interrupted', () => {
    const week = weekPeriod('2026-03-02');
    const review = computePeriodReview({
      period: week,
      today: '2026-03-20',
      nowMs: localMs('2026-03-20'),
      range: rangeOf(week, {
        tasks: [taskOn('2026-03-02', 'done'), taskOn('2026-03-03')],
        interruptions: [interruptionOn('2026-03-02', 60), interruptionOn('2026-03-03', 2000)],
      }),
      previous: { period: previousPeriod(week), range: rangeOf(previousPeriod(week), {}) },
    });
    expect(review.comparison?.current).toEqual({
      focusSeconds: 0,
      sessions: 0,
      completionRate: 0.5,
      returnRate: 0.5,
      activeDays: 1,
    });
    expect(review.comparison?.previous).toEqual({
      focusSeconds: 0,
      sessions: 0,
      completionRate: null,
      returnRate: null,
      activeDays: 0,
    });
  });
});

describe('best and lightest day', () => {
  const rows = (...specs: Array<[string, number, number | null, number?]>) =>
    specs.map(([day, focusSeconds, completionRate, planned = 0]) =>
      makeDayRow(day, {
        focusSeconds,
        completionRate,
        tasks: { planned, done: 0, partial: 0, carried: 0, dropped: 0, open: 0 },
      }),
    );

  it.each([
    {
      name: 'equal focus and rate: the earlier day',
      rows: rows(['2026-03-03', 600, 0.5, 2], ['2026-03-02', 600, 0.5, 2]),
      best: '2026-03-02',
      lightest: '2026-03-02',
    },
    {
      name: 'equal focus: the higher rate is best; a null rate counts below 0',
      rows: rows(['2026-03-02', 600, null], ['2026-03-03', 600, 0, 1], ['2026-03-04', 600, 1, 1]),
      best: '2026-03-04',
      lightest: '2026-03-03',
    },
    {
      name: 'a day with focus but no planned task can be best but not lightest',
      rows: rows(['2026-03-02', 3000, null], ['2026-03-03', 900, 0.5, 2]),
      best: '2026-03-02',
      lightest: '2026-03-03',
    },
    {
      name: 'no focus and no planned task: neither',
      rows: rows(['2026-03-02', 0, null]),
      best: null,
      lightest: null,
    },
  ])('$name', ({ rows: given, best, lightest }) => {
    expect(pickBestDay(given)?.day ?? null).toBe(best);
    expect(pickLightestDay(given)?.day ?? null).toBe(lightest);
  });

  it('today is never the best or the lightest day', () => {
    const week = weekPeriod('2026-03-02');
    const review = computePeriodReview({
      period: week,
      today: '2026-03-04',
      nowMs: localMs('2026-03-04', 20),
      range: rangeOf(week, {
        sessions: [sessionOn('2026-03-02', 600), sessionOn('2026-03-04', 9000)],
        tasks: [taskOn('2026-03-02'), taskOn('2026-03-04')],
      }),
    });
    expect(review.bestDay).toEqual({ day: '2026-03-02', focusSeconds: 600, completionRate: 0 });
    expect(review.lightestDay?.day).toBe('2026-03-02');
    expect(review.days.map((d) => d.state)).toEqual([
      'finished',
      'finished',
      'today',
      'upcoming',
      'upcoming',
      'upcoming',
      'upcoming',
    ]);
  });
});

describe('computePeriodReview', () => {
  it('a future period has nothing elapsed and no comparison; its tasks stay in their rows', () => {
    const week = weekPeriod('2026-03-09');
    const review = computePeriodReview({
      period: week,
      today: '2026-03-04',
      nowMs: localMs('2026-03-04'),
      range: rangeOf(week, { tasks: [taskOn('2026-03-10')] }),
      previous: { period: previousPeriod(week), range: rangeOf(previousPeriod(week), {}) },
    });
    expect(review).toMatchObject({
      state: 'future',
      comparison: null,
      bestDay: null,
      lightestDay: null,
    });
    expect(review.totals).toMatchObject({
      days: 0,
      activeDays: 0,
      averageSessionSeconds: null,
      longestSessionSeconds: null,
      focusPerActiveDaySeconds: null,
      activeDaysPerWeek: null,
      completionRate: null,
    });
    expect(review.totals.tasks.planned).toBe(0);
    expect(review.days[1]!.tasks.planned).toBe(1);
  });

  it('reports a running session with its elapsed seconds at nowMs', () => {
    const week = weekPeriod('2026-03-02');
    const running = sessionOn('2026-03-03', 0, {
      status: 'running',
      elapsedSeconds: 300,
      endedAt: null,
      segmentStartedAt: localIso('2026-03-03', 11),
    });
    const review = computePeriodReview({
      period: week,
      today: '2026-03-03',
      nowMs: localMs('2026-03-03', 11) + 90_700,
      range: rangeOf(week, { sessions: [sessionOn('2026-03-02', 59), running] }),
    });
    expect(review.totals.focus.inProgress).toEqual({
      sessionId: running.id,
      status: 'running',
      elapsedSeconds: 390,
    });
    // A 59-second session is focus time and an active day, but no counted session.
    expect(review.totals).toMatchObject({
      activeDays: 1,
      averageSessionSeconds: null,
      longestSessionSeconds: 59,
    });
  });

  it('refuses a range that is not the period', () => {
    const week = weekPeriod('2026-03-02');
    expect(() =>
      computePeriodReview({
        period: week,
        today: '2026-03-03',
        nowMs: 0,
        range: rangeOf(weekPeriod('2026-03-09'), {}),
      }),
    ).toThrow("computePeriodReview: range does not match the period's days");
  });

  it('a week across two months measures each goal on its own month only', () => {
    const week = weekPeriod('2026-03-30'); // Mon 30 March to Sun 5 April
    const marchTask = taskOn('2026-03-31', 'done', { monthlyGoalId: 'g-march' });
    const aprilTask = taskOn('2026-04-02', 'todo', { monthlyGoalId: 'g-april' });
    const aprilSessions = ['2026-04-01', '2026-04-02', '2026-04-03'].map((d) =>
      sessionOn(d, 1800, { taskId: aprilTask.id }),
    );
    const goals = [
      goalRecord(
        { id: 'g-april', month: '2026-04', targetType: 'SESSIONS', targetValue: 20 },
        [aprilTask],
        aprilSessions,
      ),
      goalRecord({ id: 'g-march', month: '2026-03', status: 'completed' }, [marchTask], []),
      goalRecord({ id: 'g-may', month: '2026-05' }),
    ];
    const review = computePeriodReview({
      period: week,
      today: '2026-04-03',
      nowMs: localMs('2026-04-03', 20),
      range: rangeOf(week, { tasks: [marchTask, aprilTask], sessions: aprilSessions, goals }),
    });
    expect(review.goals.map((g) => g.goalId)).toEqual(['g-april', 'g-march']);
    expect(review.goals[0]).toMatchObject({
      periodDays: 5,
      startedDays: 3,
      activeDays: ['2026-04-01', '2026-04-02', '2026-04-03'],
      // round(20 × 5 / 30) = 3: every period day in April counts, the upcoming ones too.
      expectedDays: 3,
      consistency: 1,
      daysWithoutActivity: 0,
      focusSeconds: 5400,
      progress: { current: 3, target: 20 },
    });
    expect(review.goals[1]).toMatchObject({
      status: 'completed',
      periodDays: 2,
      startedDays: 2,
      activeDays: ['2026-03-31'],
      expectedDays: 2,
      consistency: 0.5,
      tasksDone: 1,
    });
  });

  it('matches its golden text for a past month with goals, weeks and a comparison', () => {
    const period = monthPeriod('2026-02');
    const previous = previousPeriod(period);
    const goalTask = taskOn('2026-02-03', 'done', { id: 'task-goal', monthlyGoalId: 'g1' });
    const goalSession = sessionOn('2026-02-03', 1500, { id: 's-goal', taskId: 'task-goal' });
    const range = rangeOf(period, {
      sessions: [
        goalSession,
        sessionOn('2026-02-04', 2700, { id: 's2', hour: 21 }),
        sessionOn('2026-02-16', 45, { id: 's3' }),
        sessionOn('2026-02-17', 600, { id: 's4', status: 'cancelled' }),
      ],
      events: [
        makeEvent('s2', 'break_start', {}, { id: 'e1', seq: 2 }),
        makeEvent('s2', 'break_end', { seconds: 300 }, { id: 'e2', seq: 3 }),
      ],
      tasks: [
        goalTask,
        taskOn('2026-02-04', 'moved', { id: 'task-b', estimatedMinutes: 30 }),
        taskOn('2026-02-05', 'todo', { id: 'task-c', importance: 'high' }),
      ],
      interruptions: [interruptionOn('2026-02-04', 120), interruptionOn('2026-02-05', null)],
      goals: [
        goalRecord(
          { id: 'g1', month: '2026-02', targetType: 'DAYS_ACTIVE', targetValue: 12 },
          [goalTask],
          [goalSession],
        ),
      ],
    });
    const review = computePeriodReview({
      period,
      today: '2026-03-05',
      nowMs: localMs('2026-03-05'),
      range,
      previous: {
        period: previous,
        range: rangeOf(previous, { sessions: [sessionOn('2026-01-20', 900)] }),
      },
    });
    // Compared as compact text: values and key order count, the file's layout does not.
    if (process.env.QUILLET_WRITE_GOLDEN === '1') {
      mkdirSync(dirname(GOLDEN), { recursive: true });
      writeFileSync(GOLDEN, `${JSON.stringify(review, null, 2)}\n`);
    }
    const golden: unknown = JSON.parse(readFileSync(GOLDEN, 'utf8'));
    expect(JSON.stringify(review)).toBe(JSON.stringify(golden));
  });
});
