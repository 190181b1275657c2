/*
 * Quiet hours: a span of local wall-clock time, start inclusive and end exclusive, that may wrap
 * past midnight. Malformed times or equal ends mean never quiet. A clock that only runs now and
 * then (the idle companion's) wakes at the next edge of the span.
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

/**
 * The next moment after `nowMs` at which the quiet hours from `start` to `end` begin or end
 * (milliseconds since the epoch, on a local minute); null when they never hold.
 */
export function nextQuietEdge(nowMs: number, start: string, end: string): number | null {
  if (!TIME_OF_DAY_PATTERN.test(start) || !TIME_OF_DAY_PATTERN.test(end)) return null;
  if (minutesOf(start) === minutesOf(end)) return null;
  let next: number | null = null;
  // Today's and tomorrow's local minutes of both edges; setHours keeps to the local clock.
  for (const day of [0, 1]) {
    for (const edge of [start, end]) {
      const at = new Date(nowMs);
      at.setDate(at.getDate() + day);
      at.setHours(Number(edge.slice(0, 2)), Number(edge.slice(3, 5)), 0, 0);
      const ms = at.getTime();
      if (ms > nowMs && (next === null || ms < next)) next = ms;
    }
  }
  return next;
}
