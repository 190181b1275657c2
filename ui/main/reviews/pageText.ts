/*
 * The texts of the review pages that are worked out from figures: the comparison line, day and
 * month labels, the zone offset, goal target lines and counts. Framework-free, so each text is
 * tested on its own; the pages only place them.
 */
import { dayNoon, formatDuration, formatMonthLabel, formatShortDay } from '../../shared/dates';
import type { GoalConsistency, PeriodComparison, PeriodReview } from './engine';
import type { GoalDecision, GoalDecisionKind } from './goalDecisions';
import { countOf, percent, rateText } from './markdown';
import type { ReviewPeriod } from './periods';
import type { GoalInfo } from './views';

export { countOf, percent, rateText };

/** U+2212, the sign of a falling change. */
export const MINUS = '−';

/** Locale short weekday name ("Mon"). */
export const shortWeekday = (day: string) =>
  dayNoon(day).toLocaleDateString(undefined, { weekday: 'short' });

/** Locale long weekday name ("Monday"). */
export const longWeekday = (day: string) =>
  dayNoon(day).toLocaleDateString(undefined, { weekday: 'long' });

/** Locale short weekday, short month and day ("Mon, Mar 2"). */
export const weekdayShortDay = (day: string) =>
  dayNoon(day).toLocaleDateString(undefined, {
    weekday: 'short',
    month: 'short',
    day: 'numeric',
  });

/** Locale long month name alone ("March"). */
export const monthName = (month: string) =>
  dayNoon(`${month}-01`).toLocaleDateString(undefined, { month: 'long' });

/** The two-digit day of a day key ("05"). */
export const dayNumber = (day: string) => day.slice(-2);

/** "Mar 2 – Mar 8". */
export const rangeText = (period: Pick<ReviewPeriod, 'first' | 'last'>) =>
  `${formatShortDay(period.first)} – ${formatShortDay(period.last)}`;

/** The local offset from UTC at noon of `day`: "UTC", "+05:30" or "−03:00". */
export function offsetText(day: string): string {
  const minutes = -dayNoon(day).getTimezoneOffset();
  if (minutes === 0) return 'UTC';
  const abs = Math.abs(minutes);
  const hhmm = `${String(Math.floor(abs / 60)).padStart(2, '0')}:${String(abs % 60).padStart(2, '0')}`;
  return `${minutes > 0 ? '+' : MINUS}${hhmm}`;
}

/** A month week's in-month days: "Mar 30–31", "Jun 1–7", or one short day. */
export function weekSpanText(days: readonly string[]): string {
  const first = formatShortDay(days[0]!);
  if (days.length === 1) return first;
  return `${first}–${Number(dayNumber(days[days.length - 1]!))}`;
}

export type ChangeTone = 'rise' | 'fall' | 'none';

/** How this period's focus compares with the same span of the period before. */
export interface ComparisonText {
  tone: ChangeTone;
  /** The whole line when there is no change to show ("—", "No focus in …"). */
  text: string;
  /** "+12%" or "−8%" when there is a change. */
  change?: string;
  label: string;
}

function comparisonText(
  comparison: PeriodComparison | null,
  label: string,
  inLabel: string,
): ComparisonText {
  if (!comparison) return { tone: 'none', text: '—', label };
  const now = comparison.current.focusSeconds;
  const before = comparison.previous.focusSeconds;
  if (before === 0) return { tone: 'none', text: now > 0 ? `No focus in ${inLabel}` : '—', label };
  const change = Math.round(((now - before) / before) * 100);
  const sign = change >= 0 ? `+${change}` : `${MINUS}${Math.abs(change)}`;
  return { tone: change >= 0 ? 'rise' : 'fall', text: `${sign}%`, change: `${sign}%`, label };
}

/** The week's comparison: "+12% vs same 3 days last week", "No focus in the prev week", "—". */
export function weekComparison(review: PeriodReview): ComparisonText {
  const c = review.comparison;
  const label =
    review.state === 'past' ? 'prev week' : `same ${countOf(c?.days ?? 0, 'day')} last week`;
  const text = comparisonText(c, label, `the ${label}`);
  return text.change ? { ...text, text: `${text.change} vs ${label}` } : text;
}

/** The month's comparison: "+12% vs February (3h 20m)", "No focus in first 1 day of March". */
export function monthComparison(review: PeriodReview): ComparisonText {
  const c = review.comparison;
  const previous = monthName(c?.previousKey ?? review.key);
  const label =
    review.state === 'past' ? previous : `first ${countOf(c?.days ?? 0, 'day')} of ${previous}`;
  const text = comparisonText(c, label, label);
  return text.change
    ? { ...text, text: `${text.change} vs ${label} (${formatDuration(c!.previous.focusSeconds)})` }
    : text;
}

/** "Target: …" under a goal's title in the weekly consistency; empty for an unknown goal. */
export function targetLine(goal: GoalInfo | undefined): string {
  if (!goal) return '';
  if (goal.description) return `Target: ${goal.description}`;
  const month = formatMonthLabel(goal.month);
  switch (goal.targetType) {
    case 'DAYS_ACTIVE':
      return `Target: ${goal.targetValue} active days in ${month}`;
    case 'SESSIONS':
      return `Target: ${goal.targetValue} focus sessions in ${month}`;
    case 'FOCUS_MINUTES':
      return `Target: ${goal.targetValue} focus minutes in ${month}`;
    default:
      return `Target: finish its linked tasks in ${month}`;
  }
}

/** A goal card's progress text on the monthly page. */
export function progressText(goal: GoalConsistency): string {
  const { current, target, ratio, tasksDone, tasksTotal } = goal.progress;
  const r = percent(ratio ?? 0);
  switch (goal.targetType) {
    case 'DAYS_ACTIVE':
      return `${current} / ${target} active days (${r})`;
    case 'SESSIONS':
      return `${current} / ${target} sessions (${r})`;
    case 'FOCUS_MINUTES':
      return `${formatDuration(current * 60)} / ${formatDuration((target ?? 0) * 60)} focus (${r})`;
    default:
      return tasksTotal === 0
        ? 'No linked tasks yet'
        : `${tasksDone} of ${countOf(tasksTotal, 'linked task')} done`;
  }
}

/** The week is empty when nothing at all happened in its elapsed days. */
export function isEmptyReview(review: PeriodReview): boolean {
  const { totals } = review;
  return (
    totals.activeDays === 0 &&
    totals.tasks.planned === 0 &&
    totals.interruptions.total === 0 &&
    totals.focus.cancelledSessions === 0 &&
    totals.focus.inProgress === null
  );
}

/** "1 continuing · 0 modified · 1 completed · 0 let go · 1 undecided · carried out". */
export function transitionSummary(
  goals: readonly { goalId: string }[],
  decisions: readonly GoalDecision[],
): string {
  const count = (kind: GoalDecisionKind) => decisions.filter((d) => d.decision === kind).length;
  let text = 'No goals to carry over';
  if (goals.length > 0) {
    const undecided = goals.filter((g) => !decisions.some((d) => d.goalId === g.goalId)).length;
    text = `${count('continue')} continuing · ${count('modify')} modified · ${count('complete')} completed · ${count('let_go')} let go`;
    if (undecided > 0) text += ` · ${undecided} undecided`;
  }
  if (decisions.length > 0 && decisions.every((d) => d.appliedAt)) text += ' · carried out';
  return text;
}
