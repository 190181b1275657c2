/*
 * The Markdown summaries that "Copy Markdown" puts on the clipboard: the headline figures, the
 * goals and the reflection. The page hands over the notes as they stand in its editor and the
 * decisions it shows, so the copy matches the screen, not only what was loaded.
 */
import { formatDuration, formatMonthLabel, formatShortDay } from '../../shared/dates';
import { countText } from '../dayWrap/texts';
import type { GoalConsistency, PeriodReview } from './engine';
import type { GoalDecision, GoalDecisionKind } from './goalDecisions';
import type { NOTE_SECTIONS } from './snapshots';
import type { ReviewNotes } from './snapshots';
import type { MonthView, WeekView } from './views';

export const WEEK_NOTE_LABELS: Record<(typeof NOTE_SECTIONS.week)[number], string> = {
  wentWell: 'What went well',
  inTheWay: 'What got in the way',
  carryForward: 'What to carry forward',
  intentions: "Next week's intentions",
};

export const MONTH_NOTE_LABELS: Record<(typeof NOTE_SECTIONS.month)[number], string> = {
  worked: 'What worked this month?',
  inTheWay: 'What got in the way?',
  carryForward: 'What to carry into next month?',
  change: 'What to change next month?',
};

export const DECISION_LABELS: Record<GoalDecisionKind, string> = {
  continue: 'Continue',
  modify: 'Modify',
  complete: 'Complete',
  let_go: 'Let go',
};

/** round(value × 100) followed by "%". */
export const percent = (value: number) => `${Math.round(value * 100)}%`;

/** "{n} {word}", with "s" unless n is 1: the Day Wrap's count text. */
export const countOf = countText;

/** A rate as a percentage, or "—" when unknown. */
export const rateText = (value: number | null | undefined) =>
  value === null || value === undefined ? '—' : percent(value);

function figureLines({ totals }: PeriodReview): string[] {
  return [
    `- Focus time: ${formatDuration(totals.focus.seconds)}`,
    `- Focus sessions: ${totals.focus.sessions}`,
    `- Task completion: ${rateText(totals.completionRate)} (${totals.tasks.done}/${totals.tasks.planned})`,
    `- Active days: ${totals.activeDays}/${totals.days}`,
    `- Return rate: ${rateText(totals.interruptions.returnRate)}`,
  ];
}

function section(heading: string, lines: readonly string[]): string[] {
  return lines.length === 0 ? [] : ['', heading, ...lines];
}

function reflection(
  notes: ReviewNotes,
  labels: Readonly<Record<string, string>>,
  separator: string,
): string[] {
  return section(
    '## Reflection',
    Object.entries(labels).flatMap(([key, label]) => {
      const text = notes[key]?.trim();
      return text ? [`- ${label}${separator}${text}`] : [];
    }),
  );
}

const titleOf = (view: WeekView | MonthView, goal: GoalConsistency) =>
  view.goals[goal.goalId]?.title ?? 'Goal';

export function weeklyReviewMarkdown(
  view: WeekView,
  notes: ReviewNotes = view.review.notes,
): string {
  const { review } = view.review;
  const goals = review.goals.map((g) =>
    g.expectedDays === null
      ? `- ${titleOf(view, g)}: ${countOf(g.activeDays.length, 'active day')}`
      : `- ${titleOf(view, g)}: ${g.activeDays.length}/${g.expectedDays} days (${percent(g.consistency ?? 0)})`,
  );
  return [
    `# Weekly Review: ${formatShortDay(review.first)} – ${formatShortDay(review.last)}`,
    ...figureLines(review),
    ...section('## Goal consistency', goals),
    ...reflection(notes, WEEK_NOTE_LABELS, ': '),
  ].join('\n');
}

export function monthlyReviewMarkdown(
  view: MonthView,
  notes: ReviewNotes = view.review.notes,
  decisions: readonly GoalDecision[] = view.decisions,
): string {
  const { review } = view.review;
  const goals = review.goals.map((g) => {
    const { current, target, unit } = g.progress;
    const progress = target === null ? `${current} ${unit}` : `${current}/${target} ${unit}`;
    const decision = decisions.find((d) => d.goalId === g.goalId);
    const label = decision ? ` — ${DECISION_LABELS[decision.decision] ?? decision.decision}` : '';
    return `- ${titleOf(view, g)}: ${progress}, ${countOf(g.activeDays.length, 'active day')}${label}`;
  });
  return [
    `# Monthly Review: ${formatMonthLabel(review.key)}`,
    ...figureLines(review),
    ...section('## Goals', goals),
    ...reflection(notes, MONTH_NOTE_LABELS, ' '),
  ].join('\n');
}
