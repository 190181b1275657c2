/*
 * The day-rollover watch of the main window: the store's day check one second after each 04:00
 * day boundary, and whenever the window comes back into view.
 */
import { nextRollover } from '../../shared/dates';
import { logFailure } from '../../shared/logFailure';

export interface DayRolloverOptions {
  /** Called one second after each 04:00 day boundary, and on focus and visibility changes. */
  check: () => unknown;
  /** Milliseconds since the epoch. */
  now?: () => number;
}

/** The check lands this long after the boundary, safely inside the new day. */
const AFTER_BOUNDARY_MS = 1000;

/**
 * Calls `check` when the day changes. A timer sleeps through suspend and may fire late, so the
 * check also runs whenever the window gains focus or the page's visibility changes.
 * Returns the function that stops it.
 */
export function watchDayRollover({ check, now = Date.now }: DayRolloverOptions): () => void {
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;

  const failed = logFailure('app', 'day check');
  const runCheck = () => {
    try {
      const result = check();
      if (result instanceof Promise) result.catch(failed);
    } catch (failure) {
      failed(failure);
    }
  };

  const arm = () => {
    if (stopped) return;
    const at = now();
    const delay = Math.max(0, nextRollover(new Date(at)).getTime() - at) + AFTER_BOUNDARY_MS;
    timer = setTimeout(() => {
      timer = undefined;
      runCheck();
      arm();
    }, delay);
  };

  const onWake = () => {
    runCheck();
    clearTimeout(timer);
    arm();
  };

  arm();
  const hasPage = typeof window !== 'undefined' && typeof document !== 'undefined';
  if (hasPage) {
    window.addEventListener('focus', onWake);
    document.addEventListener('visibilitychange', onWake);
  }

  return () => {
    stopped = true;
    clearTimeout(timer);
    if (hasPage) {
      window.removeEventListener('focus', onWake);
      document.removeEventListener('visibilitychange', onWake);
    }
  };
}
