/*
 * Daily tasks and the current mission in the database: creating and reading tasks, marking them
 * done, and choosing, reading and clearing the mission; the reads of a day's tasks and of the
 * mission with its task and goal also as parts of a combined select.
 */
import { formatMonthLabel, monthOfDay, todayKey } from '../../shared/dates';
import { newId, UserFacingError, ValidationError } from '../data';
import type { LocalDb } from '../data';
import { jsonRow, recordOf, rowPart, rowsPart, selectPart } from '../data/jsonReads';
import type { ReadPart } from '../data/jsonReads';
import { GOAL_COLUMNS, mapGoalRow } from '../goals/records';
import type { MonthlyGoal } from '../goals/records';
import { getActiveSession } from '../sessions/queries';
import { mapTaskRow, TASK_COLUMNS, TASK_ORDER } from './records';
import type { CurrentMission, DailyTask, TaskImportance } from './records';

export const MISSION_LOCKED_TEXT =
  'Finish or cancel the current focus session before changing the mission';
export const TASK_LOCKED_TEXT = "This task was carried forward or let go; it can't be changed here";
export const TITLE_MAX = 200;

/** The mission can't change while a session runs on another task. */
export class MissionLockedError extends UserFacingError {
  constructor() {
    super(MISSION_LOCKED_TEXT);
    this.name = 'MissionLockedError';
  }
}

/** The id of the row carried from the task `t` (derived, no column). */
const CARRIED_TO_SQL =
  '(SELECT succ.id FROM daily_tasks succ WHERE succ.carried_from_task_id = t.id)';

/** Every task read: the columns and the id of the row carried from each. */
export const TASK_SELECT = `SELECT ${TASK_COLUMNS.join(', ')}, ${CARRIED_TO_SQL} AS carried_to_task_id FROM daily_tasks t`;

/** A task row `t` as JSON, with the values of a `TASK_SELECT` row. */
export const TASK_ROW = jsonRow(TASK_COLUMNS, 't', { carried_to_task_id: CARRIED_TO_SQL });

const INSERT_TASK_SQL = `INSERT INTO daily_tasks (${TASK_COLUMNS.join(', ')}) VALUES (${TASK_COLUMNS.map(() => '?').join(', ')})`;
const TASK_BY_ID_SQL = `${TASK_SELECT} WHERE id = ?`;
const TASKS_BETWEEN_SQL = `${TASK_SELECT} WHERE scheduled_date >= ? AND scheduled_date <= ? ORDER BY scheduled_date, ${TASK_ORDER}`;
const TASKS_FOR_GOAL_SQL = `${TASK_SELECT} WHERE monthly_goal_id = ? ORDER BY scheduled_date DESC, ${TASK_ORDER}`;
const SET_DONE_SQL =
  "UPDATE daily_tasks SET status = ?, completed_at = ?, updated_at = ? WHERE id = ? AND status IN ('todo','done','partial')";
const GOAL_MONTH_SQL = 'SELECT month FROM monthly_goals WHERE id = ?';
const MISSION_SQL = 'SELECT task_id, selected_at FROM current_mission WHERE id = 1';
const UPSERT_MISSION_SQL =
  'INSERT INTO current_mission (id, task_id, selected_at) VALUES (1, ?, ?) ' +
  'ON CONFLICT (id) DO UPDATE SET task_id = excluded.task_id, selected_at = excluded.selected_at';
const DELETE_MISSION_SQL = 'DELETE FROM current_mission WHERE id = 1';

const iso = (ms: number) => new Date(ms).toISOString();

export interface TaskInput {
  title: string;
  monthlyGoalId?: string | null;
  estimatedMinutes?: number | null;
  importance?: TaskImportance;
  scheduledDate?: string;
}

/**
 * A task counts only toward a goal of its own month (progress is a month's work), so it links to
 * no other. A goal that does not exist is left to the insert, which the foreign key refuses.
 */
async function refuseOtherMonthsGoal(db: LocalDb, goalId: string, day: string): Promise<void> {
  const rows = await db.select<{ month: string }>(GOAL_MONTH_SQL, [goalId]);
  const month = rows[0] ? String(rows[0].month) : null;
  if (month !== null && month !== monthOfDay(day)) {
    throw new ValidationError(
      `That goal belongs to ${formatMonthLabel(month)}; a task links only to a goal of its own month`,
    );
  }
}

/**
 * Checks the input and inserts one task; a task made before 04:00 belongs to the day before. A
 * goal it links to must be of its day's month.
 */
export async function insertTask(
  db: LocalDb,
  input: TaskInput,
  now = Date.now(),
): Promise<DailyTask> {
  const title = input.title.trim();
  if (title.length === 0) throw new ValidationError('Give the task a short name');
  if (title.length > TITLE_MAX) throw new ValidationError('Keep it under 200 characters');
  const estimate = input.estimatedMinutes ?? null;
  if (estimate !== null && !(Number.isInteger(estimate) && estimate >= 1 && estimate <= 600)) {
    throw new ValidationError('Estimate must be between 1 and 600 minutes');
  }
  const scheduledDate = input.scheduledDate ?? todayKey(new Date(now));
  const monthlyGoalId = input.monthlyGoalId ?? null;
  if (monthlyGoalId !== null) await refuseOtherMonthsGoal(db, monthlyGoalId, scheduledDate);
  const at = iso(now);
  const task: DailyTask = {
    id: newId(),
    title,
    monthlyGoalId,
    estimatedMinutes: estimate,
    importance: input.importance ?? 'normal',
    status: 'todo',
    scheduledDate,
    completedAt: null,
    createdAt: at,
    updatedAt: at,
    carriedFromTaskId: null,
    carryCount: 0,
    carriedToTaskId: null,
  };
  await db.execute(INSERT_TASK_SQL, [
    task.id,
    task.title,
    task.monthlyGoalId,
    task.estimatedMinutes,
    task.importance,
    task.status,
    task.scheduledDate,
    task.completedAt,
    task.createdAt,
    task.updatedAt,
    task.carriedFromTaskId,
    task.carryCount,
  ]);
  return task;
}

export async function getTask(db: LocalDb, id: string): Promise<DailyTask | null> {
  const rows = await db.select(TASK_BY_ID_SQL, [id]);
  return rows[0] ? mapTaskRow(rows[0]) : null;
}

/** The tasks scheduled on `day`, in task order. */
export function tasksForDayPart(day: string): ReadPart<DailyTask[]> {
  return rowsPart(
    TASK_ROW,
    'FROM daily_tasks t WHERE t.scheduled_date = ?',
    TASK_ORDER,
    [day],
    mapTaskRow,
  );
}

/** The id at the end of the chain of copies carried forward from the task `?`. */
const LIVE_TASK_ID_SQL =
  'WITH RECURSIVE chain (id, depth) AS (SELECT ?, 0 UNION ALL ' +
  'SELECT succ.id, chain.depth + 1 FROM daily_tasks succ JOIN chain ON succ.carried_from_task_id = chain.id) ' +
  'SELECT id FROM chain ORDER BY depth DESC LIMIT 1';

/**
 * The live row of the task `id`: the copy it was last carried forward to, or the task itself;
 * null when there is no such row.
 */
export function liveTaskPart(id: string): ReadPart<DailyTask | null> {
  return rowPart(
    TASK_ROW,
    `FROM daily_tasks t WHERE t.id = (${LIVE_TASK_ID_SQL})`,
    [id],
    mapTaskRow,
  );
}

export function listTasksForDay(db: LocalDb, day: string): Promise<DailyTask[]> {
  return selectPart(db, tasksForDayPart(day));
}

/** The tasks with these ids, in no set order; no query for an empty list. */
export async function listTasksByIds(db: LocalDb, ids: readonly string[]): Promise<DailyTask[]> {
  if (ids.length === 0) return [];
  const sql = `${TASK_SELECT} WHERE id IN (${ids.map(() => '?').join(', ')}) ORDER BY id`;
  return (await db.select(sql, [...ids])).map(mapTaskRow);
}

export async function listTasksBetween(
  db: LocalDb,
  first: string,
  last: string,
): Promise<DailyTask[]> {
  return (await db.select(TASKS_BETWEEN_SQL, [first, last])).map(mapTaskRow);
}

/** A goal's tasks, newest day first. */
export async function listTasksForGoal(db: LocalDb, goalId: string): Promise<DailyTask[]> {
  return (await db.select(TASKS_FOR_GOAL_SQL, [goalId])).map(mapTaskRow);
}

/** Marks a task done or back to do; refused for a carried or dropped task. */
export async function setTaskDone(
  db: LocalDb,
  id: string,
  done: boolean,
  now = Date.now(),
): Promise<void> {
  const at = iso(now);
  const { rowsAffected } = await db.execute(
    SET_DONE_SQL,
    done ? ['done', at, at, id] : ['todo', null, at, id],
  );
  if (rowsAffected !== 1) throw new UserFacingError(TASK_LOCKED_TEXT);
}

export async function getMission(db: LocalDb): Promise<CurrentMission | null> {
  const rows = await db.select<{ task_id: string; selected_at: string }>(MISSION_SQL);
  const row = rows[0];
  return row ? { taskId: String(row.task_id), selectedAt: String(row.selected_at) } : null;
}

/** The mission row with its task and that task's goal (of any month). */
export interface MissionRead {
  mission: CurrentMission;
  task: DailyTask;
  goal: MonthlyGoal | null;
}

/** The mission with its task and that task's goal, or null when there is none. */
export function missionViewPart(): ReadPart<MissionRead | null> {
  const goalRow = jsonRow(GOAL_COLUMNS, 'g');
  return rowPart(
    jsonRow(['task_id', 'selected_at'], 'm', {
      task: `(SELECT ${TASK_ROW.sql} FROM daily_tasks t WHERE t.id = m.task_id)`,
      goal: `(SELECT ${goalRow.sql} FROM daily_tasks mt JOIN monthly_goals g ON g.id = mt.monthly_goal_id WHERE mt.id = m.task_id)`,
    }),
    'FROM current_mission m WHERE m.id = 1',
    [],
    (row): MissionRead | null => {
      const task = recordOf(TASK_ROW, row.task);
      const goal = recordOf(goalRow, row.goal);
      if (!task) return null;
      return {
        mission: { taskId: String(row.task_id), selectedAt: String(row.selected_at) },
        task: mapTaskRow(task),
        goal: goal ? mapGoalRow(goal) : null,
      };
    },
  );
}

/** Makes the task the mission; refused while a session runs on another task. */
export async function upsertMission(
  db: LocalDb,
  taskId: string,
  now = Date.now(),
): Promise<CurrentMission> {
  if (!(await getTask(db, taskId))) throw new UserFacingError('Task not found');
  const active = await getActiveSession(db);
  if (active && active.taskId !== taskId) throw new MissionLockedError();
  const selectedAt = iso(now);
  await db.execute(UPSERT_MISSION_SQL, [taskId, selectedAt]);
  return { taskId, selectedAt };
}

export async function deleteMission(db: LocalDb): Promise<void> {
  if (await getActiveSession(db)) throw new MissionLockedError();
  await db.execute(DELETE_MISSION_SQL);
}

/** The first `n` tasks still to do, in list order. */
export function missionSuggestions(tasks: readonly DailyTask[], n = 3): DailyTask[] {
  return tasks.filter((task) => task.status === 'todo').slice(0, n);
}
