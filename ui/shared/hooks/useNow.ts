import { useEffect, useState } from 'react';

/**
 * The current time in milliseconds, renewed while `enabled`: at once, every `periodMs`, and
 * whenever the window gains focus or the page's visibility changes (timers stall while the
 * machine sleeps). Disabled, the last value stays.
 */
export function useNow(enabled = true, periodMs = 1000): number {
  const [now, setNow] = useState(() => Date.now());

  useEffect(() => {
    if (!enabled) return;
    const tick = () => setNow(Date.now());
    const first = setTimeout(tick, 0);
    const interval = setInterval(tick, periodMs);
    window.addEventListener('focus', tick);
    document.addEventListener('visibilitychange', tick);
    return () => {
      clearTimeout(first);
      clearInterval(interval);
      window.removeEventListener('focus', tick);
      document.removeEventListener('visibilitychange', tick);
    };
  }, [enabled, periodMs]);

  return now;
}
