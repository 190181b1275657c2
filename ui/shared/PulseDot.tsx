import { usePulseLevel } from './hooks/usePulse';
import { cx } from './cx';

/*
 * A decorative dot that pulses. The pulse changes the fill's alpha rather than the dot's opacity:
 * without a GPU WebKit repaints everything in the enclosing layer when an element's opacity
 * changes (the whole column around the mission badge), while a new fill colour repaints the dot.
 */
const FILLS = {
  focus: ['bg-focus', 'bg-focus/50'],
  'focus-soft': ['bg-focus-soft', 'bg-focus-soft/50'],
  recovery: ['bg-recovery', 'bg-recovery/50'],
  'fg-subtle': ['bg-fg-subtle', 'bg-fg-subtle/50'],
} as const;

export type PulseDotTone = keyof typeof FILLS;

/**
 * A dot in `tone` that pulses while `pulsing`; its size and shape come with `className`.
 * `withClocks`: it moves on the clocks' tick (see `usePulseLevel`).
 */
export function PulseDot({
  pulsing,
  tone,
  className,
  withClocks = false,
}: {
  pulsing: boolean;
  tone: PulseDotTone;
  className: string;
  withClocks?: boolean;
}) {
  const level = usePulseLevel(pulsing, withClocks);
  return <span aria-hidden className={cx(className, FILLS[tone][level < 1 ? 1 : 0])} />;
}
