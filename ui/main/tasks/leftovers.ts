/*
 * Leftovers: the unfinished tasks of the newest day of the past week that were neither carried
 * nor let go, and the per-user "Later" list of those the user put off for today.
 */
import { addDays } from '../../shared/dates';
import { userScopedKey } from '../../shared/companion/storageUser';
import type { LocalDb } from '../data';
import { mapTaskRow, TASK_ORDER } from './records';
import type { Leftovers } from './records';
import { TASK_SELECT } from './repository';

const LEFTOVERS_SQL =
  `${TASK_SELECT} WHERE scheduled_date >= ? AND scheduled_date < ? AND status IN ('todo','partial') ` +
  'AND NOT EXISTS (SELECT 1 FROM daily_tasks c WHERE c.carried_from_task_id = t.id) ' +
  `ORDER BY scheduled_date DESC, ${TASK_ORDER}`;

/** The newest day within `days` before today that still has unfinished tasks, or null. */
export async function loadLeftovers(
  db: LocalDb,
  today: string,
  days = 7,
): Promise<Leftovers | null> {
  const tasks = (await db.select(LEFTOVERS_SQL, [addDays(today, -days), today])).map(mapTaskRow);
  const day = tasks[0]?.scheduledDate;
  if (day === undefined) return null;
  return { day, tasks: tasks.filter((task) => task.scheduledDate === day) };
}

export const LATER_KEY = 'quillet.leftovers-later';

/** The leftovers put off on `today`; a list of another day, or anything unreadable, is empty. */
export function readLaterIds(today: string): Set<string> {
  const key = userScopedKey(LATER_KEY);
  if (key === null) return new Set();
  try {
    const value: unknown = JSON.parse(localStorage.getItem(key) ?? 'null');
    if (value && typeof value === 'object' && 'day' in value && 'ids' in value) {
      const { day, ids } = value;
      if (day === today && Array.isArray(ids)) {
        return new Set(ids.filter((id): id is string => typeof id === 'string'));
      }
    }
  } catch {
    // Unreadable storage reads as an empty list.
  }
  return new Set();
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
