/*
 * The Day Wrap's records: one `reflections` row per local day, with the honesty answers and the
 * task decisions stored as JSON arrays. Their keys are written in a fixed order: the arrays are
 * stored as they are built.
 */
import { isRecord, parseJson } from '../../shared/decode';
import { numberColumn, textColumn } from '../data/rows';
import { UserFacingError } from '../data';

export type ReflectionStatus = 'draft' | 'completed' | 'skipped';
export type HonestyChoice = 'yes' | 'partly' | 'not_really';
export type TaskAction = 'carry' | 'drop' | 'keep';
export type AppliedStatus = 'done' | 'partial' | 'todo';

/** A draft stores {taskId, answer}; an answer applied at finish adds the two statuses. */
export interface HonestyAnswer {
  taskId: string;
  answer: HonestyChoice;
  previousStatus?: 'done';
  appliedStatus?: AppliedStatus;
}

/** A draft stores {taskId, action}; a finished day one of the shapes of `taskActionResult`. */
export interface TaskActionResult {
  taskId: string;
  action: TaskAction;
  newTaskId?: string;
  toDay?: string;
  applied?: boolean;
  reason?: 'already_carried' | 'not_unfinished';
}

/** One `reflections` row (its `metrics` snapshot is written, never read). */
export interface Reflection {
  id: string;
  localDate: string;
  status: ReflectionStatus;
  energy: number | null;
  note: string | null;
  honestyAnswers: HonestyAnswer[];
  taskActions: TaskActionResult[];
  metricsVersion: number | null;
  openedAt: string;
  completedAt: string | null;
  skippedAt: string | null;
  createdAt: string;
  updatedAt: string;
}

/** A day without a row, shown as an empty draft; the first save creates the row. */
export function emptyReflection(day: string): Reflection {
  return {
    id: '',
    localDate: day,
    status: 'draft',
    energy: null,
    note: null,
    honestyAnswers: [],
    taskActions: [],
    metricsVersion: null,
    openedAt: '',
    completedAt: null,
    skippedAt: null,
    createdAt: '',
    updatedAt: '',
  };
}

/** What the page submits; a draft save may leave any of it out. */
export interface DayWrapInput {
  energy?: number | null;
  note?: string;
  honestyAnswers?: ReadonlyArray<{ taskId: string; answer: HonestyChoice }>;
  taskActions?: ReadonlyArray<{ taskId: string; action: TaskAction }>;
}

/** What the Day Wrap form holds while a day is edited, and saves as the day's draft. */
export interface DayWrapContent {
  energy: number | null;
  note: string;
  honestyAnswers: Array<{ taskId: string; answer: HonestyChoice }>;
  taskActions: Array<{ taskId: string; action: TaskAction }>;
}

/** The form's content as `reflection` stores it. */
export function contentOf(reflection: Reflection): DayWrapContent {
  return {
    energy: reflection.energy,
    note: reflection.note ?? '',
    honestyAnswers: reflection.honestyAnswers.map(({ taskId, answer }) => ({ taskId, answer })),
    taskActions: reflection.taskActions.map(({ taskId, action }) => ({ taskId, action })),
  };
}

/** A refusal of the Day Wrap, shown as it stands. */
export class DayWrapError extends UserFacingError {
  constructor(message: string) {
    super(message);
    this.name = 'DayWrapError';
  }
}

export const REFLECTION_COLUMNS = [
  'id',
  'local_date',
  'status',
  'energy',
  'note',
  'honesty_answers',
  'task_actions',
  'metrics_version',
  'opened_at',
  'completed_at',
  'skipped_at',
  'created_at',
  'updated_at',
] as const;

/** A stored JSON array of objects; anything else reads as empty. */
function jsonList<T>(value: unknown): T[] {
  // The columns are checked with json_valid; a damaged value reads as no entries.
  const parsed = typeof value === 'string' ? parseJson(value) : value;
  return Array.isArray(parsed) ? parsed.filter((e): e is T => isRecord(e)) : [];
}

export function mapReflectionRow(row: Record<string, unknown>): Reflection {
  return {
    id: String(row.id),
    localDate: String(row.local_date),
    status: String(row.status) as ReflectionStatus,
    energy: numberColumn(row.energy),
    note: textColumn(row.note),
    honestyAnswers: jsonList<HonestyAnswer>(row.honesty_answers),
    taskActions: jsonList<TaskActionResult>(row.task_actions),
    metricsVersion: numberColumn(row.metrics_version),
    openedAt: String(row.opened_at),
    completedAt: textColumn(row.completed_at),
    skippedAt: textColumn(row.skipped_at),
    createdAt: String(row.created_at),
    updatedAt: String(row.updated_at),
  };
}
