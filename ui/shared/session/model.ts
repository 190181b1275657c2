/*
 * The focus-session model: live elapsed and remaining time, and the pure steps that turn one
 * session record into the next. Each step takes `now` (milliseconds since the epoch), checks the
 * status and answers a new record or throws `SessionTransitionError` with the text the user sees.
 * Nothing here touches the database; the main window's session service writes what a step
 * answers. Framework-free, shared by both windows.
 */
import type {
  AwayResolution,
  DurationMode,
  FocusSession,
  PauseReason,
  SessionStatus,
  SleepGap,
} from './records';

/** A refused session change; its message is written for the user. */
export class SessionTransitionError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'SessionTransitionError';
  }
}

export const DURATION_RANGE_TEXT = 'Duration must be 5–180 minutes';
export const STALE_SESSION_TEXT = 'Session changed elsewhere; reload and try again';
export const AWAY_UNDECIDED_TEXT = 'Decide how to count the time away first';
export const NO_AWAY_TEXT = 'There is no time away to resolve';

const iso = (ms: number) => new Date(ms).toISOString();
const msOf = (text: string) => Date.parse(text);

/** What the session clocks read; the companion's snapshot carries only these of a session. */
export type SessionClock = Pick<
  FocusSession,
  'elapsedSeconds' | 'segmentStartedAt' | 'plannedDurationSeconds'
>;

/** Focus seconds so far: the closed segments plus the running one (fractional). */
export function sessionElapsedSeconds(session: SessionClock, now: number): number {
  if (session.segmentStartedAt === null) return session.elapsedSeconds;
  return session.elapsedSeconds + Math.max(0, (now - msOf(session.segmentStartedAt)) / 1000);
}

/** Seconds left of the plan (negative once passed); null for an open session. */
export function sessionRemainingSeconds(session: SessionClock, now: number): number | null {
  if (session.plannedDurationSeconds === null) return null;
  return session.plannedDurationSeconds - sessionElapsedSeconds(session, now);
}

export function isPlannedReached(session: SessionClock, now: number): boolean {
  const remaining = sessionRemainingSeconds(session, now);
  return remaining !== null && remaining <= 0;
}

/** The share of the plan done, capped at 1; null for an open session. */
export function sessionProgress(session: SessionClock, now: number): number | null {
  if (session.plannedDurationSeconds === null) return null;
  return Math.min(1, sessionElapsedSeconds(session, now) / session.plannedDurationSeconds);
}

export function isValidSessionMinutes(n: unknown): n is number {
  return typeof n === 'number' && Number.isInteger(n) && n >= 5 && n <= 180;
}

/**
 * Planned seconds of a session length: null (or nothing) is an open session. Anything else that
 * is not a whole number of minutes from 5 to 180 throws, so an emptied custom field (NaN) never
 * starts an open session.
 */
export function plannedSecondsFromMinutes(n: number | null | undefined): number | null {
  if (n === null || n === undefined) return null;
  if (!isValidSessionMinutes(n)) throw new RangeError(DURATION_RANGE_TEXT);
  return n * 60;
}

/** The minutes a length choice plans: null for "open", the custom number for "custom". */
export function plannedMinutesFor(mode: DurationMode, customMinutes: number): number | null {
  if (mode === 'open') return null;
  if (mode === 'custom') return customMinutes;
  return mode;
}

/** Whole seconds, halves up; a span that ends before it began counts 0. */
export function wholeSeconds(seconds: number): number {
  return Math.round(Math.max(0, seconds));
}

/** Whole seconds between two instants, never negative. */
export function secondsBetween(fromMs: number, toMs: number): number {
  return wholeSeconds((toMs - fromMs) / 1000);
}

function require(session: FocusSession, allowed: readonly SessionStatus[], verb: string): void {
  if (!allowed.includes(session.status)) {
    throw new SessionTransitionError(`Cannot ${verb} a ${session.status} session`);
  }
}

/** The reason of a paused session ("manual" when the row holds none); null otherwise. */
export function pauseReasonOf(session: FocusSession): PauseReason | null {
  return session.status === 'paused' ? (session.pauseReason ?? 'manual') : null;
}

function closeSegment(
  session: FocusSession,
  elapsedAtMs: number,
  now: number,
  status: SessionStatus,
  reason: PauseReason | null,
): FocusSession {
  const ended = status === 'completed' || status === 'cancelled';
  return {
    ...session,
    elapsedSeconds: wholeSeconds(sessionElapsedSeconds(session, elapsedAtMs)),
    segmentStartedAt: null,
    status,
    pauseReason: reason,
    // Never before the start, though the wall clock was set back since.
    endedAt: ended ? iso(Math.max(now, msOf(session.startedAt))) : session.endedAt,
    updatedAt: iso(now),
  };
}

export function applyPause(
  session: FocusSession,
  now: number,
  reason: PauseReason = 'manual',
): FocusSession {
  require(session, ['running'], 'pause');
  return closeSegment(session, now, now, 'paused', reason);
}

export function applyResume(session: FocusSession, now: number): FocusSession {
  require(session, ['paused'], 'resume');
  if (pauseReasonOf(session) === 'away') throw new SessionTransitionError(AWAY_UNDECIDED_TEXT);
  return {
    ...session,
    segmentStartedAt: iso(now),
    status: 'running',
    pauseReason: null,
    updatedAt: iso(now),
  };
}

export function applyBreakFromDistraction(session: FocusSession, now: number): FocusSession {
  require(session, ['paused'], 'take a break from');
  if (pauseReasonOf(session) !== 'distraction') {
    throw new SessionTransitionError('A break starts from a distraction');
  }
  return { ...session, pauseReason: 'break', updatedAt: iso(now) };
}

export function applyBreakFromFocus(session: FocusSession, now: number): FocusSession {
  require(session, ['running'], 'take a break from');
  return applyPause(session, now, 'break');
}

export function applyComplete(session: FocusSession, now: number): FocusSession {
  require(session, ['running', 'paused'], 'complete');
  return closeSegment(session, now, now, 'completed', null);
}

export function applyCancel(session: FocusSession, now: number): FocusSession {
  require(session, ['running', 'paused'], 'cancel');
  return closeSegment(session, now, now, 'cancelled', null);
}

/**
 * Pauses a running session for time away that began at `gapStartMs`: focus counts up to the
 * gap's start (kept between the segment's start and now), not up to now.
 */
export function applyAwayGap(session: FocusSession, gapStartMs: number, now: number): FocusSession {
  require(session, ['running'], 'pause');
  const segmentStart =
    session.segmentStartedAt === null ? gapStartMs : msOf(session.segmentStartedAt);
  const countedTo = Math.min(Math.max(gapStartMs, segmentStart), now);
  return closeSegment(session, countedTo, now, 'paused', 'away');
}

/**
 * Settles time away: "end" completes the session; the other choices run it again from now,
 * "focus" first adding the gap's seconds.
 */
export function applyAwayResolution(
  session: FocusSession,
  resolution: AwayResolution,
  gap: SleepGap,
  now: number,
): FocusSession {
  require(session, ['paused'], 'resolve time away for');
  if (pauseReasonOf(session) !== 'away') throw new SessionTransitionError(NO_AWAY_TEXT);
  if (resolution === 'end') return applyComplete(session, now);
  const credited = resolution === 'focus' ? secondsBetween(msOf(gap.from), msOf(gap.to)) : 0;
  return applyResume(
    { ...session, elapsedSeconds: session.elapsedSeconds + credited, pauseReason: 'manual' },
    now,
  );
}
