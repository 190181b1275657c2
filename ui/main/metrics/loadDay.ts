/*
 * Gathering one local day's records for the day metrics: the sessions started in its 04:00 to
 * 04:00 window with their whole logs (an overnight session's events all belong to its start day),
 * the tasks scheduled on it, the interruptions reported in the window, and the active goals of
 * its month with what their progress is computed from.
 */
import { dayWindow, monthOfDay } from '../../shared/dates';
import type { LocalDb } from '../data';
import { listMonthlyGoals, loadGoalWork } from '../goals/repository';
import {
  listEventsForSessions,
  listInterruptionsReportedBetween,
  listSessionsStartedBetween,
} from '../sessions/queries';
import type { DailyTask } from '../tasks/records';
import { listTasksForDay } from '../tasks/repository';
import { buildDayMetrics, goalDayView } from './dayMetrics';
import type { DayData, DayMetrics, GoalDayView } from './dayMetrics';

export interface LoadDayOptions {
  /** When a running session's time is taken; now unless given. */
  nowMs?: number;
  /** False leaves `goals` empty and reads no goal. */
  includeGoals?: boolean;
  /** The day's tasks, when the caller has just read them. */
  tasks?: readonly DailyTask[];
}

/** The active goals of the day's month with their tasks, sessions and progress. */
async function loadGoalDayViews(db: LocalDb, day: string): Promise<GoalDayView[]> {
  const month = monthOfDay(day);
  const goals = (await listMonthlyGoals(db)).filter(
    (g) => g.status === 'active' && g.month === month,
  );
  const work = await loadGoalWork(
    db,
    goals.map((g) => g.id),
  );
  return goals.map((goal) => {
    const { tasks, sessions } = work.get(goal.id) ?? { tasks: [], sessions: [] };
    return goalDayView(goal, tasks, sessions);
  });
}

export async function loadDayData(
  db: LocalDb,
  day: string,
  options: LoadDayOptions = {},
): Promise<DayData> {
  const { startIso, endIso } = dayWindow(day);
  const [sessions, tasks, interruptions, goals] = await Promise.all([
    listSessionsStartedBetween(db, startIso, endIso),
    options.tasks ?? listTasksForDay(db, day),
    listInterruptionsReportedBetween(db, startIso, endIso),
    options.includeGoals === false ? [] : loadGoalDayViews(db, day),
  ]);
  const events = await listEventsForSessions(
    db,
    sessions.map((s) => s.id),
  );
  return {
    day,
    nowMs: options.nowMs ?? Date.now(),
    sessions,
    events,
    tasks,
    interruptions,
    goals,
  };
}

export async function loadDayMetrics(
  db: LocalDb,
  day: string,
  options: LoadDayOptions = {},
): Promise<DayMetrics> {
  return buildDayMetrics(await loadDayData(db, day, options));
}
