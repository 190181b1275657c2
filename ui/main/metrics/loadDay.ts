/*
 * Gathering one local day's records for the day metrics: the sessions started in its 04:00 to
 * 04:00 window with their whole logs (an overnight session's events all belong to its start day),
 * the tasks scheduled on it, the interruptions reported in the window, and the active goals of
 * its month with what their progress is computed from. All of it is one select (also as a part
 * of a larger one), so the figures come from one snapshot of the database.
 */
import { dayWindow, monthOfDay } from '../../shared/dates';
import type { LocalDb } from '../data';
import { mapPart, objectPart, selectPart, valuePart } from '../data/jsonReads';
import type { ReadPart } from '../data/jsonReads';
import { goalWorkPart } from '../goals/repository';
import { windowRecordsParts } from '../sessions/queries';
import type { DailyTask } from '../tasks/records';
import { tasksForDayPart } from '../tasks/repository';
import { buildDayMetrics, goalDayView } from './dayMetrics';
import type { DayData, DayMetrics, GoalDayView } from './dayMetrics';

export interface LoadDayOptions {
  /** When a running session's time is taken; now (once read) unless given. */
  nowMs?: number;
  /** False leaves `goals` empty and reads no goal. */
  includeGoals?: boolean;
  /** The day's tasks, when the caller has just read them. */
  tasks?: readonly DailyTask[];
}

/** The active goals of the day's month with their tasks, sessions and progress. */
function goalDayViewsPart(day: string): ReadPart<GoalDayView[]> {
  const ids = "SELECT id FROM monthly_goals WHERE month = ? AND status = 'active'";
  return mapPart(goalWorkPart(ids, [monthOfDay(day)]), (list) =>
    list.map(({ goal, tasks, sessions }) => goalDayView(goal, tasks, sessions)),
  );
}

/** The day's records as `loadDayData` answers them, as one part. */
export function dayDataPart(day: string, options: LoadDayOptions = {}): ReadPart<DayData> {
  const { startIso, endIso } = dayWindow(day);
  const read = objectPart({
    ...windowRecordsParts(startIso, endIso),
    tasks: options.tasks ? valuePart(options.tasks) : tasksForDayPart(day),
    goals: options.includeGoals === false ? valuePart([]) : goalDayViewsPart(day),
  });
  return mapPart(read, ({ sessions, events, tasks, interruptions, goals }) => ({
    day,
    nowMs: options.nowMs ?? Date.now(),
    sessions,
    events,
    tasks,
    interruptions,
    goals,
  }));
}

export function loadDayData(
  db: LocalDb,
  day: string,
  options: LoadDayOptions = {},
): Promise<DayData> {
  return selectPart(db, dayDataPart(day, options));
}

export async function loadDayMetrics(
  db: LocalDb,
  day: string,
  options: LoadDayOptions = {},
): Promise<DayMetrics> {
  return buildDayMetrics(await loadDayData(db, day, options));
}
