import { useRef } from 'react';
import type { RefObject } from 'react';
import { useMediaQuery } from '../companion/spriteHooks';
import { CLOCK_PERIOD_MS, tickCount, usePaintOnTick } from './useNow';

/**
 * A pulsing dot's opacity, one level a second: it falls to half and back every two seconds, as
 * the smooth fade did (which repainted the window 60 times a second). The level moves on the
 * clocks' own tick, so the window draws every dot's change in the frame it draws the clocks in;
 * the level is written straight into the dot, without a render.
 */
export const PULSE_LEVELS: readonly number[] = [1, 0.5];

/** The level of a pulsing dot at the clocks' current tick. */
export const pulseLevelNow = (): number =>
  PULSE_LEVELS[tickCount(CLOCK_PERIOD_MS) % PULSE_LEVELS.length] ?? 1;

/**
 * Calls `show` with the dot's level after every render and on each of the clocks' ticks while
 * `pulsing`; the level is 1 when still, in reduced motion or while the page is hidden. Answers
 * the ref of the element `show` paints, for its caller to attach.
 */
export function usePulsePaint<T extends Element>(
  pulsing: boolean,
  show: (element: T, level: number) => void,
): RefObject<T | null> {
  const ref = useRef<T>(null);
  const reducedMotion = useMediaQuery('(prefers-reduced-motion: reduce)');
  const moving = pulsing && !reducedMotion;
  const paint = () => {
    if (ref.current) show(ref.current, moving && !document.hidden ? pulseLevelNow() : 1);
  };
  // A tick's change is written after the microtask in which the tick's renders land, so that a
  // clock that React renders beside the dot changes with it in one go.
  usePaintOnTick(moving, CLOCK_PERIOD_MS, (_now, ticked) => {
    if (ticked) queueMicrotask(paint);
    else paint();
  });
  return ref;
}
