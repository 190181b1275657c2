/*
 * The inputs of the pattern rules: the 28 days that end with the reviewed period (or yesterday,
 * while it runs), their completed sessions with whether each one's task is done now, the
 * window's interruptions taken together, the carried tasks and the goals' consistency over the
 * last two complete weeks, with their active days in the shown period since then.
 */
import { addDays, dayKey, weekdayOf } from '../../shared/dates';
import type { LocalDb } from '../data';
import { buildDayMetrics } from '../metrics/dayMetrics';
import type { DailyTask } from '../tasks/records';
import { listTasksByIds } from '../tasks/repository';
import { computePeriodReview, dayMetricsOf, dayRow, mergeDays } from './engine';
import type { PeriodDays } from './engine';
import { loadPeriodDays, periodRange } from './loadPeriod';
import { EMPTY_PATTERN_INPUTS, evaluatePatterns } from './patterns';
import type { PatternGoal, PatternInputs, PatternReport } from './patterns';
import { dayRange, previousPeriod, weekPeriod } from './periods';
import type { ReviewPeriod } from './periods';

export const PATTERN_WINDOW_DAYS = 28;

/** The last day the rules look at: none for a future period, yesterday while it runs. */
export function patternWindowEnd(period: ReviewPeriod, today: string): string | null {
  if (period.first > today) return null;
  return period.last < today ? period.last : addDays(today, -1);
}

export function patternWindow(end: string): string[] {
  return dayRange(addDays(end, 1 - PATTERN_WINDOW_DAYS), PATTERN_WINDOW_DAYS);
}

/**
 * The days of the shown period after the last complete week, up to today: while a period runs
 * (and for a month that ends mid-week) the goal rules' weeks end before the days the page shows.
 */
export function daysAfterMeasuredWeeks(period: ReviewPeriod, end: string, today: string): string[] {
  const measured = lastCompleteWeek(end).last;
  return period.days.filter((day) => day > measured && day <= today);
}

/** The week that ends on the window's end when that is a Sunday, else on the Sunday before. */
const lastCompleteWeek = (end: string) => weekPeriod(addDays(end, -weekdayOf(end)));

/**
 * The inputs from a loaded span that holds the window and the shown period's days after it
 * (`daysAfterMeasuredWeeks`). Both weeks of the goal rules lie inside the window, so they are
 * measured on the same loaded days: the fields the rules read (which days a goal was counted,
 * the period days of its month) do not depend on where a load starts.
 */
export async function patternInputsFromSpan(
  db: LocalDb,
  span: PeriodDays,
  period: ReviewPeriod,
  end: string,
  today: string,
  nowMs: number,
): Promise<PatternInputs> {
  const windowRange = periodRange(span, patternWindow(end));
  const completed = windowRange.days
    .flatMap((d) => d.sessions)
    .filter((s) => s.status === 'completed');
  // The sessions' tasks as they are now: mostly among the loaded ones; the rest read by id.
  const known = new Map<string, DailyTask>();
  for (const task of [
    ...span.days.flatMap((d) => d.tasks),
    ...span.goals.flatMap((g) => g.tasks),
  ]) {
    known.set(task.id, task);
  }
  const missing = [
    ...new Set(
      completed.flatMap((s) => (s.taskId === null || known.has(s.taskId) ? [] : [s.taskId])),
    ),
  ];
  for (const task of await listTasksByIds(db, missing)) known.set(task.id, task);
  const done = (taskId: string) => known.get(taskId)?.status === 'done';

  const lastWeek = lastCompleteWeek(end);
  const weekBefore = previousPeriod(lastWeek);
  const [current, previous] = [lastWeek, weekBefore].map(
    (week) =>
      computePeriodReview({ period: week, today, nowMs, range: periodRange(span, week.days) })
        .goals,
  );
  // A goal the page shows active after the measured weeks is not quiet beside that row.
  const activeSince = new Map<string, number>();
  for (const day of periodRange(span, daysAfterMeasuredWeeks(period, end, today)).days) {
    for (const g of dayMetricsOf(day).goals) {
      if (g.countedToday) activeSince.set(g.goalId, (activeSince.get(g.goalId) ?? 0) + 1);
    }
  }
  const goals: PatternGoal[] = current!
    .filter((g) => g.periodDays > 0)
    .map((g) => {
      const before = previous!.find((p) => p.goalId === g.goalId && p.periodDays > 0);
      const week = (e: typeof g) => ({
        periodDays: e.periodDays,
        activeDays: e.activeDays.length,
        consistency: e.consistency,
      });
      return {
        goalId: g.goalId,
        status: g.status,
        current: week(g),
        previous: before ? week(before) : null,
        activeSince: activeSince.get(g.goalId) ?? 0,
      };
    });

  const interruptions = buildDayMetrics(mergeDays(windowRange.days, end, nowMs)).interruptions;
  return {
    days: windowRange.days.map((d) => dayRow(dayMetricsOf(d), 'finished')),
    sessions: completed.map((s) => ({
      seconds: s.elapsedSeconds,
      startHour: new Date(s.startedAt).getHours(),
      taskDone: s.taskId === null ? null : done(s.taskId),
    })),
    interruptions: {
      total: interruptions.total,
      returnedWithinWindow: interruptions.returnedWithinWindow,
      returnRate: interruptions.returnRate,
    },
    carriedTasks: windowRange.days
      .flatMap((d) => d.tasks)
      .filter((t) => t.carriedFromTaskId !== null)
      .map((t) => ({ taskId: t.id, carryCount: t.carryCount })),
    goals,
  };
}

/** The rules' inputs for `period` at `now`; null for a period that has not started. */
export async function loadPatternInputs(
  db: LocalDb,
  period: ReviewPeriod,
  now: number,
): Promise<PatternInputs | null> {
  const today = dayKey(now);
  const end = patternWindowEnd(period, today);
  if (end === null) return null;
  const span = await loadPeriodDays(
    db,
    [...patternWindow(end), ...daysAfterMeasuredWeeks(period, end, today).filter((d) => d > end)],
    { nowMs: now },
  );
  return patternInputsFromSpan(db, span, period, end, today, now);
}

export async function computePatterns(
  db: LocalDb,
  period: ReviewPeriod,
  now: number,
): Promise<PatternReport> {
  return evaluatePatterns((await loadPatternInputs(db, period, now)) ?? EMPTY_PATTERN_INPUTS);
}
