import { cx } from './cx';

const clamp01 = (value: number) => Math.min(1, Math.max(0, value));

/** A fraction as a whole percent, halves upward. */
const percentOf = (fraction: number) => Math.round(fraction * 100);

export type ProgressTone = 'focus' | 'recovery' | 'plan';

const FILLS: Record<ProgressTone, string> = {
  focus: 'bg-linear-to-r from-focus to-focus-soft',
  recovery: 'bg-recovery',
  plan: 'bg-plan',
};

export function ProgressBar({
  value,
  tone = 'focus',
  label,
}: {
  value: number;
  tone?: ProgressTone;
  label: string;
}) {
  const percent = percentOf(clamp01(value));
  return (
    <div
      role="progressbar"
      aria-label={label}
      aria-valuenow={percent}
      aria-valuemin={0}
      aria-valuemax={100}
      className="h-1 w-full overflow-hidden rounded-full bg-canvas"
    >
      <div
        className={cx('h-full rounded-full transition-[width] duration-500', FILLS[tone])}
        style={{ width: `${percent}%` }}
      />
    </div>
  );
}

const RING_STROKE = 6;

export function ProgressRing({
  value,
  size = 72,
  label,
}: {
  value: number | null;
  size?: number;
  label: string;
}) {
  const r = (size - RING_STROKE) / 2;
  const c = 2 * Math.PI * r;
  const a = value === null ? 0 : clamp01(value);
  return (
    <div
      role="img"
      aria-label={label}
      className="relative inline-flex shrink-0 items-center justify-center"
      style={{ width: size, height: size }}
    >
      <svg width={size} height={size} className="absolute inset-0 -rotate-90" aria-hidden>
        <circle
          cx={size / 2}
          cy={size / 2}
          r={r}
          fill="none"
          strokeWidth={RING_STROKE}
          stroke="var(--color-surface-high)"
        />
        <circle
          cx={size / 2}
          cy={size / 2}
          r={r}
          fill="none"
          strokeWidth={RING_STROKE}
          stroke="var(--color-focus)"
          strokeLinecap="round"
          strokeDasharray={c}
          strokeDashoffset={c * (1 - a)}
          className="transition-[stroke-dashoffset] duration-500"
        />
      </svg>
      <span className="relative font-mono text-xs font-medium text-fg tabular-nums">
        {value === null ? '—' : `${percentOf(a)}%`}
      </span>
    </div>
  );
}
