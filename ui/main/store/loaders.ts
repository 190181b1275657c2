import type { CompanionSettings } from '../../shared/companion/settings';
import { monthOfDay } from '../../shared/dates';
import { loadCompanionSettings, loadSnooze } from '../companion/storage';
import type { LocalDb } from '../data';
import { selectParts, valuePart } from '../data/jsonReads';
import { reflectionPart } from '../dayWrap/reflections';
import { earliestDay } from '../dayWrap/texts';
import { namedGoalsPart } from '../goals/repository';
import { buildDayMetrics } from '../metrics/dayMetrics';
import { dayDataPart } from '../metrics/loadDay';
import {
  continuationsOf,
  decisionListsPart,
  monthEndMonthOf,
  monthEndPromptOf,
} from '../reviews/decisions';
import { recoverRunningSession as recover } from '../sessions/awayService';
import { activeSessionPart } from '../sessions/queries';
import { leftoversPart } from '../tasks/leftovers';
import { isPlannedTask, mapTaskRow } from '../tasks/records';
import { liveTaskPart, missionViewPart, TASK_ROW } from '../tasks/repository';
import { todayStatsOf } from '../tasks/stats';
import type { DailyTask } from '../tasks/records';
import type { DayWrapFields } from './dayWrapSlice';
import type { GoalFields } from './goalSlice';
import type { SessionFields } from './sessionSlice';
import type { TaskFields } from './taskSlice';

/*
 * The loads that `init` and `refresh` run (the Goals page's earlier months are the goal slice's
 * own read). Each is ONE select: one round trip to the host, and every field it fills comes from
 * the same snapshot of the database. What the refresh reads is bounded by what its pages show
 * (today, the Day Wrap's last 14 days, this and last month's goals), not by the length of the
 * user's history.
 */

/** Settles a focus session that was running when the app last ended, before the first load. */
export function recoverRunningSession(
  db: LocalDb,
  thresholdMs: number,
  lockedSinceMs: number | null = null,
): Promise<void> {
  return recover(db, thresholdMs, Date.now(), lockedSinceMs);
}

/** The fields that `refresh` sets from the database besides `today`. */
export type TodayData = Pick<DayWrapFields, 'todayReflection'> &
  GoalFields &
  TaskFields &
  Pick<SessionFields, 'activeSession' | 'activeSessionTask' | 'sessionContext'>;

/** What `loadTodayData` reads: the fields, and the live row of a finished session's task. */
export type TodayRead = TodayData & { completedTask: DailyTask | null };

/**
 * Today's data for `day`, as new objects on every call. `goals` holds the goals of this and last
 * month and those of the tasks the Day Wrap can show (its 14 days); `continuations` what the
 * decisions of those two months carried on; `completedTask` the live row of the task
 * `completedTaskId` (the task of the session just finished, null for none). A failing load
 * rejects.
 */
export async function loadTodayData(
  db: LocalDb,
  day: string,
  completedTaskId: string | null = null,
): Promise<TodayRead> {
  const lastMonth = monthEndMonthOf(day);
  const months = [monthOfDay(day), lastMonth];
  const read = await selectParts(db, {
    day: dayDataPart(day, { includeGoals: false }),
    mission: missionViewPart(),
    active: activeSessionPart(TASK_ROW),
    reflection: reflectionPart(day),
    leftovers: leftoversPart(day),
    goals: namedGoalsPart(months, earliestDay(day), day),
    decisions: decisionListsPart(months),
    completedTask: completedTaskId === null ? valuePart(null) : liveTaskPart(completedTaskId),
  });
  const { active, goals } = read;
  return {
    goals,
    monthEnd: monthEndPromptOf(
      lastMonth,
      goals.map((view) => view.goal),
      read.decisions,
    ),
    continuations: continuationsOf(read.decisions),
    todayTasks: read.day.tasks.filter(isPlannedTask),
    mission: read.mission,
    activeSession: active?.session ?? null,
    activeSessionTask: active?.task ? mapTaskRow(active.task) : null,
    sessionContext: active?.context ?? null,
    todayStats: todayStatsOf(buildDayMetrics(read.day)),
    todayReflection: read.reflection,
    leftovers: read.leftovers,
    completedTask: read.completedTask,
  };
}

/** The companion's start values: its settings from the database and the snooze still running. */
export async function loadCompanionStart(
  db: LocalDb,
): Promise<{ companionSettings: CompanionSettings; snoozedUntil: string | null }> {
  return { companionSettings: await loadCompanionSettings(db), snoozedUntil: loadSnooze() };
}
