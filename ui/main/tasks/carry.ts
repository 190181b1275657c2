/*
 * Carrying an unfinished task forward (a copy on a later day; the old row stays as history) and
 * letting it go. Each is one batch; the mission follows a carried task and leaves a dropped one.
 * The statement builders read nothing, so the Day Wrap can join them into its own batch. Each
 * batch holds what its decision was made on (the task's status, no session on it), so a change
 * that lands between the reads and the batch writes nothing.
 */
import { addDays, monthOfDay } from '../../shared/dates';
import { newId, StaleError, UserFacingError } from '../data';
import type { LocalDb, TxStatement } from '../data';
import { textColumn } from '../data/rows';
import { GOAL_IN_MONTH_SQL, goalInMonthParams } from '../reviews/goalDecisions';
import { getActiveSession } from '../sessions/queries';
import { isUnfinishedTask, TASK_COLUMNS } from './records';
import type { DailyTask } from './records';
import { getTask, MissionLockedError } from './repository';

export class CarryForwardError extends UserFacingError {
  constructor(message: string) {
    super(message);
    this.name = 'CarryForwardError';
  }
}

/*
 * The copy links to the goal that stands for the old one in the copy's month: the same goal
 * within its month, its continuation across a month's end, else none. A task counts only toward
 * a goal of its own month, so a copy that kept an earlier month's goal would count for no goal.
 */
const INSERT_COPY_SQL = `INSERT INTO daily_tasks (${TASK_COLUMNS.join(', ')}) VALUES (${TASK_COLUMNS.map((c) => (c === 'monthly_goal_id' ? GOAL_IN_MONTH_SQL : '?')).join(', ')})`;
const MARK_MOVED_SQL =
  "UPDATE daily_tasks SET status = 'moved', updated_at = ? WHERE id = ? AND status = 'todo'";
const MISSION_FOLLOWS_SQL = 'UPDATE current_mission SET task_id = ? WHERE task_id = ?';
const MARK_SKIPPED_SQL =
  "UPDATE daily_tasks SET status = 'skipped', updated_at = ? WHERE id = ? AND status = ?";
const MISSION_LEAVES_SQL = 'DELETE FROM current_mission WHERE task_id = ?';
/*
 * Matches the task only while it still has the status the decision was made on and no running
 * or paused session is on it. It changes nothing (SQLite counts the matched row), so with
 * `expectRows: 1` it aborts the batch when either no longer holds.
 */
const TASK_STILL_FREE_SQL =
  "UPDATE daily_tasks SET updated_at = updated_at WHERE id = ? AND status = ? AND NOT EXISTS (SELECT 1 FROM focus_sessions s WHERE s.task_id = daily_tasks.id AND s.status IN ('running','paused'))";

const iso = (ms: number) => new Date(ms).toISOString();

function refuseUnless(task: DailyTask, unfinishedText: string): void {
  if (task.carriedToTaskId !== null) {
    throw new CarryForwardError('This task was already carried forward');
  }
  if (!isUnfinishedTask(task)) throw new CarryForwardError(unfinishedText);
}

/** The first statement of a task's decision: the task as it was read, with no session on it. */
function stillFreeStatement(task: DailyTask): TxStatement {
  return { sql: TASK_STILL_FREE_SQL, params: [task.id, task.status], expectRows: 1 };
}

/** The carry batch of one task to `toDay`, and the copy's id. */
export function carryForwardStatements(
  task: DailyTask,
  toDay: string,
  now = Date.now(),
): { statements: TxStatement[]; newTaskId: string } {
  refuseUnless(task, 'Only unfinished tasks can be carried forward');
  const at = iso(now);
  const newTaskId = newId();
  const statements: TxStatement[] = [
    stillFreeStatement(task),
    {
      sql: INSERT_COPY_SQL,
      params: [
        newTaskId,
        task.title,
        ...goalInMonthParams(task.monthlyGoalId, monthOfDay(toDay)),
        task.estimatedMinutes,
        task.importance,
        'todo',
        toDay,
        null,
        at,
        at,
        task.id,
        task.carryCount + 1,
      ],
    },
  ];
  // A partial task keeps its status, so its partial progress stays on its own day.
  if (task.status === 'todo') {
    statements.push({ sql: MARK_MOVED_SQL, params: [at, task.id], expectRows: 1 });
  }
  statements.push({ sql: MISSION_FOLLOWS_SQL, params: [newTaskId, task.id] });
  return { statements, newTaskId };
}

/** The goal a copy of `task` carried to `toDay` links to, as the carry batch links it. */
export async function copyGoalId(
  db: LocalDb,
  task: DailyTask,
  toDay: string,
): Promise<string | null> {
  if (task.monthlyGoalId === null) return null;
  const rows = await db.select<{ goal_id: unknown }>(
    `SELECT ${GOAL_IN_MONTH_SQL} AS goal_id`,
    goalInMonthParams(task.monthlyGoalId, monthOfDay(toDay)),
  );
  return textColumn(rows[0]?.goal_id);
}

/** The let-go batch of one task. */
export function letGoStatements(task: DailyTask, now = Date.now()): TxStatement[] {
  refuseUnless(task, 'Only unfinished tasks can be let go');
  return [
    stillFreeStatement(task),
    { sql: MARK_SKIPPED_SQL, params: [iso(now), task.id, task.status], expectRows: 1 },
    { sql: MISSION_LEAVES_SQL, params: [task.id] },
  ];
}

async function readTask(db: LocalDb, id: string): Promise<DailyTask> {
  const task = await getTask(db, id);
  if (!task) throw new CarryForwardError('Task not found');
  return task;
}

/*
 * A running or paused session keeps its task's mission: carrying would move the mission to the
 * copy and dropping would delete it, leaving the session on a task that is no longer the mission.
 * Checked before the batch for a plain refusal; the batch checks it again itself.
 */
export async function refuseSessionTasks(db: LocalDb, ids: readonly string[]): Promise<void> {
  const active = await getActiveSession(db);
  if (active?.taskId != null && ids.includes(active.taskId)) throw new MissionLockedError();
}

/**
 * Sends a batch that decides on the tasks `ids`. When a guard stops it because a session started
 * on one of them meanwhile, that refusal is the answer; any other stale guard passes on as it is.
 */
export async function sendDecisionBatch(
  db: LocalDb,
  ids: readonly string[],
  statements: readonly TxStatement[],
): Promise<void> {
  try {
    await db.transaction(statements);
  } catch (failure) {
    if (failure instanceof StaleError) await refuseSessionTasks(db, ids);
    throw failure;
  }
}

/** Carries one task, by default to the day after its own; answers the copy's id. */
export async function carryTask(
  db: LocalDb,
  id: string,
  toDay?: string,
  now = Date.now(),
): Promise<string> {
  await refuseSessionTasks(db, [id]);
  const task = await readTask(db, id);
  const { statements, newTaskId } = carryForwardStatements(
    task,
    toDay ?? addDays(task.scheduledDate, 1),
    now,
  );
  await sendDecisionBatch(db, [id], statements);
  return newTaskId;
}

/** Carries several tasks in one batch (a repeated id once); one refusal writes nothing. */
export async function carryTasks(
  db: LocalDb,
  ids: readonly string[],
  toDay: string,
  now = Date.now(),
): Promise<string[]> {
  const unique = [...new Set(ids)];
  if (unique.length === 0) return [];
  await refuseSessionTasks(db, unique);
  const statements: TxStatement[] = [];
  const newIds: string[] = [];
  for (const id of unique) {
    const carried = carryForwardStatements(await readTask(db, id), toDay, now);
    statements.push(...carried.statements);
    newIds.push(carried.newTaskId);
  }
  await sendDecisionBatch(db, unique, statements);
  return newIds;
}

export async function letGoTask(db: LocalDb, id: string, now = Date.now()): Promise<void> {
  await refuseSessionTasks(db, [id]);
  await sendDecisionBatch(db, [id], letGoStatements(await readTask(db, id), now));
}
