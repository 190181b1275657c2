/*
 * The focus-session records as both windows see them: a session row, its event log, its
 * interruptions and one interval of time away. The main window reads them from the database
 * (ui/main/sessions/); the companion window receives them in its snapshot. Plain data only.
 */

export type SessionStatus = 'running' | 'paused' | 'completed' | 'cancelled';

/** Why a paused session is paused. */
export type PauseReason = 'manual' | 'distraction' | 'break' | 'away';

/** One `focus_sessions` row. */
export interface FocusSession {
  id: string;
  /** The task the session was started on; null once that task was deleted. */
  taskId: string | null;
  /** Whole minutes from 5 to 180, times 60; null for an open session. */
  plannedDurationSeconds: number | null;
  startedAt: string;
  endedAt: string | null;
  /** Whole seconds of focus in the closed segments; the running segment is not included. */
  elapsedSeconds: number;
  /** Start of the running segment; set exactly while the status is "running". */
  segmentStartedAt: string | null;
  status: SessionStatus;
  /** Set exactly while paused ("manual" when the row holds none). */
  pauseReason: PauseReason | null;
  /** The last heartbeat; the start time at first. */
  lastSeenAt: string | null;
  createdAt: string;
  /** The time of the last transition. */
  updatedAt: string;
}

export type SessionEventType =
  | 'start'
  | 'pause'
  | 'resume'
  | 'interrupt'
  | 'return'
  | 'break_start'
  | 'break_end'
  | 'away_start'
  | 'away_end'
  | 'sleep_gap'
  | 'sleep_gap_resolved'
  | 'complete'
  | 'abandon';

/** One row of a session's append-only event log; `seq` orders it (times may lie in the past). */
export interface FocusSessionEvent {
  id: string;
  sessionId: string;
  seq: number;
  type: SessionEventType;
  /** The time the event refers to. */
  at: string;
  payload: Record<string, unknown>;
  /** The time the row was written. */
  createdAt: string;
}

/** What pulled the user away, in the order the check-in offers them. */
export const DISTRACTION_CATEGORIES = [
  'youtube',
  'social',
  'browsing',
  'phone',
  'unexpected_work',
  'other',
] as const;

export type DistractionCategory = (typeof DISTRACTION_CATEGORIES)[number];

export type InterruptionResolution = 'unresolved' | 'resumed' | 'break' | 'changed_task' | 'ended';

/** One `interruptions` row: a reported distraction, or time away counted as one. */
export interface Interruption {
  id: string;
  sessionId: string;
  source: 'reported' | 'away';
  category: DistractionCategory | null;
  /** When the distraction began. */
  reportedAt: string;
  resolution: InterruptionResolution;
  returnedAt: string | null;
  /** Whole seconds from `reportedAt` to `returnedAt` (a break taken from it included). */
  timeToReturnSeconds: number | null;
  createdAt: string;
  updatedAt: string;
}

export type SleepGapSource = 'heartbeat' | 'restart' | 'lock' | 'sleep';

/** One interval of time away: the payload of a sleep_gap event. */
export interface SleepGap {
  source: SleepGapSource;
  from: string;
  to: string;
  seconds: number;
}

/** What the session views need beside the active session. */
export interface SessionContext {
  /** The open interruption while paused by a distraction or on a break. */
  openInterruption: Interruption | null;
  /** The time away awaiting a decision while paused away. */
  pendingGap: SleepGap | null;
  /** Interruptions of the session that have a return time. */
  returns: number;
  lastReturnAt: string | null;
  /** The newest break_start while on a break. */
  breakStartedAt: string | null;
}

/** How the user counts time away. */
export type AwayResolution = 'break' | 'focus' | 'distracted' | 'end';

/** The session length choice: a preset of minutes, the custom minutes, or open-ended. */
export type DurationMode = 15 | 25 | 45 | 60 | 'custom' | 'open';
