/* Builders for the review tests: records placed at local times of day keys, and day rows. */
import type { FocusSession, Interruption } from '../../shared/session/records';
import type { LocalDb } from '../data';
import type { MonthlyGoal } from '../goals/records';
import { makeGoalView, makeInterruption, makeSession, makeTask } from '../testing/builders';
import type { DailyTask } from '../tasks/records';
import type { DayRow, GoalRecord } from './engine';
import { assemblePeriodDays } from './loadPeriod';
import type { PeriodRecords } from './loadPeriod';
import type { ReviewPeriod } from './periods';

/** Empties every table a review reads or writes, children first. */
export async function clearWork(db: LocalDb): Promise<void> {
  for (const table of [
    'weekly_reviews',
    'monthly_reviews',
    'focus_session_events',
    'interruptions',
    'focus_sessions',
    'daily_tasks',
    'monthly_goals',
  ]) {
    await db.execute(`DELETE FROM ${table}`);
  }
}

/** The local wall-clock time `hour`:`minute` of a day key, in milliseconds. */
export function localMs(day: string, hour = 12, minute = 0): number {
  const [y, m, d] = day.split('-').map(Number);
  return new Date(y!, m! - 1, d, hour, minute).getTime();
}

export const localIso = (day: string, hour = 12, minute = 0) =>
  new Date(localMs(day, hour, minute)).toISOString();

/** A completed session started on `day` at `hour` local time. */
export function sessionOn(
  day: string,
  seconds: number,
  overrides: Partial<FocusSession> & { hour?: number } = {},
): FocusSession {
  const { hour = 10, ...rest } = overrides;
  return makeSession({
    status: 'completed',
    startedAt: localIso(day, hour),
    endedAt: new Date(localMs(day, hour) + seconds * 1000).toISOString(),
    elapsedSeconds: seconds,
    segmentStartedAt: null,
    ...rest,
  });
}

export const taskOn = (
  day: string,
  status: DailyTask['status'] = 'todo',
  overrides: Partial<DailyTask> = {},
) => makeTask({ scheduledDate: day, status, ...overrides });

/** An interruption reported on `day` at noon that returned after `seconds` (null: not yet). */
export function interruptionOn(day: string, seconds: number | null, hour = 12): Interruption {
  const reported = localMs(day, hour);
  return makeInterruption({
    reportedAt: new Date(reported).toISOString(),
    resolution: seconds === null ? 'unresolved' : 'resumed',
    returnedAt: seconds === null ? null : new Date(reported + seconds * 1000).toISOString(),
    timeToReturnSeconds: seconds,
  });
}

export function goalRecord(
  goal: Partial<MonthlyGoal>,
  tasks: DailyTask[] = [],
  sessions: FocusSession[] = [],
): GoalRecord {
  return { goal: makeGoalView(goal).goal, tasks, sessions };
}

/** The period's days assembled from records, as `loadPeriodDays` would answer them. */
export function rangeOf(
  period: Pick<ReviewPeriod, 'days'>,
  records: Partial<PeriodRecords>,
  nowMs = localMs(period.days[period.days.length - 1]!, 23),
) {
  return assemblePeriodDays(
    period.days,
    { sessions: [], events: [], tasks: [], interruptions: [], goals: [], ...records },
    { nowMs },
  );
}

/** A finished day row with nothing in it. */
export function makeDayRow(day: string, overrides: Partial<DayRow> = {}): DayRow {
  const [y, m, d] = day.split('-').map(Number);
  return {
    day,
    weekday: new Date(Date.UTC(y!, m! - 1, d)).getUTCDay(),
    state: 'finished',
    focusSeconds: 0,
    sessions: 0,
    shortSessions: 0,
    cancelledSessions: 0,
    tasks: { planned: 0, done: 0, partial: 0, carried: 0, dropped: 0, open: 0 },
    completionRate: null,
    interruptions: 0,
    returnedWithinWindow: 0,
    breakSeconds: 0,
    awaySeconds: 0,
    active: false,
    goalsCounted: [],
    ...overrides,
  };
}
