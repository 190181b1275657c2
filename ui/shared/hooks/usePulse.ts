import { useCallback, useRef, useSyncExternalStore } from 'react';
import { useMediaQuery, usePageVisible } from '../companion/spriteHooks';
import { joinTicker, tickCount } from './useNow';

/**
 * A pulsing dot's opacity, one level a second: it falls to half and back every two seconds, as
 * the smooth fade did (which repainted the window 60 times a second). Each dot moves on a
 * one-second timer of its own phase, a quarter, half or three quarters of a second after the
 * clocks' ticks: without a GPU WebKit draws one rectangle around everything that changed in a
 * frame, so a dot that changed with the session clock, or with a dot across the window, made it
 * repaint everything between them. Apart, each frame repaints the dot's few pixels.
 */
export const PULSE_LEVELS: readonly number[] = [1, 0.5];

const PULSE_PERIOD_MS = 1000;

/** The phases the dots take, in the order they start pulsing; a fourth shares the first's. */
export const PULSE_PHASES_MS: readonly number[] = [250, 500, 750];

// How many pulsing dots hold each phase; a new one takes the least held.
const held = PULSE_PHASES_MS.map(() => 0);

function takePhase(): number {
  const slot = held.indexOf(Math.min(...held));
  held[slot] = (held[slot] ?? 0) + 1;
  return slot;
}

/**
 * The opacity of a dot that pulses while `pulsing`; 1 when still, in reduced motion or hidden.
 * `withClocks` moves it on the clocks' own tick instead of a phase apart: for a dot beside the
 * only clock of its window (the companion's timer pill), where one frame draws both and a
 * phase apart would add a frame a second for nothing.
 */
export function usePulseLevel(pulsing: boolean, withClocks = false): number {
  const reducedMotion = useMediaQuery('(prefers-reduced-motion: reduce)');
  const visible = usePageVisible();
  const moving = pulsing && !reducedMotion && visible;
  // The phase joined, in milliseconds after the clocks' tick; null while still.
  const phase = useRef<number | null>(null);
  const subscribe = useCallback(
    (notify: () => void) => {
      if (!moving) return () => {};
      if (withClocks) {
        phase.current = 0;
        const leave = joinTicker(PULSE_PERIOD_MS, notify);
        return () => {
          leave();
          phase.current = null;
        };
      }
      const taken = takePhase();
      phase.current = PULSE_PHASES_MS[taken] ?? 0;
      const leave = joinTicker(PULSE_PERIOD_MS, notify, phase.current);
      return () => {
        leave();
        held[taken] = (held[taken] ?? 1) - 1;
        phase.current = null;
      };
    },
    [moving, withClocks],
  );
  // The build renders the main window's first screen ahead, with every dot at rest.
  const ticks = useSyncExternalStore(
    subscribe,
    () => (moving && phase.current !== null ? tickCount(PULSE_PERIOD_MS, phase.current) : 0),
    () => 0,
  );
  return moving ? (PULSE_LEVELS[ticks % PULSE_LEVELS.length] ?? 1) : 1;
}
