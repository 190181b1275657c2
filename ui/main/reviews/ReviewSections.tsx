/*
 * The sections both review pages show, each in the words of its kind of period: the detected
 * patterns, the reflection whose notes save as the user types, and the tasks as parts of those
 * planned.
 */
import {
  Calendar,
  Clock,
  Forward,
  Hourglass,
  Moon,
  Repeat,
  RotateCcw,
  SlidersHorizontal,
  Timer,
  TrendingUp,
} from 'lucide-react';
import type { LucideIcon } from 'lucide-react';
import { useState } from 'react';
import type { ReactNode } from 'react';
import type { NotesAutosave } from '../dayWrap/useNotesAutosave';
import { Badge, cx } from '../kit';
import { countOf, rateText } from './pageText';
import { describePattern } from './patternText';
import type { PatternIcon, PatternTone } from './patternText';
import type { PatternReport } from './patterns';
import type { PeriodKind } from './periods';
import { Dot, Section, TONE_TEXT } from './ReviewParts';
import type { Tone } from './ReviewParts';
import type { GoalInfo } from './views';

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
function PatternCards({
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

/** Each kind's patterns section: its heading, the engine's badge, and what it shows. */
const PATTERN_HEADINGS: Record<PeriodKind, { title: string; badge: string; text: string }> = {
  week: {
    title: 'Observed behavioral patterns',
    badge: 'Deterministic Engine',
    text: 'Signal rules triggered by your local timestamp & event logs.',
  },
  month: {
    title: 'Observed Behavioral Patterns',
    badge: 'Deterministic Rule Engine',
    text: 'Algorithmic pattern detections executed purely on local telemetry. No external models used.',
  },
};

/** The patterns section: its heading with the engine's badge, what it shows, then the cards. */
export function PatternsSection({
  report,
  goals,
  scope,
  children,
}: {
  report: PatternReport;
  goals: Readonly<Record<string, GoalInfo>>;
  scope: PeriodKind;
  /** Below the cards. */
  children?: ReactNode;
}) {
  const { title, badge, text } = PATTERN_HEADINGS[scope];
  return (
    <Section title={title} aside={<Badge tone="plan">{badge}</Badge>}>
      <p className="text-sm text-fg-muted">{text}</p>
      <PatternCards report={report} goals={goals} scope={scope} />
      {children}
    </Section>
  );
}

/** One note of a period: its field's label, placeholder, icon and tone. */
export interface NoteSection {
  key: string;
  label: string;
  placeholder: string;
  icon: LucideIcon;
  tone: Tone;
}

/** The look of each note of a period, by key. */
export type NoteLooks<K extends string> = Record<K, Omit<NoteSection, 'key' | 'label'>>;

/** A period's notes in the order of `labels` (the labels the Markdown copy uses too). */
export function noteSections<K extends string>(
  labels: Readonly<Record<K, string>>,
  looks: NoteLooks<K>,
): readonly NoteSection[] {
  return (Object.keys(labels) as K[]).map((key) => ({ key, label: labels[key], ...looks[key] }));
}

/** The reflection section: a period's four notes, saving as the user types. */
export function ReflectionSection({
  title,
  aside,
  sections,
  editor,
  readOnly,
}: {
  title: string;
  aside?: ReactNode;
  sections: readonly NoteSection[];
  editor: NotesAutosave;
  readOnly: boolean;
}) {
  return (
    <Section title={title} aside={aside}>
      <p className="text-sm text-fg-muted">
        Numbers show what happened. Reflection helps you decide what happens next.
      </p>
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
    </Section>
  );
}

const TASK_PARTS = [
  { key: 'done', label: 'Done', fill: 'bg-focus' },
  { key: 'partial', label: 'Partial', fill: 'bg-recovery' },
  { key: 'carried', label: 'Carried', fill: 'bg-plan' },
  { key: 'dropped', label: 'Dropped', fill: 'bg-surface-high' },
] as const;

export type TaskCounts = Record<(typeof TASK_PARTS)[number]['key'] | 'planned', number>;

export const taskCount = (n: number) => countOf(n, 'task');

/**
 * The tasks section: the completion rate as its badge, what it shows, then done, partial,
 * carried and dropped as parts of the planned tasks with their counts, and a note under them.
 */
export function TasksSection({
  title,
  text,
  totals,
  note,
  titleText = taskCount,
  children,
}: {
  title: string;
  text: string;
  totals: { tasks: TaskCounts; completionRate: number | null };
  note: string;
  /** The count in each part's tooltip; the count of tasks unless given. */
  titleText?: (n: number) => string;
  /** Between the text and the parts. */
  children?: ReactNode;
}) {
  const { tasks, completionRate } = totals;
  return (
    <Section
      title={title}
      aside={
        <Badge tone="focus">
          {completionRate === null ? 'Nothing planned' : `${rateText(completionRate)} done`}
        </Badge>
      }
    >
      <p className="text-sm text-fg-muted">{text}</p>
      {children}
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
            <span className="ml-auto font-mono text-fg">{taskCount(tasks[key])}</span>
          </li>
        ))}
      </ul>
      <p className="text-xs text-fg-muted">{note}</p>
    </Section>
  );
}
