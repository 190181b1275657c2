/*
 * Review periods: a Monday-to-Sunday week or a calendar month of local day keys, their
 * neighbours, the weeks of a month and ISO week numbers. Day keys compare as text, which orders
 * them by date; every step between days goes through `addDays`, so a clock change never shifts a
 * key. Framework-free.
 */
import { addDays, daysInMonth, mondayOf, monthOfDay } from '../../shared/dates';

export type PeriodKind = 'week' | 'month';

/** A week (key: its Monday) or a month (key: YYYY-MM); field names as stored in snapshots. */
export interface ReviewPeriod {
  kind: PeriodKind;
  key: string;
  first: string;
  last: string;
  days: string[];
}

/** A week of a month, with the days of that week that lie in the month. */
export interface MonthWeek extends ReviewPeriod {
  daysInMonth: string[];
}

export type PeriodState = 'past' | 'current' | 'future';

/** `count` consecutive day keys from `first`. */
export function dayRange(first: string, count: number): string[] {
  return Array.from({ length: count }, (_, i) => addDays(first, i));
}

export function weekPeriod(day: string): ReviewPeriod {
  const monday = mondayOf(day);
  return {
    kind: 'week',
    key: monday,
    first: monday,
    last: addDays(monday, 6),
    days: dayRange(monday, 7),
  };
}

export function monthPeriod(month: string): ReviewPeriod {
  const days = dayRange(`${month}-01`, daysInMonth(month));
  return { kind: 'month', key: month, first: days[0]!, last: days[days.length - 1]!, days };
}

/** The period of the same kind that holds `day`. */
export function periodOf(kind: PeriodKind, day: string): ReviewPeriod {
  return kind === 'week' ? weekPeriod(day) : monthPeriod(monthOfDay(day));
}

export function previousPeriod(period: ReviewPeriod): ReviewPeriod {
  return period.kind === 'week'
    ? weekPeriod(addDays(period.first, -7))
    : monthPeriod(monthOfDay(addDays(period.first, -1)));
}

export function nextPeriod(period: ReviewPeriod): ReviewPeriod {
  return period.kind === 'week'
    ? weekPeriod(addDays(period.first, 7))
    : monthPeriod(monthOfDay(addDays(period.last, 1)));
}

/** The weeks that touch the month, from the Monday on or before its 1st; 4 to 6 of them. */
export function monthWeeks(month: string): MonthWeek[] {
  const { first, last } = monthPeriod(month);
  const weeks: MonthWeek[] = [];
  for (let monday = mondayOf(first); monday <= last; monday = addDays(monday, 7)) {
    const week = weekPeriod(monday);
    weeks.push({ ...week, daysInMonth: week.days.filter((d) => monthOfDay(d) === month) });
  }
  return weeks;
}

/** Past when it ended before today, future when it starts after today, else current. */
export function periodState(span: { first: string; last: string }, today: string): PeriodState {
  if (span.last < today) return 'past';
  if (span.first > today) return 'future';
  return 'current';
}

/** The period's days up to and including today. */
export function elapsedDays(period: { days: readonly string[] }, today: string): string[] {
  return period.days.filter((d) => d <= today);
}

/** Whole days from `from` to `to` (negative when `to` is earlier). */
function daysBetween(from: string, to: string): number {
  const utc = (day: string) => Date.UTC(+day.slice(0, -6), +day.slice(-5, -3) - 1, +day.slice(-2));
  return Math.round((utc(to) - utc(from)) / 86_400_000);
}

/** The ISO 8601 week number: weeks from the Thursday of 4 January's week to the day's Thursday. */
export function isoWeekNumber(day: string): number {
  const thursday = addDays(mondayOf(day), 3);
  const firstThursday = addDays(mondayOf(`${thursday.slice(0, -6)}-01-04`), 3);
  return 1 + daysBetween(firstThursday, thursday) / 7;
}
