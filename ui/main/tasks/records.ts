/*
 * The daily-task records: a task row, the current mission, the figures of the Daily Pulse and the
 * leftovers, with the predicates and the row mapping that every reader of tasks uses (the Today
 * and Goals pages, the Day Wrap, the day metrics and the reviews).
 */
import { numberColumn, textColumn } from '../data/rows';

export type TaskImportance = 'low' | 'normal' | 'high';
export type TaskStatus = 'todo' | 'done' | 'partial' | 'moved' | 'skipped';

/** One `daily_tasks` row, with the derived id of the row carried from it. */
export interface DailyTask {
  id: string;
  title: string;
  monthlyGoalId: string | null;
  estimatedMinutes: number | null;
  importance: TaskImportance;
  status: TaskStatus;
  /** The day key the task is planned on. */
  scheduledDate: string;
  completedAt: string | null;
  createdAt: string;
  updatedAt: string;
  carriedFromTaskId: string | null;
  carryCount: number;
  /** The row whose origin is this one (derived, no column). */
  carriedToTaskId: string | null;
}

/** The columns of every task SELECT and INSERT, in this order. */
export const TASK_COLUMNS = [
  'id',
  'title',
  'monthly_goal_id',
  'estimated_minutes',
  'importance',
  'status',
  'scheduled_date',
  'completed_at',
  'created_at',
  'updated_at',
  'carried_from_task_id',
  'carry_count',
] as const;

/** High first, then normal, then low; within one importance the older task first. */
export const TASK_ORDER =
  "CASE importance WHEN 'high' THEN 0 WHEN 'normal' THEN 1 ELSE 2 END, created_at";

/** The goal categories, in the order the goal editor offers them. */
export const GOAL_CATEGORIES = [
  'study',
  'coding',
  'fitness',
  'work',
  'personal',
  'admin',
  'other',
] as const;

export { DISTRACTION_CATEGORIES } from '../../shared/session/records';

/** The day's plan without history rows and dropped tasks. */
export const isPlannedTask = (task: DailyTask) =>
  task.status !== 'moved' && task.status !== 'skipped';

/** Not finished and not carried forward yet. */
export const isUnfinishedTask = (task: DailyTask) =>
  (task.status === 'todo' || task.status === 'partial') && task.carriedToTaskId === null;

export const isOpenTask = (task: DailyTask) => task.status === 'todo' || task.status === 'partial';

/** The single `current_mission` row. */
export interface CurrentMission {
  taskId: string;
  selectedAt: string;
}

/** The figures of the Daily Pulse. */
export interface TodayStats {
  focusSeconds: number;
  sessionsCompleted: number;
  tasksDone: number;
  tasksPlanned: number;
  plannedMinutes: number;
}

/** The unfinished tasks of the newest recent day that still has some. */
export interface Leftovers {
  day: string;
  tasks: DailyTask[];
}

const text = textColumn;
const num = numberColumn;

/** A row of `TASK_COLUMNS` (and `carried_to_task_id`) as a record. */
export function mapTaskRow(row: Record<string, unknown>): DailyTask {
  return {
    id: String(row.id),
    title: String(row.title),
    monthlyGoalId: text(row.monthly_goal_id),
    estimatedMinutes: num(row.estimated_minutes),
    importance: String(row.importance) as TaskImportance,
    status: String(row.status) as TaskStatus,
    scheduledDate: String(row.scheduled_date),
    completedAt: text(row.completed_at),
    createdAt: String(row.created_at),
    updatedAt: String(row.updated_at),
    carriedFromTaskId: text(row.carried_from_task_id),
    carryCount: num(row.carry_count) ?? 0,
    carriedToTaskId: text(row.carried_to_task_id),
  };
}
