/*
 * Quiet hours: a span of local wall-clock time, start inclusive and end exclusive, that may wrap
 * past midnight. Malformed times or equal ends mean never quiet.
 */
import { TIME_OF_DAY_PATTERN } from './settings';

const minutesOf = (text: string) => Number(text.slice(0, 2)) * 60 + Number(text.slice(3, 5));

/** Whether the local minute of `date` lies within quiet hours from `start` to `end` (HH:MM). */
export function isInQuietHours(date: Date | number, start: string, end: string): boolean {
  if (!TIME_OF_DAY_PATTERN.test(start) || !TIME_OF_DAY_PATTERN.test(end)) return false;
  const s = minutesOf(start);
  const e = minutesOf(end);
  if (s === e) return false;
  const local = new Date(date);
  const m = local.getHours() * 60 + local.getMinutes();
  return s < e ? s <= m && m < e : m >= s || m < e;
}
