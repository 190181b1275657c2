/*
 * The focus-session transitions. Each reads the session again, asks the pure model for the next
 * record and writes it as ONE batch: a guarded update of the session row that must hit exactly one
 * row, then the events appended to the log and any interruption rows. A change that got there
 * first (a tray command and a click at once) makes the batch stale, and nothing of it is written.
 * Each operation takes the time once, before its reads; every time it writes is that instant,
 * except that nothing stored runs backwards when the wall clock was set back: an event, an end
 * or an update is never before the newest event logged before it.
 *
 * The seconds of a break and of a return are measured by a `Ruler` (the store's monotonic
 * marks), so a clock set during the break is no time spent; without a mark they are read from
 * the wall clock, never below 0.
 */
import {
  applyBreakFromDistraction,
  applyBreakFromFocus,
  applyCancel,
  applyComplete,
  applyPause,
  applyResume,
  pauseReasonOf,
  plannedSecondsFromMinutes,
  secondsBetween,
  SessionTransitionError,
  STALE_SESSION_TEXT,
  wholeSeconds,
} from '../../shared/session/model';
import type {
  DistractionCategory,
  FocusSession,
  InterruptionResolution,
  SessionEventType,
} from '../../shared/session/records';
import { hostErrorCodeOf } from '../../shared/host';
import { newId, StaleError, UserFacingError } from '../data';
import type { LocalDb, TxStatement } from '../data';
import {
  getActiveSession,
  getOpenInterruption,
  getPendingSleepGap,
  INTERRUPTION_COLUMNS,
  lastBreakStartAt,
  requireSession,
  SESSION_COLUMNS,
} from './queries';

export const SESSION_ACTIVE_TEXT = 'A focus session is already in progress';

/** A second session while one is running or paused. */
export class SessionActiveError extends UserFacingError {
  constructor() {
    super(SESSION_ACTIVE_TEXT);
    this.name = 'SessionActiveError';
  }
}

const iso = (ms: number) => new Date(ms).toISOString();

/*
 * The guard holds the status, the pause reason and the update time that were read: a pause and a
 * resume in between leave status and reason as they were, but not the update time, and without it
 * the stale write would count the paused time as focus.
 */
/*
 * The newest time stored for the session being updated: its creation and its newest event. ISO
 * times of one format compare as text; the empty text is before every time.
 */
export const SESSION_FLOOR_SQL =
  "MAX(created_at, COALESCE((SELECT MAX(at) FROM focus_session_events WHERE session_id = focus_sessions.id), ''))";
const UPDATE_SESSION_SQL =
  'UPDATE focus_sessions SET elapsed_seconds = ?, segment_started_at = ?, status = ?, pause_reason = ?, ' +
  `ended_at = CASE WHEN ? IS NULL THEN NULL ELSE MAX(?, ${SESSION_FLOOR_SQL}) END, updated_at = MAX(?, ${SESSION_FLOOR_SQL}) ` +
  "WHERE id = ? AND status = ? AND COALESCE(pause_reason, 'manual') IS COALESCE(?, 'manual') AND updated_at = ?";
const INSERT_SESSION_SQL = `INSERT INTO focus_sessions (${SESSION_COLUMNS.join(', ')}) VALUES (${SESSION_COLUMNS.map(() => '?').join(', ')})`;
/* ISO times of one format compare as text; the empty text is before every time. */
const INSERT_EVENT_SQL =
  'INSERT INTO focus_session_events (id, session_id, seq, type, at, payload, created_at) ' +
  "SELECT ?, ?, COALESCE(MAX(seq), 0) + 1, ?, MAX(?, COALESCE(MAX(at), '')), ?, ? FROM focus_session_events WHERE session_id = ?";
const INSERT_PAST_EVENT_SQL =
  'INSERT INTO focus_session_events (id, session_id, seq, type, at, payload, created_at) ' +
  'SELECT ?, ?, COALESCE(MAX(seq), 0) + 1, ?, ?, ?, ? FROM focus_session_events WHERE session_id = ?';
const INSERT_INTERRUPTION_SQL = `INSERT INTO interruptions (${INTERRUPTION_COLUMNS.join(', ')}) VALUES (?, ?, ?, NULL, ?, ?, ?, ?, ?, ?)`;
/* An interruption's return and update are never before its report or its creation. */
const MARK_RETURNED_SQL =
  'UPDATE interruptions SET returned_at = MAX(?, reported_at), time_to_return_seconds = ?, ' +
  "resolution = CASE WHEN resolution = 'unresolved' THEN 'resumed' ELSE resolution END, " +
  'updated_at = MAX(?, created_at) WHERE id = ? AND returned_at IS NULL';
const CHANGE_RESOLUTION_SQL =
  'UPDATE interruptions SET resolution = ?, updated_at = MAX(?, created_at) WHERE id = ? AND resolution = ?';
const END_UNRESOLVED_SQL =
  "UPDATE interruptions SET resolution = 'ended', updated_at = MAX(?, created_at) WHERE session_id = ? AND resolution = 'unresolved'";
const SET_CATEGORY_SQL =
  'UPDATE interruptions SET category = ?, updated_at = MAX(?, created_at) WHERE id = ?';

/**
 * One event appended to a session's log; its `seq` is the next one inside the statement, and its
 * time is `at` or, when the wall clock was set back since, the time of the newest event.
 */
export function sessionEventStatement(
  sessionId: string,
  type: SessionEventType,
  at: string,
  payload: Record<string, unknown>,
  createdAt: string,
): TxStatement {
  return {
    sql: INSERT_EVENT_SQL,
    params: [newId(), sessionId, type, at, JSON.stringify(payload), createdAt, sessionId],
  };
}

/** An event that tells of an earlier moment (a resolution's view of the gap): `at` as given. */
export function pastSessionEventStatement(
  ...event: Parameters<typeof sessionEventStatement>
): TxStatement {
  return { ...sessionEventStatement(...event), sql: INSERT_PAST_EVENT_SQL };
}

export interface InterruptionRow {
  id: string;
  sessionId: string;
  source: 'reported' | 'away';
  reportedAt: string;
  resolution: InterruptionResolution;
  returnedAt: string | null;
  timeToReturnSeconds: number | null;
  at: string;
}

export function insertInterruptionStatement(row: InterruptionRow): TxStatement {
  return {
    sql: INSERT_INTERRUPTION_SQL,
    params: [
      row.id,
      row.sessionId,
      row.source,
      row.reportedAt,
      row.resolution,
      row.returnedAt,
      row.timeToReturnSeconds,
      row.at,
      row.at,
    ],
  };
}

function changeResolutionStatement(
  id: string,
  from: InterruptionResolution,
  to: InterruptionResolution,
  at: string,
): TxStatement {
  return { sql: CHANGE_RESOLUTION_SQL, params: [to, at, id, from], expectRows: 1 };
}

/**
 * Writes one transition: the guarded update of `before` into `after`, then `extra` in order, as
 * one batch. A stale batch becomes the session's own refusal text; nothing is written either way.
 */
export async function commitSessionTransition(
  db: LocalDb,
  before: FocusSession,
  after: FocusSession,
  extra: readonly TxStatement[],
): Promise<FocusSession> {
  const update: TxStatement = {
    sql: UPDATE_SESSION_SQL,
    params: [
      after.elapsedSeconds,
      after.segmentStartedAt,
      after.status,
      after.status === 'paused' ? after.pauseReason : null,
      after.endedAt,
      after.endedAt,
      after.updatedAt,
      before.id,
      before.status,
      before.status === 'paused' ? before.pauseReason : null,
      before.updatedAt,
    ],
    expectRows: 1,
  };
  try {
    await db.transaction([update, ...extra]);
  } catch (failure) {
    if (failure instanceof StaleError) throw new SessionTransitionError(STALE_SESSION_TEXT);
    throw failure;
  }
  return after;
}

export interface StartInput {
  taskId: string | null;
  /** Whole minutes from 5 to 180, or null for an open session. */
  plannedMinutes: number | null;
}

export async function startSession(
  db: LocalDb,
  input: StartInput,
  now = Date.now(),
): Promise<FocusSession> {
  const plannedSeconds = plannedSecondsFromMinutes(input.plannedMinutes);
  if (await getActiveSession(db)) throw new SessionActiveError();
  const at = iso(now);
  const session: FocusSession = {
    id: newId(),
    taskId: input.taskId,
    plannedDurationSeconds: plannedSeconds,
    startedAt: at,
    endedAt: null,
    elapsedSeconds: 0,
    segmentStartedAt: at,
    status: 'running',
    pauseReason: null,
    lastSeenAt: at,
    createdAt: at,
    updatedAt: at,
  };
  const row = [
    session.id,
    session.taskId,
    session.plannedDurationSeconds,
    session.startedAt,
    session.endedAt,
    session.elapsedSeconds,
    session.segmentStartedAt,
    session.status,
    session.pauseReason,
    session.lastSeenAt,
    session.createdAt,
    session.updatedAt,
  ];
  try {
    await db.transaction([
      { sql: INSERT_SESSION_SQL, params: row },
      sessionEventStatement(
        session.id,
        'start',
        at,
        { planned_seconds: plannedSeconds, task_id: input.taskId },
        at,
      ),
    ]);
  } catch (failure) {
    // The one-active index: another session became active since the check.
    if (hostErrorCodeOf(failure) === 'unique') {
      throw new SessionActiveError();
    }
    throw failure;
  }
  return session;
}

/**
 * Seconds from a stored start to now, on the store's monotonic base: of the break of a session
 * (`breakKey`) or of the distraction of an interruption (`interruptionKey`); null when the
 * store holds no mark of it (the page loaded since).
 */
export type Ruler = (key: string, now: number) => number | null;

export const breakKey = (sessionId: string) => `break:${sessionId}`;
export const interruptionKey = (interruptionId: string) => `interruption:${interruptionId}`;

/** Whole seconds from `startIso` to `now`, by the ruler's mark of `key` when it has one. */
function measured(ruler: Ruler | undefined, key: string, startIso: string | null, now: number) {
  const marked = ruler?.(key, now) ?? null;
  if (marked !== null) return wholeSeconds(marked);
  return startIso === null ? 0 : secondsBetween(Date.parse(startIso), now);
}

/** A paused session's return: the break's end, the open interruption marked returned. */
async function returnStatements(
  db: LocalDb,
  session: FocusSession,
  now: number,
  ruler?: Ruler,
): Promise<TxStatement[]> {
  const reason = pauseReasonOf(session);
  if (reason !== 'distraction' && reason !== 'break') return [];
  const at = iso(now);
  const [breakStart, open] = await Promise.all([
    reason === 'break' ? lastBreakStartAt(db, session.id) : null,
    getOpenInterruption(db, session.id),
  ]);
  const statements: TxStatement[] = [];
  if (reason === 'break') {
    const seconds = measured(ruler, breakKey(session.id), breakStart, now);
    statements.push(sessionEventStatement(session.id, 'break_end', at, { seconds }, at));
  }
  if (open) {
    const seconds = measured(ruler, interruptionKey(open.id), open.reportedAt, now);
    statements.push(
      { sql: MARK_RETURNED_SQL, params: [at, seconds, at, open.id], expectRows: 1 },
      sessionEventStatement(session.id, 'return', at, { interruption_id: open.id, seconds }, at),
    );
  }
  return statements;
}

/** What finishing or cancelling closes: open distractions and pending time away. */
export async function endStatements(
  db: LocalDb,
  session: FocusSession,
  now: number,
): Promise<TxStatement[]> {
  const at = iso(now);
  const statements: TxStatement[] = [{ sql: END_UNRESOLVED_SQL, params: [at, session.id] }];
  if (pauseReasonOf(session) === 'away') {
    const gap = await getPendingSleepGap(db, session.id);
    if (gap) {
      statements.push(
        sessionEventStatement(
          session.id,
          'sleep_gap_resolved',
          at,
          { resolution: 'end', seconds: gap.seconds, credited_seconds: 0 },
          at,
        ),
      );
    }
  }
  return statements;
}

export async function pauseSession(db: LocalDb, id: string, now = Date.now()) {
  const session = await requireSession(db, id);
  const next = applyPause(session, now);
  const at = iso(now);
  return commitSessionTransition(db, session, next, [
    sessionEventStatement(id, 'pause', at, {}, at),
  ]);
}

export async function resumeSession(db: LocalDb, id: string, now = Date.now(), ruler?: Ruler) {
  const session = await requireSession(db, id);
  const next = applyResume(session, now);
  const at = iso(now);
  const returns = await returnStatements(db, session, now, ruler);
  return commitSessionTransition(db, session, next, [
    ...returns,
    sessionEventStatement(id, 'resume', at, { from_reason: pauseReasonOf(session) }, at),
  ]);
}

export async function recordDistraction(
  db: LocalDb,
  id: string,
  now = Date.now(),
): Promise<{ session: FocusSession; interruptionId: string }> {
  const session = await requireSession(db, id);
  const next = applyPause(session, now, 'distraction');
  const at = iso(now);
  const interruptionId = newId();
  await commitSessionTransition(db, session, next, [
    insertInterruptionStatement({
      id: interruptionId,
      sessionId: id,
      source: 'reported',
      reportedAt: at,
      resolution: 'unresolved',
      returnedAt: null,
      timeToReturnSeconds: null,
      at,
    }),
    sessionEventStatement(id, 'interrupt', at, { interruption_id: interruptionId }, at),
  ]);
  return { session: next, interruptionId };
}

export async function startBreakFromDistraction(db: LocalDb, id: string, now = Date.now()) {
  const session = await requireSession(db, id);
  const next = applyBreakFromDistraction(session, now);
  const at = iso(now);
  const open = await getOpenInterruption(db, id);
  return commitSessionTransition(db, session, next, [
    ...(open ? [changeResolutionStatement(open.id, 'unresolved', 'break', at)] : []),
    sessionEventStatement(id, 'break_start', at, { interruption_id: open?.id ?? null }, at),
  ]);
}

export async function startBreakFromFocus(db: LocalDb, id: string, now = Date.now()) {
  const session = await requireSession(db, id);
  const next = applyBreakFromFocus(session, now);
  const at = iso(now);
  return commitSessionTransition(db, session, next, [
    sessionEventStatement(id, 'pause', at, {}, at),
    sessionEventStatement(id, 'break_start', at, { interruption_id: null }, at),
  ]);
}

export async function switchSessionTask(db: LocalDb, id: string, now = Date.now()) {
  const session = await requireSession(db, id);
  if (pauseReasonOf(session) !== 'distraction') {
    throw new SessionTransitionError('Change task is part of the distraction prompt');
  }
  const next = applyComplete(session, now);
  const at = iso(now);
  const open = await getOpenInterruption(db, id);
  return commitSessionTransition(db, session, next, [
    ...(open ? [changeResolutionStatement(open.id, 'unresolved', 'changed_task', at)] : []),
    sessionEventStatement(
      id,
      'complete',
      at,
      { reason: 'switched', focused_seconds: next.elapsedSeconds },
      at,
    ),
  ]);
}

/** Ends the session as `apply` says, closing what it leaves open, with its final event. */
async function endSession(
  db: LocalDb,
  id: string,
  now: number,
  apply: (session: FocusSession, now: number) => FocusSession,
  finalEvent: (focusedSeconds: number) => [SessionEventType, Record<string, unknown>],
) {
  const session = await requireSession(db, id);
  const next = apply(session, now);
  const at = iso(now);
  const [type, payload] = finalEvent(next.elapsedSeconds);
  return commitSessionTransition(db, session, next, [
    ...(await endStatements(db, session, now)),
    sessionEventStatement(id, type, at, payload, at),
  ]);
}

export function finishSession(db: LocalDb, id: string, now = Date.now()) {
  return endSession(db, id, now, applyComplete, (focused) => [
    'complete',
    { reason: 'finished', focused_seconds: focused },
  ]);
}

export function cancelSession(db: LocalDb, id: string, now = Date.now()) {
  return endSession(db, id, now, applyCancel, (focused) => [
    'abandon',
    { focused_seconds: focused },
  ]);
}

/** Sets or clears what pulled the user away; not a transition, no guard. */
export async function setInterruptionCategory(
  db: LocalDb,
  interruptionId: string,
  category: DistractionCategory | null,
  now = Date.now(),
): Promise<void> {
  await db.execute(SET_CATEGORY_SQL, [category, iso(now), interruptionId]);
}
