/*
 * The figures of the Daily Pulse: today's completed focus and sessions, and the day's plan.
 */
import { dayWindow } from '../../shared/dates';
import type { FocusSession } from '../../shared/session/records';
import type { LocalDb } from '../data';
import { listSessionsStartedBetween } from '../sessions/queries';
import { isPlannedTask } from './records';
import type { DailyTask, TodayStats } from './records';
import { listTasksForDay } from './repository';

/** Sessions of 60 seconds or more count as sessions; every completed one adds its focus. */
export const COUNTED_SESSION_SECONDS = 60;

export function todayStatsOf(
  sessions: readonly FocusSession[],
  tasks: readonly DailyTask[],
): TodayStats {
  const completed = sessions.filter((s) => s.status === 'completed');
  const planned = tasks.filter(isPlannedTask);
  return {
    focusSeconds: completed.reduce((sum, s) => sum + s.elapsedSeconds, 0),
    sessionsCompleted: completed.filter((s) => s.elapsedSeconds >= COUNTED_SESSION_SECONDS).length,
    tasksDone: tasks.filter((t) => t.status === 'done').length,
    tasksPlanned: planned.length,
    plannedMinutes: planned.reduce((sum, t) => sum + (t.estimatedMinutes ?? 0), 0),
  };
}

/** The figures of `day`: sessions started in its 04:00-to-04:00 window, tasks scheduled on it. */
export async function loadTodayStats(db: LocalDb, day: string): Promise<TodayStats> {
  const { startIso, endIso } = dayWindow(day);
  const [sessions, tasks] = await Promise.all([
    listSessionsStartedBetween(db, startIso, endIso),
    listTasksForDay(db, day),
  ]);
  return todayStatsOf(sessions, tasks);
}
