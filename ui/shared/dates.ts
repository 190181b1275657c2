/*
 * Days, months and durations as both windows name them.
 *
 * A local day runs from 04:00 to 04:00 the next calendar date, so work after midnight still
 * belongs to the evening before. Days are YYYY-MM-DD text keys and months YYYY-MM keys; stored
 * instants are ISO-8601 UTC text. "Local" is the machine's time zone as the web view sees it.
 *
 * Day keys are never handed to the Date parser: "2026-03-01" parses as UTC midnight, which is the
 * previous evening west of Greenwich. Calendar arithmetic on keys runs on UTC dates, where no
 * daylight-saving change can shift a date; only the final local wall-clock times use local dates.
 *
 * Framework-free: every helper takes the time it works on as an argument.
 */

/** The hour at which a new local day begins. */
export const DAY_START_HOUR = 4;

const DAY_KEY_PATTERN = /^(\d{4,})-(\d{2})-(\d{2})$/;
const MONTH_KEY_PATTERN = /^(\d{4,})-(\d{2})$/;

/** A number of at least two digits, zero-padded: 7 → "07". */
export const pad2 = (n: number) => String(n).padStart(2, '0');

interface CalendarDate {
  year: number;
  month: number; // 1..12
  day: number; // 1..31
}

function formatKey({ year, month, day }: CalendarDate): string {
  return `${year}-${pad2(month)}-${pad2(day)}`;
}

/** Splits a day key; throws a RangeError for anything that is not a real calendar date. */
function parseDayKey(day: string): CalendarDate {
  const match = DAY_KEY_PATTERN.exec(day);
  if (match) {
    const date = { year: Number(match[1]), month: Number(match[2]), day: Number(match[3]) };
    const utc = utcDate(date);
    if (utc.getUTCMonth() + 1 === date.month && utc.getUTCDate() === date.day) return date;
  }
  throw new RangeError(`not a day key: ${JSON.stringify(day)}`);
}

function parseMonthKey(month: string): { year: number; month: number } {
  const match = MONTH_KEY_PATTERN.exec(month);
  const value = match ? { year: Number(match[1]), month: Number(match[2]) } : null;
  if (!value || value.month < 1 || value.month > 12) {
    throw new RangeError(`not a month key: ${JSON.stringify(month)}`);
  }
  return value;
}

/** The calendar date as a UTC midnight: a plain calendar value, free of the local zone. */
function utcDate({ year, month, day }: CalendarDate): Date {
  const date = new Date(0);
  // setUTCFullYear, unlike Date.UTC, takes years below 100 literally.
  date.setUTCFullYear(year, month - 1, day);
  return date;
}

function shiftDate(date: CalendarDate, days: number): CalendarDate {
  const utc = utcDate(date);
  utc.setUTCDate(utc.getUTCDate() + days);
  return { year: utc.getUTCFullYear(), month: utc.getUTCMonth() + 1, day: utc.getUTCDate() };
}

function localDateOf(date: Date): CalendarDate {
  return { year: date.getFullYear(), month: date.getMonth() + 1, day: date.getDate() };
}

/** The local wall-clock time `hour`:00 of a calendar date (moved forward if a clock change skips it). */
function localTime({ year, month, day }: CalendarDate, hour: number): Date {
  const date = new Date(year, month - 1, day, hour);
  // The constructor reads years below 100 as 19xx.
  if (year < 100) date.setFullYear(year, month - 1, day);
  return date;
}

function validDate(date: Date, what: unknown): Date {
  if (Number.isNaN(date.getTime())) throw new RangeError(`not a time: ${JSON.stringify(what)}`);
  return date;
}

/** An instant given as a date, an ISO time text or milliseconds since the epoch. */
export type Instant = Date | string | number;

function toDate(value: Instant): Date {
  if (value instanceof Date) return validDate(new Date(value.getTime()), value);
  if (typeof value === 'number') return validDate(new Date(value), value);
  // A bare date would parse as UTC midnight: callers with a day key want the day helpers.
  if (DAY_KEY_PATTERN.test(value)) {
    throw new RangeError(`a day key is not an instant: ${JSON.stringify(value)}`);
  }
  return validDate(new Date(value), value);
}

/** ISO-8601 UTC text with milliseconds, e.g. 2026-03-01T09:05:00.000Z. */
export function nowIso(date: Date = new Date()): string {
  return date.toISOString();
}

/** The local calendar date of `date`, without the 04:00 rule. */
export function calendarDayKey(date: Date = new Date()): string {
  return formatKey(localDateOf(date));
}

/** The local calendar month of `date` (no 04:00 rule). */
export function monthKey(date: Date = new Date()): string {
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}`;
}

export function daysInMonth(month: string): number {
  const { year, month: m } = parseMonthKey(month);
  // Day 0 of the next month is the last day of this one.
  return utcDate({ year, month: m + 1, day: 0 }).getUTCDate();
}

/** Whole days left in `month`, counting today's calendar date; 0 for a past month. */
export function daysLeftInMonth(month: string, now: Date = new Date()): number {
  const current = monthKey(now);
  if (month < current) return 0;
  if (month > current) return daysInMonth(month);
  return daysInMonth(month) - now.getDate() + 1;
}

/** h:mm:ss from an hour up, else mm:ss; negative time counts as 0. */
export function formatClock(seconds: number): string {
  const t = Math.floor(Math.max(0, seconds));
  const h = Math.floor(t / 3600);
  const m = Math.floor((t % 3600) / 60);
  const s = t % 60;
  return h > 0 ? `${h}:${pad2(m)}:${pad2(s)}` : `${pad2(m)}:${pad2(s)}`;
}

/** 25m, 1h or 1h 30m; seconds below a whole minute are dropped. */
export function formatDuration(seconds: number): string {
  const minutes = Math.floor(Math.max(0, seconds) / 60);
  const h = Math.floor(minutes / 60);
  const r = minutes % 60;
  if (h === 0) return `${r}m`;
  if (r === 0) return `${h}h`;
  return `${h}h ${r}m`;
}

/** For example "1 h 2 min 5 s"; rounded to the nearest second, halves upward. */
export function formatSpokenDuration(seconds: number): string {
  const t = Math.round(Math.max(0, seconds));
  const h = Math.floor(t / 3600);
  const m = Math.floor((t % 3600) / 60);
  const s = t % 60;
  const parts: string[] = [];
  if (h > 0) parts.push(`${h} h`);
  if (m > 0) parts.push(`${m} min`);
  if (s > 0 || parts.length === 0) parts.push(`${s} s`);
  return parts.join(' ');
}

/** Long weekday, short month and day in the user's locale, e.g. "Sunday, Mar 1". */
export function formatLongDate(date: Date = new Date()): string {
  return date.toLocaleDateString(undefined, { weekday: 'long', month: 'short', day: 'numeric' });
}

/** Long month and year, e.g. "March 2026". */
export function formatMonthLabel(month: string): string {
  const { year, month: m } = parseMonthKey(month);
  return localTime({ year, month: m, day: 1 }, 12).toLocaleDateString(undefined, {
    month: 'long',
    year: 'numeric',
  });
}

/** Short month and day of a day key, e.g. "Mar 1". */
export function formatShortDay(day: string): string {
  return localTime(parseDayKey(day), 0).toLocaleDateString(undefined, {
    month: 'short',
    day: 'numeric',
  });
}

/** Hour and two-digit minute; the locale picks the 12- or 24-hour form. */
export function formatTimeOfDay(date: Date): string {
  return date.toLocaleTimeString(undefined, { hour: 'numeric', minute: '2-digit' });
}

/**
 * The day key of an instant under the 04:00 rule: 00:00 to 03:59:59.999 local time belong to the
 * previous calendar date; 04:00:00.000 starts the new day.
 */
export function dayKey(value: Instant = new Date()): string {
  const date = toDate(value);
  const local = localDateOf(date);
  return formatKey(date.getHours() < DAY_START_HOUR ? shiftDate(local, -1) : local);
}

export function todayKey(now: Date = new Date()): string {
  return dayKey(now);
}

/**
 * The half-open span [startIso, endIso) of a day: 04:00 local on its date to 04:00 local on the
 * next. A day with a daylight-saving change is 23 or 25 hours long.
 */
export function dayWindow(day: string): { startIso: string; endIso: string } {
  const date = parseDayKey(day);
  return {
    startIso: nowIso(localTime(date, DAY_START_HOUR)),
    endIso: nowIso(localTime(shiftDate(date, 1), DAY_START_HOUR)),
  };
}

/** The next day boundary: 04:00 local on the date after today's day key. */
export function nextRollover(now: Date = new Date()): Date {
  return localTime(shiftDate(parseDayKey(dayKey(now)), 1), DAY_START_HOUR);
}

/** Where a carried task goes: a task of today or later moves one day on, a past one to today. */
export function carryTargetDay(day: string, today: string): string {
  return day >= today ? addDays(day, 1) : today;
}

export function monthOfDay(day: string): string {
  return day.slice(0, 7);
}

/** The day key `n` calendar days after `day` (before it for negative `n`). */
export function addDays(day: string, n: number): string {
  if (!Number.isInteger(n)) throw new RangeError(`not a whole number of days: ${n}`);
  return formatKey(shiftDate(parseDayKey(day), n));
}

/** 0 for Sunday to 6 for Saturday. */
export function weekdayOf(day: string): number {
  return utcDate(parseDayKey(day)).getUTCDay();
}

/** The Monday of the week (Monday to Sunday) that holds `day`. */
export function mondayOf(day: string): string {
  return addDays(day, -((weekdayOf(day) + 6) % 7));
}

/** Local noon of a day key's date: the instant to name the day by, clear of any clock change. */
export function dayNoon(day: string): Date {
  return localTime(parseDayKey(day), 12);
}

/** `formatLongDate` of a day key. */
export function formatDayKeyLong(day: string): string {
  return formatLongDate(dayNoon(day));
}

/** "Today", "Yesterday" or the long weekday name in the user's locale. */
export function relativeDayLabel(day: string, today: string): string {
  if (day === today) return 'Today';
  if (day === addDays(today, -1)) return 'Yesterday';
  return dayNoon(day).toLocaleDateString(undefined, { weekday: 'long' });
}
