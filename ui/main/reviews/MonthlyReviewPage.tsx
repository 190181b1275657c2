/*
 * The Monthly Review page: one calendar month read from its month view, a decision on each goal
 * of the month (with its status as it is now, DecisionCard.tsx), the monthly reflection, and the
 * transition that carries out the decisions and prepares the month they lead to. Decisions and
 * notes are written through the store's review actions.
 */
import {
  ArrowRight,
  Brain,
  CalendarCheck,
  Check,
  Clock,
  Forward,
  Lightbulb,
  Lock,
  RotateCw,
  SlidersHorizontal,
  Smile,
  Timer,
} from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import {
  formatDayKeyLong,
  formatDuration,
  formatMonthLabel,
  formatShortDay,
  formatSpokenDuration,
} from '../../shared/dates';
import { userFacingMessage } from '../data';
import { Badge, Button, cx, ProgressBar } from '../kit';
import { useAppStore } from '../store/appStore';
import { FocusTable, MonthTimeline } from './charts';
import { GoalsSection } from './DecisionCard';
import type { MonthWeekSummary } from './engine';
import { ComparisonFoot, FigureCard, ShareBar } from './Figures';
import type { GoalDecision } from './goalDecisions';
import { MONTH_NOTE_LABELS, monthlyReviewMarkdown } from './markdown';
import {
  countOf,
  dayNumber,
  isEmptyReview,
  monthComparison,
  monthName,
  percent,
  rateText,
  transitionSummary,
  weekSpanText,
} from './pageText';
import { isoWeekNumber } from './periods';
import { PeriodFooter } from './PeriodFooter';
import { PeriodHeader, PeriodNav } from './PeriodHeader';
import { ChartToggle, Dot, FIGURE_CELL, Legend, RowsTable, Section, TONE_DOT } from './ReviewParts';
import type { Tone } from './ReviewParts';
import type { TaskCounts } from './ReviewSections';
import {
  noteSections,
  PatternsSection,
  ReflectionSection,
  taskCount,
  TasksSection,
} from './ReviewSections';
import { ReviewFrame, usePeriodPage, useReviewNotes, WhenRecorded } from './usePeriodPage';
import type { PeriodPage } from './usePeriodPage';
import { monthGoals, monthPlace } from './views';
import type { MonthView } from './views';

const PLACEHOLDER = 'Write a few words…';

const MONTH_SECTIONS = noteSections(MONTH_NOTE_LABELS, {
  worked: { placeholder: PLACEHOLDER, icon: Smile, tone: 'focus' },
  inTheWay: { placeholder: PLACEHOLDER, icon: Brain, tone: 'recovery' },
  carryForward: { placeholder: PLACEHOLDER, icon: ArrowRight, tone: 'plan' },
  change: { placeholder: PLACEHOLDER, icon: SlidersHorizontal, tone: 'focus' },
});

const TOAST_MS = 2800;

export function MonthlyReviewPage({
  onOpenWeekly,
  initialMonth = null,
}: {
  onOpenWeekly?: () => void;
  initialMonth?: string | null;
}) {
  const page = usePeriodPage(
    useAppStore((s) => s.loadMonthlyReview),
    initialMonth,
    TOAST_MS,
  );
  const decisions = useRef<GoalDecision[] | null>(null);
  return (
    <ReviewFrame
      page={page}
      active="month"
      onOther={onOpenWeekly}
      onCopy={(view) =>
        page.copy(
          monthlyReviewMarkdown(
            view,
            page.notesRef.current ?? view.review.notes,
            decisions.current ?? view.decisions,
          ),
        )
      }
      errorNav={<PeriodNav place={monthPlace(page.selected, page.today)} onGo={page.go} />}
    >
      {(view, loadId) => (
        <MonthContent
          key={`${view.month.key}:${loadId}`}
          view={view}
          page={page}
          decisionsRef={decisions}
        />
      )}
    </ReviewFrame>
  );
}

function MonthContent({
  view,
  page,
  decisionsRef,
}: {
  view: MonthView;
  page: PeriodPage<MonthView>;
  decisionsRef: { current: GoalDecision[] | null };
}) {
  const applyGoalDecisions = useAppStore((s) => s.applyGoalDecisions);
  const { month, review: loaded } = view;
  const review = loaded.review;
  const { showToast } = page;
  const { editor, saved: notesSaved } = useReviewNotes(month, loaded.notes, page);
  const [decisions, setDecisions] = useState<GoalDecision[]>(view.decisions);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    decisionsRef.current = decisions;
  }, [decisions, decisionsRef]);

  const empty = isEmptyReview(review);
  const future = review.state === 'future';
  const goals = monthGoals(view);

  const saveDraft = async () => {
    if (await notesSaved()) showToast('Draft saved');
  };

  const transition = async () => {
    setBusy(true);
    try {
      const saved = await notesSaved();
      const outcome = await applyGoalDecisions(month.key);
      const n = outcome.continued + outcome.modified + outcome.completed + outcome.letGo;
      if (n > 0)
        showToast(
          `Carried out ${countOf(n, 'decision')} for ${formatMonthLabel(outcome.nextMonth)}`,
        );
      else if (saved) showToast('Monthly review saved');
      page.reloadQuietly();
    } catch (failure) {
      showToast(userFacingMessage(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <PeriodHeader
        caption="Monthly Review · Retrospective & Cadence Audit"
        captionDot="recovery"
        state={review.state}
        currentChip={`Current month · ${review.totals.days} of ${month.days.length} days elapsed`}
        currentTone="focus"
        chips={
          <Badge>
            <Lock size={11} aria-hidden />
            {`${loaded.source === 'snapshot' ? 'Saved snapshot' : 'Live preview'} · local SQLite · stays on this device`}
          </Badge>
        }
        title={`Month of ${formatMonthLabel(month.key)}`}
        subtitle="Calm aggregation of sustained focus blocks, intentional resets, and cadence health."
        place={{ period: month, ...view }}
        onGo={page.go}
      />
      <WhenRecorded review={review} last="Goals, decisions and notes below still work.">
        <Figures view={view} />
        <FocusAcrossMonth view={view} />
      </WhenRecorded>
      <GoalsSection
        view={view}
        goals={goals}
        decisions={decisions}
        onDecisions={setDecisions}
        showToast={showToast}
        future={future}
      />
      {empty ? null : (
        <>
          <div className="grid grid-cols-1 gap-5 lg:grid-cols-2">
            <TasksSection
              title="Task Breakdown"
              text={`Objective volume of planned intentions across ${monthName(month.key)}.`}
              totals={review.totals}
              note={tasksNote(review.totals.tasks)}
              titleText={String}
            />
            <Cadence view={view} />
          </div>
          <WeeklyProgression view={view} today={page.today} />
          <PatternsSection report={loaded.patterns} goals={view.goals} scope="month" />
        </>
      )}
      <ReflectionSection
        title="Monthly Reflection"
        sections={MONTH_SECTIONS}
        editor={editor}
        readOnly={future}
      />
      <PeriodFooter
        boxed
        more={
          <Button variant="subtle" onClick={() => void saveDraft()}>
            Save Draft
          </Button>
        }
        complete={`Complete Monthly Review & Prepare ${monthName(view.nextMonth)}`}
        onComplete={() => void transition()}
        disabled={busy || future}
      >
        <div className="flex min-w-0 items-start gap-3">
          <Forward size={18} className="mt-0.5 shrink-0 text-plan-soft" aria-hidden />
          <div className="min-w-0">
            <p className="font-display text-base font-semibold text-fg">
              {`Transition to ${formatMonthLabel(view.nextMonth)}`}
            </p>
            <p className="text-sm text-fg-muted">{transitionSummary(goals, decisions)}</p>
          </div>
        </div>
      </PeriodFooter>
    </>
  );
}

function Figures({ view }: { view: MonthView }) {
  const { review } = view.review;
  const { totals, state } = review;
  const { tasks, interruptions } = totals;
  const activeShare = totals.days === 0 ? null : totals.activeDays / totals.days;
  return (
    <section
      aria-label="Monthly metrics"
      className="grid grid-cols-2 gap-3 md:grid-cols-3 xl:grid-cols-5"
    >
      <FigureCard
        label="Total Focus"
        icon={Clock}
        value={formatDuration(totals.focus.seconds)}
        valueClass="text-focus-soft"
        line={<ComparisonFoot comparison={monthComparison(review)} />}
      />
      <FigureCard
        label="Sessions Logged"
        icon={Timer}
        value={totals.focus.sessions}
        line={
          totals.averageSessionSeconds === null
            ? 'No sessions yet'
            : `Avg ${formatDuration(totals.averageSessionSeconds)} / session`
        }
        foot={
          totals.longestSessionSeconds === null
            ? '—'
            : `Longest ${formatDuration(totals.longestSessionSeconds)}`
        }
      />
      <FigureCard
        label="Task Resolution"
        icon={Check}
        value={rateText(totals.completionRate)}
        line={
          tasks.planned === 0 ? 'No tasks planned' : `${tasks.done} done · ${tasks.planned} planned`
        }
      >
        {totals.completionRate === null ? null : (
          <ProgressBar value={totals.completionRate} label="Task resolution" />
        )}
      </FigureCard>
      <FigureCard
        label="Active Cadence"
        icon={CalendarCheck}
        value={
          <>
            {totals.activeDays}
            <span className="text-base font-normal text-fg-muted">{` / ${totals.days}`}</span>
          </>
        }
        line={
          activeShare === null
            ? 'No days elapsed'
            : `${percent(activeShare)} of ${state === 'current' ? 'elapsed days' : 'days'} active`
        }
        foot={`${countOf(totals.days - totals.activeDays, 'day')} without activity`}
      />
      <FigureCard
        label="Return Rate"
        icon={RotateCw}
        value={rateText(interruptions.returnRate)}
        valueClass={interruptions.returnRate === null ? undefined : 'text-recovery-soft'}
        line={
          interruptions.total === 0
            ? 'No interruptions'
            : `${interruptions.returnedWithinWindow} of ${countOf(interruptions.total, 'interruption')} returned`
        }
        foot={
          <span className="inline-flex items-center gap-1">
            <Lightbulb size={12} aria-hidden />
            Returning is the skill
          </span>
        }
      />
    </section>
  );
}

function SmallFigure({ label, value, line }: { label: string; value: string; line: string }) {
  return (
    <div className="flex min-w-0 flex-col gap-0.5 rounded-lg bg-surface-mid p-3">
      <span className="font-mono text-[10px] tracking-[0.05em] text-fg-muted uppercase">
        {label}
      </span>
      <span className="truncate text-sm font-medium text-fg">{value}</span>
      <span className="text-xs text-fg-muted">{line}</span>
    </div>
  );
}

function FocusAcrossMonth({ view }: { view: MonthView }) {
  const [table, setTable] = useState(false);
  const { review } = view.review;
  const { totals } = review;
  const upcoming = review.days.filter((d) => d.state === 'upcoming');
  const best = review.bestDay;
  const bestRow = best ? review.days.find((d) => d.day === best.day) : undefined;
  const lightest = review.lightestDay;
  return (
    <Section
      title="Focus across the month"
      aside={
        <span className="flex items-center gap-2">
          <Badge>{`${formatShortDay(review.first)} – ${formatShortDay(review.last)}`}</Badge>
          <ChartToggle
            table={table}
            onToggle={() => setTable(!table)}
            what="focus across the month"
          />
        </span>
      }
    >
      <p className="text-sm text-fg-muted">
        {`${review.days.length}-day timeline showing focus volume, days without focus${upcoming.length > 0 ? ', and days still to come' : ''}.`}
      </p>
      <Legend
        list
        keys={[
          { swatch: 'size-2.5 rounded-sm bg-focus/55', label: 'Focus' },
          { swatch: 'size-2.5 rounded-sm bg-focus-soft', label: 'Peak day' },
          { swatch: 'size-1 rounded-full bg-fg-subtle', label: 'No focus' },
          ...(upcoming.length > 0
            ? [
                {
                  swatch: 'size-2.5 rounded-sm border border-dashed border-hairline-strong',
                  label: `Upcoming (${dayNumber(upcoming[0]!.day)}–${dayNumber(upcoming[upcoming.length - 1]!.day)})`,
                },
              ]
            : []),
        ]}
        className="flex flex-wrap gap-4 text-xs text-fg-muted"
      />
      {table ? (
        <FocusTable
          days={review.days}
          dayText={formatShortDay}
          upcoming="upcoming"
          sessions
          className="relative max-h-72 overflow-y-auto"
        />
      ) : (
        <MonthTimeline days={review.days} />
      )}
      <div className="grid grid-cols-2 gap-3 xl:grid-cols-4">
        <SmallFigure
          label="Peak day"
          value={best ? formatDayKeyLong(best.day) : '—'}
          line={
            best
              ? `${formatDuration(best.focusSeconds)} · ${countOf(bestRow?.sessions ?? 0, 'session')}`
              : 'No finished day with focus yet'
          }
        />
        <SmallFigure
          label="Lightest day"
          value={lightest ? formatDayKeyLong(lightest.day) : '—'}
          line={
            lightest
              ? `${formatDuration(lightest.focusSeconds)} on a day with planned tasks`
              : 'No finished day with planned tasks'
          }
        />
        <SmallFigure
          label="Active daily average"
          value={
            totals.focusPerActiveDaySeconds === null
              ? '—'
              : `${formatDuration(totals.focusPerActiveDaySeconds)} / active day`
          }
          line={`${countOf(totals.activeDays, 'active day')} recorded`}
        />
        <SmallFigure
          label="Longest session"
          value={
            totals.longestSessionSeconds === null
              ? '—'
              : formatDuration(totals.longestSessionSeconds)
          }
          line="Single completed session"
        />
      </div>
    </Section>
  );
}

/** The note under the month's tasks. */
function tasksNote(tasks: TaskCounts & { open: number }): string {
  return tasks.planned === 0
    ? 'No tasks were planned this month.'
    : `${taskCount(tasks.planned)} planned${tasks.open > 0 ? `, ${tasks.open} still open` : ''}. Tasks count on the day they were planned for.`;
}

function CadenceBar({
  label,
  text,
  value,
  tone,
}: {
  label: string;
  text: string;
  value: number | null;
  tone: Tone;
}) {
  return (
    <div className="flex flex-col gap-1.5">
      <div className="flex flex-wrap items-baseline justify-between gap-2 text-sm">
        <span className="text-fg-muted">{label}</span>
        <span className="font-mono text-xs text-fg">{text}</span>
      </div>
      <ShareBar share={value} fill={TONE_DOT[tone]} />
    </div>
  );
}

function Cadence({ view }: { view: MonthView }) {
  const { review } = view.review;
  const { totals } = review;
  const { interruptions } = totals;
  const share = totals.days === 0 ? null : totals.activeDays / totals.days;
  const median = interruptions.medianReturnSeconds;
  return (
    <Section title="Cadence & Return Audit">
      <p className="text-sm text-fg-muted">
        Evaluating rhythmic stability and cognitive continuity.
      </p>
      <CadenceBar
        label="Active Day Engagement"
        text={
          share === null
            ? '—'
            : `${totals.activeDays} / ${totals.days} ${review.state === 'current' ? 'elapsed days' : 'days'} (${percent(share)})`
        }
        value={share}
        tone="focus"
      />
      <CadenceBar
        label="Weekly Rhythm Average"
        text={
          totals.activeDaysPerWeek === null ? '—' : `${totals.activeDaysPerWeek} days / week active`
        }
        value={totals.activeDaysPerWeek === null ? null : totals.activeDaysPerWeek / 7}
        tone="plan"
      />
      <CadenceBar
        label="Interruption Return Efficiency"
        text={
          interruptions.returnRate === null
            ? 'No interruptions'
            : `${percent(interruptions.returnRate)} return within 30 min`
        }
        value={interruptions.returnRate}
        tone="recovery"
      />
      <p className="mt-auto flex items-start gap-2 text-sm text-fg-muted">
        <Brain size={15} className="mt-0.5 shrink-0 text-recovery-soft" aria-hidden />
        {interruptions.total === 0
          ? 'No interruptions were recorded this month.'
          : `${interruptions.returnedWithinWindow} of ${countOf(interruptions.total, 'interruption')} returned within 30 minutes.${median === null ? '' : ` Median return: ${formatSpokenDuration(median)}.`}`}
      </p>
    </Section>
  );
}

function weekRow(week: MonthWeekSummary, today: string) {
  const elapsed = week.days.filter((d) => d <= today).length;
  return {
    tasks: `${week.tasksDone} / ${week.tasksPlanned}${week.completionRate === null ? '' : ` (${percent(week.completionRate)})`}`,
    cadence: `${week.activeDays} / ${elapsed} ${week.state === 'current' ? 'elapsed' : 'days'}`,
  };
}

function WeeklyProgression({ view, today }: { view: MonthView; today: string }) {
  const weeks = view.review.review.weeks ?? [];
  return (
    <Section title={`Weekly Progression in ${monthName(view.month.key)}`}>
      <p className="text-sm text-fg-muted">
        Weekly telemetry comparison across focus volume, completed sessions, and recovery
        resilience.
      </p>
      <RowsTable
        headings={[
          'Week Span',
          'Focus Time',
          'Sessions',
          'Tasks Resolved',
          'Active Cadence',
          'Return Rate',
        ]}
        minWidth="min-w-[640px]"
      >
        {weeks.map((week) => {
          const span = weekSpanText(week.days);
          const current = week.state === 'current';
          const row = weekRow(week, today);
          return (
            <tr
              key={week.key}
              className={cx('border-t border-hairline', current && 'bg-surface-mid')}
            >
              <td className="py-2 pr-3">
                <span className="inline-flex items-center gap-2">
                  {current ? <Dot className="bg-focus" /> : null}
                  <span className={week.state === 'future' ? 'text-fg-muted' : 'text-fg'}>
                    {`Week ${isoWeekNumber(week.key)}`}
                  </span>
                  <span className="text-fg-muted">
                    {current ? `(${span}, in progress)` : `(${span})`}
                  </span>
                </span>
              </td>
              {week.state === 'future' ? (
                <td colSpan={5} className="py-2 pr-3 text-fg-muted">
                  Still to come
                </td>
              ) : (
                <>
                  <td className={FIGURE_CELL}>{formatDuration(week.focusSeconds)}</td>
                  <td className={FIGURE_CELL}>{week.sessions}</td>
                  <td className={FIGURE_CELL}>{row.tasks}</td>
                  <td className={FIGURE_CELL}>{row.cadence}</td>
                  <td className={FIGURE_CELL}>{rateText(week.returnRate)}</td>
                </>
              )}
            </tr>
          );
        })}
      </RowsTable>
    </Section>
  );
}

export default MonthlyReviewPage;
