/*
 * Leftovers: the unfinished tasks of the newest day of the past week that were neither carried
 * nor let go, and the per-user "Later" list of those the user put off for today.
 */
import { isRecord, isString, parseJson } from '../../shared/decode';
import { addDays } from '../../shared/dates';
import { userScopedKey } from '../../shared/companion/storageUser';
import type { LocalDb } from '../data';
import { mapPart, rowsPart, selectPart } from '../data/jsonReads';
import type { ReadPart } from '../data/jsonReads';
import { mapTaskRow, TASK_ORDER } from './records';
import type { Leftovers } from './records';
import { TASK_ROW } from './repository';

/** Task `alias` is unfinished, neither carried nor let go, and scheduled in [?, ?). */
const unfinishedIn = (alias: string) =>
  `${alias}.scheduled_date >= ? AND ${alias}.scheduled_date < ? AND ${alias}.status IN ('todo','partial') ` +
  `AND NOT EXISTS (SELECT 1 FROM daily_tasks c WHERE c.carried_from_task_id = ${alias}.id)`;

/** The newest day within `days` before today that still has unfinished tasks, or null. */
export function leftoversPart(today: string, days = 7): ReadPart<Leftovers | null> {
  const range = [addDays(today, -days), today];
  const newestDay = `(SELECT MAX(u.scheduled_date) FROM daily_tasks u WHERE ${unfinishedIn('u')})`;
  const unfinished = rowsPart(
    TASK_ROW,
    `FROM daily_tasks t WHERE ${unfinishedIn('t')} AND t.scheduled_date = ${newestDay}`,
    TASK_ORDER,
    [...range, ...range],
    mapTaskRow,
  );
  return mapPart(unfinished, (tasks) => {
    const day = tasks[0]?.scheduledDate;
    return day === undefined ? null : { day, tasks };
  });
}

export function loadLeftovers(db: LocalDb, today: string, days = 7): Promise<Leftovers | null> {
  return selectPart(db, leftoversPart(today, days));
}

export const LATER_KEY = 'quillet.leftovers-later';

/** The leftovers put off on `today`; a list of another day, or anything unreadable, is empty. */
export function readLaterIds(today: string): Set<string> {
  const key = userScopedKey(LATER_KEY);
  if (key === null) return new Set();
  let text: string | null = null;
  try {
    text = localStorage.getItem(key);
  } catch {
    // Unreadable storage reads as an empty list.
  }
  const value = parseJson(text);
  if (!isRecord(value) || value.day !== today || !Array.isArray(value.ids)) return new Set();
  return new Set(value.ids.filter(isString));
}

/** Replaces the stored list with `ids` for `today`; a failing write is ignored. */
export function writeLaterIds(today: string, ids: ReadonlySet<string>): void {
  const key = userScopedKey(LATER_KEY);
  if (key === null) return;
  try {
    localStorage.setItem(key, JSON.stringify({ day: today, ids: [...ids] }));
  } catch {
    // The choice then lasts only while the page is open.
  }
}
