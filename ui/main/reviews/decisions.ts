/*
 * Month-end decisions on goals: saving one decision per goal of a month, carrying them all out
 * in one batch (creating the goals of the month they prepare), and what other pages show of
 * them: the month-end prompt on Today and the continuations on the Goals page.
 *
 * The month a carry-out prepares is the one after the reviewed month, or today's month when that
 * one is already over: a goal created in a finished month would raise that month's prompt again
 * from a month whose stored summary does not list it.
 *
 * Every rewrite of a month's list is guarded on the exact text it was read from (the "[]" a new
 * row starts with when there is no row): a list changed meanwhile makes the batch stale, so it
 * writes nothing instead of dropping a decision or erasing a carried-out one.
 */
import { addDays, dayKey, monthOfDay } from '../../shared/dates';
import { newId, ValidationError } from '../data';
import type { LocalDb, TxStatement } from '../data';
import { jsonObject, jsonRow, rowsPart, selectPart, selectParts } from '../data/jsonReads';
import type { ReadPart } from '../data/jsonReads';
import type { MonthlyGoal } from '../goals/records';
import {
  getMonthlyGoal,
  goalsPart,
  insertGoalStatement,
  validateGoalInput,
} from '../goals/repository';
import { nextMonthGoalProblem } from './decisionFields';
import { isDecision, parseDecisionList, readDecisions } from './goalDecisions';
import type { GoalDecision, GoalDecisionKind } from './goalDecisions';
import { monthPeriod, nextPeriod } from './periods';
import type { ReviewPeriod } from './periods';

export const DECISION_KINDS: readonly GoalDecisionKind[] = [
  'continue',
  'modify',
  'complete',
  'let_go',
];

export const MONTH_NOT_STARTED_TEXT = "This month hasn't started yet";
export const NOT_THIS_MONTH_TEXT = "That goal isn't part of this month";
export const ALREADY_CARRIED_OUT_TEXT = "This goal's decision has already been carried out";
export const DECIDED_GOAL_GONE_TEXT = 'A decided goal no longer belongs to this month';

/** What the page hands over when a goal's decision is chosen or its "modify" inputs change. */
export interface DecisionInput {
  goalId: string;
  decision: string;
  /** "modify": next month's title; missing keeps the earlier one, else the goal's. */
  title?: string;
  /** "modify": next month's target; null counts as given, missing keeps the earlier one. */
  targetValue?: number | null;
}

/** How many decisions were carried out now, and the month they prepared (`preparedMonthOf`). */
export interface DecisionOutcome {
  continued: number;
  modified: number;
  completed: number;
  letGo: number;
  nextMonth: string;
}

const UPSERT_DECISIONS_SQL =
  'INSERT INTO monthly_reviews (id, month, goal_decisions, created_at, updated_at) VALUES (?, ?, ?, ?, ?) ON CONFLICT(month) DO UPDATE SET goal_decisions = excluded.goal_decisions, updated_at = excluded.updated_at WHERE monthly_reviews.goal_decisions = ?';
const SET_GOAL_STATUS_SQL = 'UPDATE monthly_goals SET status = ?, updated_at = ? WHERE id = ?';
/*
 * The old goal's tasks that lie in the prepared month follow it to the new goal: those linked to
 * it there (carried there, or linked there before a task had to share its goal's month) and the
 * copies carried there from its tasks, which a month's end left without a goal. A goal counts
 * only its own month's tasks, so they would count for no goal. Parameters: the new goal, the
 * time, the month, the old goal.
 */
const TASKS_FOLLOW_SQL =
  'UPDATE daily_tasks SET monthly_goal_id = ?, updated_at = ? WHERE substr(scheduled_date, 1, 7) = ? AND id IN (' +
  'WITH RECURSIVE line (id) AS (SELECT id FROM daily_tasks WHERE monthly_goal_id = ? UNION ' +
  'SELECT t.id FROM daily_tasks t JOIN line ON t.carried_from_task_id = line.id WHERE t.monthly_goal_id IS NULL) ' +
  'SELECT id FROM line)';

/** The month after `month`. */
export const nextMonthOf = (month: string) => nextPeriod(monthPeriod(month)).key;

/** The month whose goals the decisions of `month` create when carried out on `today`. */
export function preparedMonthOf(month: string, today: string): string {
  const next = nextMonthOf(month);
  const current = monthOfDay(today);
  return next > current ? next : current;
}

/** The decisions upsert, hitting one row only while the list is still `readText`. */
function decisionsStatement(
  month: string,
  entries: readonly unknown[],
  readText: string | null,
  at: string,
): TxStatement {
  return {
    sql: UPSERT_DECISIONS_SQL,
    params: [newId(), month, JSON.stringify(entries), at, at, readText ?? '[]'],
    expectRows: 1,
  };
}

function checkMonth(period: ReviewPeriod, now: number): void {
  if (period.kind !== 'month') throw new Error('Goal decisions belong to a monthly review');
  if (period.first > dayKey(now)) throw new ValidationError(MONTH_NOT_STARTED_TEXT);
}

/** Saves (or replaces) the decision on one goal of the month; answers the month's new list. */
export async function saveGoalDecision(
  db: LocalDb,
  period: ReviewPeriod,
  input: DecisionInput,
  now = Date.now(),
): Promise<GoalDecision[]> {
  checkMonth(period, now);
  const decision = input.decision as GoalDecisionKind;
  if (!DECISION_KINDS.includes(decision)) {
    throw new ValidationError(`Unknown decision: ${input.decision}`);
  }
  const goal = await getMonthlyGoal(db, input.goalId);
  if (!goal || goal.month !== period.key) throw new ValidationError(NOT_THIS_MONTH_TEXT);
  const { text, entries } = await readDecisions(db, period.key);
  const isThisGoal = (e: unknown) => isDecision(e) && e.goalId === goal.id;
  const earlier = entries.find(isThisGoal) as GoalDecision | undefined;
  if (earlier?.appliedAt) throw new ValidationError(ALREADY_CARRIED_OUT_TEXT);
  const entry: GoalDecision = { goalId: goal.id, decision };
  if (decision === 'modify') {
    entry.title = input.title ?? earlier?.title ?? goal.title;
    entry.targetValue =
      input.targetValue !== undefined
        ? input.targetValue
        : earlier && earlier.targetValue !== undefined
          ? earlier.targetValue
          : goal.targetValue;
  }
  const list = [...entries.filter((e) => !isThisGoal(e)), entry];
  await db.transaction([decisionsStatement(period.key, list, text, new Date(now).toISOString())]);
  return list.filter(isDecision);
}

/**
 * Next month's goal for a continued or modified one: the old goal's fields, validated. A modified
 * title or target is refused in the words the review shows under its fields.
 */
function nextGoal(
  goal: MonthlyGoal,
  decision: GoalDecision,
  month: string,
  at: string,
): MonthlyGoal {
  const modify = decision.decision === 'modify';
  const title = modify ? (decision.title ?? goal.title) : goal.title;
  const targetValue =
    modify && decision.targetValue !== undefined ? decision.targetValue : goal.targetValue;
  if (modify) {
    const problem = nextMonthGoalProblem(goal.title, {
      title,
      target: targetValue,
      qualitative: goal.targetType === 'NONE',
    });
    if (problem) throw new ValidationError(problem.message);
  }
  const clean = validateGoalInput({
    title,
    description: goal.description,
    category: goal.category,
    targetType: goal.targetType,
    targetValue,
  });
  return { id: newId(), ...clean, month, status: 'active', createdAt: at, updatedAt: at };
}

/**
 * Carries out every pending decision of the month in one batch: continued and modified goals get
 * a new goal in the prepared month, which their tasks of that month follow; completed and let-go
 * goals their status. Either all pending decisions are carried out or none; carried-out ones are
 * kept as they are.
 */
export async function applyGoalDecisions(
  db: LocalDb,
  period: ReviewPeriod,
  now = Date.now(),
): Promise<DecisionOutcome> {
  checkMonth(period, now);
  const at = new Date(now).toISOString();
  const nextMonth = preparedMonthOf(period.key, dayKey(now));
  const outcome: DecisionOutcome = { continued: 0, modified: 0, completed: 0, letGo: 0, nextMonth };
  const { text, entries } = await readDecisions(db, period.key);
  const statements: TxStatement[] = [];
  const list: unknown[] = [];
  for (const entry of entries) {
    if (!isDecision(entry) || entry.appliedAt) {
      list.push(entry);
      continue;
    }
    const goal = await getMonthlyGoal(db, entry.goalId);
    if (!goal || goal.month !== period.key) throw new ValidationError(DECIDED_GOAL_GONE_TEXT);
    let nextGoalId: string | null = null;
    switch (entry.decision) {
      case 'continue':
      case 'modify': {
        const created = nextGoal(goal, entry, nextMonth, at);
        statements.push(insertGoalStatement(created), {
          sql: TASKS_FOLLOW_SQL,
          params: [created.id, at, nextMonth, goal.id],
        });
        nextGoalId = created.id;
        outcome[entry.decision === 'continue' ? 'continued' : 'modified'] += 1;
        break;
      }
      case 'complete':
      case 'let_go':
        statements.push({
          sql: SET_GOAL_STATUS_SQL,
          params: [entry.decision === 'complete' ? 'completed' : 'abandoned', at, goal.id],
          expectRows: 1,
        });
        outcome[entry.decision === 'complete' ? 'completed' : 'letGo'] += 1;
        break;
      default:
        // An entry this version does not know stays as it is.
        list.push(entry);
        continue;
    }
    list.push({ ...entry, appliedAt: at, nextGoalId });
  }
  if (statements.length === 0) return outcome;
  statements.push(decisionsStatement(period.key, list, text, at));
  await db.transaction(statements);
  return outcome;
}

/** A month's stored list of decisions, as text, with the months of the goals it created. */
export interface DecisionList {
  month: string;
  text: string;
  /** The id of each goal the list's carried-out decisions created that still exists → its month. */
  created: Readonly<Record<string, string>>;
}

/** The goals a list's entries name as created: id → month. */
const CREATED_MONTHS_SQL =
  "(SELECT json_group_object(g.id, g.month) FROM json_each(r.goal_decisions) d JOIN monthly_goals g ON g.id = json_extract(d.value, '$.nextGoalId'))";

/** The stored decision lists of the months `where` picks (a condition on `r`), by month. */
function decisionListsWhere(where: string, params: readonly unknown[]): ReadPart<DecisionList[]> {
  return rowsPart(
    jsonRow(['month', 'goal_decisions'], 'r', { created: CREATED_MONTHS_SQL }),
    `FROM monthly_reviews r ${where}`,
    'r.month',
    params,
    (row) => ({
      month: String(row.month),
      text: String(row.goal_decisions),
      created: Object.fromEntries(
        Object.entries(jsonObject(row.created) ?? {}).map(([id, month]) => [id, String(month)]),
      ),
    }),
  );
}

/** The stored decision lists of `months` (those that have a review row), by month. */
export function decisionListsPart(months: readonly string[]): ReadPart<DecisionList[]> {
  return decisionListsWhere(`WHERE r.month IN (${months.map(() => '?').join(', ')})`, months);
}

/** The stored decision lists of every month, by month. */
export const allDecisionListsPart = (): ReadPart<DecisionList[]> => decisionListsWhere('', []);

/** The month before the month of `day`: the one whose goals the month-end prompt asks about. */
export const monthEndMonthOf = (day: string) => monthOfDay(addDays(`${monthOfDay(day)}-01`, -1));

/**
 * The month-end prompt of `month` from its goals (any others in `goals` are passed over) and
 * the decision lists (the month's own, if stored): the month's active goals whose decision is not
 * carried out yet, oldest first; or null.
 */
export function monthEndPromptOf(
  month: string,
  goals: readonly MonthlyGoal[],
  lists: readonly DecisionList[],
): { month: string; goalIds: string[] } | null {
  const text = lists.find((list) => list.month === month)?.text;
  const decisions = text === undefined ? [] : parseDecisionList(text).filter(isDecision);
  const carriedOut = new Set(decisions.filter((d) => d.appliedAt).map((d) => d.goalId));
  const goalIds = goals
    .filter((g) => g.month === month && g.status === 'active' && !carriedOut.has(g.id))
    .sort((a, b) => a.createdAt.localeCompare(b.createdAt))
    .map((g) => g.id);
  return goalIds.length === 0 ? null : { month, goalIds };
}

/** Last month's active goals whose decision is not carried out yet, oldest first; or null. */
export async function loadMonthEndPrompt(
  db: LocalDb,
  now = Date.now(),
): Promise<{ month: string; goalIds: string[] } | null> {
  const month = monthEndMonthOf(dayKey(now));
  const { goals, lists } = await selectParts(db, {
    goals: goalsPart('g.month = ?', [month]),
    lists: decisionListsPart([month]),
  });
  return monthEndPromptOf(month, goals, lists);
}

/**
 * Goal id → the month it was continued (or modified) into, from the stored lists: the created
 * goal's month; for a created goal since deleted, the month the carry-out prepared on its day
 * (the month after, for an entry whose time can't be read).
 */
export function continuationsOf(lists: readonly DecisionList[]): Record<string, string> {
  const continuations: Record<string, string> = {};
  for (const list of lists) {
    for (const entry of parseDecisionList(list.text)) {
      if (
        isDecision(entry) &&
        (entry.decision === 'continue' || entry.decision === 'modify') &&
        entry.appliedAt &&
        entry.nextGoalId
      ) {
        const at = Date.parse(entry.appliedAt);
        continuations[entry.goalId] =
          list.created[entry.nextGoalId] ??
          (Number.isNaN(at) ? nextMonthOf(list.month) : preparedMonthOf(list.month, dayKey(at)));
      }
    }
  }
  return continuations;
}

/** Goal id → the month it was continued (or modified) into, over every month. */
export async function loadContinuations(db: LocalDb): Promise<Record<string, string>> {
  return continuationsOf(await selectPart(db, allDecisionListsPart()));
}
