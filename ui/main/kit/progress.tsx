import { useState } from 'react';
import type { Ref } from 'react';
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

/*
 * A small change of the fill moves it a few pixels, yet a smooth 500-ms transition repaints the
 * window about 30 times for it, which without a GPU is most of what a running session's bar
 * costs (it moves by 1 % every 15 s of a 25-minute session). Such a change moves in a few steps,
 * about two per percent, still over 500 ms; larger ones stay smooth.
 */
const STEPS_PER_PERCENT = 2;
const SMOOTH_FROM_PERCENT = 15;

/** The fill's timing function for a change of `delta` percent; none keeps the smooth default. */
export function fillTiming(delta: number): string | undefined {
  const moved = Math.abs(delta);
  if (moved === 0 || moved >= SMOOTH_FROM_PERCENT) return undefined;
  return `steps(${Math.ceil(moved * STEPS_PER_PERCENT)}, jump-end)`;
}

/**
 * Moves a rendered `ProgressBar` (its `ref`) to `value` at once, without rendering it: for a bar
 * that a clock's tick moves, whose step is drawn in the clock's frame (a transition, even a
 * stepped one, would draw frames of its own after it).
 */
export function paintProgress(bar: HTMLElement, value: number) {
  const percent = percentOf(clamp01(value));
  const fill = bar.firstElementChild;
  if (String(percent) === bar.getAttribute('aria-valuenow') || !(fill instanceof HTMLElement)) {
    return;
  }
  bar.setAttribute('aria-valuenow', String(percent));
  fill.style.transitionProperty = 'none';
  fill.style.width = `${percent}%`;
}

export function ProgressBar({
  value,
  tone = 'focus',
  label,
  ref,
}: {
  value: number;
  tone?: ProgressTone;
  label: string;
  ref?: Ref<HTMLDivElement>;
}) {
  const percent = percentOf(clamp01(value));
  // The last change, kept from render to render to choose how the fill moves.
  const [shown, setShown] = useState({ percent, timing: fillTiming(0) });
  if (shown.percent !== percent) setShown({ percent, timing: fillTiming(percent - shown.percent) });
  return (
    <div
      ref={ref}
      role="progressbar"
      aria-label={label}
      aria-valuenow={percent}
      aria-valuemin={0}
      aria-valuemax={100}
      className="h-1 w-full overflow-hidden rounded-full bg-canvas"
    >
      <div
        className={cx('h-full rounded-full transition-[width] duration-500', FILLS[tone])}
        style={{ width: `${percent}%`, transitionTimingFunction: shown.timing }}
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
