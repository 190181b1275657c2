/*
 * The monthly-goal records as the store holds them, with the row mapping that every reader of
 * goals uses (the Goals page, the day metrics, the Day Wrap and the reviews).
 */
import { numberColumn, textColumn } from '../data/rows';
import type { DailyTask } from '../tasks/records';

export type GoalTargetType = 'DAYS_ACTIVE' | 'SESSIONS' | 'FOCUS_MINUTES' | 'NONE';
export type GoalStatus = 'active' | 'completed' | 'abandoned';
export type GoalUnit = 'days' | 'sessions' | 'minutes' | 'tasks';

/** One `monthly_goals` row. */
export interface MonthlyGoal {
  id: string;
  title: string;
  description: string;
  category: string;
  targetType: GoalTargetType;
  targetValue: number | null;
  /** YYYY-MM, the month the goal was made for. */
  month: string;
  status: GoalStatus;
  createdAt: string;
  updatedAt: string;
}

/** What the goal editor hands to creation and update. */
export interface GoalInput {
  title: string;
  description?: string;
  category?: string;
  targetType: GoalTargetType;
  targetValue?: number | null;
  /** Update only; the goal keeps its status when missing. */
  status?: GoalStatus;
}

/** A goal's progress, computed from its tasks and sessions, never stored. */
export interface GoalProgress {
  current: number;
  target: number | null;
  unit: GoalUnit;
  ratio: number | null;
  tasksDone: number;
  tasksTotal: number;
}

/** One entry of the store's `goals`. */
export interface GoalView {
  goal: MonthlyGoal;
  tasks: readonly DailyTask[];
  progress: GoalProgress;
}

/** The columns of every goal SELECT and INSERT, in this order. */
export const GOAL_COLUMNS = [
  'id',
  'title',
  'description',
  'category',
  'target_type',
  'target_value',
  'month',
  'status',
  'created_at',
  'updated_at',
] as const;

export function mapGoalRow(row: Record<string, unknown>): MonthlyGoal {
  return {
    id: String(row.id),
    title: String(row.title),
    description: textColumn(row.description) ?? '',
    category: String(row.category),
    targetType: String(row.target_type) as GoalTargetType,
    targetValue: numberColumn(row.target_value),
    month: String(row.month),
    status: String(row.status) as GoalStatus,
    createdAt: String(row.created_at),
    updatedAt: String(row.updated_at),
  };
}
