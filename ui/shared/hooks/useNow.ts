import { useEffect, useState } from 'react';

/**
 * Calls `onTick` at once (a 0-ms timer), every `periodMs`, and whenever the window gains focus or
 * the page's visibility changes (timers stall while the machine sleeps); answers the stop.
 */
export function watchClock(periodMs: number, onTick: () => void): () => void {
  const first = setTimeout(onTick, 0);
  const interval = setInterval(onTick, periodMs);
  window.addEventListener('focus', onTick);
  document.addEventListener('visibilitychange', onTick);
  return () => {
    clearTimeout(first);
    clearInterval(interval);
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
