import { useEffect, useState } from 'react';

/*
 * Every clock of one period ticks on one shared timer: the session clock, the Daily Pulse, the
 * companion's state and the pulsing dots then change in the same task, and the window repaints
 * once a second rather than once per clock. Without a GPU each repaint costs a frame's worth of
 * software compositing, so the count of repaints is what a running session costs.
 */
interface Ticker {
  timer: ReturnType<typeof setInterval>;
  ticks: number;
  listeners: Set<() => void>;
}

const tickers = new Map<number, Ticker>();

/** Calls `onTick` every `periodMs` on the period's shared timer; answers the stop. */
export function joinTicker(periodMs: number, onTick: () => void): () => void {
  let ticker = tickers.get(periodMs);
  if (!ticker) {
    const created: Ticker = {
      timer: setInterval(() => {
        created.ticks += 1;
        // A copy: a listener may stop itself, or start another, while the tick runs.
        for (const listener of [...created.listeners]) listener();
      }, periodMs),
      ticks: 0,
      listeners: new Set(),
    };
    tickers.set(periodMs, created);
    ticker = created;
  }
  // One entry per call, so the same function may join twice and leave once per join.
  const entry = () => onTick();
  ticker.listeners.add(entry);
  const joined = ticker;
  return () => {
    joined.listeners.delete(entry);
    if (joined.listeners.size === 0 && tickers.get(periodMs) === joined) {
      clearInterval(joined.timer);
      tickers.delete(periodMs);
    }
  };
}

/** How often the shared timer of `periodMs` has fired since it started; 0 while none runs. */
export function tickCount(periodMs: number): number {
  return tickers.get(periodMs)?.ticks ?? 0;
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

/**
 * The current time in milliseconds, renewed by `watchClock` while `enabled`. Disabled, the last
 * value stays.
 */
export function useNow(enabled = true, periodMs = 1000): number {
  const [now, setNow] = useState(() => Date.now());

  useEffect(() => {
    if (!enabled) return;
    return watchClock(periodMs, () => setNow(Date.now()));
  }, [enabled, periodMs]);

  return now;
}
