/*
 * The review engine (version "2"): the loaded days of a period turned into one `PeriodReview`,
 * the record the review pages show live and the snapshot stores. Pure and synchronous over its
 * input, so the same days always give the same record; every object is built with its keys in
 * the stored order. Divisions never run on a zero divisor: such rates and averages are null.
 * Framework-free.
 */
import { dayKey, daysInMonth, monthOfDay, weekdayOf } from '../../shared/dates';
import type { FocusSession } from '../../shared/session/records';
import { goalProgress } from '../goals/progress';
import type { GoalProgress, GoalStatus, GoalTargetType, MonthlyGoal } from '../goals/records';
import { buildDayMetrics } from '../metrics/dayMetrics';
import type { DayData, DayMetrics } from '../metrics/dayMetrics';
import type { DailyTask } from '../tasks/records';
import { elapsedDays, monthWeeks, periodState } from './periods';
import type { PeriodState, ReviewPeriod } from './periods';

export const ENGINE_VERSION = '2';

/** A goal with all its tasks (any day) and the completed sessions on them. */
export interface GoalRecord {
  goal: MonthlyGoal;
  tasks: readonly DailyTask[];
  sessions: readonly FocusSession[];
}

/** What `loadPeriodDays` answers: one record per requested day and the goals of their months. */
export interface PeriodDays {
  days: DayData[];
  goals: GoalRecord[];
}

export type DayState = 'finished' | 'today' | 'upcoming';

export interface DayRow {
  day: string;
  /** 0 Sunday to 6 Saturday. */
  weekday: number;
  state: DayState;
  focusSeconds: number;
  sessions: number;
  shortSessions: number;
  cancelledSessions: number;
  tasks: Pick<DayMetrics['tasks'], 'planned' | 'done' | 'partial' | 'carried' | 'dropped' | 'open'>;
  completionRate: number | null;
  interruptions: number;
  returnedWithinWindow: number;
  breakSeconds: number;
  awaySeconds: number;
  active: boolean;
  goalsCounted: string[];
}

export interface ReviewTotals {
  days: number;
  activeDays: number;
  focus: DayMetrics['focus'];
  averageSessionSeconds: number | null;
  longestSessionSeconds: number | null;
  focusPerActiveDaySeconds: number | null;
  activeDaysPerWeek: number | null;
  tasks: DayMetrics['tasks'];
  completionRate: number | null;
  interruptions: DayMetrics['interruptions'];
  breaks: DayMetrics['breaks'];
  away: DayMetrics['away'];
}

export interface GoalConsistency {
  goalId: string;
  month: string;
  status: GoalStatus;
  targetType: GoalTargetType;
  progress: GoalProgress;
  periodDays: number;
  startedDays: number;
  /** The started days on which the goal was counted. */
  activeDays: string[];
  expectedDays: number | null;
  consistency: number | null;
  daysWithoutActivity: number;
  focusSeconds: number;
  tasksDone: number;
}

export interface DayPick {
  day: string;
  focusSeconds: number;
  completionRate: number | null;
}

export interface MonthWeekSummary {
  key: string;
  days: string[];
  state: PeriodState;
  focusSeconds: number;
  sessions: number;
  tasksPlanned: number;
  tasksDone: number;
  activeDays: number;
  interruptions: number;
  returnedWithinWindow: number;
  completionRate: number | null;
  returnRate: number | null;
  goals: Array<{
    goalId: string;
    activeDays: number;
    expectedDays: number | null;
    consistency: number | null;
  }>;
}

export interface ComparisonFigures {
  focusSeconds: number;
  sessions: number;
  completionRate: number | null;
  returnRate: number | null;
  activeDays: number;
}

export interface PeriodComparison {
  previousKey: string;
  days: number;
  previousDays: number;
  current: ComparisonFigures;
  previous: ComparisonFigures;
}

export interface PeriodReview {
  engineVersion: typeof ENGINE_VERSION;
  kind: ReviewPeriod['kind'];
  key: string;
  first: string;
  last: string;
  state: PeriodState;
  days: DayRow[];
  totals: ReviewTotals;
  goals: GoalConsistency[];
  bestDay: DayPick | null;
  lightestDay: DayPick | null;
  weeks: MonthWeekSummary[] | null;
  comparison: PeriodComparison | null;
}

export interface ReviewInput {
  period: ReviewPeriod;
  today: string;
  nowMs: number;
  /** Exactly the period's days. */
  range: PeriodDays;
  previous?: { period: ReviewPeriod; range: PeriodDays };
}

export const RANGE_MISMATCH_TEXT = "computePeriodReview: range does not match the period's days";

const ratio = (part: number, whole: number) => (whole === 0 ? null : part / whole);
const sum = <T>(items: readonly T[], value: (item: T) => number) =>
  items.reduce((total, item) => total + value(item), 0);

/**
 * A goal's progress counting only its tasks scheduled up to `asOf` and its sessions started up
 * to that day, so a past period shows the goal as it stood when the period ended.
 */
export function goalProgressAsOf(record: GoalRecord, asOf: string): GoalProgress {
  return goalProgress(
    record.goal,
    record.tasks.filter((t) => t.scheduledDate <= asOf),
    record.sessions.filter((s) => dayKey(s.startedAt) <= asOf),
  );
}

/*
 * A day's metrics, built once per loaded day: a review, its comparison and the pattern rules
 * measure the same loaded days several times. Day data is never changed after loading.
 */
const builtMetrics = new WeakMap<DayData, DayMetrics>();

export function dayMetricsOf(data: DayData): DayMetrics {
  let metrics = builtMetrics.get(data);
  if (!metrics) {
    metrics = buildDayMetrics(data);
    builtMetrics.set(data, metrics);
  }
  return metrics;
}

/** Several days measured as one: their records concatenated under `key`, without goals. */
export function mergeDays(days: readonly DayData[], key: string, nowMs: number): DayData {
  return {
    day: key,
    nowMs,
    sessions: days.flatMap((d) => d.sessions),
    events: days.flatMap((d) => d.events),
    tasks: days.flatMap((d) => d.tasks),
    interruptions: days.flatMap((d) => d.interruptions),
    goals: [],
  };
}

/** A day is active with a completed session of any length or a done task. */
const isActive = (m: DayMetrics) =>
  m.focus.sessions + m.focus.shortSessions > 0 || m.tasks.done > 0;

export function dayRow(metrics: DayMetrics, state: DayState): DayRow {
  const { focus, tasks, interruptions } = metrics;
  return {
    day: metrics.day,
    weekday: weekdayOf(metrics.day),
    state,
    focusSeconds: focus.seconds,
    sessions: focus.sessions,
    shortSessions: focus.shortSessions,
    cancelledSessions: focus.cancelledSessions,
    tasks: {
      planned: tasks.planned,
      done: tasks.done,
      partial: tasks.partial,
      carried: tasks.carried,
      dropped: tasks.dropped,
      open: tasks.open,
    },
    completionRate: ratio(tasks.done, tasks.planned),
    interruptions: interruptions.total,
    returnedWithinWindow: interruptions.returnedWithinWindow,
    breakSeconds: metrics.breaks.seconds,
    awaySeconds: metrics.away.seconds,
    active: isActive(metrics),
    goalsCounted: metrics.goals.filter((g) => g.countedToday).map((g) => g.goalId),
  };
}

/** The totals over the elapsed days: one `DayMetrics` over all of them, and what follows. */
export function periodTotals(
  data: readonly DayData[],
  rows: readonly DayRow[],
  key: string,
  nowMs: number,
): ReviewTotals {
  const m = buildDayMetrics(mergeDays(data, key, nowMs));
  const activeDays = rows.filter((r) => r.active).length;
  const completed = data.flatMap((d) => d.sessions).filter((s) => s.status === 'completed');
  const perSession = ratio(m.focus.seconds, m.focus.sessions);
  const perActiveDay = ratio(m.focus.seconds, activeDays);
  const perWeek = ratio(activeDays * 7, rows.length);
  return {
    days: rows.length,
    activeDays,
    focus: m.focus,
    averageSessionSeconds: perSession === null ? null : Math.round(perSession),
    longestSessionSeconds:
      completed.length === 0 ? null : Math.max(...completed.map((s) => s.elapsedSeconds)),
    focusPerActiveDaySeconds: perActiveDay === null ? null : Math.round(perActiveDay),
    activeDaysPerWeek: perWeek === null ? null : Math.round(perWeek * 10) / 10,
    tasks: m.tasks,
    completionRate: ratio(m.tasks.done, m.tasks.planned),
    interruptions: m.interruptions,
    breaks: m.breaks,
    away: m.away,
  };
}

/** The first of `items` in the order of `compare`, or null. */
function first<T>(items: readonly T[], compare: (a: T, b: T) => number): T | null {
  return items.reduce<T | null>(
    (found, item) => (found === null || compare(item, found) < 0 ? item : found),
    null,
  );
}

const pick = (row: DayRow): DayPick => ({
  day: row.day,
  focusSeconds: row.focusSeconds,
  completionRate: row.completionRate,
});

/** The finished day with the most focus; ties to the higher completion rate, then the earlier day. */
export function pickBestDay(rows: readonly DayRow[]): DayPick | null {
  const rate = (r: DayRow) => r.completionRate ?? -1;
  const candidates = rows.filter((r) => r.state === 'finished' && r.focusSeconds > 0);
  const best = first(
    candidates,
    (a, b) => b.focusSeconds - a.focusSeconds || rate(b) - rate(a) || a.day.localeCompare(b.day),
  );
  return best && pick(best);
}

/** The finished day with planned tasks and the least focus; ties to the earlier day. */
export function pickLightestDay(rows: readonly DayRow[]): DayPick | null {
  const candidates = rows.filter((r) => r.state === 'finished' && r.tasks.planned >= 1);
  const lightest = first(
    candidates,
    (a, b) => a.focusSeconds - b.focusSeconds || a.day.localeCompare(b.day),
  );
  return lightest && pick(lightest);
}

/**
 * How many of `n` period days in the goal's month the goal is expected to be active: every one
 * for a day goal, a share of the month's target for a session goal, no expectation otherwise.
 */
export function expectedDays(
  targetType: GoalTargetType,
  targetValue: number | null,
  n: number,
  monthDays: number,
): number | null {
  if (n <= 0) return null;
  if (targetType === 'DAYS_ACTIVE') return n;
  if (targetType === 'SESSIONS' && targetValue !== null) {
    return Math.max(1, Math.round((targetValue * n) / monthDays));
  }
  return null;
}

const consistencyOf = (active: number, expected: number | null) =>
  expected === null ? null : Math.min(1, active / expected);

/** One entry per goal of a month that the period touches, any status. */
export function goalConsistency(
  period: ReviewPeriod,
  goals: readonly GoalRecord[],
  rows: readonly DayRow[],
  metricsByDay: ReadonlyMap<string, DayMetrics>,
  progressDay: string,
): GoalConsistency[] {
  const months = new Set(period.days.map(monthOfDay));
  return goals
    .filter((record) => months.has(record.goal.month))
    .map((record) => {
      const { goal } = record;
      const monthRows = rows.filter((r) => monthOfDay(r.day) === goal.month);
      const started = monthRows.filter((r) => r.state !== 'upcoming');
      const active = started.filter((r) => r.goalsCounted.includes(goal.id)).map((r) => r.day);
      const expected = expectedDays(
        goal.targetType,
        goal.targetValue,
        monthRows.length,
        daysInMonth(goal.month),
      );
      const entries = started.map((r) =>
        metricsByDay.get(r.day)?.goals.find((g) => g.goalId === goal.id),
      );
      return {
        goalId: goal.id,
        month: goal.month,
        status: goal.status,
        targetType: goal.targetType,
        progress: goalProgressAsOf(record, progressDay),
        periodDays: monthRows.length,
        startedDays: started.length,
        activeDays: active,
        expectedDays: expected,
        consistency: consistencyOf(active.length, expected),
        daysWithoutActivity: started.length - active.length,
        focusSeconds: sum(entries, (e) => e?.focusSecondsToday ?? 0),
        tasksDone: sum(entries, (e) => e?.tasksDoneToday ?? 0),
      };
    });
}

/** The figures one side of a comparison shows, measured over its days as one. */
export function comparisonFigures(
  days: readonly DayData[],
  key: string,
  nowMs: number,
): ComparisonFigures {
  const m = buildDayMetrics(mergeDays(days, key, nowMs));
  return {
    focusSeconds: m.focus.seconds,
    sessions: m.focus.sessions,
    completionRate: ratio(m.tasks.done, m.tasks.planned),
    returnRate: m.interruptions.returnRate,
    activeDays: days.filter(
      (d) =>
        d.sessions.some((s) => s.status === 'completed') ||
        d.tasks.some((t) => t.status === 'done'),
    ).length,
  };
}

function weekSummaries(
  month: string,
  goals: readonly GoalRecord[],
  rows: readonly DayRow[],
  today: string,
): MonthWeekSummary[] {
  const rowOf = new Map(rows.map((r) => [r.day, r]));
  const monthGoals = goals.filter((g) => g.goal.month === month).map((g) => g.goal);
  const monthDays = daysInMonth(month);
  return monthWeeks(month).map((week) => {
    const inMonth = week.daysInMonth;
    const elapsed = inMonth.map((d) => rowOf.get(d)!).filter((r) => r.state !== 'upcoming');
    const tasksPlanned = sum(elapsed, (r) => r.tasks.planned);
    const tasksDone = sum(elapsed, (r) => r.tasks.done);
    const interruptions = sum(elapsed, (r) => r.interruptions);
    const returned = sum(elapsed, (r) => r.returnedWithinWindow);
    return {
      key: week.key,
      days: inMonth,
      state: periodState({ first: inMonth[0]!, last: inMonth[inMonth.length - 1]! }, today),
      focusSeconds: sum(elapsed, (r) => r.focusSeconds),
      sessions: sum(elapsed, (r) => r.sessions),
      tasksPlanned,
      tasksDone,
      activeDays: elapsed.filter((r) => r.active).length,
      interruptions,
      returnedWithinWindow: returned,
      completionRate: ratio(tasksDone, tasksPlanned),
      returnRate: ratio(returned, interruptions),
      goals: monthGoals.map((goal) => {
        const activeDays = elapsed.filter((r) => r.goalsCounted.includes(goal.id)).length;
        const expected = expectedDays(goal.targetType, goal.targetValue, inMonth.length, monthDays);
        return {
          goalId: goal.id,
          activeDays,
          expectedDays: expected,
          consistency: consistencyOf(activeDays, expected),
        };
      }),
    };
  });
}

/**
 * Period against the one before: a past period compares all its days with all of the previous
 * period's (31 with 30); a running one its first n elapsed days with the previous period's first n.
 */
function comparison(
  state: PeriodState,
  elapsed: readonly DayData[],
  previous: NonNullable<ReviewInput['previous']>,
  nowMs: number,
  key: string,
): PeriodComparison {
  const previousDays = previous.range.days;
  const n = Math.min(elapsed.length, previousDays.length);
  const current = state === 'past' ? elapsed : elapsed.slice(0, n);
  const before = state === 'past' ? previousDays : previousDays.slice(0, n);
  return {
    previousKey: previous.period.key,
    days: current.length,
    previousDays: before.length,
    current: comparisonFigures(current, key, nowMs),
    previous: comparisonFigures(before, previous.period.key, nowMs),
  };
}

export function computePeriodReview(input: ReviewInput): PeriodReview {
  const { period, today, nowMs, range } = input;
  if (
    range.days.length !== period.days.length ||
    range.days.some((d, i) => d.day !== period.days[i])
  ) {
    throw new Error(RANGE_MISMATCH_TEXT);
  }
  const state = periodState(period, today);
  const metrics = range.days.map(dayMetricsOf);
  const metricsByDay = new Map(metrics.map((m) => [m.day, m]));
  const rows = metrics.map((m) =>
    dayRow(m, m.day < today ? 'finished' : m.day === today ? 'today' : 'upcoming'),
  );
  const elapsedKeys = new Set(elapsedDays(period, today));
  const elapsed = range.days.filter((d) => elapsedKeys.has(d.day));
  const elapsedRows = rows.filter((r) => r.state !== 'upcoming');
  const progressDay = period.last < today ? period.last : today;
  return {
    engineVersion: ENGINE_VERSION,
    kind: period.kind,
    key: period.key,
    first: period.first,
    last: period.last,
    state,
    days: rows,
    totals: periodTotals(elapsed, elapsedRows, period.key, nowMs),
    goals: goalConsistency(period, range.goals, rows, metricsByDay, progressDay),
    bestDay: pickBestDay(rows),
    lightestDay: pickLightestDay(rows),
    weeks: period.kind === 'month' ? weekSummaries(period.key, range.goals, rows, today) : null,
    comparison:
      input.previous && state !== 'future'
        ? comparison(state, elapsed, input.previous, nowMs, period.key)
        : null,
  };
}
