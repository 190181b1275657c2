import { usePulseLevel } from '../../shared/hooks/usePulse';

/** A decorative dot that pulses while `pulsing`; size and colour come with `className`. */
export function PulseDot({ pulsing, className }: { pulsing: boolean; className: string }) {
  const level = usePulseLevel(pulsing);
  return (
    <span aria-hidden className={className} style={pulsing ? { opacity: level } : undefined} />
  );
}
