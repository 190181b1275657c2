/*
 * The monthly-goal records as the store holds them. The goals' own data layer (creation,
 * validation, progress) comes with the Goals page; the Today page and the tasks only read these.
 */
import type { DailyTask } from '../tasks/records';

export type GoalTargetType = 'DAYS_ACTIVE' | 'SESSIONS' | 'FOCUS_MINUTES' | 'NONE';
export type GoalStatus = 'active' | 'completed' | 'abandoned';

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

/** A goal's progress, computed from its tasks and sessions, never stored. */
export interface GoalProgress {
  current: number;
  target: number | null;
  unit: 'days' | 'sessions' | 'minutes' | 'tasks';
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
