/*
 * The pieces both review pages are built from: the tones, the section card, the period tab bar,
 * the loading and error cards, the toast, the chart-or-table toggle, a legend and the table of a
 * period's rows. The sections both pages show are in ReviewSections.tsx.
 */
import { CalendarCheck, CalendarDays, Check, ChartColumn, Copy, Table2 } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import type { KeyboardEvent, ReactNode } from 'react';
import { Badge, Button, Card, cx, LAYERS } from '../kit';
import type { PeriodKind } from './periods';

export type Tone = 'focus' | 'recovery' | 'plan';

export const TONE_TEXT: Record<Tone, string> = {
  focus: 'text-focus-soft',
  recovery: 'text-recovery-soft',
  plan: 'text-plan-soft',
};

export const TONE_DOT: Record<Tone, string> = {
  focus: 'bg-focus',
  recovery: 'bg-recovery',
  plan: 'bg-plan',
};

/** Goal rows and chips cycle through the three accents. */
export const CYCLE: readonly Tone[] = ['focus', 'recovery', 'plan'];

export function Dot({ className }: { className?: string }) {
  return (
    <span aria-hidden className={cx('inline-block size-2 shrink-0 rounded-full', className)} />
  );
}

/** A section card with its heading row. */
export function Section({
  title,
  aside,
  children,
  className,
  label,
}: {
  title: ReactNode;
  aside?: ReactNode;
  children: ReactNode;
  className?: string;
  label?: string;
}) {
  return (
    <Card className={cx('flex min-w-0 flex-col gap-3 p-5', className)} aria-label={label}>
      <div className="flex flex-wrap items-center justify-between gap-2">
        <h2 className="font-display text-lg font-semibold text-fg">{title}</h2>
        {aside}
      </div>
      {children}
    </Card>
  );
}

/** The name of each kind's page, as its tab and its loading card say. */
export const KIND_TITLES: Record<PeriodKind, string> = {
  week: 'Weekly Review',
  month: 'Monthly Review',
};

/**
 * The "Review period" tab list with the copy button. The shown period's tab is selected; the
 * other switches pages. Arrow keys move between the two tabs.
 */
export function ReviewTopBar({
  active,
  onWeek,
  onMonth,
  onCopy,
  copyDisabled,
}: {
  active: PeriodKind;
  onWeek?: () => void;
  onMonth?: () => void;
  onCopy: () => void;
  copyDisabled: boolean;
}) {
  const tabs = useRef<Array<HTMLButtonElement | null>>([]);
  const onKeyDown = (event: KeyboardEvent<HTMLButtonElement>, index: number) => {
    if (!['ArrowLeft', 'ArrowRight', 'Home', 'End'].includes(event.key)) return;
    event.preventDefault();
    const next = event.key === 'Home' ? 0 : event.key === 'End' ? 1 : 1 - index;
    tabs.current[next]?.focus();
  };
  const items = [
    { key: 'week' as const, label: KIND_TITLES.week, icon: CalendarDays, onClick: onWeek },
    { key: 'month' as const, label: KIND_TITLES.month, icon: CalendarCheck, onClick: onMonth },
  ];
  return (
    <div
      // Above the page's content, below every dialog.
      className="sticky top-0 z-10 -mx-6 flex flex-wrap items-center justify-between gap-3 border-b border-hairline bg-canvas px-6 py-3"
    >
      <div
        role="tablist"
        aria-label="Review period"
        className="flex gap-1 rounded-lg bg-surface-low p-1"
      >
        {items.map((item, index) => {
          const selected = item.key === active;
          const Icon = item.icon;
          return (
            <button
              key={item.key}
              ref={(el) => {
                tabs.current[index] = el;
              }}
              type="button"
              role="tab"
              aria-selected={selected}
              tabIndex={selected ? 0 : -1}
              disabled={!selected && !item.onClick}
              onClick={selected ? undefined : item.onClick}
              onKeyDown={(event) => onKeyDown(event, index)}
              className={cx(
                'inline-flex h-8 items-center gap-2 rounded-md px-3 text-sm transition-colors duration-150 disabled:cursor-not-allowed disabled:opacity-40',
                selected ? 'bg-surface-high text-fg' : 'text-fg-muted enabled:hover:text-fg',
              )}
            >
              <Icon size={15} aria-hidden />
              {item.label}
              {selected ? (
                active === 'month' ? (
                  <Badge tone="focus" className="px-1.5 py-0 text-[10px]">
                    Active
                  </Badge>
                ) : (
                  <Dot className="bg-focus" />
                )
              ) : null}
            </button>
          );
        })}
      </div>
      <Button variant="subtle" size="sm" onClick={onCopy} disabled={copyDisabled}>
        <Copy size={14} aria-hidden />
        Copy Markdown
      </Button>
    </div>
  );
}

export function LoadingCard({ title, text }: { title: string; text: string }) {
  return (
    <Card role="status" className="flex flex-col gap-1 p-6">
      <h1 className="font-display text-xl font-semibold text-fg">{title}</h1>
      <p className="text-sm text-fg-muted">{text}</p>
    </Card>
  );
}

export function ErrorCard({
  title,
  message,
  onRetry,
}: {
  title: string;
  message: string;
  onRetry: () => void;
}) {
  return (
    <Card role="alert" className="flex flex-col items-start gap-3 border-recovery/40 p-6">
      <h1 className="font-display text-xl font-semibold text-fg">{title}</h1>
      <p className="text-sm text-recovery-soft">{message}</p>
      <Button variant="subtle" onClick={onRetry}>
        Try again
      </Button>
    </Card>
  );
}

/** A toast text that disappears `ms` after it was shown; a new one restarts the time. */
export function useToast(ms: number): [string | null, (text: string) => void] {
  const [toast, setToast] = useState<{ text: string; serial: number } | null>(null);
  useEffect(() => {
    if (!toast) return;
    const timer = setTimeout(() => setToast(null), ms);
    return () => clearTimeout(timer);
  }, [toast, ms]);
  const show = useCallback(
    (text: string) => setToast((t) => ({ text, serial: (t?.serial ?? 0) + 1 })),
    [],
  );
  return [toast?.text ?? null, show];
}

export function Toast({ text }: { text: string | null }) {
  if (text === null) return null;
  return (
    <div
      role="status"
      style={{ zIndex: LAYERS.notice }}
      className="fixed right-6 bottom-6 flex max-w-96 items-center gap-3 rounded-lg border border-hairline-strong bg-surface-high px-4 py-3 text-sm text-fg shadow-pop"
    >
      <Check size={16} className="shrink-0 text-focus-soft" aria-hidden />
      <span>{text}</span>
    </div>
  );
}

/** Switches a figure between its chart and its table. */
export function ChartToggle({
  table,
  onToggle,
  what,
}: {
  table: boolean;
  onToggle: () => void;
  /** "daily focus", "focus across the month". */
  what: string;
}) {
  return (
    <Button
      variant="ghost"
      size="sm"
      onClick={onToggle}
      aria-label={table ? `Show ${what} as a chart` : `Show ${what} as a table`}
      title={table ? 'Chart' : 'Table'}
    >
      {table ? <ChartColumn size={15} aria-hidden /> : <Table2 size={15} aria-hidden />}
    </Button>
  );
}

/**
 * The keys of a chart or a grid, each its swatch (the swatch's classes) and its name; as a list,
 * or as a row of spans in a heading.
 */
export function Legend({
  keys,
  list = false,
  className,
}: {
  keys: readonly { swatch: string; label: string }[];
  list?: boolean;
  className: string;
}) {
  const Box = list ? 'ul' : 'span';
  const Key = list ? 'li' : 'span';
  return (
    <Box className={className}>
      {keys.map(({ swatch, label }) => (
        <Key key={label} className="flex items-center gap-1.5">
          <span aria-hidden className={swatch} />
          {label}
        </Key>
      ))}
    </Box>
  );
}

/**
 * A table of a period's rows (its days, its weeks) under one row of headings, scrolling sideways
 * in a narrow window. `minWidth` is its narrowest width as a class.
 */
export function RowsTable({
  headings,
  minWidth,
  children,
}: {
  headings: readonly string[];
  minWidth: string;
  children: ReactNode;
}) {
  return (
    <div className="overflow-x-auto">
      <table className={cx('w-full text-sm', minWidth)}>
        <thead>
          <tr className="text-left text-xs text-fg-muted">
            {headings.map((h) => (
              <th key={h} className="py-1.5 pr-3 font-medium">
                {h}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>{children}</tbody>
      </table>
    </div>
  );
}

/** The class of a figure's cell in such a table. */
export const FIGURE_CELL = 'py-2 pr-3 font-mono text-fg';
