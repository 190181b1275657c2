/*
 * Time away, as a pure model: the threshold and the heartbeat derived from it, the classification
 * of one absence, and the tracker that pairs lock and sleep with unlock and wake. Times are
 * milliseconds since the epoch. Framework-free.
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

  /** An unlock or a wake; answers the interval once the user is really back. */
  back(kind: 'unlock' | 'resume', atMs: number): AwayInterval | null {
    if (kind === 'unlock') this.locked = false;
    if (!this.pending || this.locked) return null;
    const interval = { source: this.pending.source, fromMs: this.pending.atMs, toMs: atMs };
    this.pending = null;
    return interval;
  }

  /** Takes the pending start for an absence reported another way (the heartbeat's tick). */
  consume(): AwayStart | null {
    const start = this.pending;
    this.pending = null;
    return start;
  }
}
