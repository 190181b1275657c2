/*
 * The watch for time away as a pure machine: the heartbeat, the desktop's lock, unlock, suspend
 * and resume, the user's input after a lock, and the wall clock read against the monotonic one.
 * `stepAway` takes the state, one event and the clocks of that moment, and answers the next
 * state, the writes the store is to make (in order) and whether the event was the user's
 * return. It reads no clock and writes nothing itself; ui/main/sessions/awayWatcher.ts runs it
 * on timers and host events.
 *
 * Intervals are measured on the monotonic clock: a jump of the wall clock is a clock change,
 * and what is measured from the wall clock moves with it (rebased), unless the machine slept
 * (a suspend signal, or the boot-time clock running on while the monotonic one stood still).
 * Framework-free.
 */
import {
  CLOCK_JUMP_TOLERANCE_MS,
  detectHeartbeatGap,
  heartbeatGapMs,
  IDLE_TRACKER,
  readWallClock,
  trackBack,
  trackLeave,
  trackShift,
} from './away';
import type { AwayTracker } from './away';
import type { SleepGapSource } from './records';

/** The clocks at one moment, in milliseconds. */
export interface Clocks {
  /** Since the epoch; the user or the network may set it. */
  wallMs: number;
  /** Runs while the machine is awake, never set (the page's `performance.now`). */
  monoMs: number;
  /** Runs on while the machine sleeps (CLOCK_BOOTTIME), where it can be read; else null. */
  bootMs: number | null;
}

/**
 * How long a jump of the wall clock waits for the sleep signals before it counts as a clock
 * change: a host that read a suspend late sends both signals just after the page wakes.
 */
export const CLOCK_JUMP_GRACE_MS = 1_500;

/**
 * A forward jump already taken as a clock change is taken back as a sleep when a suspend or
 * wake is reported this soon after it: the host may tell a suspend from its boot-time clock
 * only on its next look, after the page saw the jump.
 */
export const SLEEP_REVISE_MS = 10_000;

export type PowerKind = 'lock' | 'unlock' | 'suspend' | 'resume';

export type AwayEvent =
  /** The store's session runs (the data is loaded and the active session is running), or not. */
  | { type: 'session'; running: boolean }
  /** The heartbeat's timer. */
  | { type: 'tick' }
  /** The timer that reads the wall clock against the monotonic one. */
  | { type: 'clockCheck' }
  | { type: 'power'; kind: PowerKind; atMs: number }
  /** A key or a press of the user's in the app. */
  | { type: 'input' }
  /** The desktop was locked when the page loaded, since then as far as anyone knows. */
  | { type: 'lockedAtStart'; sinceMs: number };

export type AwayWrite =
  | { kind: 'heartbeat' }
  | { kind: 'awayStarted'; source: 'lock' | 'sleep'; atMs: number }
  | { kind: 'awayEnded'; source: Exclude<SleepGapSource, 'restart'>; fromMs: number; toMs: number }
  /** The wall clock was set by `deltaMs` under the running session. */
  | { kind: 'clockMoved'; deltaMs: number }
  /** The user is back: the day may have changed meanwhile. */
  | { kind: 'checkDay' };

export interface AwayState {
  readonly thresholdMs: number;
  readonly running: boolean;
  readonly tracker: AwayTracker;
  /** The last tick's wall time, rebased on clock changes; null while not running. */
  readonly lastTickMs: number | null;
  /** Wall minus monotonic, as last accepted. */
  readonly clockOffset: number;
  /** Boot-time minus monotonic, as last accepted; null without a boot-time clock. */
  readonly bootOffset: number | null;
  /** Between a suspend and its wake. */
  readonly suspended: boolean;
  readonly lastSleepSignalMono: number | null;
  readonly sleepSignals: number;
  /** A jump seen and not yet judged: when, and how many sleep signals had come then. */
  readonly jump: { atMono: number; sleepSignals: number } | null;
  /** The last forward jump taken as a clock change, while a sleep report may still take it back. */
  readonly lastMove: { deltaMs: number; atMono: number; lastTickMs: number | null } | null;
  readonly powerEvents: number;
}

export interface AwayStep {
  state: AwayState;
  writes: AwayWrite[];
  /** The event was the user's return from a lock: its own action is not to happen. */
  takeInput: boolean;
}

export function initialAwayState(thresholdMs: number, clocks: Clocks, running: boolean): AwayState {
  return {
    thresholdMs,
    running,
    tracker: IDLE_TRACKER,
    lastTickMs: running ? clocks.wallMs : null,
    clockOffset: clocks.wallMs - clocks.monoMs,
    bootOffset: clocks.bootMs === null ? null : clocks.bootMs - clocks.monoMs,
    suspended: false,
    lastSleepSignalMono: null,
    sleepSignals: 0,
    jump: null,
    lastMove: null,
    powerEvents: 0,
  };
}

type Judged = [AwayState, AwayWrite[]];

/** The boot-time clock ran on while the monotonic one stood still: the machine slept. */
function bootSlept(state: AwayState, clocks: Clocks): boolean {
  if (clocks.bootMs === null || state.bootOffset === null) return false;
  return clocks.bootMs - clocks.monoMs - state.bootOffset >= CLOCK_JUMP_TOLERANCE_MS;
}

/** The clocks as they read now taken as right. */
function accept(state: AwayState, clocks: Clocks): AwayState {
  return {
    ...state,
    jump: null,
    clockOffset: clocks.wallMs - clocks.monoMs,
    bootOffset: clocks.bootMs === null ? state.bootOffset : clocks.bootMs - clocks.monoMs,
  };
}

/** The start of an absence reported at `atMs`: the last tick when the page missed ticks. */
function absenceStart(state: AwayState, atMs: number): number {
  const last = state.lastTickMs;
  return last !== null && atMs - last >= heartbeatGapMs(state.thresholdMs)
    ? Math.min(last, atMs)
    : atMs;
}

/** What is measured from the wall clock moves with it: `deltaMs` was no time passing. */
function shiftWall(state: AwayState, deltaMs: number): AwayState {
  return {
    ...state,
    lastTickMs: state.lastTickMs === null ? null : state.lastTickMs + deltaMs,
    tracker: trackShift(state.tracker, deltaMs),
  };
}

function clockMoved(state: AwayState, deltaMs: number, clocks: Clocks): Judged {
  const moved = shiftWall(state, deltaMs);
  const next: AwayState = {
    ...moved,
    lastMove: deltaMs > 0 ? { deltaMs, atMono: clocks.monoMs, lastTickMs: moved.lastTickMs } : null,
  };
  return [next, state.running ? [{ kind: 'clockMoved', deltaMs }] : []];
}

/** Judges a jump of the wall clock once it is known whether a sleep signal came with it. */
function judgeClock(state: AwayState, clocks: Clocks, settle: boolean): Judged {
  const { jump } = state;
  if (jump) {
    const slept =
      state.suspended || state.sleepSignals > jump.sleepSignals || bootSlept(state, clocks);
    if (!slept && !settle && clocks.monoMs - jump.atMono < CLOCK_JUMP_GRACE_MS) return [state, []];
    const { deltaMs } = readWallClock(state.clockOffset, clocks.wallMs, clocks.monoMs);
    const accepted = accept(state, clocks);
    if (slept || deltaMs === 0) return [accepted, []];
    return clockMoved(accepted, deltaMs, clocks);
  }
  const read = readWallClock(state.clockOffset, clocks.wallMs, clocks.monoMs);
  if (read.deltaMs === 0) return [{ ...state, clockOffset: read.offset }, []];
  const signalled =
    state.lastSleepSignalMono !== null &&
    clocks.monoMs - state.lastSleepSignalMono <= CLOCK_JUMP_GRACE_MS;
  if (state.suspended || signalled || bootSlept(state, clocks)) return [accept(state, clocks), []];
  return [{ ...state, jump: { atMono: clocks.monoMs, sleepSignals: state.sleepSignals } }, []];
}

/** A sleep reported soon after a forward jump was taken as a clock change: it was this sleep. */
function reviseAsSleep(state: AwayState, clocks: Clocks): Judged {
  const move = state.lastMove;
  if (!move || clocks.monoMs - move.atMono > SLEEP_REVISE_MS) return [state, []];
  // A tick since the move has already measured from its own time: that one stays.
  const untouched = state.lastTickMs === move.lastTickMs;
  const back = shiftWall(state, -move.deltaMs);
  const next: AwayState = {
    ...back,
    lastTickMs: untouched ? back.lastTickMs : state.lastTickMs,
    lastMove: null,
  };
  return [next, state.running ? [{ kind: 'clockMoved', deltaMs: -move.deltaMs }] : []];
}

function leave(state: AwayState, source: 'lock' | 'sleep', atMs: number): Judged {
  const { tracker, start } = trackLeave(state.tracker, source, absenceStart(state, atMs));
  const writes: AwayWrite[] =
    start && state.running ? [{ kind: 'awayStarted', source: start.source, atMs: start.atMs }] : [];
  return [{ ...state, tracker }, writes];
}

function power(state: AwayState, kind: PowerKind, atMs: number, clocks: Clocks): Judged {
  let s: AwayState = { ...state, powerEvents: state.powerEvents + 1 };
  const writes: AwayWrite[] = [];
  if (kind === 'suspend' || kind === 'resume') {
    const signalled: AwayState = {
      ...s,
      suspended: kind === 'suspend',
      sleepSignals: s.sleepSignals + 1,
      lastSleepSignalMono: clocks.monoMs,
    };
    // A jump still waiting for its verdict was this sleep; one already judged is taken back.
    const [judged, moved] = s.jump
      ? judgeClock(signalled, clocks, true)
      : reviseAsSleep(signalled, clocks);
    s = judged;
    writes.push(...moved);
  }
  if (kind === 'lock' || kind === 'suspend') {
    const [left, started] = leave(s, kind === 'lock' ? 'lock' : 'sleep', atMs);
    return [left, [...writes, ...started]];
  }
  writes.push({ kind: 'checkDay' });
  const { tracker, interval } = trackBack(s.tracker, kind, atMs);
  s = { ...s, tracker };
  if (!interval) return [s, writes];
  const fromMs = absenceStart(s, interval.fromMs);
  // When the page missed ticks the absence stands from the last one and the count is not
  // reset: the time is settled by the away rules, not counted as focus.
  if (fromMs === interval.fromMs) s = { ...s, lastTickMs: clocks.wallMs };
  writes.push({ kind: 'awayEnded', source: interval.source, fromMs, toMs: interval.toMs });
  return [s, writes];
}

function tick(state: AwayState, clocks: Clocks): Judged {
  if (!state.running) return [{ ...state, lastTickMs: null }, []];
  const [s, moved] = judgeClock(state, clocks, false);
  if (s.jump) return [s, moved];
  const at = clocks.wallMs;
  const last = s.lastTickMs;
  const next: AwayState = { ...s, lastTickMs: at };
  if (!detectHeartbeatGap(last, at, s.thresholdMs)) {
    return [next, [...moved, { kind: 'heartbeat' }]];
  }
  // A lock or sleep still pending is this same absence: the tick takes it, so the wake or
  // unlock that follows does not report it again.
  const pending = s.tracker.pending;
  const ended: AwayWrite = pending
    ? { kind: 'awayEnded', source: pending.source, fromMs: pending.atMs, toMs: at }
    : { kind: 'awayEnded', source: 'heartbeat', fromMs: last ?? at, toMs: at };
  return [{ ...next, tracker: { ...s.tracker, pending: null } }, [...moved, ended]];
}

/**
 * The user's input while a lock is held: the lock has ended, whether or not its unlock is ever
 * heard. The input is the return when it ends a pending absence of a running session.
 */
function input(state: AwayState, clocks: Clocks): AwayStep {
  if (!state.tracker.locked) return { state, writes: [], takeInput: false };
  const { tracker, interval } = trackBack(state.tracker, 'unlock', clocks.wallMs);
  const s = { ...state, tracker };
  if (!interval || !state.running) return { state: s, writes: [], takeInput: false };
  return {
    state: { ...s, lastTickMs: clocks.wallMs },
    writes: [{ kind: 'awayEnded', ...interval }],
    takeInput: true,
  };
}

export function stepAway(state: AwayState, event: AwayEvent, clocks: Clocks): AwayStep {
  const judged = (result: Judged): AwayStep => ({
    state: result[0],
    writes: result[1],
    takeInput: false,
  });
  switch (event.type) {
    case 'session': {
      // A session that starts running again starts the count afresh: a pause is no missed tick.
      // One that starts while a jump awaits its verdict began after the jump, by the clock as it
      // reads now: the jump moves nothing of it.
      const restarted = event.running && !state.running;
      const base = restarted && state.jump ? { ...accept(state, clocks), lastMove: null } : state;
      return judged([
        {
          ...base,
          running: event.running,
          lastTickMs: restarted ? clocks.wallMs : state.lastTickMs,
        },
        [],
      ]);
    }
    case 'tick':
      return judged(tick(state, clocks));
    case 'clockCheck':
      return judged(judgeClock(state, clocks, false));
    case 'power':
      return judged(power(state, event.kind, event.atMs, clocks));
    case 'input':
      return input(state, clocks);
    case 'lockedAtStart':
      // A signal heard since the page asked tells the lock's state better than the answer.
      if (state.powerEvents > 0) return judged([state, []]);
      return judged(leave(state, 'lock', event.sinceMs));
  }
}
