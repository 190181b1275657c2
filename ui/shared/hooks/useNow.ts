import { useEffect, useState, useSyncExternalStore } from 'react';
import { usePageVisible } from '../companion/spriteHooks';

/*
 * Every clock of one period ticks on one shared timer: the session clock, the Daily Pulse and the
 * companion's state change in the same task, and the window draws them in one frame a second
 * rather than one per clock. A timer may also run at a phase of the period, a fixed time after
 * the clocks' ticks: what changes on it (a pulsing dot) is drawn in a frame of its own. Without
 * a GPU WebKit draws each frame's changes as one rectangle around all of them, so a dot in the
 * title bar that changed with the session clock made the window repaint everything between them.
 */
interface Ticker {
  stop: () => void;
  /** When the timer started, in `Date.now()` time: the phase-0 timer is the others' reference. */
  startedAt: number;
  ticks: number;
  listeners: Set<() => void>;
}

const tickers = new Map<string, Ticker>();

const keyOf = (periodMs: number, phaseMs: number) => `${periodMs}@${phaseMs}`;

function startTicker(periodMs: number, phaseMs: number): Ticker {
  const now = Date.now();
  const reference = phaseMs === 0 ? undefined : tickers.get(keyOf(periodMs, 0));
  const ticker: Ticker = { stop: () => {}, startedAt: now, ticks: 0, listeners: new Set() };
  const tick = () => {
    ticker.ticks += 1;
    // A copy: a listener may stop itself, or start another, while the tick runs.
    for (const listener of [...ticker.listeners]) listener();
  };
  // The first tick comes `phaseMs` after one of the clocks' ticks (after the start when none runs).
  const anchor = reference?.startedAt ?? now;
  const delay = (((anchor + phaseMs - now) % periodMs) + periodMs) % periodMs || periodMs;
  if (delay === periodMs) {
    const interval = setInterval(tick, periodMs);
    ticker.stop = () => clearInterval(interval);
  } else {
    let interval: ReturnType<typeof setInterval> | undefined;
    const first = setTimeout(() => {
      interval = setInterval(tick, periodMs);
      tick();
    }, delay);
    ticker.stop = () => {
      clearTimeout(first);
      clearInterval(interval);
    };
  }
  return ticker;
}

/**
 * Calls `onTick` every `periodMs` on the shared timer of that period and phase (`phaseMs` after
 * the clocks' ticks); answers the stop.
 */
export function joinTicker(periodMs: number, onTick: () => void, phaseMs = 0): () => void {
  const key = keyOf(periodMs, phaseMs);
  let ticker = tickers.get(key);
  if (!ticker) {
    ticker = startTicker(periodMs, phaseMs);
    tickers.set(key, ticker);
  }
  // One entry per call, so the same function may join twice and leave once per join.
  const entry = () => onTick();
  ticker.listeners.add(entry);
  const joined = ticker;
  return () => {
    joined.listeners.delete(entry);
    if (joined.listeners.size === 0 && tickers.get(key) === joined) {
      joined.stop();
      tickers.delete(key);
    }
  };
}

/** How often the shared timer of `periodMs` (and phase) has fired since it started; 0 while none runs. */
export function tickCount(periodMs: number, phaseMs = 0): number {
  return tickers.get(keyOf(periodMs, phaseMs))?.ticks ?? 0;
}

/**
 * Calls `onTick` at once (a 0-ms timer), every `periodMs`, and whenever the window gains focus or
 * the page's visibility changes (timers stall while the machine sleeps); answers the stop.
 */
export function watchClock(periodMs: number, onTick: () => void): () => void {
  const first = setTimeout(onTick, 0);
  const leave = joinTicker(periodMs, onTick);
  window.addEventListener('focus', onTick);
  document.addEventListener('visibilitychange', onTick);
  return () => {
    clearTimeout(first);
    leave();
    window.removeEventListener('focus', onTick);
    document.removeEventListener('visibilitychange', onTick);
  };
}

interface TimeStore {
  read: () => number;
  write: (time: number) => void;
  subscribe: (listener: () => void) => () => void;
}

function timeStore(initial: number): TimeStore {
  let time = initial;
  const listeners = new Set<() => void>();
  return {
    read: () => time,
    write: (next) => {
      if (next === time) return;
      time = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/**
 * A time held like `useState`'s, for clocks set from timers. React renders a state set outside
 * an event in a task its scheduler posts through a `MessageChannel`, and WebKit carries every
 * such message through its network process: a clock ticking each second woke that process
 * several times a second. A store's change renders in a microtask of the timer's own task.
 */
export function useTimeState(initial: () => number): [number, (time: number) => void] {
  const [store] = useState(() => timeStore(initial()));
  return [useSyncExternalStore(store.subscribe, store.read, store.read), store.write];
}

/**
 * The current time in milliseconds for what a page shows, renewed by `watchClock` while `enabled`
 * and the page is visible. Disabled, the last value stays; hidden (a minimised or hidden window),
 * nothing renders until the page is shown again, when the time is read at once.
 */
export function useNow(enabled = true, periodMs = 1000): number {
  const [now, setNow] = useTimeState(() => Date.now());
  const visible = usePageVisible();

  useEffect(() => {
    if (!enabled || !visible) return;
    return watchClock(periodMs, () => setNow(Date.now()));
  }, [enabled, visible, periodMs, setNow]);

  return now;
}
