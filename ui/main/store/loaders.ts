import type { CompanionSettings } from '../../shared/companion/settings';
import { loadCompanionSettings, loadSnooze } from '../companion/storage';
import { getReflection } from '../dayWrap/reflections';
import { loadGoalViews } from '../goals/repository';
import { loadContinuations, loadMonthEndPrompt } from '../reviews/decisions';
import { recoverRunningSession as recover } from '../sessions/awayService';
import { getActiveSession, loadSessionContext } from '../sessions/queries';
import { loadLeftovers } from '../tasks/leftovers';
import { isPlannedTask } from '../tasks/records';
import { getMission, getTask, listTasksForDay } from '../tasks/repository';
import { loadTodayStats } from '../tasks/stats';
import type { StoreDb } from './db';
import type { DayWrapFields, GoalFields, MissionView, SessionFields, TaskFields } from './types';

/* The loads that `init` and `refresh` run, in their order. */

/** Settles a focus session that was running when the app last ended, before the first load. */
export function recoverRunningSession(db: StoreDb, thresholdMs: number): Promise<void> {
  return recover(db, thresholdMs);
}

/** The fields that `refresh` sets from the database besides `today`. */
export type TodayData = Pick<DayWrapFields, 'todayReflection'> &
  GoalFields &
  TaskFields &
  Pick<SessionFields, 'activeSession' | 'activeSessionTask' | 'sessionContext'>;

/** Today's data for `day`, as new objects on every call. A failing load rejects. */
export async function loadTodayData(db: StoreDb, day: string): Promise<TodayData> {
  const [goals, dayTasks, missionRow, activeSession] = await Promise.all([
    loadGoalViews(db),
    listTasksForDay(db, day),
    getMission(db),
    getActiveSession(db),
  ]);
  const missionTask = missionRow ? await getTask(db, missionRow.taskId) : null;
  const mission: MissionView | null =
    missionRow && missionTask
      ? {
          mission: missionRow,
          task: missionTask,
          goal: goals.find((g) => g.goal.id === missionTask.monthlyGoalId)?.goal ?? null,
        }
      : null;
  const [activeSessionTask, sessionContext] = await Promise.all([
    activeSession?.taskId ? getTask(db, activeSession.taskId) : null,
    activeSession ? loadSessionContext(db, activeSession) : null,
  ]);
  const todayStats = await loadTodayStats(db, day, dayTasks);
  const [todayReflection, leftovers, monthEnd, continuations] = await Promise.all([
    getReflection(db, day),
    loadLeftovers(db, day),
    loadMonthEndPrompt(
      db,
      Date.now(),
      goals.map((view) => view.goal),
    ),
    loadContinuations(db),
  ]);
  return {
    goals,
    monthEnd,
    continuations,
    todayTasks: dayTasks.filter(isPlannedTask),
    mission,
    activeSession,
    activeSessionTask,
    sessionContext,
    todayStats,
    todayReflection,
    leftovers,
  };
}

/** The companion's start values: its settings from the database and the snooze still running. */
export async function loadCompanionStart(
  db: StoreDb,
): Promise<{ companionSettings: CompanionSettings; snoozedUntil: string | null }> {
  return { companionSettings: await loadCompanionSettings(db), snoozedUntil: loadSnooze() };
}
