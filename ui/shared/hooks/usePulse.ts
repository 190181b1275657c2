import { useCallback, useSyncExternalStore } from 'react';
import { useMediaQuery, usePageVisible } from '../companion/spriteHooks';
import { joinTicker, tickCount } from './useNow';

/**
 * A pulsing dot's opacity, one level a second: it falls to half and back every two seconds, as
 * the smooth fade did. The level moves on the clocks' shared one-second timer, so a pulse is
 * drawn in the frame the session clock needs anyway: a smooth fade repainted the window 60 times
 * a second, which without a GPU cost more than a whole core.
 */
export const PULSE_LEVELS: readonly number[] = [1, 0.5];

const PULSE_PERIOD_MS = 1000;

/** The opacity of a dot that pulses while `pulsing`; 1 when still, in reduced motion or hidden. */
export function usePulseLevel(pulsing: boolean): number {
  const reducedMotion = useMediaQuery('(prefers-reduced-motion: reduce)');
  const visible = usePageVisible();
  const moving = pulsing && !reducedMotion && visible;
  const subscribe = useCallback(
    (notify: () => void) => (moving ? joinTicker(PULSE_PERIOD_MS, notify) : () => {}),
    [moving],
  );
  // The build renders the main window's first screen ahead, with every dot at rest.
  const ticks = useSyncExternalStore(
    subscribe,
    () => (moving ? tickCount(PULSE_PERIOD_MS) : 0),
    () => 0,
  );
  return moving ? (PULSE_LEVELS[ticks % PULSE_LEVELS.length] ?? 1) : 1;
}
