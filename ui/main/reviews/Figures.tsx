/*
 * The figures both review pages show a period's totals with: the figure card with its line (the
 * comparison with the period before, for focus), and the thin bar of a share.
 */
import { TrendingDown, TrendingUp } from 'lucide-react';
import type { LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';
import { Card, cx } from '../kit';
import type { ComparisonText } from './pageText';

/** The comparison line: a rising or falling change, or the plain text. */
export function ComparisonFoot({ comparison }: { comparison: ComparisonText }) {
  if (comparison.tone === 'none') return <span>{comparison.text}</span>;
  const rise = comparison.tone === 'rise';
  const Icon = rise ? TrendingUp : TrendingDown;
  return (
    <span
      className={cx('inline-flex items-center gap-1', rise ? 'text-focus-soft' : 'text-fg-muted')}
    >
      <Icon size={13} aria-hidden />
      {comparison.text}
    </span>
  );
}

/**
 * One figure: its label (after an icon, when given), the value with its unit, the line under it,
 * anything else below that, and a foot at the card's bottom.
 */
export function FigureCard({
  label,
  icon: Icon,
  value,
  unit,
  valueClass,
  line,
  foot,
  children,
}: {
  label: string;
  icon?: LucideIcon;
  value: ReactNode;
  unit?: string;
  valueClass?: string;
  line: ReactNode;
  foot?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <Card className="flex min-w-0 flex-col gap-1.5 p-4">
      <span className="flex items-center gap-1.5 font-mono text-[11px] tracking-[0.05em] text-fg-muted uppercase">
        {Icon ? <Icon size={13} aria-hidden /> : null}
        {label}
      </span>
      <p className="flex items-baseline gap-1.5">
        <span className={cx('font-display text-2xl font-semibold text-fg', valueClass)}>
          {value}
        </span>
        {unit ? <span className="text-xs text-fg-muted">{unit}</span> : null}
      </p>
      <div className="text-xs text-fg-muted">{line}</div>
      {children}
      {foot ? <div className="mt-auto text-xs text-fg-muted">{foot}</div> : null}
    </Card>
  );
}

/** A thin bar filled to `share` (at most full; empty while unknown). */
export function ShareBar({ share, fill }: { share: number | null; fill: string }) {
  return (
    <div className="h-1.5 w-full overflow-hidden rounded-full bg-canvas">
      <div
        className={cx('h-full rounded-full', fill)}
        style={{ width: `${Math.round(Math.min(1, share ?? 0) * 100)}%` }}
      />
    </div>
  );
}
