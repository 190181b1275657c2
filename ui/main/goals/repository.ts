/*
 * Monthly goals in the database: validation, creation, reading, update and deletion, and the
 * reads of goals with their tasks and completed sessions from which progress is computed (one
 * select for the goals a condition picks, also as a part of a combined select).
 */
import { monthOfDay, todayKey } from '../../shared/dates';
import type { FocusSession } from '../../shared/session/records';
import { newId, ValidationError } from '../data';
import type { LocalDb, TxStatement } from '../data';
import { jsonRow, mapPart, objectPart, rowsPart, selectPart } from '../data/jsonReads';
import type { ReadPart } from '../data/jsonReads';
import { pendingDecisionRemoval } from '../reviews/goalDecisions';
import { mapSessionRow, SESSION_ROW } from '../sessions/queries';
import { mapTaskRow, TASK_ORDER } from '../tasks/records';
import type { DailyTask } from '../tasks/records';
import { TASK_ROW } from '../tasks/repository';
import { GOAL_COLUMNS, mapGoalRow } from './records';
import type { GoalInput, GoalView, MonthlyGoal } from './records';
import { goalProgress } from './progress';

export const GOAL_TITLE_MAX = 120;
export const GOAL_TARGET_MAX = 100_000;
export const GOAL_DESCRIPTION_MAX = 2000;
export const GOAL_NOT_FOUND_TEXT = 'Goal not found';

const GOAL_SELECT = `SELECT ${GOAL_COLUMNS.join(', ')} FROM monthly_goals`;
const INSERT_GOAL_SQL = `INSERT INTO monthly_goals (${GOAL_COLUMNS.join(', ')}) VALUES (${GOAL_COLUMNS.map(() => '?').join(', ')})`;
const GOAL_BY_ID_SQL = `${GOAL_SELECT} WHERE id = ?`;
/** Newest month first; within a month active, completed, abandoned; then oldest first. */
const GOAL_ORDER =
  "month DESC, CASE status WHEN 'active' THEN 0 WHEN 'completed' THEN 1 ELSE 2 END, created_at";
const LIST_GOALS_SQL = `${GOAL_SELECT} ORDER BY ${GOAL_ORDER}`;
const GOAL_ROW = jsonRow(GOAL_COLUMNS, 'g');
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
  const description = (input.description ?? '').trim();
  if (description.length > GOAL_DESCRIPTION_MAX) {
    throw new ValidationError('Keep the description under 2000 characters');
  }
  const category = (input.category ?? '').trim();
  return {
    title,
    description,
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
  const { sql, params } = insertGoalStatement(goal);
  await db.execute(sql, params);
  return goal;
}

/** The statement that inserts `goal` as it stands (also the month-end continuations). */
export function insertGoalStatement(goal: MonthlyGoal): TxStatement & { params: unknown[] } {
  return {
    sql: INSERT_GOAL_SQL,
    params: [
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
    ],
    expectRows: 1,
  };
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

/** The goals that `where` (a condition on `monthly_goals g`) picks, in `listMonthlyGoals` order. */
export function goalsPart(where: string, params: readonly unknown[]): ReadPart<MonthlyGoal[]> {
  return rowsPart(GOAL_ROW, `FROM monthly_goals g WHERE ${where}`, GOAL_ORDER, params, mapGoalRow);
}

/** A goal's tasks (newest day first, then task order) and the completed sessions on them. */
export interface GoalWork {
  tasks: DailyTask[];
  sessions: FocusSession[];
}

/** Tasks and sessions by goal id (every asked goal has an entry). */
function groupGoalWork(
  goalIds: readonly string[],
  tasks: readonly DailyTask[],
  sessions: readonly FocusSession[],
): Map<string, GoalWork> {
  const work = new Map<string, GoalWork>(goalIds.map((id) => [id, { tasks: [], sessions: [] }]));
  const goalOfTask = new Map<string, string>();
  for (const task of tasks) {
    if (task.monthlyGoalId === null) continue;
    goalOfTask.set(task.id, task.monthlyGoalId);
    work.get(task.monthlyGoalId)?.tasks.push(task);
  }
  for (const session of sessions) {
    const goalId = session.taskId === null ? undefined : goalOfTask.get(session.taskId);
    if (goalId !== undefined) work.get(goalId)?.sessions.push(session);
  }
  return work;
}

/**
 * The goals whose ids `ids` selects (with `params`), in `listMonthlyGoals` order, each with its
 * tasks of any month and the completed sessions on them (oldest first). One part of three
 * columns; each repeats the id select (an index search) rather than sharing a WITH clause, so the
 * part stays a set of plain columns of the caller's select.
 */
export function goalWorkPart(
  ids: string,
  params: readonly unknown[],
): ReadPart<Array<{ goal: MonthlyGoal } & GoalWork>> {
  const lists = objectPart({
    goals: goalsPart(`g.id IN (${ids})`, params),
    tasks: rowsPart(
      TASK_ROW,
      `FROM daily_tasks t WHERE t.monthly_goal_id IN (${ids})`,
      `t.scheduled_date DESC, ${TASK_ORDER}`,
      params,
      mapTaskRow,
    ),
    sessions: rowsPart(
      SESSION_ROW,
      `FROM focus_sessions s WHERE s.status = 'completed' AND s.task_id IN (SELECT id FROM daily_tasks WHERE monthly_goal_id IN (${ids}))`,
      's.started_at',
      params,
      mapSessionRow,
    ),
  });
  return mapPart(lists, ({ goals, tasks, sessions }) => {
    const byGoal = groupGoalWork(
      goals.map((g) => g.id),
      tasks,
      sessions,
    );
    return goals.map((goal) => ({ goal, ...byGoal.get(goal.id)! }));
  });
}

/** As `goalWorkPart`, each goal with its progress instead of its sessions. */
export function goalViewsPart(ids: string, params: readonly unknown[]): ReadPart<GoalView[]> {
  return mapPart(goalWorkPart(ids, params), (list) =>
    list.map(({ goal, tasks, sessions }) => ({
      goal,
      tasks,
      progress: goalProgress(goal, tasks, sessions),
    })),
  );
}

/**
 * Every goal of the given months (in `listMonthlyGoals` order) with its tasks and completed
 * sessions.
 */
export async function loadGoalsOfMonths(
  db: LocalDb,
  months: readonly string[],
): Promise<Array<{ goal: MonthlyGoal } & GoalWork>> {
  if (months.length === 0) return [];
  return selectPart(
    db,
    goalWorkPart(
      `SELECT id FROM monthly_goals WHERE month IN (${placeholders(months.length)})`,
      months,
    ),
  );
}

/**
 * The goals whose names the Today page and the Day Wrap show, with their tasks and progress:
 * every goal of `months`, and the goal of any task scheduled from `firstDay` to `lastDay`.
 */
export function namedGoalsPart(
  months: readonly string[],
  firstDay: string,
  lastDay: string,
): ReadPart<GoalView[]> {
  // Two index searches joined by UNION: the same as one condition with OR runs several times slower.
  return goalViewsPart(
    `SELECT id FROM monthly_goals WHERE month IN (${placeholders(months.length)}) UNION SELECT monthly_goal_id FROM daily_tasks WHERE scheduled_date >= ? AND scheduled_date <= ? AND monthly_goal_id IS NOT NULL`,
    [...months, firstDay, lastDay],
  );
}

/** Every goal of the months other than `month`, with its tasks and progress. */
export function otherMonthsGoalsPart(month: string): ReadPart<GoalView[]> {
  return goalViewsPart('SELECT id FROM monthly_goals WHERE month <> ?', [month]);
}
