/*
 * Monthly goals in the database: validation, creation, reading, update and deletion, and the
 * loads of goals with their tasks and completed sessions from which progress is computed.
 */
import { monthOfDay, todayKey } from '../../shared/dates';
import type { FocusSession } from '../../shared/session/records';
import { newId, ValidationError } from '../data';
import type { LocalDb, TxStatement } from '../data';
import { pendingDecisionRemoval } from '../reviews/goalDecisions';
import { mapSessionRow, SESSION_COLUMNS } from '../sessions/queries';
import { mapTaskRow, TASK_ORDER } from '../tasks/records';
import type { DailyTask } from '../tasks/records';
import { TASK_SELECT } from '../tasks/repository';
import { GOAL_COLUMNS, mapGoalRow } from './records';
import type { GoalInput, GoalView, MonthlyGoal } from './records';
import { goalProgress } from './progress';

export const GOAL_TITLE_MAX = 120;
export const GOAL_TARGET_MAX = 100_000;
export const GOAL_NOT_FOUND_TEXT = 'Goal not found';

const GOAL_SELECT = `SELECT ${GOAL_COLUMNS.join(', ')} FROM monthly_goals`;
const INSERT_GOAL_SQL = `INSERT INTO monthly_goals (${GOAL_COLUMNS.join(', ')}) VALUES (${GOAL_COLUMNS.map(() => '?').join(', ')})`;
const GOAL_BY_ID_SQL = `${GOAL_SELECT} WHERE id = ?`;
const LIST_GOALS_SQL = `${GOAL_SELECT} ORDER BY month DESC, CASE status WHEN 'active' THEN 0 WHEN 'completed' THEN 1 ELSE 2 END, created_at`;
const UPDATE_GOAL_SQL =
  'UPDATE monthly_goals SET title = ?, description = ?, category = ?, target_type = ?, target_value = ?, status = ?, updated_at = ? WHERE id = ?';
const DELETE_GOAL_SQL = 'DELETE FROM monthly_goals WHERE id = ?';

const iso = (ms: number) => new Date(ms).toISOString();
const placeholders = (n: number) => Array.from({ length: n }, () => '?').join(', ');

/** The fields of a goal that the editor sets, checked and cleaned. */
export type CleanGoalInput = Pick<
  MonthlyGoal,
  'title' | 'description' | 'category' | 'targetType' | 'targetValue'
>;

/** Checks and cleans the editor's input; throws `ValidationError` with the user's text. */
export function validateGoalInput(input: GoalInput): CleanGoalInput {
  const title = (input.title ?? '').trim();
  if (title.length === 0) throw new ValidationError('Give the goal a short name');
  if (title.length > GOAL_TITLE_MAX) throw new ValidationError('Keep it under 120 characters');
  let targetValue: number | null = null;
  if (input.targetType !== 'NONE') {
    const value = input.targetValue;
    if (
      typeof value !== 'number' ||
      !Number.isInteger(value) ||
      value <= 0 ||
      value > GOAL_TARGET_MAX
    ) {
      throw new ValidationError('Set a target greater than zero');
    }
    targetValue = value;
  }
  const category = (input.category ?? '').trim();
  return {
    title,
    description: (input.description ?? '').trim(),
    category: category.length === 0 ? 'other' : category,
    targetType: input.targetType,
    targetValue,
  };
}

/** A new active goal of the month of today's local day (so 03:30 on the 1st is last month). */
export async function createMonthlyGoal(
  db: LocalDb,
  input: GoalInput,
  now = Date.now(),
): Promise<MonthlyGoal> {
  const clean = validateGoalInput(input);
  const at = iso(now);
  const goal: MonthlyGoal = {
    id: newId(),
    ...clean,
    month: monthOfDay(todayKey(new Date(now))),
    status: 'active',
    createdAt: at,
    updatedAt: at,
  };
  await db.execute(INSERT_GOAL_SQL, [
    goal.id,
    goal.title,
    goal.description,
    goal.category,
    goal.targetType,
    goal.targetValue,
    goal.month,
    goal.status,
    goal.createdAt,
    goal.updatedAt,
  ]);
  return goal;
}

export async function getMonthlyGoal(db: LocalDb, id: string): Promise<MonthlyGoal | null> {
  const rows = await db.select(GOAL_BY_ID_SQL, [id]);
  return rows[0] ? mapGoalRow(rows[0]) : null;
}

/** Every goal: newest month first; within a month active, completed, abandoned, oldest first. */
export async function listMonthlyGoals(db: LocalDb): Promise<MonthlyGoal[]> {
  return (await db.select(LIST_GOALS_SQL)).map(mapGoalRow);
}

/**
 * Saves the editor's fields and status; month and creation time never change. A goal that is
 * gone, also one deleted between the read and the write, is "Goal not found".
 */
export async function updateMonthlyGoal(
  db: LocalDb,
  id: string,
  input: GoalInput,
  now = Date.now(),
): Promise<MonthlyGoal> {
  const old = await getMonthlyGoal(db, id);
  if (!old) throw new Error(GOAL_NOT_FOUND_TEXT);
  const goal: MonthlyGoal = {
    ...old,
    ...validateGoalInput(input),
    status: input.status ?? old.status,
    updatedAt: iso(now),
  };
  const { rowsAffected } = await db.execute(UPDATE_GOAL_SQL, [
    goal.title,
    goal.description,
    goal.category,
    goal.targetType,
    goal.targetValue,
    goal.status,
    goal.updatedAt,
    id,
  ]);
  if (rowsAffected !== 1) throw new Error(GOAL_NOT_FOUND_TEXT);
  return goal;
}

/**
 * Deletes a goal of the current month with its pending month-end decision, in one batch. Its
 * tasks stay and lose the link; a goal that vanished since the read makes the batch stale.
 */
export async function deleteMonthlyGoal(db: LocalDb, id: string, now = Date.now()): Promise<void> {
  const goal = await getMonthlyGoal(db, id);
  if (!goal) throw new ValidationError('That goal no longer exists');
  if (goal.month !== monthOfDay(todayKey(new Date(now)))) {
    throw new ValidationError("Only this month's goals can be deleted");
  }
  const statements: TxStatement[] = [];
  const removal = await pendingDecisionRemoval(db, goal, now);
  if (removal) statements.push(removal);
  statements.push({ sql: DELETE_GOAL_SQL, params: [id], expectRows: 1 });
  await db.transaction(statements);
}

/** A goal's tasks (newest day first, then task order) and the completed sessions on them. */
export interface GoalWork {
  tasks: DailyTask[];
  sessions: FocusSession[];
}

/**
 * The tasks and completed sessions of several goals with one query per table, keyed by goal id
 * (every asked goal has an entry). Sessions are oldest first.
 */
export async function loadGoalWork(
  db: LocalDb,
  goalIds: readonly string[],
): Promise<Map<string, GoalWork>> {
  const work = new Map<string, GoalWork>(goalIds.map((id) => [id, { tasks: [], sessions: [] }]));
  if (goalIds.length === 0) return work;
  const inGoals = `monthly_goal_id IN (${placeholders(goalIds.length)})`;
  const [taskRows, sessionRows] = await Promise.all([
    db.select(`${TASK_SELECT} WHERE ${inGoals} ORDER BY scheduled_date DESC, ${TASK_ORDER}`, [
      ...goalIds,
    ]),
    db.select(
      `SELECT ${SESSION_COLUMNS.join(', ')} FROM focus_sessions WHERE status = 'completed' AND task_id IN (SELECT id FROM daily_tasks WHERE ${inGoals}) ORDER BY started_at`,
      [...goalIds],
    ),
  ]);
  const goalOfTask = new Map<string, string>();
  for (const task of taskRows.map(mapTaskRow)) {
    if (task.monthlyGoalId === null) continue;
    goalOfTask.set(task.id, task.monthlyGoalId);
    work.get(task.monthlyGoalId)?.tasks.push(task);
  }
  for (const session of sessionRows.map(mapSessionRow)) {
    const goalId = session.taskId === null ? undefined : goalOfTask.get(session.taskId);
    if (goalId !== undefined) work.get(goalId)?.sessions.push(session);
  }
  return work;
}

/** Every goal with its tasks and progress, in `listMonthlyGoals` order. */
export async function loadGoalViews(db: LocalDb): Promise<GoalView[]> {
  const goals = await listMonthlyGoals(db);
  const work = await loadGoalWork(
    db,
    goals.map((g) => g.id),
  );
  return goals.map((goal) => {
    const { tasks, sessions } = work.get(goal.id) ?? { tasks: [], sessions: [] };
    return { goal, tasks, progress: goalProgress(goal, tasks, sessions) };
  });
}
