/*
 * The Monthly Review page: one calendar month read from its month view, a decision on each goal
 * of the month (with its status as it is now), the monthly reflection, and the transition that
 * carries out the decisions and prepares the month they lead to. Decisions and notes are written
 * through the store's review actions.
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
import type { LucideIcon } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import type { ReactNode } from 'react';
import {
  formatDayKeyLong,
  formatDuration,
  formatMonthLabel,
  formatShortDay,
  formatSpokenDuration,
} from '../../shared/dates';
import { userFacingMessage } from '../data';
import { Badge, Button, Card, ChoiceGroup, cx, INPUT_STYLE, ProgressBar } from '../kit';
import type { ChoiceOption } from '../kit';
import { decisionDraftKey } from '../store/reviewSlice';
import { useAppStore, useAppStoreApi } from '../store/appStore';
import { useDraft } from '../store/useDraft';
import type { DecisionDraft } from '../store/reviewSlice';
import { GOAL_TARGET_MAX, GOAL_TITLE_MAX } from '../goals/repository';
import { MonthTimeline } from './charts';
import { nextMonthGoalProblem, targetOfText } from './decisionFields';
import { DECISION_LABELS, monthlyReviewMarkdown } from './markdown';
import type { GoalConsistency, MonthWeekSummary } from './engine';
import type { GoalDecision, GoalDecisionKind } from './goalDecisions';
import { isoWeekNumber } from './periods';
import {
  countOf,
  dayNumber,
  isEmptyReview,
  monthComparison,
  monthName,
  percent,
  progressText,
  transitionSummary,
  rateText,
  weekSpanText,
} from './pageText';
import {
  ChartToggle,
  Dot,
  PatternCards,
  ReflectionFields,
  Section,
  TaskBreakdown,
  taskCount,
  TONE_TEXT,
} from './ReviewParts';
import type { ReflectionSection, Tone } from './ReviewParts';
import { PeriodHeader, PeriodNav } from './PeriodHeader';
import type { PeriodNavProps } from './PeriodHeader';
import { EmptyNote, ReviewFrame, usePeriodPage, useReviewNotes } from './usePeriodPage';
import type { PeriodPage } from './usePeriodPage';
import { monthGoals, monthPlace } from './views';
import type { MonthGoal, MonthView, PeriodPlace } from './views';
import { ComparisonFoot } from './WeeklyReviewPage';

const PLACEHOLDER = 'Write a few words…';

export const MONTH_SECTIONS: readonly ReflectionSection[] = [
  {
    key: 'worked',
    label: 'What worked this month?',
    placeholder: PLACEHOLDER,
    icon: Smile,
    tone: 'focus',
  },
  {
    key: 'inTheWay',
    label: 'What got in the way?',
    placeholder: PLACEHOLDER,
    icon: Brain,
    tone: 'recovery',
  },
  {
    key: 'carryForward',
    label: 'What to carry into next month?',
    placeholder: PLACEHOLDER,
    icon: ArrowRight,
    tone: 'plan',
  },
  {
    key: 'change',
    label: 'What to change next month?',
    placeholder: PLACEHOLDER,
    icon: SlidersHorizontal,
    tone: 'focus',
  },
];

const DECISION_OPTIONS: ReadonlyArray<ChoiceOption<GoalDecisionKind>> = (
  ['continue', 'modify', 'complete', 'let_go'] as const
).map((value) => ({
  value,
  label: DECISION_LABELS[value],
  tone: value === 'let_go' ? 'neutral' : 'focus',
}));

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
      loading={{ title: 'Monthly Review', text: 'Loading this month from your local data…' }}
      errorTitle="Couldn't load this month"
      errorNav={<PeriodNav {...monthNav(monthPlace(page.selected, page.today), page.go)} />}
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
      <MonthHeader view={view} go={page.go} />
      {empty ? (
        <EmptyNote
          current={review.state === 'current'}
          scope="month"
          last="Goals, decisions and notes below still work."
        />
      ) : (
        <Figures view={view} />
      )}
      {empty ? null : <FocusAcrossMonth view={view} />}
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
            <TaskBreakdownSection view={view} />
            <Cadence view={view} />
          </div>
          <WeeklyProgression view={view} today={page.today} />
          <Section
            title="Observed Behavioral Patterns"
            aside={<Badge tone="plan">Deterministic Rule Engine</Badge>}
          >
            <p className="text-sm text-fg-muted">
              Algorithmic pattern detections executed purely on local telemetry. No external models
              used.
            </p>
            <PatternCards report={loaded.patterns} goals={view.goals} scope="month" />
          </Section>
        </>
      )}
      <Section title="Monthly Reflection">
        <p className="text-sm text-fg-muted">
          Numbers show what happened. Reflection helps you decide what happens next.
        </p>
        <ReflectionFields sections={MONTH_SECTIONS} editor={editor} readOnly={future} />
      </Section>
      <Card className="flex flex-wrap items-center justify-between gap-4 p-5">
        <div className="flex min-w-0 items-start gap-3">
          <Forward size={18} className="mt-0.5 shrink-0 text-plan-soft" aria-hidden />
          <div className="min-w-0">
            <p className="font-display text-base font-semibold text-fg">
              {`Transition to ${formatMonthLabel(view.nextMonth)}`}
            </p>
            <p className="text-sm text-fg-muted">{transitionSummary(goals, decisions)}</p>
          </div>
        </div>
        <div className="flex flex-wrap gap-2">
          <Button variant="subtle" onClick={() => void saveDraft()}>
            Save Draft
          </Button>
          <Button variant="primary" disabled={busy || future} onClick={() => void transition()}>
            <Check size={16} aria-hidden />
            {`Complete Monthly Review & Prepare ${monthName(view.nextMonth)}`}
          </Button>
        </div>
      </Card>
    </>
  );
}

function MonthHeader({ view, go }: { view: MonthView; go: (month: string | null) => void }) {
  const { review: loaded, month } = view;
  const { state, totals } = loaded.review;
  return (
    <PeriodHeader
      caption="Monthly Review · Retrospective & Cadence Audit"
      captionDot="recovery"
      state={state}
      chip={
        state === 'current'
          ? `Current month · ${totals.days} of ${month.days.length} days elapsed`
          : state === 'past'
            ? 'Finished month'
            : 'Upcoming month'
      }
      currentTone="focus"
      chips={
        <Badge>
          <Lock size={11} aria-hidden />
          {`${loaded.source === 'snapshot' ? 'Saved snapshot' : 'Live preview'} · local SQLite · stays on this device`}
        </Badge>
      }
      title={`Month of ${formatMonthLabel(month.key)}`}
      subtitle="Calm aggregation of sustained focus blocks, intentional resets, and cadence health."
      nav={monthNav({ period: month, ...view }, go)}
    />
  );
}

/** The navigation around a month, shown in its header or beside the error card. */
function monthNav(
  { period, previous, next, current, canGoNext }: PeriodPlace,
  go: (month: string | null) => void,
): PeriodNavProps {
  const isCurrent = period.key === current.key;
  return {
    label: 'Month',
    previous: { key: previous.key, text: formatMonthLabel(previous.key) },
    current: {
      text: `${formatMonthLabel(period.key)}${isCurrent ? ' (Current)' : ''}`,
      shown: isCurrent,
    },
    next: { key: next.key, text: formatMonthLabel(next.key), enabled: canGoNext },
    onGo: go,
  };
}

function MetricCard({
  label,
  icon: Icon,
  value,
  line,
  foot,
  children,
}: {
  label: string;
  icon: LucideIcon;
  value: ReactNode;
  line: ReactNode;
  foot?: ReactNode;
  children?: ReactNode;
}) {
  return (
    <Card className="flex min-w-0 flex-col gap-1.5 p-4">
      <span className="flex items-center gap-1.5 font-mono text-[11px] tracking-[0.05em] text-fg-muted uppercase">
        <Icon size={13} aria-hidden />
        {label}
      </span>
      <div className="font-display text-2xl font-semibold text-fg">{value}</div>
      <div className="text-xs text-fg-muted">{line}</div>
      {children}
      {foot ? <div className="mt-auto text-xs text-fg-subtle">{foot}</div> : null}
    </Card>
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
      <MetricCard
        label="Total Focus"
        icon={Clock}
        value={<span className="text-focus-soft">{formatDuration(totals.focus.seconds)}</span>}
        line={<ComparisonFoot comparison={monthComparison(review)} />}
      />
      <MetricCard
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
      <MetricCard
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
      </MetricCard>
      <MetricCard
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
      <MetricCard
        label="Return Rate"
        icon={RotateCw}
        value={
          <span className={interruptions.returnRate === null ? undefined : 'text-recovery-soft'}>
            {rateText(interruptions.returnRate)}
          </span>
        }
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
      <span className="text-xs text-fg-subtle">{line}</span>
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
      <ul className="flex flex-wrap gap-4 text-xs text-fg-muted">
        <li className="flex items-center gap-1.5">
          <span aria-hidden className="size-2.5 rounded-sm bg-focus/55" />
          Focus
        </li>
        <li className="flex items-center gap-1.5">
          <span aria-hidden className="size-2.5 rounded-sm bg-focus-soft" />
          Peak day
        </li>
        <li className="flex items-center gap-1.5">
          <span aria-hidden className="size-1 rounded-full bg-fg-subtle" />
          No focus
        </li>
        {upcoming.length > 0 ? (
          <li className="flex items-center gap-1.5">
            <span
              aria-hidden
              className="size-2.5 rounded-sm border border-dashed border-hairline-strong"
            />
            {`Upcoming (${dayNumber(upcoming[0]!.day)}–${dayNumber(upcoming[upcoming.length - 1]!.day)})`}
          </li>
        ) : null}
      </ul>
      {table ? (
        <div className="relative max-h-72 overflow-y-auto">
          <table className="w-full text-sm">
            <caption className="sr-only">Focus time per day</caption>
            <thead>
              <tr className="text-left text-xs text-fg-muted">
                <th className="py-1 font-medium">Day</th>
                <th className="py-1 font-medium">Focus time</th>
                <th className="py-1 font-medium">Sessions</th>
              </tr>
            </thead>
            <tbody>
              {review.days.map((d) => (
                <tr key={d.day} className="border-t border-hairline">
                  <td className="py-1.5 text-fg-muted">{formatShortDay(d.day)}</td>
                  <td className="py-1.5 font-mono text-fg">
                    {d.state === 'upcoming' ? 'upcoming' : formatDuration(d.focusSeconds)}
                  </td>
                  <td className="py-1.5 font-mono text-fg">
                    {d.state === 'upcoming' ? '—' : d.sessions}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        </div>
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

function GoalsSection({
  view,
  goals,
  decisions,
  onDecisions,
  showToast,
  future,
}: {
  view: MonthView;
  goals: readonly MonthGoal[];
  decisions: readonly GoalDecision[];
  onDecisions: (decisions: GoalDecision[]) => void;
  showToast: (text: string) => void;
  future: boolean;
}) {
  const navigate = useAppStore((s) => s.navigate);
  return (
    <Section title="Monthly Goals & Intentions">
      <p className="text-sm text-fg-muted">
        Review how monthly commitments translated into actual focus blocks and decide what happens
        next.
      </p>
      {goals.length === 0 ? (
        <div className="flex flex-wrap items-center justify-between gap-3">
          <p className="text-sm text-fg-subtle">
            {`No monthly goals were set for ${formatMonthLabel(view.month.key)}. Goals you set on the Goals page appear here with a decision for next month.`}
          </p>
          <Button variant="subtle" onClick={() => navigate('goals')}>
            Open Goals
            <ArrowRight size={15} aria-hidden />
          </Button>
        </div>
      ) : (
        <ul className="flex flex-col gap-3">
          {goals.map((goal, index) => (
            <GoalCard
              key={goal.goalId}
              view={view}
              goal={goal}
              tone={CHIP_CYCLE[index % CHIP_CYCLE.length]!}
              decision={decisions.find((d) => d.goalId === goal.goalId) ?? null}
              onDecisions={onDecisions}
              showToast={showToast}
              future={future}
            />
          ))}
        </ul>
      )}
    </Section>
  );
}

/** Category chips go plan, recovery, focus, repeating. */
const CHIP_CYCLE: readonly Tone[] = ['plan', 'recovery', 'focus'];

function GoalCard({
  view,
  goal,
  tone,
  decision,
  onDecisions,
  showToast,
  future,
}: {
  view: MonthView;
  goal: MonthGoal;
  tone: Tone;
  decision: GoalDecision | null;
  onDecisions: (decisions: GoalDecision[]) => void;
  showToast: (text: string) => void;
  future: boolean;
}) {
  const saveGoalDecision = useAppStore((s) => s.saveGoalDecision);
  const dropDraft = useAppStore((s) => s.dropDraft);
  const { figures } = goal;
  const info = view.goals[goal.goalId];
  const title = info?.title ?? 'Goal';
  // The goal as it is now; the review's copy only for a goal since deleted.
  const status = info?.status ?? figures?.status;
  const none = (info?.targetType ?? figures?.targetType) === 'NONE';
  const carriedOut = Boolean(decision?.appliedAt);

  const choose = (input: Parameters<typeof saveGoalDecision>[1]) => {
    // Next month's title and target as typed belong to "modify" only.
    if (input.decision !== 'modify') dropDraft(decisionDraftKey(view.month.key, goal.goalId));
    return saveGoalDecision(view.month.key, input).then(onDecisions, (failure: unknown) =>
      showToast(userFacingMessage(failure)),
    );
  };

  return (
    <li
      aria-label={title}
      className="flex flex-wrap gap-5 rounded-lg border border-hairline bg-surface-mid p-4"
    >
      <div className="flex min-w-64 flex-1 flex-col gap-2">
        <div className="flex flex-wrap items-center gap-2">
          <Badge tone={tone}>{info?.category || 'goal'}</Badge>
          <span className="font-medium text-fg">{title}</span>
          {figures ? <Badge>{progressText(figures)}</Badge> : null}
          {status === 'completed' ? <Badge tone="focus">Completed</Badge> : null}
          {status === 'abandoned' ? <Badge>Let go</Badge> : null}
        </div>
        {figures ? (
          <GoalFigures figures={figures} title={title} tone={tone} none={none} />
        ) : (
          <p className="text-xs text-fg-muted">
            Set after this month's summary was saved, so the summary has no figures for it.
          </p>
        )}
        {info?.description ? (
          <p className="text-xs text-fg-muted">
            <span className="text-fg-subtle">Notes: </span>
            {info.description}
          </p>
        ) : null}
      </div>
      <div className="flex w-full flex-col gap-2 md:w-88">
        <span className={cx('font-mono text-[11px] tracking-[0.05em] uppercase', TONE_TEXT.plan)}>
          {carriedOut ? 'Decision · carried out' : 'Decision for next month'}
        </span>
        <ChoiceGroup
          label={`Decision for ${title}`}
          options={DECISION_OPTIONS}
          value={decision?.decision ?? null}
          disabled={carriedOut || future}
          onChange={(value) => void choose({ goalId: goal.goalId, decision: value })}
          optionClassName="min-h-8 px-2.5 py-1 text-xs"
        />
        {decision?.decision === 'modify' && !carriedOut ? (
          <ModifyFields
            month={view.month.key}
            goalId={goal.goalId}
            goalTitle={title}
            stored={{
              title: decision.title ?? info?.title ?? '',
              target: String(
                (decision.targetValue !== undefined
                  ? decision.targetValue
                  : (info?.targetValue ?? null)) ?? '',
              ),
              qualitative: none,
            }}
            onDecisions={onDecisions}
            showToast={showToast}
          />
        ) : null}
      </div>
    </li>
  );
}

/**
 * Next month's title and target of a goal to modify. What is typed is the goal's draft in the
 * store: saved when a field is left, and kept until stored when the page goes, the month is
 * carried out or the app quits before that. What is wrong with it shows under the fields as it
 * is typed, in the words that carrying the month out would refuse it with.
 */
function ModifyFields({
  month,
  goalId,
  goalTitle,
  stored,
  onDecisions,
  showToast,
}: {
  month: string;
  goalId: string;
  goalTitle: string;
  stored: DecisionDraft;
  onDecisions: (decisions: GoalDecision[]) => void;
  showToast: (text: string) => void;
}) {
  const draft = useDraft(decisionDraftKey(month, goalId), stored, onDecisions);
  const { title, target, qualitative } = draft.content;
  const edit = draft.set;
  const problem = nextMonthGoalProblem(goalTitle, {
    title,
    target: targetOfText(target),
    qualitative,
  });
  const problemId = `next-month-problem-${goalId}`;
  const wrongTitle = problem?.field === 'title';
  const wrongTarget = problem?.field === 'target';
  const store = useAppStoreApi();
  const save = () =>
    void draft.save().then((saved) => {
      const error = store.getState().drafts[decisionDraftKey(month, goalId)]?.error;
      if (!saved && error) showToast(error);
    });
  return (
    <div className="flex flex-wrap gap-2">
      <label className="flex min-w-40 flex-1 flex-col gap-1 text-xs text-fg-muted">
        Next month's title
        <input
          type="text"
          maxLength={GOAL_TITLE_MAX}
          value={title}
          onPaste={draft.pasteWithin(GOAL_TITLE_MAX)}
          onChange={(event) => edit({ title: event.target.value })}
          onBlur={save}
          aria-invalid={wrongTitle || undefined}
          aria-describedby={wrongTitle ? problemId : undefined}
          className={cx(INPUT_STYLE, 'py-1.5')}
        />
      </label>
      {qualitative ? null : (
        <label className="flex w-36 flex-col gap-1 text-xs text-fg-muted">
          Next month's target
          <input
            type="number"
            min={1}
            max={GOAL_TARGET_MAX}
            value={target}
            onChange={(event) => edit({ target: event.target.value })}
            onBlur={save}
            aria-invalid={wrongTarget || undefined}
            aria-describedby={wrongTarget ? problemId : undefined}
            className={cx(INPUT_STYLE, 'py-1.5')}
          />
        </label>
      )}
      {problem ? (
        <p id={problemId} role="alert" className="w-full text-xs text-danger">
          {problem.message}
        </p>
      ) : null}
    </div>
  );
}

/** A goal card's progress over the month and its active days, from the review. */
function GoalFigures({
  figures,
  title,
  tone,
  none,
}: {
  figures: GoalConsistency;
  title: string;
  tone: Tone;
  none: boolean;
}) {
  const { ratio, current, target } = figures.progress;
  const consistency =
    figures.consistency === null ? '' : ` · ${percent(figures.consistency)} consistency`;
  return (
    <>
      {figures.targetType === 'DAYS_ACTIVE' && target !== null && target <= 31 ? (
        <div className="flex flex-wrap gap-1" aria-hidden>
          {Array.from({ length: target }, (_, i) => (
            <span
              key={i}
              className={cx('size-2.5 rounded-[3px]', i < current ? 'bg-focus' : 'bg-surface-high')}
            />
          ))}
        </div>
      ) : ratio !== null && !none ? (
        <ProgressBar value={ratio} label={`${title} progress`} tone={tone} />
      ) : null}
      <p className="text-xs text-fg-muted">
        {`${countOf(figures.activeDays.length, 'active day')} · ${figures.daysWithoutActivity} without activity${consistency}${none ? ' · Qualitative goal' : ''}`}
      </p>
    </>
  );
}

function TaskBreakdownSection({ view }: { view: MonthView }) {
  const { totals } = view.review.review;
  const { tasks } = totals;
  const note =
    tasks.planned === 0
      ? 'No tasks were planned this month.'
      : `${taskCount(tasks.planned)} planned${tasks.open > 0 ? `, ${tasks.open} still open` : ''}. Tasks count on the day they were planned for.`;
  return (
    <Section
      title="Task Breakdown"
      aside={
        <Badge tone="focus">
          {totals.completionRate === null
            ? 'Nothing planned'
            : `${rateText(totals.completionRate)} done`}
        </Badge>
      }
    >
      <p className="text-sm text-fg-muted">{`Objective volume of planned intentions across ${monthName(view.month.key)}.`}</p>
      <TaskBreakdown tasks={tasks} countText={taskCount} titleText={String} />
      <p className="text-xs text-fg-subtle">{note}</p>
    </Section>
  );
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
  const fill = { focus: 'bg-focus', recovery: 'bg-recovery', plan: 'bg-plan' }[tone];
  return (
    <div className="flex flex-col gap-1.5">
      <div className="flex flex-wrap items-baseline justify-between gap-2 text-sm">
        <span className="text-fg-muted">{label}</span>
        <span className="font-mono text-xs text-fg">{text}</span>
      </div>
      <div className="h-1.5 w-full overflow-hidden rounded-full bg-canvas">
        <div
          className={cx('h-full rounded-full', fill)}
          style={{ width: `${Math.round(Math.min(1, value ?? 0) * 100)}%` }}
        />
      </div>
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
      <div className="overflow-x-auto">
        <table className="w-full min-w-[640px] text-sm">
          <thead>
            <tr className="text-left text-xs text-fg-muted">
              {[
                'Week Span',
                'Focus Time',
                'Sessions',
                'Tasks Resolved',
                'Active Cadence',
                'Return Rate',
              ].map((h) => (
                <th key={h} className="py-1.5 pr-3 font-medium">
                  {h}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {weeks.map((week) => {
              const span = weekSpanText(week.days);
              const current = week.state === 'current';
              const row = weekRow(week, today);
              return (
                <tr
                  key={week.key}
                  className={cx(
                    'border-t border-hairline',
                    current && 'bg-surface-mid',
                    week.state === 'future' && 'opacity-50',
                  )}
                >
                  <td className="py-2 pr-3">
                    <span className="inline-flex items-center gap-2">
                      {current ? <Dot className="bg-focus" /> : null}
                      <span className="text-fg">{`Week ${isoWeekNumber(week.key)}`}</span>
                      <span className="text-fg-muted">
                        {current ? `(${span}, in progress)` : `(${span})`}
                      </span>
                    </span>
                  </td>
                  {week.state === 'future' ? (
                    <td colSpan={5} className="py-2 pr-3 text-fg-subtle">
                      Still to come
                    </td>
                  ) : (
                    <>
                      <td className="py-2 pr-3 font-mono text-fg">
                        {formatDuration(week.focusSeconds)}
                      </td>
                      <td className="py-2 pr-3 font-mono text-fg">{week.sessions}</td>
                      <td className="py-2 pr-3 font-mono text-fg">{row.tasks}</td>
                      <td className="py-2 pr-3 font-mono text-fg">{row.cadence}</td>
                      <td className="py-2 pr-3 font-mono text-fg">{rateText(week.returnRate)}</td>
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

export default MonthlyReviewPage;
