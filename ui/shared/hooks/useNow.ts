import { useEffect, useLayoutEffect, useRef, useState, useSyncExternalStore } from 'react';
import { usePageVisible } from '../companion/spriteHooks';

/*
 * Every clock of one period ticks on one shared timer: the session clock, the Daily Pulse, the
 * companion's state, the pulsing dots and, while the clocks' one-second timer runs, the sprites'
 * frames change in the same task, and the window draws them in one frame a second rather than
 * one per clock. What changes each second is written straight into the page where it can be
 * (`usePaintOnTick`): a React render of the views around a clock, and the task React's scheduler
 * posts after it, cost more than the few pixels that change.
 */
interface Ticker {
  stop: () => void;
  ticks: number;
  listeners: Set<() => void>;
}

const tickers = new Map<number, Ticker>();

/** The period of the clocks that show seconds, whose ticks the dots and the sprites share. */
export const CLOCK_PERIOD_MS = 1000;

function startTicker(periodMs: number): Ticker {
  const ticker: Ticker = { stop: () => {}, ticks: 0, listeners: new Set() };
  const interval = setInterval(() => {
    ticker.ticks += 1;
    // A copy: a listener may stop itself, or start another, while the tick runs.
    for (const listener of [...ticker.listeners]) listener();
  }, periodMs);
  ticker.stop = () => clearInterval(interval);
  return ticker;
}

/** Calls `onTick` every `periodMs` on the shared timer of that period; answers the stop. */
export function joinTicker(periodMs: number, onTick: () => void): () => void {
  let ticker = tickers.get(periodMs);
  if (!ticker) {
    ticker = startTicker(periodMs);
    tickers.set(periodMs, ticker);
  }
  // One entry per call, so the same function may join twice and leave once per join.
  const entry = () => onTick();
  ticker.listeners.add(entry);
  const joined = ticker;
  return () => {
    joined.listeners.delete(entry);
    if (joined.listeners.size === 0 && tickers.get(periodMs) === joined) {
      joined.stop();
      tickers.delete(periodMs);
    }
  };
}

/** How often the shared timer of `periodMs` has fired since it started; 0 while none runs. */
export function tickCount(periodMs: number): number {
  return tickers.get(periodMs)?.ticks ?? 0;
}

/** Whether the clocks' one-second timer runs (a clock showing seconds is on screen). */
export const clocksTicking = (): boolean => tickers.has(CLOCK_PERIOD_MS);

// How early a paced timer looks for the clocks' tick: one due on a tick (or just after it) goes
// with that tick rather than a second later.
const PACE_LEAD_MS = 100;

interface PacedHandle {
  timer?: ReturnType<typeof setTimeout>;
  leave?: () => void;
}

/**
 * One-shot timers whose callbacks, while the clocks' one-second timer runs, go with its first
 * tick from a little before they are due: a sprite's frame then changes in the clocks' task and
 * is drawn in their frame, not in one of its own. Without that timer they fire when due.
 */
export const clockPacedTimers = {
  set(callback: () => void, ms: number): unknown {
    const handle: PacedHandle = {};
    const lead = Math.min(PACE_LEAD_MS, ms);
    handle.timer = setTimeout(() => {
      if (!clocksTicking()) {
        handle.timer = setTimeout(callback, lead);
        return;
      }
      handle.timer = undefined;
      handle.leave = joinTicker(CLOCK_PERIOD_MS, () => {
        handle.leave?.();
        handle.leave = undefined;
        callback();
      });
    }, ms - lead);
    return handle;
  },
  clear(handle: unknown): void {
    const held = handle as PacedHandle | null;
    if (!held) return;
    clearTimeout(held.timer);
    held.leave?.();
    held.leave = undefined;
  },
};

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

interface ValueStore<T> {
  read: () => T;
  write: (value: T) => void;
  subscribe: (listener: () => void) => () => void;
}

function valueStore<T>(initial: T): ValueStore<T> {
  let value = initial;
  const listeners = new Set<() => void>();
  return {
    read: () => value,
    write: (next) => {
      if (Object.is(next, value)) return;
      value = next;
      for (const listener of [...listeners]) listener();
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/**
 * A value held like `useState`'s, for values set from timers. React renders a state set outside
 * an event in a task its scheduler posts through a `MessageChannel`, and WebKit carries every
 * such message through its network process. A store's change renders in a microtask of the
 * timer's own task; an unchanged value renders nothing.
 */
export function useTimeState<T>(initial: () => T): [T, (value: T) => void] {
  const [store] = useState(() => valueStore(initial()));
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

/**
 * What `read` answers for the current time, read after every render and on the clock of
 * `periodMs` while `enabled` and the page is visible; the caller renders again only when the
 * answer changes (a figure in minutes renders once a minute on a clock of seconds).
 */
export function useClockValue<T>(enabled: boolean, periodMs: number, read: (now: number) => T): T {
  const [value, setValue] = useTimeState(() => read(Date.now()));
  const reader = useRef(read);
  // What the render was given (a finished session, new figures) is read at once, before paint.
  useLayoutEffect(() => {
    reader.current = read;
    setValue(read(Date.now()));
  });
  const visible = usePageVisible();

  useEffect(() => {
    if (!enabled || !visible) return;
    return watchClock(periodMs, () => setValue(reader.current(Date.now())));
  }, [enabled, visible, periodMs, setValue]);

  return value;
}

/**
 * Calls `paint` with the current time after every render (`ticked` false) and on the clock of
 * `periodMs` (`ticked` true) while `enabled` and the page is visible, without rendering: `paint` writes the new texts and sizes
 * straight into the elements it holds, so a tick lays out and draws what changed and nothing
 * around it.
 */
export function usePaintOnTick(
  enabled: boolean,
  periodMs: number,
  paint: (now: number, ticked: boolean) => void,
) {
  const painter = useRef(paint);
  useLayoutEffect(() => {
    painter.current = paint;
    paint(Date.now(), false);
  });
  const visible = usePageVisible();

  useEffect(() => {
    if (!enabled || !visible) return;
    return watchClock(periodMs, () => painter.current(Date.now(), true));
  }, [enabled, visible, periodMs]);
}
