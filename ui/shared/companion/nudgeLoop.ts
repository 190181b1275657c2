/*
 * The nudge loop as a pure machine: at each look (a regular tick, a change in the main window,
 * a timer it asked for) it takes what the main window shows, its own state and the clocks of
 * that moment, and answers the nudge to show, the memory to keep, the toast to send and when to
 * look again. The engine of nudges.ts decides which nudge is due; this keeps the times it is
 * given on the monotonic clock, so a wall clock set back or forward neither keeps a nudge up
 * nor brings one early: the stretches of check-ins and reminders, a break's length and a
 * nudge's life all run on it, and the wall times kept (the memory, the shown nudge) move with
 * a clock change. ui/main/companion/bridge.ts runs it. Framework-free.
 */
import { readWallClock } from '../session/away';
import {
  checkInsAllowed,
  nextCheckInAt,
  nextNudge,
  nudgeStillValid,
  rememberNudge,
} from './nudges';
import type { Nudge, NudgeCompanion, NudgeInput, NudgeMemory } from './nudges';
import type { NudgeKind } from './settings';
import type { CompanionState } from './state';

/** The wall and monotonic clocks at one moment, in milliseconds. */
export interface LoopClocks {
  wallMs: number;
  monoMs: number;
}

/** What the loop reads of the main window at one moment. */
export interface NudgeView extends Omit<
  NudgeInput,
  'nowMs' | 'idleSinceMs' | 'breakElapsedMs' | 'companion'
> {
  /** The companion as shown now; the stretch it has been so is the loop's to measure. */
  companion: Omit<NudgeCompanion, 'sinceMs'>;
  /** The snapshot's state without its short moments: a new one begins a stretch. */
  stateKey: CompanionState;
  cardOpen: boolean;
  /** The nudge shown now, or null. */
  shown: Nudge | null;
  /** The kinds the user wants a desktop notification of. */
  toasts: ReadonlySet<NudgeKind>;
}

export interface NudgeLoopState {
  memory: NudgeMemory;
  /** Wall minus monotonic, as last accepted. */
  clockOffset: number;
  /** Since when (monotonic) the user has had a mission and no session. */
  idleSinceMono: number | null;
  /** The stretch for check-ins: the state it is for (null: check-ins not allowed) and its start. */
  anchor: { state: CompanionState | null; sinceMono: number };
  /** The check-in this loop showed last, and the memory's time it replaced. */
  lastCheckIn: { id: string; previous: number | undefined } | null;
  /** The break seen: its stored start, how long it had lasted when first seen, and when. */
  breakSeen: { startMs: number; elapsedMs: number; atMono: number } | null;
}

export interface NudgeStep {
  state: NudgeLoopState;
  /** The nudge to show from now on (null: none); undefined leaves the shown one as it is. */
  show?: Nudge | null;
  /** The memory changed and is to be stored. */
  remember: boolean;
  toast: NudgeKind | null;
  /** When (monotonic) to look again besides the regular ticks, or null. */
  wakeAtMono: number | null;
}

export function initialNudgeLoop(memory: NudgeMemory, clocks: LoopClocks): NudgeLoopState {
  return {
    memory,
    clockOffset: clocks.wallMs - clocks.monoMs,
    idleSinceMono: null,
    anchor: { state: null, sinceMono: clocks.monoMs },
    lastCheckIn: null,
    breakSeen: null,
  };
}

const shifted = (time: number, deltaMs: number) => time + deltaMs;

/** The memory's times moved with the wall clock. */
function shiftMemory(memory: NudgeMemory, deltaMs: number): NudgeMemory {
  const lastShown = Object.fromEntries(
    Object.entries(memory.lastShown).map(([kind, at]) => [kind, shifted(at, deltaMs)]),
  ) as NudgeMemory['lastShown'];
  return { ...memory, lastShown, recent: memory.recent.map((t) => shifted(t, deltaMs)) };
}

function shiftNudge(nudge: Nudge, deltaMs: number): Nudge {
  return {
    ...nudge,
    shownAtMs: shifted(nudge.shownAtMs, deltaMs),
    expiresAtMs: nudge.expiresAtMs === null ? null : shifted(nudge.expiresAtMs, deltaMs),
  };
}

/** How long the break of `view` has lasted, measured from when the loop first saw it. */
function breakLength(
  seen: NudgeLoopState['breakSeen'],
  startMs: number | null,
  clocks: LoopClocks,
): { seen: NudgeLoopState['breakSeen']; elapsedMs: number | null } {
  if (startMs === null) return { seen: null, elapsedMs: null };
  const current =
    seen?.startMs === startMs
      ? seen
      : { startMs, elapsedMs: Math.max(0, clocks.wallMs - startMs), atMono: clocks.monoMs };
  return { seen: current, elapsedMs: current.elapsedMs + (clocks.monoMs - current.atMono) };
}

/** A wall time that lies `monoMs` back on the monotonic clock. */
const wallAt = (clocks: LoopClocks, monoMs: number) => clocks.wallMs - (clocks.monoMs - monoMs);

/**
 * One look. `pick` false only schedules (the loop's start): nothing is shown or withdrawn.
 */
export function stepNudges(
  state: NudgeLoopState,
  view: NudgeView,
  clocks: LoopClocks,
  pick = true,
): NudgeStep {
  let s = state;
  let show: Nudge | null | undefined;
  let remember = false;
  let shown = view.shown;

  // A clock change: the wall times kept move with it; a drift is followed.
  const read = readWallClock(s.clockOffset, clocks.wallMs, clocks.monoMs);
  if (read.deltaMs !== 0) {
    s = {
      ...s,
      clockOffset: clocks.wallMs - clocks.monoMs,
      memory: shiftMemory(s.memory, read.deltaMs),
    };
    remember = true;
    if (shown !== null) shown = show = shiftNudge(shown, read.deltaMs);
  } else {
    s = { ...s, clockOffset: read.offset };
  }

  const idle = view.hasMission && view.session === null;
  const idleSinceMono = idle ? (s.idleSinceMono ?? clocks.monoMs) : null;
  const breakMeasure = breakLength(s.breakSeen, view.breakStartedAtMs, clocks);
  s = { ...s, idleSinceMono: pick ? idleSinceMono : s.idleSinceMono, breakSeen: breakMeasure.seen };

  const inputAt = (sinceMono: number): NudgeInput => ({
    nowMs: clocks.wallMs,
    prefs: view.prefs,
    snoozed: view.snoozed,
    fullscreen: view.fullscreen,
    hasMission: view.hasMission,
    session: view.session,
    idleSinceMs: s.idleSinceMono === null ? null : wallAt(clocks, s.idleSinceMono),
    breakStartedAtMs: view.breakStartedAtMs,
    breakElapsedMs: breakMeasure.elapsedMs,
    reflectionDue: view.reflectionDue,
    today: view.today,
    companion: { ...view.companion, sinceMs: wallAt(clocks, sinceMono) },
    companionHidden: view.companionHidden,
  });
  // A stretch for check-ins begins when the logical state changes or check-ins become allowed.
  const key = checkInsAllowed(inputAt(s.anchor.sinceMono)) ? view.stateKey : null;
  if (key !== s.anchor.state) s = { ...s, anchor: { state: key, sinceMono: clocks.monoMs } };
  const input = inputAt(s.anchor.sinceMono);

  const wake = (memory: NudgeMemory, current: Nudge | null): number | null => {
    const times = [nextCheckInAt(input, memory), current?.expiresAtMs ?? null]
      .filter((t): t is number => t !== null && t > clocks.wallMs)
      .map((t) => clocks.monoMs + (t - clocks.wallMs));
    return times.length > 0 ? Math.min(...times) : null;
  };
  if (!pick) return { state: s, remember, toast: null, wakeAtMono: wake(s.memory, shown) };

  if (shown !== null && !nudgeStillValid(shown, input)) shown = show = null;

  if (view.cardOpen) {
    // The card shows the same as a check-in would: the last check-in is taken back as if it
    // had not come, so the next one is due on the old schedule.
    const last = s.lastCheckIn;
    if (shown?.type === 'focus_check_in' && shown.id === last?.id) {
      show = null;
      const lastShown = { ...s.memory.lastShown };
      if (last.previous === undefined) delete lastShown.focus_check_in;
      else lastShown.focus_check_in = last.previous;
      s = { ...s, memory: { ...s.memory, lastShown } };
      remember = true;
    }
    return { state: { ...s, lastCheckIn: null }, show, remember, toast: null, wakeAtMono: null };
  }

  let toast: NudgeKind | null = null;
  if (shown === null) {
    const nudge = nextNudge(input, s.memory);
    if (nudge !== null) {
      s = {
        ...s,
        lastCheckIn:
          nudge.type === 'focus_check_in'
            ? { id: nudge.id, previous: s.memory.lastShown.focus_check_in }
            : null,
        memory: rememberNudge(s.memory, nudge, input),
      };
      remember = true;
      shown = show = nudge;
      if (view.toasts.has(nudge.type)) toast = nudge.type;
    }
  }
  return { state: s, show, remember, toast, wakeAtMono: wake(s.memory, shown) };
}
