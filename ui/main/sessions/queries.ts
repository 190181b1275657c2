/*
 * Reads of the focus-session tables: the sessions, their event logs and interruptions, and the
 * context the session views need. Other pages (goal progress, day metrics, reviews) read through
 * these too. "Newest" event always means the highest `seq`: resolution events carry past times
 * and several events of one batch share one time.
 */
import type {
  FocusSession,
  FocusSessionEvent,
  Interruption,
  PauseReason,
  SessionContext,
  SleepGap,
} from '../../shared/session/records';
import { pauseReasonOf } from '../../shared/session/model';
import type { LocalDb } from '../data';
import { jsonRow, recordOf, rowPart, rowsPart, selectPart } from '../data/jsonReads';
import type { JsonRow, ReadPart } from '../data/jsonReads';
import { numberColumn, textColumn } from '../data/rows';

/** The columns of every session SELECT and INSERT, in this order. */
export const SESSION_COLUMNS = [
  'id',
  'task_id',
  'planned_duration_seconds',
  'started_at',
  'ended_at',
  'elapsed_seconds',
  'segment_started_at',
  'status',
  'pause_reason',
  'last_seen_at',
  'created_at',
  'updated_at',
] as const;

export const SESSION_EVENT_COLUMNS = [
  'id',
  'session_id',
  'seq',
  'type',
  'at',
  'payload',
  'created_at',
] as const;

export const INTERRUPTION_COLUMNS = [
  'id',
  'session_id',
  'source',
  'category',
  'reported_at',
  'resolution',
  'returned_at',
  'time_to_return_seconds',
  'created_at',
  'updated_at',
] as const;

const SESSION_SELECT = `SELECT ${SESSION_COLUMNS.join(', ')} FROM focus_sessions`;
const EVENT_SELECT = `SELECT ${SESSION_EVENT_COLUMNS.join(', ')} FROM focus_session_events`;
const INTERRUPTION_SELECT = `SELECT ${INTERRUPTION_COLUMNS.join(', ')} FROM interruptions`;

/** A session row `s`, an event row `e` and an interruption row `i` as JSON. */
export const SESSION_ROW = jsonRow(SESSION_COLUMNS, 's');
const EVENT_ROW = jsonRow(SESSION_EVENT_COLUMNS, 'e');
const INTERRUPTION_ROW = jsonRow(INTERRUPTION_COLUMNS, 'i');

const ACTIVE_SESSION_SQL = `${SESSION_SELECT} WHERE status IN ('running','paused') LIMIT 1`;
const SESSION_BY_ID_SQL = `${SESSION_SELECT} WHERE id = ?`;
const SESSIONS_STARTED_BETWEEN_SQL = `${SESSION_SELECT} WHERE started_at >= ? AND started_at < ? ORDER BY started_at`;
const LAST_EVENT_AT_SQL =
  'SELECT at FROM focus_session_events WHERE session_id = ? ORDER BY seq DESC LIMIT 1';
const NEWEST_EVENT_OF_TYPES_SQL = (types: readonly string[]) =>
  `${EVENT_SELECT} WHERE session_id = ? AND type IN (${types.map(() => '?').join(', ')}) ORDER BY seq DESC LIMIT 1`;
/** What follows a session's condition to find its newest interruption still open. */
const OPEN_INTERRUPTION =
  "returned_at IS NULL AND resolution IN ('unresolved','break') ORDER BY reported_at DESC LIMIT 1";
const OPEN_INTERRUPTION_SQL = `${INTERRUPTION_SELECT} WHERE session_id = ? AND ${OPEN_INTERRUPTION}`;
const RETURN_STATS_SQL =
  'SELECT COUNT(*) AS n, MAX(returned_at) AS last FROM interruptions WHERE session_id = ? AND returned_at IS NOT NULL';
const SESSION_EVENTS_SQL = `${EVENT_SELECT} WHERE session_id = ? ORDER BY seq`;

const text = textColumn;
const num = numberColumn;

export function mapSessionRow(row: Record<string, unknown>): FocusSession {
  const status = String(row.status) as FocusSession['status'];
  const stored = text(row.pause_reason) as PauseReason | null;
  return {
    id: String(row.id),
    taskId: text(row.task_id),
    plannedDurationSeconds: num(row.planned_duration_seconds),
    startedAt: String(row.started_at),
    endedAt: text(row.ended_at),
    elapsedSeconds: num(row.elapsed_seconds) ?? 0,
    segmentStartedAt: text(row.segment_started_at),
    status,
    // A paused row without a reason reads as a manual pause; other statuses have none.
    pauseReason: status === 'paused' ? (stored ?? 'manual') : null,
    lastSeenAt: text(row.last_seen_at),
    createdAt: String(row.created_at),
    updatedAt: String(row.updated_at),
  };
}

function parsePayload(value: unknown): Record<string, unknown> {
  try {
    const parsed: unknown = typeof value === 'string' ? JSON.parse(value) : value;
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) {
      return parsed as Record<string, unknown>;
    }
  } catch {
    // The column is checked with json_valid; anything else reads as an empty payload.
  }
  return {};
}

export function mapSessionEventRow(row: Record<string, unknown>): FocusSessionEvent {
  return {
    id: String(row.id),
    sessionId: String(row.session_id),
    seq: Number(row.seq),
    type: String(row.type) as FocusSessionEvent['type'],
    at: String(row.at),
    payload: parsePayload(row.payload),
    createdAt: String(row.created_at),
  };
}

export function mapInterruptionRow(row: Record<string, unknown>): Interruption {
  return {
    id: String(row.id),
    sessionId: String(row.session_id),
    source: String(row.source) as Interruption['source'],
    category: text(row.category) as Interruption['category'],
    reportedAt: String(row.reported_at),
    resolution: String(row.resolution) as Interruption['resolution'],
    returnedAt: text(row.returned_at),
    timeToReturnSeconds: num(row.time_to_return_seconds),
    createdAt: String(row.created_at),
    updatedAt: String(row.updated_at),
  };
}

/** The running or paused session, or null. */
export async function getActiveSession(db: LocalDb): Promise<FocusSession | null> {
  const rows = await db.select(ACTIVE_SESSION_SQL);
  return rows[0] ? mapSessionRow(rows[0]) : null;
}

export async function getSession(db: LocalDb, id: string): Promise<FocusSession | null> {
  const rows = await db.select(SESSION_BY_ID_SQL, [id]);
  return rows[0] ? mapSessionRow(rows[0]) : null;
}

export async function requireSession(db: LocalDb, id: string): Promise<FocusSession> {
  const session = await getSession(db, id);
  if (!session) throw new Error('Focus session not found');
  return session;
}

/** Sessions with start ≤ `started_at` < end, oldest first (day windows). */
export async function listSessionsStartedBetween(
  db: LocalDb,
  start: string,
  end: string,
): Promise<FocusSession[]> {
  return (await db.select(SESSIONS_STARTED_BETWEEN_SQL, [start, end])).map(mapSessionRow);
}

/** The completed sessions on any of `taskIds`, oldest first; no query for an empty list. */
export async function listCompletedSessionsForTasks(
  db: LocalDb,
  taskIds: readonly string[],
): Promise<FocusSession[]> {
  if (taskIds.length === 0) return [];
  const sql = `${SESSION_SELECT} WHERE status = 'completed' AND task_id IN (${taskIds.map(() => '?').join(', ')}) ORDER BY started_at`;
  return (await db.select(sql, [...taskIds])).map(mapSessionRow);
}

/** A session's whole log in `seq` order. */
export async function listSessionEvents(
  db: LocalDb,
  sessionId: string,
): Promise<FocusSessionEvent[]> {
  return (await db.select(SESSION_EVENTS_SQL, [sessionId])).map(mapSessionEventRow);
}

/** The time of the session's newest event, in milliseconds, or null. */
export async function lastSessionEventAtMs(db: LocalDb, sessionId: string): Promise<number | null> {
  const rows = await db.select<{ at: string }>(LAST_EVENT_AT_SQL, [sessionId]);
  return rows[0] ? Date.parse(rows[0].at) : null;
}

async function newestEventOf(
  db: LocalDb,
  sessionId: string,
  types: readonly FocusSessionEvent['type'][],
): Promise<FocusSessionEvent | null> {
  const rows = await db.select(NEWEST_EVENT_OF_TYPES_SQL(types), [sessionId, ...types]);
  return rows[0] ? mapSessionEventRow(rows[0]) : null;
}

/** The time away awaiting a decision: the newest sleep_gap when nothing resolved it since. */
export async function getPendingSleepGap(db: LocalDb, sessionId: string): Promise<SleepGap | null> {
  return pendingGapOf(await newestEventOf(db, sessionId, ['sleep_gap', 'sleep_gap_resolved']));
}

/** A lock or sleep logged but not yet ended: the newest away event when it is an away_start. */
export async function getPendingAwayStart(
  db: LocalDb,
  sessionId: string,
): Promise<{ source: 'lock' | 'sleep'; atMs: number } | null> {
  const event = await newestEventOf(db, sessionId, ['away_start', 'away_end', 'sleep_gap']);
  if (event?.type !== 'away_start') return null;
  const source = event.payload.source === 'sleep' ? 'sleep' : 'lock';
  return { source, atMs: Date.parse(event.at) };
}

/** The time of the session's newest break_start, or null. */
export async function lastBreakStartAt(db: LocalDb, sessionId: string): Promise<string | null> {
  return (await newestEventOf(db, sessionId, ['break_start']))?.at ?? null;
}

export async function getOpenInterruption(
  db: LocalDb,
  sessionId: string,
): Promise<Interruption | null> {
  const rows = await db.select(OPEN_INTERRUPTION_SQL, [sessionId]);
  return rows[0] ? mapInterruptionRow(rows[0]) : null;
}

export async function loadReturnStats(
  db: LocalDb,
  sessionId: string,
): Promise<{ returns: number; lastReturnAt: string | null }> {
  const rows = await db.select<{ n: number; last: string | null }>(RETURN_STATS_SQL, [sessionId]);
  return { returns: Number(rows[0]?.n ?? 0), lastReturnAt: rows[0]?.last ?? null };
}

/**
 * What the session views need beside the session whose id and pause reason (null while it runs)
 * are the SQL expressions `id` and `reason`, as one JSON row. Each read runs only for the pause
 * reason it serves: the log of a long session is not searched for a break it is not on.
 */
function contextRow(id: string, reason: string): JsonRow {
  const when = (reasons: string, sql: string) =>
    `CASE WHEN ${reason} IN (${reasons}) THEN ${sql} END`;
  const newest = (types: string) =>
    `(SELECT ${EVENT_ROW.sql} FROM focus_session_events e WHERE e.session_id = ${id} AND e.type IN (${types}) ORDER BY e.seq DESC LIMIT 1)`;
  return jsonRow([], '', {
    open_interruption: when(
      "'distraction','break'",
      `(SELECT ${INTERRUPTION_ROW.sql} FROM interruptions i WHERE i.session_id = ${id} AND ${OPEN_INTERRUPTION})`,
    ),
    gap_event: when("'away'", newest("'sleep_gap','sleep_gap_resolved'")),
    break_event: when("'break'", newest("'break_start'")),
    returns: `(SELECT COUNT(*) FROM interruptions r WHERE r.session_id = ${id} AND r.returned_at IS NOT NULL)`,
    last_return_at: `(SELECT MAX(r.returned_at) FROM interruptions r WHERE r.session_id = ${id})`,
  });
}

/** The pending time away of the newest of a session's sleep_gap and sleep_gap_resolved events. */
function pendingGapOf(event: FocusSessionEvent | null): SleepGap | null {
  if (event?.type !== 'sleep_gap') return null;
  const p = event.payload;
  return {
    source: String(p.source) as SleepGap['source'],
    from: String(p.from),
    to: String(p.to),
    seconds: Number(p.seconds),
  };
}

const eventOrNull = (value: unknown) => {
  const row = recordOf(EVENT_ROW, value);
  return row ? mapSessionEventRow(row) : null;
};

/** The context from the row `contextRow` reads. */
function sessionContextOf(read: Record<string, unknown>): SessionContext {
  const open = recordOf(INTERRUPTION_ROW, read.open_interruption);
  return {
    openInterruption: open ? mapInterruptionRow(open) : null,
    pendingGap: pendingGapOf(eventOrNull(read.gap_event)),
    returns: Number(read.returns ?? 0),
    lastReturnAt: text(read.last_return_at),
    breakStartedAt: eventOrNull(read.break_event)?.at ?? null,
  };
}

/** What the views need beside the session; the reads its pause reason does not need stay empty. */
export async function loadSessionContext(
  db: LocalDb,
  session: FocusSession,
): Promise<SessionContext> {
  const part = rowPart(
    contextRow('s.id', 's.reason'),
    'FROM (SELECT ? AS id, ? AS reason) s',
    [session.id, pauseReasonOf(session)],
    sessionContextOf,
  );
  return (await selectPart(db, part))!;
}

/** The running or paused session with its task and its context. */
export interface ActiveSessionRead {
  session: FocusSession;
  /** The task's row as `taskRow` reads it, or null. */
  task: Record<string, unknown> | null;
  context: SessionContext;
}

/**
 * The running or paused session (or null) with its task's row, read as `taskRow` (the task
 * reader's), and the context its views need, in one read.
 */
export function activeSessionPart(taskRow: JsonRow): ReadPart<ActiveSessionRead | null> {
  // The reason as `pauseReasonOf` gives it: a paused row without one was paused by hand.
  const context = contextRow(
    's.id',
    "CASE WHEN s.status = 'paused' THEN COALESCE(s.pause_reason, 'manual') END",
  );
  return rowPart(
    jsonRow(SESSION_COLUMNS, 's', {
      task: `(SELECT ${taskRow.sql} FROM daily_tasks t WHERE t.id = s.task_id)`,
      context: context.sql,
    }),
    "FROM focus_sessions s WHERE s.status IN ('running','paused') LIMIT 1",
    [],
    (row) => {
      const session = mapSessionRow(row);
      return {
        session,
        task: recordOf(taskRow, row.task),
        context: sessionContextOf(recordOf(context, row.context) ?? {}),
      };
    },
  );
}

/** The records of a day window: sessions started in it with their whole logs, interruptions. */
export interface WindowRecords {
  sessions: FocusSession[];
  events: FocusSessionEvent[];
  interruptions: Interruption[];
}

/**
 * Sessions with start ≤ `started_at` < end (oldest first) with their logs (by session, then
 * `seq`), and interruptions with start ≤ `reported_at` < end (in report order).
 */
export function windowRecordsParts(start: string, end: string) {
  const started = 'started_at >= ? AND started_at < ?';
  return {
    sessions: rowsPart(
      SESSION_ROW,
      `FROM focus_sessions s WHERE s.${started}`,
      's.started_at',
      [start, end],
      mapSessionRow,
    ),
    events: rowsPart(
      EVENT_ROW,
      `FROM focus_session_events e WHERE e.session_id IN (SELECT id FROM focus_sessions WHERE ${started})`,
      'e.session_id, e.seq',
      [start, end],
      mapSessionEventRow,
    ),
    interruptions: rowsPart(
      INTERRUPTION_ROW,
      'FROM interruptions i WHERE i.reported_at >= ? AND i.reported_at < ?',
      'i.reported_at',
      [start, end],
      mapInterruptionRow,
    ),
  } satisfies { [K in keyof WindowRecords]: ReadPart<WindowRecords[K]> };
}

/** Interruptions with start ≤ `reported_at` < end, in report order (day windows). */
export async function listInterruptionsReportedBetween(
  db: LocalDb,
  start: string,
  end: string,
): Promise<Interruption[]> {
  const sql = `${INTERRUPTION_SELECT} WHERE reported_at >= ? AND reported_at < ? ORDER BY reported_at`;
  return (await db.select(sql, [start, end])).map(mapInterruptionRow);
}

/** The logs of several sessions by session id, then `seq`; no query for an empty list. */
export async function listEventsForSessions(
  db: LocalDb,
  sessionIds: readonly string[],
): Promise<FocusSessionEvent[]> {
  if (sessionIds.length === 0) return [];
  const sql = `${EVENT_SELECT} WHERE session_id IN (${sessionIds.map(() => '?').join(', ')}) ORDER BY session_id, seq`;
  return (await db.select(sql, [...sessionIds])).map(mapSessionEventRow);
}
