/*
 * The nudge engine: for one moment (a `NudgeInput`) and the user's nudge memory, which nudge is
 * due, whether a shown one may stay, and when the next check-in falls due. Four regular kinds
 * share the rate limits (spacing per kind, at most four an hour, quiet hours); the focus check-in
 * follows its own schedule. Pure: it reads no clock, store or storage.
 *
 * Remembered times later than the moment count as not remembered: after the clock was set back
 * they would otherwise hold every nudge off until the clock caught up again.
 */
import { isInQuietHours } from './quietHours';
import type { CompanionSettings, NudgeKind } from './settings';
import type { CompanionState } from './state';

export interface Nudge {
  /** The kind, "-" and `shownAtMs`. */
  id: string;
  type: NudgeKind;
  text: string;
  primary: string;
  /** null for check-ins. */
  secondary: string | null;
  /** Whether "Less often" is offered. */
  lessOften: boolean;
  shownAtMs: number;
  /** null for a nudge that stays until answered or withdrawn. */
  expiresAtMs: number | null;
  /** Check-ins only: the companion state the check-in was made for. */
  forState?: CompanionState;
}

export interface NudgeSession {
  id: string;
  status: 'running' | 'paused';
  pauseReason: string | null;
  /** The planned length has been reached (never for an open session). */
  plannedReached: boolean;
  focusedMs: number;
}

export interface NudgeCompanion {
  /** The state with its short moments applied. */
  state: CompanionState;
  line: string;
  /** When the current stretch for check-ins began. */
  sinceMs: number;
}

export interface NudgeInput {
  nowMs: number;
  prefs: Pick<CompanionSettings, 'nudgeCadence' | 'lessOften' | 'quietStart' | 'quietEnd'>;
  snoozed: boolean;
  fullscreen: boolean;
  hasMission: boolean;
  session: NudgeSession | null;
  /** Since when the user has had a mission and no session. */
  idleSinceMs: number | null;
  /** The break's start as stored: which break it is, and its length when none is measured. */
  breakStartedAtMs: number | null;
  /** How long the break has lasted, as the caller measured it on a monotonic clock. */
  breakElapsedMs?: number | null;
  reflectionDue: boolean;
  today: string;
  /** null switches check-ins off. */
  companion: NudgeCompanion | null;
  companionHidden: boolean;
}

export interface NudgeMemory {
  lastShown: Partial<Record<NudgeKind, number>>;
  /** Show times of the regular nudges of the last hour. */
  recent: number[];
  plannedEndSession: string | null;
  breakKey: number | null;
  reflectionDay: string | null;
}

export const emptyNudgeMemory = (): NudgeMemory => ({
  lastShown: {},
  recent: [],
  plannedEndSession: null,
  breakKey: null,
  reflectionDay: null,
});

export const NUDGE_LIFETIME_MS = 8000;

export const CHECK_IN_LINES: readonly string[] = [
  'Still with it. Keep going.',
  "You're in the middle of it. One step at a time.",
  'Nice. Keep your attention on the current task.',
  'Still focused. Keep going at your pace.',
];

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const KIND_SPACING_MS = 20 * MINUTE;
const BREAK_LENGTH_MS = 5 * MINUTE;
const HOURLY_CAP = 4;
const FIRST_CHECK_IN_MS = 30_000;
const NEXT_CHECK_IN_MS = 60_000;
const MISSION_IDLE_MS = { low: 45 * MINUTE, normal: 30 * MINUTE } as const;

type RegularKind = Exclude<NudgeKind, 'focus_check_in'>;

const REGULAR: Readonly<
  Record<RegularKind, { text: string; primary: string; secondary: string; lessOften: boolean }>
> = {
  mission_reminder: {
    text: 'Ready to return to your mission?',
    primary: 'Return',
    secondary: 'Dismiss',
    lessOften: true,
  },
  planned_end: {
    text: "Time's up. Keep going, or wrap up?",
    primary: 'Take 5m Break',
    secondary: 'Wrap Up',
    lessOften: true,
  },
  break_over: {
    text: "Break's done. Ready to get back to it?",
    primary: 'Back to focus',
    secondary: 'Dismiss',
    lessOften: true,
  },
  reflection_time: {
    text: 'Ready to wrap up the day?',
    primary: 'Wrap up',
    secondary: 'Later',
    lessOften: false,
  },
};

/** 2 to the kind's less-often level (0 to 4). */
const factor = (input: NudgeInput, kind: NudgeKind) => 2 ** (input.prefs.lessOften[kind] ?? 0);

/** A remembered time, or undefined when there is none or it lies after `nowMs`. */
function pastTime(time: number | undefined, nowMs: number): number | undefined {
  return time !== undefined && time <= nowMs ? time : undefined;
}

const lastShownAt = (memory: NudgeMemory, kind: NudgeKind, nowMs: number) =>
  pastTime(memory.lastShown[kind], nowMs);

/** The session holds the user's attention: running, or paused by a distraction. */
const holdsAttention = (session: NudgeSession | null) =>
  session !== null && (session.status === 'running' || session.pauseReason === 'distraction');

const inQuietHours = (input: NudgeInput) =>
  isInQuietHours(input.nowMs, input.prefs.quietStart, input.prefs.quietEnd);

const checkInQuietBlock = (input: NudgeInput) =>
  !holdsAttention(input.session) && inQuietHours(input);

export function checkInsAllowed(input: NudgeInput): boolean {
  return (
    input.companion !== null &&
    !input.companionHidden &&
    input.prefs.nudgeCadence !== 'off' &&
    !input.snoozed &&
    !input.fullscreen &&
    !checkInQuietBlock(input)
  );
}

export function nextCheckInAt(input: NudgeInput, memory: NudgeMemory): number | null {
  if (!checkInsAllowed(input) || input.companion === null) return null;
  const f = factor(input, 'focus_check_in');
  const last = lastShownAt(memory, 'focus_check_in', input.nowMs);
  if (last !== undefined && last > input.companion.sinceMs) return last + NEXT_CHECK_IN_MS * f;
  return input.companion.sinceMs + FIRST_CHECK_IN_MS * f;
}

function missionIdleThreshold(input: NudgeInput): number | null {
  const cadence = input.prefs.nudgeCadence;
  if (cadence === 'off') return null;
  return MISSION_IDLE_MS[cadence] * factor(input, 'mission_reminder');
}

/** The first regular kind whose condition holds, or null. */
function pickRegularKind(input: NudgeInput, memory: NudgeMemory): RegularKind | null {
  const { session, nowMs } = input;
  if (input.reflectionDue && session === null && memory.reflectionDay !== input.today) {
    return 'reflection_time';
  }
  if (input.prefs.nudgeCadence === 'off') return null;
  if (
    session?.status === 'running' &&
    session.plannedReached &&
    memory.plannedEndSession !== session.id
  ) {
    return 'planned_end';
  }
  const breakStart = input.breakStartedAtMs;
  const breakLength = breakStart === null ? null : (input.breakElapsedMs ?? nowMs - breakStart);
  if (
    session?.status === 'paused' &&
    session.pauseReason === 'break' &&
    breakStart !== null &&
    breakLength !== null &&
    breakLength >= BREAK_LENGTH_MS &&
    memory.breakKey !== breakStart
  ) {
    return 'break_over';
  }
  const threshold = missionIdleThreshold(input);
  if (session === null && input.hasMission && threshold !== null && input.idleSinceMs !== null) {
    const from = Math.max(input.idleSinceMs, lastShownAt(memory, 'mission_reminder', nowMs) ?? 0);
    if (nowMs - from >= threshold) return 'mission_reminder';
  }
  return null;
}

/** Regular nudges shown in the hour before `nowMs`. */
function shownLastHour(memory: NudgeMemory, nowMs: number): number {
  return memory.recent.filter((t) => t <= nowMs && nowMs - t < HOUR).length;
}

/** Whether a nudge of `kind` may be shown now. */
function gateAllows(kind: NudgeKind, input: NudgeInput, memory: NudgeMemory): boolean {
  if (input.snoozed || input.fullscreen) return false;
  if (kind === 'focus_check_in') return !checkInQuietBlock(input);
  if (kind !== 'reflection_time' && inQuietHours(input)) return false;
  const last = lastShownAt(memory, kind, input.nowMs);
  if (last !== undefined && input.nowMs - last < KIND_SPACING_MS * factor(input, kind)) {
    return false;
  }
  return shownLastHour(memory, input.nowMs) < HOURLY_CAP;
}

function checkIn(input: NudgeInput, companion: NudgeCompanion): Nudge {
  const focusing = companion.state === 'FOCUSING';
  const focusedMinutes = Math.floor((input.session?.focusedMs ?? 0) / MINUTE);
  return {
    id: `focus_check_in-${input.nowMs}`,
    type: 'focus_check_in',
    text: focusing ? CHECK_IN_LINES[focusedMinutes % CHECK_IN_LINES.length]! : companion.line,
    primary: focusing || companion.state === 'ENCOURAGEMENT' ? 'Keep going' : 'Got it',
    secondary: null,
    lessOften: true,
    shownAtMs: input.nowMs,
    expiresAtMs: input.nowMs + NUDGE_LIFETIME_MS,
    forState: companion.state,
  };
}

/** The nudge to show now, or null. */
export function nextNudge(input: NudgeInput, memory: NudgeMemory): Nudge | null {
  const kind = pickRegularKind(input, memory);
  if (kind !== null && gateAllows(kind, input, memory)) {
    const k = REGULAR[kind];
    return {
      id: `${kind}-${input.nowMs}`,
      type: kind,
      text: k.text,
      primary: k.primary,
      secondary: k.secondary,
      lessOften: k.lessOften,
      shownAtMs: input.nowMs,
      expiresAtMs: kind === 'reflection_time' ? null : input.nowMs + NUDGE_LIFETIME_MS,
    };
  }
  const { companion } = input;
  if (companion === null) return null;
  const due = nextCheckInAt(input, memory);
  if (due === null || input.nowMs < due || !gateAllows('focus_check_in', input, memory)) {
    return null;
  }
  return checkIn(input, companion);
}

/** The memory after `nudge` was shown; `memory` is left as it is. */
export function rememberNudge(memory: NudgeMemory, nudge: Nudge, input: NudgeInput): NudgeMemory {
  const at = nudge.shownAtMs;
  const regular = nudge.type !== 'focus_check_in';
  return {
    lastShown: { ...memory.lastShown, [nudge.type]: at },
    recent: regular
      ? [...memory.recent.filter((t) => t <= at && at - t < HOUR), at]
      : memory.recent,
    plannedEndSession:
      nudge.type === 'planned_end' ? (input.session?.id ?? null) : memory.plannedEndSession,
    breakKey: nudge.type === 'break_over' ? input.breakStartedAtMs : memory.breakKey,
    reflectionDay: nudge.type === 'reflection_time' ? input.today : memory.reflectionDay,
  };
}

/** Whether a shown nudge may stay; snooze, full screen and quiet hours never withdraw one. */
export function nudgeStillValid(nudge: Nudge, input: NudgeInput): boolean {
  if (nudge.expiresAtMs !== null && input.nowMs >= nudge.expiresAtMs) return false;
  const { session } = input;
  switch (nudge.type) {
    case 'mission_reminder':
      return session === null && input.hasMission;
    case 'planned_end':
      return session?.status === 'running';
    case 'break_over':
      return session?.pauseReason === 'break';
    case 'reflection_time':
      return input.reflectionDue && session === null;
    case 'focus_check_in':
      return input.companion !== null && input.companion.state === nudge.forState;
    default:
      return false;
  }
}

/** Whether there is a nudge that has not expired at `nowMs`. */
export function isNudgeLive(nudge: Nudge | null | undefined, nowMs: number): boolean {
  return nudge != null && (nudge.expiresAtMs === null || nowMs < nudge.expiresAtMs);
}
