/*
 * The pieces both review pages are built from: the period tab bar, the loading and error cards,
 * the toast, the pattern cards, the reflection sections, the stacked task bar and the
 * chart-or-table toggle.
 */
import {
  Calendar,
  CalendarCheck,
  CalendarDays,
  Check,
  ChartColumn,
  Clock,
  Copy,
  Forward,
  Hourglass,
  Moon,
  Repeat,
  RotateCcw,
  SlidersHorizontal,
  Table2,
  Timer,
  TrendingUp,
} from 'lucide-react';
import type { LucideIcon } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import type { KeyboardEvent, ReactNode } from 'react';
import { Badge, Button, Card, cx, LAYERS } from '../kit';
import type { NotesAutosave } from '../dayWrap/useNotesAutosave';
import { countOf } from './pageText';
import { describePattern } from './patternText';
import type { PatternIcon, PatternTone } from './patternText';
import type { PatternReport } from './patterns';
import type { GoalInfo } from './views';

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
  active: 'week' | 'month';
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
    { key: 'week' as const, label: 'Weekly Review', icon: CalendarDays, onClick: onWeek },
    { key: 'month' as const, label: 'Monthly Review', icon: CalendarCheck, onClick: onMonth },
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

const PATTERN_ICONS: Record<PatternIcon, LucideIcon> = {
  sliders: SlidersHorizontal,
  timer: Timer,
  hourglass: Hourglass,
  refresh: RotateCcw,
  clock: Clock,
  forward: Forward,
  repeat: Repeat,
  trend: TrendingUp,
  moon: Moon,
  calendar: Calendar,
};

const PATTERN_TONE: Record<PatternTone, string> = TONE_TEXT;

function PatternCard({
  pattern,
  goals,
  monthly,
}: {
  pattern: PatternReport['patterns'][number];
  goals: Readonly<Record<string, GoalInfo>>;
  monthly: boolean;
}) {
  const [open, setOpen] = useState(false);
  const text = describePattern(pattern, { goal: (id) => goals[id]?.title });
  const Icon = PATTERN_ICONS[text.icon];
  return (
    <li className="flex flex-col gap-2 rounded-lg border border-hairline bg-surface-mid p-4">
      <div className={cx('flex items-center gap-2 text-sm font-semibold', PATTERN_TONE[text.tone])}>
        <Icon size={16} aria-hidden />
        {monthly ? (
          <span className="font-mono text-[11px] tracking-[0.05em] uppercase">Pattern</span>
        ) : null}
        {monthly ? null : <span>{text.title}</span>}
      </div>
      {monthly ? <p className="text-sm font-semibold text-fg">{text.title}</p> : null}
      <p className="text-sm text-fg">{text.explanation}</p>
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
        className="self-start rounded-sm text-xs text-fg-muted underline-offset-2 hover:text-fg hover:underline"
      >
        Why am I seeing this?
      </button>
      {open ? (
        <div className="flex flex-col gap-1 rounded-md bg-canvas/60 p-3 text-xs">
          <p className="text-fg-muted">{`${monthly ? 'Trigger' : 'Condition'}: ${text.condition}`}</p>
          <p className="font-mono text-fg-muted">{text.numbers}</p>
        </div>
      ) : null}
    </li>
  );
}

/** Up to three detected patterns, or why there are none. */
export function PatternCards({
  report,
  goals,
  scope,
}: {
  report: PatternReport;
  goals: Readonly<Record<string, GoalInfo>>;
  scope: 'week' | 'month';
}) {
  const { window } = report;
  if (report.patterns.length > 0) {
    return (
      <ul className="flex flex-col gap-3">
        {report.patterns.map((p) => (
          <PatternCard key={p.ruleId} pattern={p} goals={goals} monthly={scope === 'month'} />
        ))}
      </ul>
    );
  }
  const text =
    window.days === 0
      ? `Patterns appear once this ${scope} has started.`
      : window.activeDays < 3
        ? `Not enough activity yet for patterns: ${countOf(window.activeDays, 'active day')} in the last ${window.days} days. Each rule waits for its minimum amount of data rather than guessing.`
        : `No pattern stood out over the last ${window.days} days. Every rule ran on your data; none of their conditions were met.`;
  return <p className="text-sm text-fg-muted">{text}</p>;
}

export interface ReflectionSection {
  key: string;
  label: string;
  placeholder: string;
  icon: LucideIcon;
  tone: Tone;
}

/** The four note sections of a period, saving as the user types. */
export function ReflectionFields({
  sections,
  editor,
  readOnly,
}: {
  sections: readonly ReflectionSection[];
  editor: NotesAutosave;
  readOnly: boolean;
}) {
  return (
    <>
      <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
        {sections.map(({ key, label, placeholder, icon: Icon, tone }) => {
          const id = `review-note-${key}`;
          return (
            <div key={key} className="flex min-w-0 flex-col gap-1.5">
              <div className="flex items-center justify-between gap-2">
                <label htmlFor={id} className="flex items-center gap-2 text-sm font-medium text-fg">
                  <Icon size={15} className={TONE_TEXT[tone]} aria-hidden />
                  {label}
                </label>
                <span
                  aria-live="polite"
                  className={cx('text-xs', editor.failed(key) ? 'text-danger' : 'text-fg-muted')}
                >
                  {editor.status(key)}
                </span>
              </div>
              <textarea
                id={id}
                rows={3}
                maxLength={2000}
                placeholder={placeholder}
                readOnly={readOnly}
                value={editor.notes[key] ?? ''}
                onChange={(event) => editor.edit(key, event.target.value)}
                onBlur={() => {
                  // A failed save is not retried on leaving the field: its alert line would go
                  // from above the buttons while the click that left the field lands on them.
                  // The next edit, leaving the page, the transition and quitting retry it.
                  if (!editor.error) void editor.flush();
                }}
                className="w-full resize-y rounded-lg border border-hairline bg-surface-low px-3 py-2 text-sm text-fg outline-none placeholder:text-fg-subtle focus:border-focus focus:shadow-glow read-only:opacity-60"
              />
            </div>
          );
        })}
      </div>
      {editor.error ? (
        <p role="alert" className="text-sm text-danger">
          {/* Most user texts end in a full stop already; the sentence adds its own. */}
          {`Couldn't save your notes: ${editor.error.replace(/\.$/, '')}. Your text is still here; it will save on the next edit.`}
        </p>
      ) : null}
    </>
  );
}

const TASK_PARTS = [
  { key: 'done', label: 'Done', fill: 'bg-focus' },
  { key: 'partial', label: 'Partial', fill: 'bg-recovery' },
  { key: 'carried', label: 'Carried', fill: 'bg-plan' },
  { key: 'dropped', label: 'Dropped', fill: 'bg-surface-high' },
] as const;

export type TaskCounts = Record<(typeof TASK_PARTS)[number]['key'] | 'planned', number>;

/** Done, partial, carried and dropped as parts of the planned tasks, with their counts. */
export function TaskBreakdown({
  tasks,
  countText,
  titleText = countText,
}: {
  tasks: TaskCounts;
  countText: (n: number) => string;
  /** The count in each part's tooltip; `countText` unless given. */
  titleText?: (n: number) => string;
}) {
  return (
    <>
      <div className="flex h-2.5 w-full overflow-hidden rounded-full bg-canvas">
        {TASK_PARTS.map(({ key, label, fill }) =>
          tasks.planned > 0 && tasks[key] > 0 ? (
            <div
              key={key}
              title={`${label}: ${titleText(tasks[key])}`}
              className={cx('h-full', fill)}
              style={{ width: `${(tasks[key] / tasks.planned) * 100}%` }}
            />
          ) : null,
        )}
      </div>
      <ul className="grid grid-cols-2 gap-x-4 gap-y-1.5 text-sm">
        {TASK_PARTS.map(({ key, label, fill }) => (
          <li key={key} className="flex items-center gap-2">
            <Dot className={fill} />
            <span className="text-fg-muted">{label}</span>
            <span className="ml-auto font-mono text-fg">{countText(tasks[key])}</span>
          </li>
        ))}
      </ul>
    </>
  );
}

export const taskCount = (n: number) => countOf(n, 'task');
