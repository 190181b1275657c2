/*
 * The goal-decision flow of the monthly review: one card per goal of the month with its figures
 * and its status as it is now, the choice of what happens to it next month (continue, modify,
 * complete or let go), and for "modify" next month's title and target as typed. Each choice is
 * stored at once through the store's review actions; carrying the decisions out is the page's
 * transition.
 */
import { ArrowRight } from 'lucide-react';
import { formatMonthLabel } from '../../shared/dates';
import { userFacingMessage } from '../data';
import { GOAL_TARGET_MAX, GOAL_TITLE_MAX } from '../goals/repository';
import { Badge, Button, ChoiceGroup, cx, INPUT_STYLE, ProgressBar } from '../kit';
import type { ChoiceOption } from '../kit';
import { useAppStore, useAppStoreApi } from '../store/appStore';
import { decisionDraftKey } from '../store/reviewSlice';
import type { DecisionDraft } from '../store/reviewSlice';
import { useDraft } from '../store/useDraft';
import { nextMonthGoalProblem, targetOfText } from './decisionFields';
import type { GoalConsistency } from './engine';
import type { GoalDecision, GoalDecisionKind } from './goalDecisions';
import { DECISION_LABELS } from './markdown';
import { countOf, percent, progressText } from './pageText';
import { Section, TONE_TEXT } from './ReviewParts';
import type { Tone } from './ReviewParts';
import type { MonthGoal, MonthView } from './views';

const DECISION_OPTIONS: ReadonlyArray<ChoiceOption<GoalDecisionKind>> = (
  ['continue', 'modify', 'complete', 'let_go'] as const
).map((value) => ({
  value,
  label: DECISION_LABELS[value],
  tone: value === 'let_go' ? 'neutral' : 'focus',
}));

/**
 * The month's goals, each with its decision card; without any, where goals come from.
 */
export function GoalsSection({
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
          <p className="text-sm text-fg-muted">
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
            <DecisionCard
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

function DecisionCard({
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
            <span>Notes: </span>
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
