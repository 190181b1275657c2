/*
 * Time away, as a pure model: the threshold and the heartbeat derived from it, the classification
 * of one absence, the tracker that pairs lock and sleep with unlock and wake, and the watch that
 * tells a move of the wall clock from the passing of time. Times are milliseconds since the epoch
 * unless named monotonic. Framework-free.
 */
import type { SleepGapSource } from './records';

/** An absence at least this long is time away; a shorter one is only logged. */
export const AWAY_THRESHOLD_MS = 300_000;

/** How often a running session renews its heartbeat: 30 s for the 5-minute threshold. */
export function heartbeatIntervalMs(thresholdMs: number): number {
  return Math.min(30_000, Math.max(1_000, Math.floor(thresholdMs / 4)));
}

/** Missed ticks for this long count as time away (330 s for the 5-minute threshold). */
export function heartbeatGapMs(thresholdMs: number): number {
  return thresholdMs + heartbeatIntervalMs(thresholdMs);
}

export type AwayClass =
  | { kind: 'gap'; source: SleepGapSource; fromMs: number; toMs: number }
  | { kind: 'short'; seconds: number };

export function classifyAway(
  source: SleepGapSource,
  fromMs: number,
  toMs: number,
  thresholdMs: number,
): AwayClass {
  const duration = Math.max(0, toMs - fromMs);
  if (duration >= thresholdMs) return { kind: 'gap', source, fromMs, toMs };
  return { kind: 'short', seconds: Math.round(duration / 1000) };
}

/** A gap when a last tick exists and at least the heartbeat gap passed since it. */
export function detectHeartbeatGap(
  lastTickMs: number | null,
  now: number,
  thresholdMs: number,
): boolean {
  return lastTickMs !== null && now - lastTickMs >= heartbeatGapMs(thresholdMs);
}

export interface AwayStart {
  source: 'lock' | 'sleep';
  atMs: number;
}

export interface AwayInterval {
  source: 'lock' | 'sleep';
  fromMs: number;
  toMs: number;
}

/**
 * The watch's memory of a lock or sleep in progress, as a value. Lock, sleep, wake and unlock
 * make one interval from the lock to the unlock; a second wake finds nothing pending and does
 * nothing.
 */
export interface AwayTracker {
  /** The first leave not yet matched. */
  readonly pending: AwayStart | null;
  /** A lock was heard and no unlock yet. */
  readonly locked: boolean;
}

export const IDLE_TRACKER: AwayTracker = { pending: null, locked: false };

/** A lock or a suspend; `start` is set when it is the first leave. */
export function trackLeave(
  tracker: AwayTracker,
  kind: 'lock' | 'sleep',
  atMs: number,
): { tracker: AwayTracker; start: AwayStart | null } {
  const locked = tracker.locked || kind === 'lock';
  if (tracker.pending) return { tracker: { ...tracker, locked }, start: null };
  const start = { source: kind, atMs };
  return { tracker: { pending: start, locked }, start };
}

/** An unlock or a wake; `interval` is set once the user is really back. */
export function trackBack(
  tracker: AwayTracker,
  kind: 'unlock' | 'resume',
  atMs: number,
): { tracker: AwayTracker; interval: AwayInterval | null } {
  const locked = kind === 'unlock' ? false : tracker.locked;
  const { pending } = tracker;
  if (!pending || locked) return { tracker: { pending, locked }, interval: null };
  return {
    tracker: { pending: null, locked },
    interval: { source: pending.source, fromMs: pending.atMs, toMs: atMs },
  };
}

/** The wall clock was moved by `deltaMs`: a pending start moves with it. */
export function trackShift(tracker: AwayTracker, deltaMs: number): AwayTracker {
  const { pending } = tracker;
  return pending ? { ...tracker, pending: { ...pending, atMs: pending.atMs + deltaMs } } : tracker;
}

/** A wall clock that moved less than this against the monotonic clock has not jumped. */
export const CLOCK_JUMP_TOLERANCE_MS = 2_000;

/**
 * The wall clock read against a monotonic one, by their difference (`offset`, wall − monotonic,
 * as last accepted). It stays put while time passes; it jumps when the wall clock is set (a
 * clock change) and across a suspend (the monotonic clock stands still while the machine
 * sleeps). Which of the two it was, the caller decides from the sleep signals; this only
 * measures: `deltaMs` is how far the wall clock moved beyond the time that passed, 0 within the
 * tolerance, where a slow drift is followed (the new offset), never summed.
 */
export function readWallClock(
  offset: number,
  wallMs: number,
  monoMs: number,
): { offset: number; deltaMs: number } {
  const deltaMs = wallMs - monoMs - offset;
  if (Math.abs(deltaMs) < CLOCK_JUMP_TOLERANCE_MS) return { offset: offset + deltaMs, deltaMs: 0 };
  return { offset, deltaMs };
}
