/*
 * The month-end decisions on goals as a monthly review row stores them (`goal_decisions`, a JSON
 * array). Deleting a goal drops its pending decision in the same batch; carried-out decisions
 * are history and stay.
 */
import { fields, parseJson, str } from '../../shared/decode';
import type { LocalDb, TxStatement } from '../data';
import type { MonthlyGoal } from '../goals/records';

export type GoalDecisionKind = 'continue' | 'modify' | 'complete' | 'let_go';

/** One entry of `goal_decisions`. */
export interface GoalDecision {
  goalId: string;
  decision: GoalDecisionKind;
  /** "modify" only: next month's title and target. */
  title?: string;
  targetValue?: number | null;
  /** When the decision was carried out; absent while pending. */
  appliedAt?: string;
  /** The goal created next month by a carried-out "continue" or "modify", else null. */
  nextGoalId?: string | null;
}

const DECISIONS_SQL = 'SELECT goal_decisions FROM monthly_reviews WHERE month = ?';

/**
 * A scalar subquery: the goal that stands for the goal `?` in the month `?` (YYYY-MM, given twice):
 * the goal itself when it is of that month, else the goal that its carried-out "continue" and
 * "modify" decisions lead to in that month, month after month; NULL when there is none (also for
 * a NULL goal). Each step goes to a later month, so the walk ends.
 */
export const GOAL_IN_MONTH_SQL =
  '(WITH RECURSIVE line (id, month) AS (SELECT id, month FROM monthly_goals WHERE id = ? UNION ' +
  'SELECT cont.id, cont.month FROM line JOIN monthly_reviews r ON r.month = line.month ' +
  "JOIN json_each(r.goal_decisions) d ON d.type = 'object' AND json_extract(d.value, '$.goalId') = line.id " +
  "JOIN monthly_goals cont ON cont.id = json_extract(d.value, '$.nextGoalId') " +
  'WHERE cont.month > line.month AND cont.month <= ?) ' +
  'SELECT id FROM line WHERE month = ? LIMIT 1)';

/** The parameters of `GOAL_IN_MONTH_SQL`. */
export const goalInMonthParams = (goalId: string | null, month: string) => [goalId, month, month];

/*
 * The rewrite holds the list it was computed from: a decision saved in between makes the
 * statement hit no row, and the batch fails as a stale write instead of erasing that decision.
 */
const REWRITE_DECISIONS_SQL =
  'UPDATE monthly_reviews SET goal_decisions = ?, updated_at = ? WHERE month = ? AND goal_decisions = ?';

/** The entries of a stored list; anything but a JSON array reads as no entries. */
export function parseDecisionList(text: string): unknown[] {
  // The column is checked as a JSON array; anything else reads as no decisions.
  const parsed = parseJson(text);
  return Array.isArray(parsed) ? (parsed as unknown[]) : [];
}

/** The stored text of a month's decisions (null without a row) and its entries. */
export async function readDecisions(
  db: LocalDb,
  month: string,
): Promise<{ text: string | null; entries: unknown[] }> {
  const rows = await db.select<{ goal_decisions: unknown }>(DECISIONS_SQL, [month]);
  const stored = rows[0]?.goal_decisions;
  if (typeof stored !== 'string') return { text: null, entries: [] };
  return { text: stored, entries: parseDecisionList(stored) };
}

const decisionShape = fields({ goalId: str, decision: str });

export const isDecision = (entry: unknown): entry is GoalDecision => decisionShape(entry);

/** The decisions of the month `month` (YYYY-MM); [] when it has no review row. */
export async function loadGoalDecisions(db: LocalDb, month: string): Promise<GoalDecision[]> {
  return (await readDecisions(db, month)).entries.filter(isDecision);
}

const isPendingFor = (entry: unknown, goalId: string) =>
  isDecision(entry) && entry.goalId === goalId && (entry.appliedAt ?? null) === null;

/**
 * The statement that drops the goal's pending decision from its month's list, or null when there
 * is none. It expects exactly one row: a list changed since this read makes the batch stale.
 */
export async function pendingDecisionRemoval(
  db: LocalDb,
  goal: MonthlyGoal,
  now = Date.now(),
): Promise<TxStatement | null> {
  const { text, entries } = await readDecisions(db, goal.month);
  if (text === null || !entries.some((entry) => isPendingFor(entry, goal.id))) return null;
  const kept = entries.filter((entry) => !isPendingFor(entry, goal.id));
  return {
    sql: REWRITE_DECISIONS_SQL,
    params: [JSON.stringify(kept), new Date(now).toISOString(), goal.month, text],
    expectRows: 1,
  };
}
