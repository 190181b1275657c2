/*
 * Time away in the database: the heartbeat of a running session, the log of short locks and
 * sleeps, pausing a session at the moment the user left, settling that time when the user says
 * how to count it, and the check at start-up of a session that was running when the app ended.
 * The last-seen time, like every stored time, is never before the newest event logged.
 */
import { classifyAway } from '../../shared/session/away';
import type { AwayClass } from '../../shared/session/away';
import {
  applyAwayGap,
  applyAwayResolution,
  NO_AWAY_TEXT,
  secondsBetween,
  SessionTransitionError,
} from '../../shared/session/model';
import type {
  AwayResolution,
  FocusSession,
  SleepGap,
  SleepGapSource,
} from '../../shared/session/records';
import { newId } from '../data';
import type { LocalDb, TxStatement } from '../data';
import {
  getActiveSession,
  getPendingAwayStart,
  getPendingSleepGap,
  lastSessionEventAtMs,
  requireSession,
} from './queries';
import {
  commitSessionTransition,
  insertInterruptionStatement,
  pastSessionEventStatement,
  SESSION_FLOOR_SQL,
  sessionEventStatement,
} from './service';

export const NOT_RUNNING_AWAY_TEXT = 'Only a running session can be away';

const iso = (ms: number) => new Date(ms).toISOString();
const HEARTBEAT_SQL = `UPDATE focus_sessions SET last_seen_at = MAX(?, ${SESSION_FLOOR_SQL}) WHERE id = ? AND status = 'running'`;
const REBASE_SQL =
  `UPDATE focus_sessions SET segment_started_at = ?, last_seen_at = MAX(?, ${SESSION_FLOOR_SQL}) ` +
  "WHERE id = ? AND status = 'running' AND segment_started_at = ?";
/*
 * One away event appended only while the session runs, decided inside the statement: a write
 * that raced a pause (the gap of the same absence) adds nothing. Its time is never before the
 * newest event's. An away_start is not added while one is still pending.
 */
const AWAY_EVENT_SQL =
  'INSERT INTO focus_session_events (id, session_id, seq, type, at, payload, created_at) ' +
  "SELECT ?, ?, next_seq, ?, MAX(?, last_at), ?, ? FROM (SELECT COALESCE(MAX(seq), 0) + 1 AS next_seq, COALESCE(MAX(at), '') AS last_at " +
  'FROM focus_session_events WHERE session_id = ?) ' +
  "WHERE EXISTS (SELECT 1 FROM focus_sessions WHERE id = ? AND status = 'running') " +
  "AND (? <> 'away_start' OR COALESCE((SELECT type FROM focus_session_events WHERE session_id = ? " +
  "AND type IN ('away_start', 'away_end', 'sleep_gap') ORDER BY seq DESC LIMIT 1), '') <> 'away_start')";

/** Renews the last-seen time of a running session; not a transition. */
export async function touchSessionHeartbeat(
  db: LocalDb,
  id: string,
  now = Date.now(),
): Promise<void> {
  await db.execute(HEARTBEAT_SQL, [iso(now), id]);
}

function awayEventStatement(
  id: string,
  type: 'away_start' | 'away_end',
  at: string,
  payload: Record<string, unknown>,
  createdAt: string,
): TxStatement {
  return {
    sql: AWAY_EVENT_SQL,
    params: [newId(), id, type, at, JSON.stringify(payload), createdAt, id, id, type, id],
  };
}

/** Logs the start of a lock or sleep while the session runs and none is pending. */
export async function recordAwayStart(
  db: LocalDb,
  id: string,
  source: 'lock' | 'sleep',
  atMs: number,
  now = Date.now(),
): Promise<void> {
  await db.transaction([awayEventStatement(id, 'away_start', iso(atMs), { source }, iso(now))]);
}

/** Logs the end of a short lock or sleep; the session keeps running and the time counts. */
export async function recordShortAway(
  db: LocalDb,
  id: string,
  source: 'lock' | 'sleep',
  seconds: number,
  now = Date.now(),
): Promise<void> {
  await db.transaction([
    awayEventStatement(id, 'away_end', iso(now), { source, seconds }, iso(now)),
  ]);
}

/**
 * The wall clock was set by `deltaMs` under a running session: its segment start moves with
 * it, so the focus shown and stored is the time that really passed. Not a transition: a
 * session changed meanwhile is left as it is.
 */
export async function rebaseRunningSegment(
  db: LocalDb,
  id: string,
  deltaMs: number,
  now = Date.now(),
): Promise<void> {
  const session = await requireSession(db, id);
  if (session.status !== 'running' || session.segmentStartedAt === null) return;
  const start = Math.min(Date.parse(session.segmentStartedAt) + deltaMs, now);
  await db.execute(REBASE_SQL, [iso(start), iso(now), id, session.segmentStartedAt]);
}

/**
 * The earliest a gap may start: the running segment's start or the last logged event. An event
 * after `now` was logged before the wall clock was set back; the segment, rebased since, bounds
 * the gap alone.
 */
async function gapLowerBound(db: LocalDb, session: FocusSession, now: number): Promise<number> {
  const segment = session.segmentStartedAt === null ? 0 : Date.parse(session.segmentStartedAt);
  const last = (await lastSessionEventAtMs(db, session.id)) ?? 0;
  return Math.max(segment, last <= now ? last : 0, 0);
}

/** The interval as it would be recorded: never before the bound, never in the future. */
function clampGap(fromMs: number, toMs: number, lower: number, now: number) {
  const from = Math.min(Math.max(fromMs, lower), now);
  return { from, to: Math.min(Math.max(toMs, from), now) };
}

export interface GapInput {
  source: SleepGapSource;
  fromMs: number;
  toMs: number;
}

/** Pauses a running session away at the gap's start and logs the gap. */
export async function recordSleepGap(
  db: LocalDb,
  id: string,
  gap: GapInput,
  now = Date.now(),
): Promise<SleepGap> {
  const session = await requireSession(db, id);
  if (session.status !== 'running') throw new SessionTransitionError(NOT_RUNNING_AWAY_TEXT);
  const { from, to } = clampGap(gap.fromMs, gap.toMs, await gapLowerBound(db, session, now), now);
  const recorded: SleepGap = {
    source: gap.source,
    from: iso(from),
    to: iso(to),
    seconds: secondsBetween(from, to),
  };
  await commitSessionTransition(db, session, applyAwayGap(session, from, now), [
    sessionEventStatement(id, 'sleep_gap', recorded.from, { ...recorded }, iso(now)),
  ]);
  return recorded;
}

/** Settles the pending time away as the user chose. */
export async function resolveSleepGap(
  db: LocalDb,
  id: string,
  resolution: AwayResolution,
  now = Date.now(),
): Promise<FocusSession> {
  const session = await requireSession(db, id);
  const gap = session.pauseReason === 'away' ? await getPendingSleepGap(db, id) : null;
  if (!gap) throw new SessionTransitionError(NO_AWAY_TEXT);
  const next = applyAwayResolution(session, resolution, gap, now);
  const at = iso(now);
  const resolved = (credited: number) =>
    sessionEventStatement(
      id,
      'sleep_gap_resolved',
      at,
      { resolution, seconds: gap.seconds, credited_seconds: credited },
      at,
    );
  const resume = sessionEventStatement(id, 'resume', at, { from_reason: 'away' }, at);
  let extra: TxStatement[];
  switch (resolution) {
    case 'break':
      extra = [
        pastSessionEventStatement(id, 'break_start', gap.from, { interruption_id: null }, at),
        pastSessionEventStatement(id, 'break_end', gap.to, { seconds: gap.seconds }, at),
        resolved(0),
        resume,
      ];
      break;
    case 'focus':
      extra = [resolved(next.elapsedSeconds - session.elapsedSeconds), resume];
      break;
    case 'distracted': {
      const interruptionId = newId();
      extra = [
        insertInterruptionStatement({
          id: interruptionId,
          sessionId: id,
          source: 'away',
          reportedAt: gap.from,
          resolution: 'resumed',
          returnedAt: gap.to,
          timeToReturnSeconds: gap.seconds,
          at,
        }),
        pastSessionEventStatement(
          id,
          'interrupt',
          gap.from,
          { interruption_id: interruptionId },
          at,
        ),
        pastSessionEventStatement(
          id,
          'return',
          gap.to,
          { interruption_id: interruptionId, seconds: gap.seconds },
          at,
        ),
        resolved(0),
        resume,
      ];
      break;
    }
    case 'end':
      extra = [
        resolved(0),
        sessionEventStatement(
          id,
          'complete',
          at,
          { reason: 'away_end', focused_seconds: next.elapsedSeconds },
          at,
        ),
      ];
      break;
  }
  return commitSessionTransition(db, session, next, extra);
}

/**
 * How long the user was gone when the app starts with a running session: from a lock or sleep
 * still pending in the log, else from the last heartbeat. A pending start older than the last
 * heartbeat is not trusted (the page ran after it, so its end was lost) and is answered as
 * `stale`. The start is kept where recording the gap would put it (not before the running
 * segment or the last event), so a short restart after a long pause is not time away.
 */
export async function classifyStartupAway(
  db: LocalDb,
  session: FocusSession,
  thresholdMs: number,
  now: number,
): Promise<{
  away: AwayClass;
  pending: { source: 'lock' | 'sleep'; atMs: number } | null;
  stale: { source: 'lock' | 'sleep'; atMs: number } | null;
}> {
  const logged = await getPendingAwayStart(db, session.id);
  const lastSeen = Date.parse(session.lastSeenAt ?? session.updatedAt);
  const stale = logged && logged.atMs < lastSeen ? logged : null;
  const pending = stale ? null : logged;
  const seen = pending?.atMs ?? lastSeen;
  const { from } = clampGap(seen, now, await gapLowerBound(db, session, now), now);
  return {
    away: classifyAway(pending?.source ?? 'restart', from, now, thresholdMs),
    pending,
    stale,
  };
}

/** The newest time stored for the session: its last sight or its newest event. */
async function newestStoredMs(db: LocalDb, session: FocusSession): Promise<number> {
  const lastSeen = Date.parse(session.lastSeenAt ?? session.updatedAt);
  return Math.max(lastSeen, (await lastSessionEventAtMs(db, session.id)) ?? 0);
}

/**
 * Where a lock that the desktop reports at start began: at the lock the page logged before it
 * ended, else no later than the session's last sight (a host that started during the lock knows
 * only when it saw it).
 */
async function lockStartOf(
  db: LocalDb,
  session: FocusSession,
  lockedSinceMs: number,
): Promise<{ atMs: number; logged: boolean }> {
  const pending = await getPendingAwayStart(db, session.id);
  const segment = session.segmentStartedAt === null ? 0 : Date.parse(session.segmentStartedAt);
  if (pending?.source === 'lock' && pending.atMs >= segment) {
    return { atMs: pending.atMs, logged: true };
  }
  const lastSeen = Date.parse(session.lastSeenAt ?? session.updatedAt);
  return { atMs: Math.min(lockedSinceMs, lastSeen), logged: false };
}

/**
 * Runs once at start-up, before the first load: a running session left unattended is settled.
 *
 * A wall clock that reads before the newest time stored was set back while the app was down:
 * how long it was down cannot be told, so that time counts neither as focus nor as time away.
 * The running segment moves back with the clock, keeping the focus counted up to that newest
 * time, and the session runs on.
 *
 * While the desktop is still locked (`lockedSinceMs`) the user has not come back: the lock is
 * logged from where it began and left pending for the watch, which settles it at the unlock.
 */
export async function recoverRunningSession(
  db: LocalDb,
  thresholdMs: number,
  now = Date.now(),
  lockedSinceMs: number | null = null,
): Promise<void> {
  let session = await getActiveSession(db);
  if (session?.status !== 'running') return;
  const newest = await newestStoredMs(db, session);
  if (now < newest) {
    await rebaseRunningSegment(db, session.id, now - newest, now);
    if (lockedSinceMs !== null) await recordAwayStart(db, session.id, 'lock', now, now);
    return;
  }
  if (lockedSinceMs !== null) {
    const lock = await lockStartOf(db, session, lockedSinceMs);
    if (!lock.logged) await recordAwayStart(db, session.id, 'lock', lock.atMs, now);
    return;
  }
  session = await requireSession(db, session.id);
  const { away, pending, stale } = await classifyStartupAway(db, session, thresholdMs, now);
  if (away.kind === 'gap') {
    await recordSleepGap(db, session.id, away, now);
    return;
  }
  // A stale start's length is unknown; the heartbeats after it show that it was short.
  if (stale) await recordShortAway(db, session.id, stale.source, 0, now);
  if (pending) await recordShortAway(db, session.id, pending.source, away.seconds, now);
  await touchSessionHeartbeat(db, session.id, now);
}

/**
 * The end of an absence the watch reported, while the session runs: a gap pauses the session
 * away, a short lock or sleep is logged and counts as focus. A lock or sleep logged as begun in
 * this segment and before the reported start (the page that saw it began ended since, or the
 * desktop reported the lock only from when it was asked) is where this absence began.
 */
export async function settleAbsence(
  db: LocalDb,
  id: string,
  reported: GapInput,
  thresholdMs: number,
  now = Date.now(),
): Promise<void> {
  let { fromMs } = reported;
  if (reported.source === 'lock' || reported.source === 'sleep') {
    const [session, logged] = await Promise.all([
      requireSession(db, id),
      getPendingAwayStart(db, id),
    ]);
    const segment = session.segmentStartedAt === null ? null : Date.parse(session.segmentStartedAt);
    if (logged && segment !== null && logged.atMs >= segment)
      fromMs = Math.min(fromMs, logged.atMs);
  }
  const { source, toMs } = reported;
  const away = classifyAway(source, fromMs, toMs, thresholdMs);
  if (away.kind === 'short') {
    if (source === 'lock' || source === 'sleep') {
      await recordShortAway(db, id, source, away.seconds, now);
    }
    return;
  }
  await recordSleepGap(db, id, away, now);
}
