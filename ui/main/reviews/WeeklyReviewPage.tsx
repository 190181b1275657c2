/*
 * The Weekly Review page: one Monday-to-Sunday week read from its week view, with the weekly
 * reflection whose notes save while the user types. Only notes are written here.
 */
import { ArrowRight, CircleAlert, CircleCheck, CornerDownLeft, Cpu, Flag } from 'lucide-react';
import { useState } from 'react';
import {
  formatDuration,
  formatMonthLabel,
  formatSpokenDuration,
  monthOfDay,
} from '../../shared/dates';
import { Badge, cx } from '../kit';
import { useAppStore } from '../store/appStore';
import { FocusTable, peakOf, WeekChart } from './charts';
import { ComparisonFoot, FigureCard, ShareBar } from './Figures';
import { WEEK_NOTE_LABELS, weeklyReviewMarkdown } from './markdown';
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
import { PeriodFooter } from './PeriodFooter';
import { PeriodHeader, PeriodNav } from './PeriodHeader';
import {
  ChartToggle,
  CYCLE,
  Dot,
  Legend,
  RowsTable,
  Section,
  TONE_DOT,
  TONE_TEXT,
} from './ReviewParts';
import {
  noteSections,
  PatternsSection,
  ReflectionSection,
  taskCount,
  TasksSection,
} from './ReviewSections';
import { ReviewFrame, usePeriodPage, useReviewNotes, WhenRecorded } from './usePeriodPage';
import type { PeriodPage } from './usePeriodPage';
import { weekPlace } from './views';
import type { WeekView } from './views';

const WEEK_SECTIONS = noteSections(WEEK_NOTE_LABELS, {
  wentWell: { placeholder: 'Add an observation...', icon: CircleCheck, tone: 'focus' },
  inTheWay: { placeholder: 'Add obstacles...', icon: CircleAlert, tone: 'recovery' },
  carryForward: { placeholder: 'Key takeaways...', icon: ArrowRight, tone: 'plan' },
  intentions: { placeholder: 'Focal goals...', icon: Flag, tone: 'focus' },
});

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
      errorNav={<PeriodNav place={weekPlace(page.selected, page.today)} onGo={page.go} />}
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
      <PeriodHeader
        caption="Weekly Review · Retrospective"
        state={review.state}
        currentChip={`Current week · ${countOf(review.totals.days, 'day')} elapsed`}
        currentTone="recovery"
        title={`Week of ${rangeText(week)}`}
        subtitle={
          loaded.source === 'snapshot'
            ? 'Saved summary of attention, deliberate recovery, and intentions.'
            : 'Live summary of attention, deliberate recovery, and intentions so far.'
        }
        place={{ period: week, ...view }}
        onGo={page.go}
      />
      <WhenRecorded review={review} last="Your notes below still save.">
        <Telemetry view={view} />
      </WhenRecorded>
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
            <PatternsSection report={loaded.patterns} goals={view.goals} scope="week">
              <p className="mt-auto flex items-center gap-2 text-xs text-fg-muted">
                <Cpu size={14} aria-hidden />
                Deterministic signals calculated strictly on-device without remote profiling.
              </p>
            </PatternsSection>
          </div>
        </>
      )}
      <ReflectionSection
        title="Weekly reflection"
        aside={<Badge>Editable Document Block</Badge>}
        sections={WEEK_SECTIONS}
        editor={editor}
        readOnly={review.state === 'future'}
      />
      <PeriodFooter complete="Complete Weekly Review" onComplete={() => void complete()}>
        <p className="flex items-center gap-2 text-sm text-fg-muted">
          <Dot className="bg-focus" />
          Notes save automatically on this device
        </p>
      </PeriodFooter>
    </>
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
        <FigureCard
          label="Focus time"
          value={formatDuration(totals.focus.seconds)}
          line={<ComparisonFoot comparison={weekComparison(review)} />}
        />
        <FigureCard
          label="Focus sessions"
          value={String(totals.focus.sessions)}
          unit="logged"
          line={
            totals.averageSessionSeconds === null
              ? 'No sessions yet'
              : `Avg ${formatDuration(totals.averageSessionSeconds)} / session`
          }
        />
        <FigureCard
          label="Task completion"
          value={rateText(totals.completionRate)}
          line={
            totals.tasks.planned === 0
              ? 'No tasks planned'
              : `${totals.tasks.done} of ${totals.tasks.planned} done`
          }
        />
        <FigureCard
          label="Active days"
          value={String(totals.activeDays)}
          unit={
            state === 'current'
              ? `/ ${countOf(totals.days, 'day')} so far`
              : `/ ${totals.days} days`
          }
          line={`${countOf(totals.days - totals.activeDays, 'day')} without activity`}
        />
        <FigureCard
          label="Return rate"
          value={rateText(totals.interruptions.returnRate)}
          valueClass={totals.interruptions.returnRate === null ? undefined : 'text-focus-soft'}
          line={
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
        <Legend
          keys={[
            { swatch: 'size-2.5 rounded-sm bg-focus', label: 'Active' },
            { swatch: 'size-2.5 rounded-sm border border-hairline-strong', label: 'No activity' },
          ]}
          className="flex items-center gap-3 text-xs text-fg-muted"
        />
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
        <FocusTable days={review.days} dayText={shortWeekday} upcoming="—" className="relative" />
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
  return (
    <TasksSection
      title="Task progress"
      text="Completed vs carried commitments this cycle."
      totals={totals}
      note={
        tasks.planned === 0
          ? 'No tasks were planned for this week.'
          : tasks.open > 0
            ? `${taskCount(tasks.open)} still open. Tasks count on the day they were planned for.`
            : 'Every planned task was finished, carried or let go. Tasks count on the day they were planned for.'
      }
    >
      <p className="flex justify-between text-sm">
        <span className="text-fg">{`${taskCount(tasks.planned)} total planned`}</span>
        <span className="text-focus-soft">{`${tasks.done} finished`}</span>
      </p>
    </TasksSection>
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
      <RowsTable
        headings={['Day', 'Focus Time', 'Sessions', 'Tasks', 'Completion', 'Returns']}
        minWidth="min-w-[560px]"
      >
        {review.days.map((d) => {
          const upcoming = d.state === 'upcoming';
          const quiet = !upcoming && !d.active && d.tasks.planned === 0;
          // A dimmed row dims its text colour, not the row, so that it stays readable.
          const text = upcoming ? 'text-fg-muted' : quiet ? 'text-fg/75' : 'text-fg';
          const cell = cx('py-2 pr-3 font-mono', text);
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
                  <td className={cell}>{formatDuration(d.focusSeconds)}</td>
                  <td className={cell}>{d.sessions}</td>
                  <td className={cell}>{`${d.tasks.done} / ${d.tasks.planned}`}</td>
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
      </RowsTable>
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
      <ShareBar share={rate} fill="bg-focus" />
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
