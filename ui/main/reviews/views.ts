/*
 * What the review pages load: a week or a month with its neighbours, its review (snapshot or
 * live), every goal by id for titles, targets and their status as it is now, and for a month its
 * goal decisions and the goals its cards list.
 */
import { dayKey, monthOfDay } from '../../shared/dates';
import type { LocalDb } from '../data';
import type { MonthlyGoal } from '../goals/records';
import { listMonthlyGoals } from '../goals/repository';
import { preparedMonthOf } from './decisions';
import type { GoalConsistency } from './engine';
import { loadGoalDecisions } from './goalDecisions';
import type { GoalDecision } from './goalDecisions';
import { monthPeriod, nextPeriod, periodState, previousPeriod, weekPeriod } from './periods';
import type { ReviewPeriod } from './periods';
import { loadPeriodReview } from './snapshots';
import type { LoadedReview } from './snapshots';

export type GoalInfo = Pick<
  MonthlyGoal,
  'id' | 'title' | 'description' | 'category' | 'targetType' | 'targetValue' | 'month' | 'status'
>;

/** A period among its neighbours, known from the day alone: the pages navigate by it. */
export interface PeriodPlace {
  period: ReviewPeriod;
  previous: ReviewPeriod;
  next: ReviewPeriod;
  /** The period of the same kind that holds today. */
  current: ReviewPeriod;
  /** The next period has started. */
  canGoNext: boolean;
}

function placeOf(period: ReviewPeriod, current: ReviewPeriod, today: string): PeriodPlace {
  const next = nextPeriod(period);
  return {
    period,
    previous: previousPeriod(period),
    next,
    current,
    canGoNext: periodState(next, today) !== 'future',
  };
}

/** The week that holds `day` (today's week when none). */
export const weekPlace = (day: string | null | undefined, today: string) =>
  placeOf(weekPeriod(day ?? today), weekPeriod(today), today);

/** The month `month` (YYYY-MM; this month when none). */
export function monthPlace(month: string | null | undefined, today: string): PeriodPlace {
  const current = monthPeriod(monthOfDay(today));
  return placeOf(month ? monthPeriod(month) : current, current, today);
}

interface PeriodView extends Omit<PeriodPlace, 'period'> {
  review: LoadedReview;
  /** Every goal of every month, by id, as it is now. */
  goals: Readonly<Record<string, GoalInfo>>;
}

export interface WeekView extends PeriodView {
  week: ReviewPeriod;
}

export interface MonthView extends PeriodView {
  month: ReviewPeriod;
  /** The month its decisions prepare when carried out now (`preparedMonthOf`). */
  nextMonth: string;
  decisions: GoalDecision[];
}

function goalMap(goals: readonly MonthlyGoal[]): Record<string, GoalInfo> {
  return Object.fromEntries(
    goals.map((g) => [
      g.id,
      {
        id: g.id,
        title: g.title,
        description: g.description,
        category: g.category,
        targetType: g.targetType,
        targetValue: g.targetValue,
        month: g.month,
        status: g.status,
      },
    ]),
  );
}

async function periodView(db: LocalDb, place: PeriodPlace, now: number) {
  const { period, ...around } = place;
  const [review, goals] = await Promise.all([
    loadPeriodReview(db, period, now),
    listMonthlyGoals(db),
  ]);
  return { ...around, review, goals: goalMap(goals) };
}

/** The week that holds `day` (today's week when none). */
export async function loadWeekView(
  db: LocalDb,
  day: string | null | undefined,
  now = Date.now(),
): Promise<WeekView> {
  const place = weekPlace(day, dayKey(now));
  return { week: place.period, ...(await periodView(db, place, now)) };
}

/** The month `month` (YYYY-MM; this month when none). */
export async function loadMonthView(
  db: LocalDb,
  month: string | null | undefined,
  now = Date.now(),
): Promise<MonthView> {
  const place = monthPlace(month, dayKey(now));
  const period = place.period;
  const [view, decisions] = await Promise.all([
    periodView(db, place, now),
    loadGoalDecisions(db, period.key),
  ]);
  return {
    month: period,
    ...view,
    nextMonth: preparedMonthOf(period.key, dayKey(now)),
    decisions,
  };
}

/** A goal of the shown month: its figures from the review, or null for one the review lacks. */
export interface MonthGoal {
  goalId: string;
  figures: GoalConsistency | null;
}

/**
 * The goals a month's page lists, each decidable: those of its review, then the month's goals
 * that a stored summary lacks because they were set after it was saved.
 */
export function monthGoals(view: MonthView): MonthGoal[] {
  const month = view.month.key;
  const reviewed = view.review.review.goals.filter((g) => g.month === month);
  const listed = new Set(reviewed.map((g) => g.goalId));
  return [
    ...reviewed.map((g) => ({ goalId: g.goalId, figures: g })),
    ...Object.values(view.goals)
      .filter((g) => g.month === month && !listed.has(g.id))
      .map((g) => ({ goalId: g.id, figures: null })),
  ];
}
