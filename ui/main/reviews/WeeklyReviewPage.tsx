/*
 * The Weekly Review page: one Monday-to-Sunday week read from its week view, with the weekly
 * reflection whose notes save while the user types. Only notes are written here.
 */
import {
  ArrowRight,
  Check,
  CircleAlert,
  CircleCheck,
  CornerDownLeft,
  Cpu,
  Flag,
  TrendingDown,
  TrendingUp,
} from 'lucide-react';
import { useState } from 'react';
import type { ReactNode } from 'react';
import {
  formatDuration,
  formatMonthLabel,
  formatSpokenDuration,
  monthOfDay,
} from '../../shared/dates';
import { Badge, Button, Card, cx } from '../kit';
import { useAppStore } from '../store/appStore';
import { peakOf, WeekChart } from './charts';
import { weeklyReviewMarkdown } from './markdown';
import {
  countOf,
  isEmptyReview,
  longWeekday,
  offsetText,
  rangeText,
  rateText,
  shortWeekday,
  targetLine,
  weekComparison,
  weekdayShortDay,
} from './pageText';
import type { ComparisonText } from './pageText';
import {
  ChartToggle,
  CYCLE,
  Dot,
  PatternCards,
  ReflectionFields,
  Section,
  TaskBreakdown,
  taskCount,
  TONE_DOT,
  TONE_TEXT,
} from './ReviewParts';
import type { ReflectionSection } from './ReviewParts';
import { PeriodHeader, PeriodNav } from './PeriodHeader';
import type { PeriodNavProps } from './PeriodHeader';
import { EmptyNote, ReviewFrame, usePeriodPage, useReviewNotes } from './usePeriodPage';
import type { PeriodPage } from './usePeriodPage';
import { weekPlace } from './views';
import type { PeriodPlace, WeekView } from './views';

export const WEEK_SECTIONS: readonly ReflectionSection[] = [
  {
    key: 'wentWell',
    label: 'What went well',
    placeholder: 'Add an observation...',
    icon: CircleCheck,
    tone: 'focus',
  },
  {
    key: 'inTheWay',
    label: 'What got in the way',
    placeholder: 'Add obstacles...',
    icon: CircleAlert,
    tone: 'recovery',
  },
  {
    key: 'carryForward',
    label: 'What to carry forward',
    placeholder: 'Key takeaways...',
    icon: ArrowRight,
    tone: 'plan',
  },
  {
    key: 'intentions',
    label: "Next week's intentions",
    placeholder: 'Focal goals...',
    icon: Flag,
    tone: 'focus',
  },
];

const TOAST_MS = 2400;

export function WeeklyReviewPage({ onOpenMonthly }: { onOpenMonthly?: () => void }) {
  const page = usePeriodPage(
    useAppStore((s) => s.loadWeeklyReview),
    null,
    TOAST_MS,
  );
  return (
    <ReviewFrame
      page={page}
      active="week"
      onOther={onOpenMonthly}
      onCopy={(view) =>
        page.copy(weeklyReviewMarkdown(view, page.notesRef.current ?? view.review.notes))
      }
      loading={{ title: 'Weekly Review', text: 'Loading this week from your local data…' }}
      errorTitle="Couldn't load this week"
      errorNav={<PeriodNav {...weekNav(weekPlace(page.selected, page.today), page.go)} />}
    >
      {(view, loadId) => <WeekContent key={`${view.week.key}:${loadId}`} view={view} page={page} />}
    </ReviewFrame>
  );
}

function WeekContent({ view, page }: { view: WeekView; page: PeriodPage<WeekView> }) {
  const { week, review: loaded } = view;
  const review = loaded.review;
  const { editor, saved } = useReviewNotes(week, loaded.notes, page);
  const empty = isEmptyReview(review);

  const complete = async () => {
    if (await saved()) page.showToast('Weekly review saved');
  };

  return (
    <>
      <WeekHeader view={view} go={page.go} />
      {empty ? (
        <EmptyNote
          current={review.state === 'current'}
          scope="week"
          last="Your notes below still save."
        />
      ) : (
        <Telemetry view={view} />
      )}
      <GoalConsistencySection view={view} />
      {empty ? null : (
        <>
          <div className="grid grid-cols-1 gap-5 lg:grid-cols-2">
            <DailyFocus view={view} />
            <TaskProgress view={view} />
          </div>
          <DailyBreakdown view={view} today={page.today} />
          <div className="grid grid-cols-1 gap-5 lg:grid-cols-2">
            <Returning view={view} />
            <Section
              title="Observed behavioral patterns"
              aside={<Badge tone="plan">Deterministic Engine</Badge>}
            >
              <p className="text-sm text-fg-muted">
                Signal rules triggered by your local timestamp &amp; event logs.
              </p>
              <PatternCards report={loaded.patterns} goals={view.goals} scope="week" />
              <p className="mt-auto flex items-center gap-2 text-xs text-fg-muted">
                <Cpu size={14} aria-hidden />
                Deterministic signals calculated strictly on-device without remote profiling.
              </p>
            </Section>
          </div>
        </>
      )}
      <Section title="Weekly reflection" aside={<Badge>Editable Document Block</Badge>}>
        <p className="text-sm text-fg-muted">
          Numbers show what happened. Reflection helps you decide what happens next.
        </p>
        <ReflectionFields
          sections={WEEK_SECTIONS}
          editor={editor}
          readOnly={review.state === 'future'}
        />
      </Section>
      <footer className="flex flex-wrap items-center justify-between gap-3">
        <p className="flex items-center gap-2 text-sm text-fg-muted">
          <Dot className="bg-focus" />
          Notes save automatically on this device
        </p>
        <Button variant="primary" onClick={() => void complete()}>
          <Check size={16} aria-hidden />
          Complete Weekly Review
        </Button>
      </footer>
    </>
  );
}

function WeekHeader({ view, go }: { view: WeekView; go: (day: string | null) => void }) {
  const { review: loaded, week } = view;
  const { state, totals } = loaded.review;
  return (
    <PeriodHeader
      caption="Weekly Review · Retrospective"
      state={state}
      chip={
        state === 'current'
          ? `Current week · ${countOf(totals.days, 'day')} elapsed`
          : state === 'past'
            ? 'Finished week'
            : 'Upcoming week'
      }
      currentTone="recovery"
      title={`Week of ${rangeText(week)}`}
      subtitle={
        loaded.source === 'snapshot'
          ? 'Saved summary of attention, deliberate recovery, and intentions.'
          : 'Live summary of attention, deliberate recovery, and intentions so far.'
      }
      nav={weekNav({ period: week, ...view }, go)}
    />
  );
}

/** The navigation around a week, shown in its header or beside the error card. */
function weekNav(
  { period, previous, next, current, canGoNext }: PeriodPlace,
  go: (day: string | null) => void,
): PeriodNavProps {
  return {
    label: 'Week',
    previous: { key: previous.first, text: rangeText(previous) },
    current: { text: 'Current', shown: period.key === current.key },
    next: { key: next.first, text: rangeText(next), enabled: canGoNext },
    separator: '/',
    onGo: go,
  };
}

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

function Figure({
  label,
  value,
  unit,
  foot,
  valueClass,
}: {
  label: string;
  value: string;
  unit?: string;
  foot: ReactNode;
  valueClass?: string;
}) {
  return (
    <Card className="flex min-w-0 flex-col gap-1.5 p-4">
      <span className="font-mono text-[11px] tracking-[0.05em] text-fg-muted uppercase">
        {label}
      </span>
      <p className="flex items-baseline gap-1.5">
        <span className={cx('font-display text-2xl font-semibold text-fg', valueClass)}>
          {value}
        </span>
        {unit ? <span className="text-xs text-fg-muted">{unit}</span> : null}
      </p>
      <div className="text-xs text-fg-muted">{foot}</div>
    </Card>
  );
}

function Telemetry({ view }: { view: WeekView }) {
  const { review, source } = view.review;
  const { totals, state } = review;
  const returned = totals.interruptions.returnedWithinWindow;
  return (
    <section aria-label="Week at a glance" className="flex flex-col gap-3">
      <div className="flex flex-wrap items-center justify-between gap-2">
        <h2 className="font-display text-lg font-semibold text-fg">Telemetry at a glance</h2>
        <span className="font-mono text-[11px] text-fg-muted">
          {source === 'snapshot' ? 'Saved snapshot · local SQLite' : 'Live preview · local SQLite'}
        </span>
      </div>
      <div className="grid grid-cols-2 gap-3 md:grid-cols-3 lg:grid-cols-5">
        <Figure
          label="Focus time"
          value={formatDuration(totals.focus.seconds)}
          foot={<ComparisonFoot comparison={weekComparison(review)} />}
        />
        <Figure
          label="Focus sessions"
          value={String(totals.focus.sessions)}
          unit="logged"
          foot={
            totals.averageSessionSeconds === null
              ? 'No sessions yet'
              : `Avg ${formatDuration(totals.averageSessionSeconds)} / session`
          }
        />
        <Figure
          label="Task completion"
          value={rateText(totals.completionRate)}
          foot={
            totals.tasks.planned === 0
              ? 'No tasks planned'
              : `${totals.tasks.done} of ${totals.tasks.planned} done`
          }
        />
        <Figure
          label="Active days"
          value={String(totals.activeDays)}
          unit={
            state === 'current'
              ? `/ ${countOf(totals.days, 'day')} so far`
              : `/ ${totals.days} days`
          }
          foot={`${countOf(totals.days - totals.activeDays, 'day')} without activity`}
        />
        <Figure
          label="Return rate"
          value={rateText(totals.interruptions.returnRate)}
          valueClass={totals.interruptions.returnRate === null ? undefined : 'text-focus-soft'}
          foot={
            totals.interruptions.total === 0 ? (
              'No interruptions'
            ) : (
              <span className="inline-flex items-center gap-1">
                <CornerDownLeft size={12} aria-hidden />
                {`${returned} of ${countOf(totals.interruptions.total, 'interruption')} returned`}
              </span>
            )
          }
        />
      </div>
    </section>
  );
}

const LETTERS = ['S', 'M', 'T', 'W', 'T', 'F', 'S'];

function GoalConsistencySection({ view }: { view: WeekView }) {
  const { review } = view.review;
  return (
    <Section
      title="Goal consistency"
      aside={
        <span className="flex items-center gap-3 text-xs text-fg-muted">
          <span className="flex items-center gap-1.5">
            <span aria-hidden className="size-2.5 rounded-sm bg-focus" />
            Active
          </span>
          <span className="flex items-center gap-1.5">
            <span aria-hidden className="size-2.5 rounded-sm border border-hairline-strong" />
            No activity
          </span>
        </span>
      }
    >
      <p className="text-sm text-fg-muted">
        See how consistently each focal area received attention across the seven-day window.
      </p>
      {review.goals.length === 0 ? (
        <p className="text-sm text-fg-muted">
          No monthly goals cover this week. Goals you set on the Goals page show their weekly
          consistency here.
        </p>
      ) : (
        <ul className="flex flex-col divide-y divide-hairline">
          {review.goals.map((goal, index) => {
            const tone = CYCLE[index % CYCLE.length]!;
            const info = view.goals[goal.goalId];
            const title = info?.title ?? 'Goal';
            const monthLabel = formatMonthLabel(goal.month);
            return (
              <li key={goal.goalId} className="flex flex-wrap items-center gap-4 py-3">
                <div className="flex min-w-48 flex-1 items-start gap-3">
                  <Dot className={cx('mt-1.5', TONE_DOT[tone])} />
                  <div className="min-w-0">
                    <p className="truncate text-sm font-medium text-fg">{title}</p>
                    <p className="truncate text-xs text-fg-muted">{targetLine(info)}</p>
                  </div>
                </div>
                <div role="group" aria-label={`${title} by day`} className="flex gap-1.5">
                  {review.days.map((day) => {
                    const weekday = shortWeekday(day.day);
                    const outside = monthOfDay(day.day) !== goal.month;
                    const active = day.goalsCounted.includes(goal.goalId);
                    const label = outside
                      ? `${weekday}: outside ${monthLabel}`
                      : day.state === 'upcoming'
                        ? `${weekday}: not yet`
                        : active
                          ? `${weekday}: active`
                          : `${weekday}: no activity`;
                    return (
                      <span
                        key={day.day}
                        role="img"
                        aria-label={label}
                        title={label}
                        className={cx(
                          'flex size-7 items-center justify-center rounded-md text-[11px] font-medium',
                          outside
                            ? 'border border-dashed border-hairline text-fg-subtle/60'
                            : day.state === 'upcoming'
                              ? 'border border-hairline text-fg-subtle opacity-50'
                              : active
                                ? 'bg-focus text-focus-ink'
                                : 'border border-hairline-strong text-fg-muted',
                        )}
                      >
                        {LETTERS[day.weekday]}
                      </span>
                    );
                  })}
                </div>
                <div className="w-40 text-right">
                  {goal.expectedDays === null ? (
                    <>
                      <p className="text-sm font-medium text-fg">
                        {countOf(goal.activeDays.length, 'active day')}
                      </p>
                      <p className="text-xs text-fg-muted">No weekly expectation</p>
                    </>
                  ) : (
                    <>
                      <p className="text-sm font-medium text-fg">
                        {`${goal.activeDays.length} / ${countOf(goal.expectedDays, 'day')}`}
                      </p>
                      <p className={cx('text-xs', TONE_TEXT[tone])}>
                        {`${rateText(goal.consistency ?? 0)} consistency`}
                      </p>
                    </>
                  )}
                </div>
              </li>
            );
          })}
        </ul>
      )}
    </Section>
  );
}

function DailyFocus({ view }: { view: WeekView }) {
  const [table, setTable] = useState(false);
  const { review } = view.review;
  const peak = peakOf(review.days);
  const pick = (p: typeof review.bestDay) =>
    p ? `${longWeekday(p.day)} · ${formatDuration(p.focusSeconds)}` : '—';
  return (
    <Section
      title="Daily focus"
      aside={
        <span className="flex items-center gap-2">
          <span className="font-mono text-xs text-fg-muted">
            {peak
              ? `Peak: ${shortWeekday(peak.day)} (${formatDuration(peak.focusSeconds)})`
              : 'No focus yet'}
          </span>
          <ChartToggle table={table} onToggle={() => setTable(!table)} what="daily focus" />
        </span>
      }
    >
      <p className="text-sm text-fg-muted">
        How focus time was distributed across the active week.
      </p>
      {table ? (
        <div className="relative">
          <table className="w-full text-sm">
            <caption className="sr-only">Focus time per day</caption>
            <thead>
              <tr className="text-left text-xs text-fg-muted">
                <th className="py-1 font-medium">Day</th>
                <th className="py-1 font-medium">Focus time</th>
              </tr>
            </thead>
            <tbody>
              {review.days.map((d) => (
                <tr key={d.day} className="border-t border-hairline">
                  <td className="py-1.5 text-fg-muted">{shortWeekday(d.day)}</td>
                  <td className="py-1.5 font-mono text-fg">
                    {d.state === 'upcoming' ? '—' : formatDuration(d.focusSeconds)}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
      ) : (
        <WeekChart days={review.days} />
      )}
      <div className="mt-auto flex flex-wrap justify-between gap-2 border-t border-hairline pt-3 text-xs text-fg-muted">
        <span>{`Best day: ${pick(review.bestDay)}`}</span>
        <span>{`Lightest day: ${pick(review.lightestDay)}`}</span>
      </div>
    </Section>
  );
}

function TaskProgress({ view }: { view: WeekView }) {
  const { totals } = view.review.review;
  const { tasks } = totals;
  const note =
    tasks.planned === 0
      ? 'No tasks were planned for this week.'
      : tasks.open > 0
        ? `${taskCount(tasks.open)} still open. Tasks count on the day they were planned for.`
        : 'Every planned task was finished, carried or let go. Tasks count on the day they were planned for.';
  return (
    <Section
      title="Task progress"
      aside={
        <Badge tone="focus">
          {totals.completionRate === null
            ? 'Nothing planned'
            : `${rateText(totals.completionRate)} done`}
        </Badge>
      }
    >
      <p className="text-sm text-fg-muted">Completed vs carried commitments this cycle.</p>
      <p className="flex justify-between text-sm">
        <span className="text-fg">{`${taskCount(tasks.planned)} total planned`}</span>
        <span className="text-focus-soft">{`${tasks.done} finished`}</span>
      </p>
      <TaskBreakdown tasks={tasks} countText={taskCount} />
      <p className="text-xs text-fg-muted">{note}</p>
    </Section>
  );
}

function rateTone(rate: number): string {
  if (rate >= 0.75) return 'text-focus-soft';
  if (rate >= 0.5) return 'text-fg-muted';
  return 'text-recovery-soft';
}

function DailyBreakdown({ view, today }: { view: WeekView; today: string }) {
  const { review } = view.review;
  return (
    <Section
      title="Daily breakdown"
      aside={
        <span className="font-mono text-xs text-fg-muted">{`${offsetText(view.week.first)} / days start 04:00`}</span>
      }
    >
      <p className="text-sm text-fg-muted">
        Comprehensive chronological session registry for the 7-day period.
      </p>
      <div className="overflow-x-auto">
        <table className="w-full min-w-[560px] text-sm">
          <thead>
            <tr className="text-left text-xs text-fg-muted">
              {['Day', 'Focus Time', 'Sessions', 'Tasks', 'Completion', 'Returns'].map((h) => (
                <th key={h} className="py-1.5 pr-3 font-medium">
                  {h}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {review.days.map((d) => {
              const upcoming = d.state === 'upcoming';
              const quiet = !upcoming && !d.active && d.tasks.planned === 0;
              // A dimmed row dims its text colour, not the row, so that it stays readable.
              const text = upcoming ? 'text-fg-muted' : quiet ? 'text-fg/75' : 'text-fg';
              return (
                <tr key={d.day} className="border-t border-hairline">
                  <td className={cx('py-2 pr-3', d.day === today ? 'text-focus-soft' : text)}>
                    <span className="inline-flex items-center gap-2">
                      {weekdayShortDay(d.day)}
                      {d.day === today ? <Dot className="bg-focus" /> : null}
                    </span>
                  </td>
                  {upcoming ? (
                    Array.from({ length: 5 }, (_, i) => (
                      <td key={i} className="py-2 pr-3 text-fg-muted">
                        —
                      </td>
                    ))
                  ) : (
                    <>
                      <td className={cx('py-2 pr-3 font-mono', text)}>
                        {formatDuration(d.focusSeconds)}
                      </td>
                      <td className={cx('py-2 pr-3 font-mono', text)}>{d.sessions}</td>
                      <td
                        className={cx('py-2 pr-3 font-mono', text)}
                      >{`${d.tasks.done} / ${d.tasks.planned}`}</td>
                      <td
                        className={cx(
                          'py-2 pr-3 font-mono',
                          d.completionRate === null ? 'text-fg-muted' : rateTone(d.completionRate),
                        )}
                      >
                        {rateText(d.completionRate)}
                      </td>
                      <td className="py-2 pr-3 text-fg-muted">
                        {d.interruptions === 0 ? '—' : countOf(d.returnedWithinWindow, 'return')}
                      </td>
                    </>
                  )}
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
    </Section>
  );
}

function Returning({ view }: { view: WeekView }) {
  const { interruptions } = view.review.review.totals;
  const rate = interruptions.returnRate;
  return (
    <Section title="Returning to focus">
      <p className="text-sm text-fg-muted">
        Interruptions happen. The useful signal is how often you return.
      </p>
      <div className="flex items-baseline justify-between">
        <span className="text-sm text-fg-muted">Return efficiency</span>
        <span className="font-display text-xl font-semibold text-focus-soft">{rateText(rate)}</span>
      </div>
      <div className="h-1.5 w-full overflow-hidden rounded-full bg-canvas">
        <div
          className="h-full rounded-full bg-focus"
          style={{ width: `${Math.round((rate ?? 0) * 100)}%` }}
        />
      </div>
      <p className="text-sm text-fg-muted">
        {`Median recovery: ${interruptions.medianReturnSeconds === null ? '—' : formatSpokenDuration(interruptions.medianReturnSeconds)}`}
      </p>
      <p className="text-sm text-fg-muted">{`Recorded lapses: ${interruptions.total}`}</p>
      {interruptions.total === 0 ? (
        <p className="text-sm text-fg-muted">No interruptions were recorded this week.</p>
      ) : null}
      <blockquote className="mt-auto border-l-2 border-recovery/60 pl-3 text-sm text-fg italic">
        “Getting distracted is expected. Returning is the skill.”
      </blockquote>
    </Section>
  );
}

export default WeeklyReviewPage;
