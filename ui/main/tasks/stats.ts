/*
 * The figures of the Daily Pulse: the day's metrics without the goal block, cut down to what the
 * pulse shows. Tasks carried forward or let go are not part of the day's intended scope.
 */
import type { LocalDb } from '../data';
import type { DayMetrics } from '../metrics/dayMetrics';
import { loadDayMetrics } from '../metrics/loadDay';
import type { DailyTask, TodayStats } from './records';

export function todayStatsOf(metrics: DayMetrics): TodayStats {
  const { focus, tasks } = metrics;
  return {
    focusSeconds: focus.seconds,
    sessionsCompleted: focus.sessions,
    tasksDone: tasks.done,
    tasksPlanned: tasks.planned - tasks.carried - tasks.dropped,
    plannedMinutes: tasks.plannedMinutes,
  };
}

/**
 * The figures of `day`: sessions started in its 04:00-to-04:00 window, tasks scheduled on it
 * (`tasks` when the caller has them already).
 */
export async function loadTodayStats(
  db: LocalDb,
  day: string,
  tasks?: readonly DailyTask[],
): Promise<TodayStats> {
  return todayStatsOf(await loadDayMetrics(db, day, { includeGoals: false, tasks }));
}
