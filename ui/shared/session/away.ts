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
 * The watcher's memory of a lock or sleep in progress. Lock, sleep, wake and unlock make one
 * interval from the lock to the unlock; a second wake finds nothing pending and does nothing.
 */
export class AwayTracker {
  private pending: AwayStart | null = null;
  private locked = false;

  /** The first leave not yet matched. */
  get current(): AwayStart | null {
    return this.pending;
  }

  /** A lock or a suspend; answers the start when it is the first leave. */
  leave(kind: 'lock' | 'sleep', atMs: number): AwayStart | null {
    if (kind === 'lock') this.locked = true;
    if (this.pending) return null;
    this.pending = { source: kind, atMs };
    return this.pending;
  }

  /** Whether a lock was heard and no unlock yet. */
  get isLocked(): boolean {
    return this.locked;
  }

  /** An unlock or a wake; answers the interval once the user is really back. */
  back(kind: 'unlock' | 'resume', atMs: number): AwayInterval | null {
    if (kind === 'unlock') this.locked = false;
    if (!this.pending || this.locked) return null;
    const interval = { source: this.pending.source, fromMs: this.pending.atMs, toMs: atMs };
    this.pending = null;
    return interval;
  }

  /**
   * The user's own input while a lock is held: the lock has ended, whether or not its unlock is
   * ever heard. Answers the interval of what was pending, as an unlock would.
   */
  inputAfterLock(atMs: number): AwayInterval | null {
    if (!this.locked) return null;
    return this.back('unlock', atMs);
  }

  /** The wall clock was moved by `deltaMs`: a pending start moves with it. */
  shift(deltaMs: number): void {
    if (this.pending) this.pending = { ...this.pending, atMs: this.pending.atMs + deltaMs };
  }

  /** Takes the pending start for an absence reported another way (the heartbeat's tick). */
  consume(): AwayStart | null {
    const start = this.pending;
    this.pending = null;
    return start;
  }
}

/** A wall clock that moved less than this against the monotonic clock has not jumped. */
export const CLOCK_JUMP_TOLERANCE_MS = 2_000;

/**
 * The wall clock read against a monotonic one. Their difference stays put while time passes;
 * it jumps when the wall clock is set (a clock change) and across a suspend (the monotonic
 * clock stands still while the machine sleeps). Which of the two it was, the caller decides
 * from the sleep signals; this only measures.
 */
export class WallClockWatch {
  private offset: number;

  constructor(wallMs: number, monoMs: number) {
    this.offset = wallMs - monoMs;
  }

  /**
   * How far the wall clock moved since the last accepted reading beyond the time that passed;
   * 0 within the tolerance (and a slow drift is followed, never accumulated).
   */
  read(wallMs: number, monoMs: number): number {
    const delta = wallMs - monoMs - this.offset;
    if (Math.abs(delta) < CLOCK_JUMP_TOLERANCE_MS) {
      this.offset += delta;
      return 0;
    }
    return delta;
  }

  /** Takes the wall clock as it reads now as right. */
  accept(wallMs: number, monoMs: number): void {
    this.offset = wallMs - monoMs;
  }
}
