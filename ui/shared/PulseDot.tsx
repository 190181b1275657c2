import { usePulsePaint } from './hooks/usePulse';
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

/** A dot in `tone` that pulses while `pulsing`; its size and shape come with `className`. */
export function PulseDot({
  pulsing,
  tone,
  className,
}: {
  pulsing: boolean;
  tone: PulseDotTone;
  className: string;
}) {
  const full = cx(className, FILLS[tone][0]);
  const ref = usePulsePaint<HTMLSpanElement>(pulsing, (dot, level) => {
    const wanted = level < 1 ? cx(className, FILLS[tone][1]) : full;
    if (dot.className !== wanted) dot.className = wanted;
  });
  // React renders the full fill; the pulse rewrites the class on the clocks' tick.
  return <span ref={ref} aria-hidden className={full} />;
}
