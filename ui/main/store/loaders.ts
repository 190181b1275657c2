import { DEFAULT_COMPANION_SETTINGS } from '../../shared/companion/settings';
import type { CompanionSettings } from '../../shared/companion/settings';
import type { StoreDb } from './db';
import { emptyTodayStats } from './laterFields';
import type { LaterFields } from './types';

/*
 * The loads that `init` and `refresh` run, in their order. Each slice fills in its own step when
 * it is built; until then a step loads nothing and answers what an empty database holds.
 */

/** Brings a focus session that was running when the app last ended back into a sound state. */
export function recoverRunningSession(_db: StoreDb): Promise<void> {
  return Promise.resolve();
}

/** The fields that `refresh` sets from the database besides `today`. */
export type TodayData = Pick<
  LaterFields,
  | 'goals'
  | 'monthEnd'
  | 'continuations'
  | 'todayTasks'
  | 'mission'
  | 'activeSession'
  | 'activeSessionTask'
  | 'sessionContext'
  | 'todayStats'
  | 'todayReflection'
  | 'leftovers'
>;

/** Today's data for `day`, as new objects on every call. A failing load rejects. */
export function loadTodayData(_db: StoreDb, _day: string): Promise<TodayData> {
  // At the same time: the monthly goals, the day's tasks, the mission row, the active session.
  // Then, goal by goal, each goal's tasks, their completed sessions and its progress.
  // Then the mission's task and goal; the session's task and context; today's figures.
  // At the same time: today's reflection and the leftovers. At the same time: the month-end
  // prompt and the goal continuations.
  return Promise.resolve({
    goals: [],
    monthEnd: null,
    continuations: {},
    todayTasks: [],
    mission: null,
    activeSession: null,
    activeSessionTask: null,
    sessionContext: null,
    todayStats: emptyTodayStats(),
    todayReflection: null,
    leftovers: null,
  });
}

/** The companion's start values: its settings from the database and the stored snooze end. */
export function loadCompanionStart(
  _db: StoreDb,
): Promise<{ companionSettings: CompanionSettings; snoozedUntil: string | null }> {
  return Promise.resolve({ companionSettings: DEFAULT_COMPANION_SETTINGS, snoozedUntil: null });
}
