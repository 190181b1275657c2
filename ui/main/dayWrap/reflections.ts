/*
 * The Day Wrap in the database: the day's reflection row as a draft, skipped, finished (the
 * task decisions and the metrics snapshot in one batch) or edited after the finish. Every input
 * is checked before anything is written, so a refused save or finish leaves no trace.
 */
import { carryTargetDay, todayKey } from '../../shared/dates';
import { newId, StaleError } from '../data';
import type { LocalDb, TxStatement } from '../data';
import { jsonRow, rowPart, selectPart } from '../data/jsonReads';
import type { ReadPart } from '../data/jsonReads';
import { buildDayMetrics, overlayTaskChanges } from '../metrics/dayMetrics';
import { loadDayData } from '../metrics/loadDay';
import {
  carryForwardStatements,
  copyGoalId,
  letGoStatements,
  refuseSessionTasks,
  sendDecisionBatch,
} from '../tasks/carry';
import { isUnfinishedTask } from '../tasks/records';
import type { DailyTask, TaskStatus } from '../tasks/records';
import { DayWrapError, mapReflectionRow, REFLECTION_COLUMNS } from './records';
import type {
  AppliedStatus,
  DayWrapInput,
  HonestyAnswer,
  Reflection,
  TaskActionResult,
} from './records';
import {
  answerToStatus,
  normalizeNote,
  statusesAfterHonesty,
  validateReflectionInput,
} from './rules';

export const WRAPPED_EDIT_TEXT = 'This day is wrapped; edit it instead';
export const ALREADY_WRAPPED_TEXT = 'This day is already wrapped';
export const NOT_WRAPPED_TEXT = 'Only a wrapped day can be edited';
export const FINISH_STALE_TEXT =
  'Something changed while you were reflecting — please review and try again';
export const EDIT_STALE_TEXT = 'Something changed meanwhile — please try again';

const ENSURE_DRAFT_SQL =
  "INSERT INTO reflections (id, local_date, status, opened_at, created_at, updated_at) VALUES (?, ?, 'draft', ?, ?, ?) ON CONFLICT (local_date) DO NOTHING";
const SAVE_DRAFT_SQL =
  "UPDATE reflections SET status = 'draft', energy = ?, note = ?, honesty_answers = ?, task_actions = ?, updated_at = ? WHERE local_date = ? AND status IN ('draft','skipped')";
const SKIP_SQL =
  "UPDATE reflections SET status = 'skipped', skipped_at = ?, updated_at = ? WHERE local_date = ? AND status <> 'completed'";
const FINISH_SQL =
  "UPDATE reflections SET status = 'completed', energy = ?, note = ?, honesty_answers = ?, task_actions = ?, metrics = ?, metrics_version = 1, completed_at = COALESCE(completed_at, ?), updated_at = ? WHERE local_date = ? AND status IN ('draft','skipped')";
const EDIT_SQL =
  "UPDATE reflections SET energy = ?, note = ?, honesty_answers = ?, metrics = ?, metrics_version = 1, updated_at = ? WHERE local_date = ? AND status = 'completed'";
const TASK_STATUS_SQL =
  "UPDATE daily_tasks SET status = ?, completed_at = CASE WHEN ? = 'done' THEN COALESCE(completed_at, ?) WHEN ? = 'todo' THEN NULL ELSE completed_at END, updated_at = ? WHERE id = ? AND status = ?";

const iso = (ms: number) => new Date(ms).toISOString();

/** The day's reflection row, or null. */
export function reflectionPart(day: string): ReadPart<Reflection | null> {
  return rowPart(
    jsonRow(REFLECTION_COLUMNS, 'r'),
    'FROM reflections r WHERE r.local_date = ?',
    [day],
    mapReflectionRow,
  );
}

export function getReflection(db: LocalDb, day: string): Promise<Reflection | null> {
  return selectPart(db, reflectionPart(day));
}

/** The day's row, created as an empty draft when there is none; an existing row is untouched. */
export async function ensureReflectionDraft(
  db: LocalDb,
  day: string,
  now = Date.now(),
): Promise<Reflection> {
  const at = iso(now);
  await db.execute(ENSURE_DRAFT_SQL, [newId(), day, at, at, at]);
  const reflection = await getReflection(db, day);
  if (!reflection) throw new Error(`no reflection row for ${day}`);
  return reflection;
}

/** A task's status change, guarded on the status it is expected to have. */
export function taskStatusStatement(
  taskId: string,
  expectedStatus: TaskStatus,
  newStatus: TaskStatus,
  nowIso: string,
): TxStatement {
  return {
    sql: TASK_STATUS_SQL,
    params: [newStatus, newStatus, nowIso, newStatus, nowIso, taskId, expectedStatus],
    expectRows: 1,
  };
}

/* Drafts keep exactly the keys they are made of, whatever the caller's objects carry. */
const draftAnswers = (answers: DayWrapInput['honestyAnswers']) =>
  answers?.map(({ taskId, answer }) => ({ taskId, answer }));
const draftActions = (actions: DayWrapInput['taskActions']) =>
  actions?.map(({ taskId, action }) => ({ taskId, action }));

/** Saves the form as the day's draft; a skipped day becomes a draft again. */
export async function saveReflectionDraft(
  db: LocalDb,
  day: string,
  patch: DayWrapInput,
  now = Date.now(),
): Promise<Reflection> {
  validateReflectionInput(patch.energy, patch.note);
  const row = await ensureReflectionDraft(db, day, now);
  if (row.status === 'completed') throw new DayWrapError(WRAPPED_EDIT_TEXT);
  const answers = draftAnswers(patch.honestyAnswers) ?? row.honestyAnswers;
  const actions = draftActions(patch.taskActions) ?? row.taskActions;
  const { rowsAffected } = await db.execute(SAVE_DRAFT_SQL, [
    patch.energy !== undefined ? patch.energy : row.energy,
    patch.note !== undefined ? normalizeNote(patch.note) : row.note,
    JSON.stringify(answers),
    JSON.stringify(actions),
    iso(now),
    day,
  ]);
  // Wrapped since the read: the draft was not written, and must not be reported saved.
  if (rowsAffected !== 1) throw new DayWrapError(WRAPPED_EDIT_TEXT);
  return (await getReflection(db, day))!;
}

/** Puts the day off; drafted answers, energy and note stay. */
export async function skipReflection(
  db: LocalDb,
  day: string,
  now = Date.now(),
): Promise<Reflection> {
  const row = await ensureReflectionDraft(db, day, now);
  if (row.status === 'completed') throw new DayWrapError(ALREADY_WRAPPED_TEXT);
  const at = iso(now);
  const { rowsAffected } = await db.execute(SKIP_SQL, [at, at, day]);
  if (rowsAffected !== 1) throw new DayWrapError(ALREADY_WRAPPED_TEXT);
  return (await getReflection(db, day))!;
}

/**
 * Sends one wrap batch that decides on the tasks `decided`; a session started on one of them
 * meanwhile is refused as such, another stale guard becomes the wrap's own text, other failures
 * pass.
 */
async function sendWrapBatch(
  db: LocalDb,
  statements: readonly TxStatement[],
  staleText: string,
  decided: readonly string[] = [],
): Promise<void> {
  try {
    await sendDecisionBatch(db, decided, statements);
  } catch (failure) {
    if (failure instanceof StaleError) throw new DayWrapError(staleText);
    throw failure;
  }
}

/** A carried copy as the batch will insert it, linked to `goalId`. */
function carriedCopy(
  task: DailyTask,
  id: string,
  goalId: string | null,
  toDay: string,
  nowIso: string,
): DailyTask {
  return {
    ...task,
    id,
    monthlyGoalId: goalId,
    status: 'todo',
    scheduledDate: toDay,
    completedAt: null,
    createdAt: nowIso,
    updatedAt: nowIso,
    carriedFromTaskId: task.id,
    carryCount: task.carryCount + 1,
    carriedToTaskId: null,
  };
}

/**
 * Wraps the day: applies the honesty answers and the task decisions and stores the reflection
 * with the day's metrics as they will be after those changes, in one batch. A decision on the
 * task of a running or paused session is refused and nothing is written: carrying it would move
 * the mission off the session's task, dropping it would delete the mission. The batch holds that
 * and each decided task's status itself, so a session started or a task finished since the reads
 * stops it too.
 */
export async function finishReflection(
  db: LocalDb,
  day: string,
  input: DayWrapInput,
  now = Date.now(),
  options: { today?: string } = {},
): Promise<Reflection> {
  validateReflectionInput(input.energy, input.note);
  if ((await getReflection(db, day))?.status === 'completed') {
    throw new DayWrapError(ALREADY_WRAPPED_TEXT);
  }
  const nowIso = iso(now);
  const toDay = carryTargetDay(day, options.today ?? todayKey(new Date(now)));
  const data = await loadDayData(db, day, { nowMs: now });
  const byId = new Map(data.tasks.map((t) => [t.id, t]));
  const statements: TxStatement[] = [];
  const statusById = new Map<string, TaskStatus>();
  const added: DailyTask[] = [];

  const answers: HonestyAnswer[] = [];
  for (const { taskId, answer } of input.honestyAnswers ?? []) {
    const task = byId.get(taskId);
    if (!task || task.status !== 'done') {
      answers.push({ taskId, answer });
      continue;
    }
    const appliedStatus = answerToStatus(answer);
    if (appliedStatus !== 'done') {
      statements.push(taskStatusStatement(taskId, 'done', appliedStatus, nowIso));
      statusById.set(taskId, appliedStatus);
    }
    answers.push({ taskId, answer, previousStatus: 'done', appliedStatus });
  }

  const statuses = statusesAfterHonesty(
    data.tasks,
    answers.filter((a) => a.appliedStatus !== undefined),
  );
  const actions: TaskActionResult[] = [];
  const decided: string[] = [];
  for (const { taskId, action } of input.taskActions ?? []) {
    const read = byId.get(taskId);
    if (!read || action === 'keep') {
      actions.push({ taskId, action, applied: false });
      continue;
    }
    const task = { ...read, status: statuses.get(taskId) ?? read.status };
    if (task.carriedToTaskId !== null) {
      actions.push({ taskId, action, applied: false, reason: 'already_carried' });
    } else if (!isUnfinishedTask(task)) {
      actions.push({ taskId, action, applied: false, reason: 'not_unfinished' });
    } else if (action === 'carry') {
      const carried = carryForwardStatements(task, toDay, now);
      statements.push(...carried.statements);
      if (task.status === 'todo') statusById.set(taskId, 'moved');
      const goalId = await copyGoalId(db, task, toDay);
      added.push(carriedCopy(task, carried.newTaskId, goalId, toDay, nowIso));
      decided.push(taskId);
      actions.push({ taskId, action, newTaskId: carried.newTaskId, toDay, applied: true });
    } else {
      statements.push(...letGoStatements(task, now));
      statusById.set(taskId, 'skipped');
      decided.push(taskId);
      actions.push({ taskId, action, applied: true });
    }
  }
  await refuseSessionTasks(db, decided);

  // Made before and outside the batch: a failed batch leaves the draft row, nothing else.
  await ensureReflectionDraft(db, day, now);
  const snapshot = buildDayMetrics(overlayTaskChanges(data, { statusById, added }));
  statements.push({
    sql: FINISH_SQL,
    params: [
      input.energy ?? null,
      normalizeNote(input.note),
      JSON.stringify(answers),
      JSON.stringify(actions),
      JSON.stringify(snapshot),
      nowIso,
      nowIso,
      day,
    ],
    expectRows: 1,
  });
  await sendWrapBatch(db, statements, FINISH_STALE_TEXT, decided);
  return (await getReflection(db, day))!;
}

/** A conflict whose task the wrap itself carried forward or let go. */
export interface SettledByWrap {
  taskId: string;
  action: 'carry' | 'drop';
  /** The day a carried task went to. */
  toDay: string | null;
}

/** What an edit of a wrapped day did. */
export interface ReflectionEdit {
  reflection: Reflection;
  /** The tasks whose changed answer was not applied: each keeps its stored answer. */
  conflicts: string[];
  /** Those of `conflicts` that the wrap's own decision carried or let go. */
  settledByWrap: SettledByWrap[];
}

/**
 * Changes a wrapped day's answers, energy and note; its task decisions stay. A changed answer is
 * applied only while its task still has the status the wrap gave it: a task changed since (on
 * the Today page, or carried, also by the wrap itself) comes back as a conflict and keeps its
 * stored answer.
 */
export async function editReflection(
  db: LocalDb,
  day: string,
  input: DayWrapInput,
  now = Date.now(),
): Promise<ReflectionEdit> {
  const row = await getReflection(db, day);
  if (row?.status !== 'completed') throw new DayWrapError(NOT_WRAPPED_TEXT);
  validateReflectionInput(input.energy, input.note);
  const nowIso = iso(now);
  const data = await loadDayData(db, day, { nowMs: now });
  const byId = new Map(data.tasks.map((t) => [t.id, t]));
  const stored = new Map(row.honestyAnswers.map((a) => [a.taskId, a]));
  const statements: TxStatement[] = [];
  const statusById = new Map<string, TaskStatus>();
  const conflicts: string[] = [];
  const settledByWrap: SettledByWrap[] = [];
  const wrapDecisions = new Map(
    row.taskActions
      .filter((a) => a.applied === true && (a.action === 'carry' || a.action === 'drop'))
      .map((a) => [a.taskId, a]),
  );
  const answers: HonestyAnswer[] = [];
  for (const { taskId, answer } of input.honestyAnswers ?? []) {
    const before = stored.get(taskId);
    const applied: AppliedStatus | undefined = before?.appliedStatus;
    if (!before || applied === undefined || before.answer === answer) {
      answers.push(before ?? { taskId, answer });
      continue;
    }
    const task = byId.get(taskId);
    if (!task || task.status !== applied || task.carriedToTaskId !== null) {
      conflicts.push(taskId);
      const decided = wrapDecisions.get(taskId);
      if (decided) {
        settledByWrap.push({
          taskId,
          action: decided.action === 'carry' ? 'carry' : 'drop',
          toDay: decided.toDay ?? null,
        });
      }
      answers.push(before);
      continue;
    }
    const appliedStatus = answerToStatus(answer);
    statements.push(taskStatusStatement(taskId, applied, appliedStatus, nowIso));
    statusById.set(taskId, appliedStatus);
    answers.push({ ...before, answer, appliedStatus });
  }
  const snapshot = buildDayMetrics(overlayTaskChanges(data, { statusById }));
  statements.push({
    sql: EDIT_SQL,
    params: [
      input.energy ?? null,
      normalizeNote(input.note),
      JSON.stringify(answers),
      JSON.stringify(snapshot),
      nowIso,
      day,
    ],
    expectRows: 1,
  });
  await sendWrapBatch(db, statements, EDIT_STALE_TEXT);
  return { reflection: (await getReflection(db, day))!, conflicts, settledByWrap };
}
