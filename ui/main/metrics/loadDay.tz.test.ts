// Gathering a day on the real data store in every test zone: the 04:00-to-04:00 window of days
// with a clock change, an overnight session whose events all stay with its start day while an
// interruption reported after 04:00 belongs to the next, and which goals come along.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { addDays, dayWindow } from '../../shared/dates';
import type { LocalDb } from '../data';
import { createMonthlyGoal, updateMonthlyGoal } from '../goals/repository';
import {
  finishSession,
  recordDistraction,
  resumeSession,
  startBreakFromFocus,
  startSession,
} from '../sessions/service';
import { openWorkDb, seedTask } from '../testing/workDb';
import type { WorkDb } from '../testing/workDb';
import { loadDayData, loadDayMetrics } from './loadDay';

const zone = process.env.TZ ?? '';
const HOUR = 3_600_000;
/** Local wall-clock time in 2026; months are 1-based. */
const local = (mo: number, d: number, h: number, mi = 0) =>
  new Date(2026, mo - 1, d, h, mi).getTime();

let w: WorkDb;
beforeAll(async () => {
  w = await openWorkDb();
});
afterAll(() => w.stop());
beforeEach(async () => {
  for (const table of [
    'focus_session_events',
    'interruptions',
    'focus_sessions',
    'daily_tasks',
    'monthly_goals',
  ]) {
    await w.db.execute(`DELETE FROM ${table}`);
  }
});

async function completedSession(startMs: number, seconds: number) {
  const s = await startSession(w.db, { taskId: null, plannedMinutes: null }, startMs);
  await finishSession(w.db, s.id, startMs + seconds * 1000);
}

/** The days of 2026 whose 04:00-to-04:00 span is not 24 hours long. */
function clockChangeDays(): Array<{ day: string; hours: number }> {
  const found = [];
  for (let day = '2026-01-01'; day < '2027-01-01'; day = addDays(day, 1)) {
    const { startIso, endIso } = dayWindow(day);
    const hours = (Date.parse(endIso) - Date.parse(startIso)) / HOUR;
    if (hours !== 24) found.push({ day, hours });
  }
  return found;
}

describe(`loadDayData in ${zone}`, () => {
  it('a day of 23 or 25 hours holds everything from its 04:00 to the next 04:00', async () => {
    const days = clockChangeDays();
    expect(days.map((d) => d.hours).sort()).toEqual(zone === 'UTC' ? [] : [23, 25]);
    for (const { day } of days) {
      const { startIso, endIso } = dayWindow(day);
      const [start, end] = [Date.parse(startIso), Date.parse(endIso)];
      await completedSession(start, 60);
      await completedSession(end - 61_000, 60);
      await completedSession(end, 60);
      const metrics = await loadDayMetrics(w.db, day, { includeGoals: false });
      expect(metrics.focus, day).toMatchObject({ seconds: 120, sessions: 2 });
      const next = await loadDayMetrics(w.db, addDays(day, 1), { includeGoals: false });
      expect(next.focus, addDays(day, 1)).toMatchObject({ seconds: 60, sessions: 1 });
    }
  });

  it('an overnight session counts for its start day; an interruption at 04:10 for the next', async () => {
    // Started at 03:30 on 11 June: the local day of 10 June.
    const s = await startSession(w.db, { taskId: null, plannedMinutes: null }, local(6, 11, 3, 30));
    await recordDistraction(w.db, s.id, local(6, 11, 4, 10));
    await resumeSession(w.db, s.id, local(6, 11, 4, 15));
    await startBreakFromFocus(w.db, s.id, local(6, 11, 4, 20));
    await resumeSession(w.db, s.id, local(6, 11, 4, 40));
    await finishSession(w.db, s.id, local(6, 11, 4, 50));

    const startDay = await loadDayMetrics(w.db, '2026-06-10', { includeGoals: false });
    expect(startDay.focus).toMatchObject({ seconds: 55 * 60, sessions: 1, legacySessions: 0 });
    expect(startDay.breaks).toEqual({ count: 1, seconds: 1200 });
    expect(startDay.interruptions.total).toBe(0);
    expect(startDay.perTask).toEqual([{ taskId: null, focusSeconds: 3300, sessions: 1 }]);

    const nextDay = await loadDayMetrics(w.db, '2026-06-11', { includeGoals: false });
    expect(nextDay.focus.seconds).toBe(0);
    expect(nextDay.breaks.count).toBe(0);
    expect(nextDay.interruptions).toMatchObject({
      total: 1,
      returned: 1,
      medianReturnSeconds: 300,
      byCategory: { none: 1 },
    });
  });

  it("brings the active goals of the day's month only, and reads no goal without them", async () => {
    const june = local(6, 10, 12);
    const kept = await createMonthlyGoal(w.db, { title: 'Kept', targetType: 'NONE' }, june);
    const done = await createMonthlyGoal(w.db, { title: 'Done', targetType: 'NONE' }, june);
    await updateMonthlyGoal(w.db, done.id, {
      title: 'Done',
      targetType: 'NONE',
      status: 'completed',
    });
    await createMonthlyGoal(w.db, { title: 'July', targetType: 'NONE' }, local(7, 2, 12));
    await seedTask(w.db, {
      id: 'a',
      scheduledDate: '2026-06-10',
      monthlyGoalId: kept.id,
      status: 'done',
    });
    await seedTask(w.db, { id: 'b', scheduledDate: '2026-06-20', monthlyGoalId: kept.id });

    const data = await loadDayData(w.db, '2026-06-10', { nowMs: june });
    expect(data.goals.map((g) => g.goal.title)).toEqual(['Kept']);
    expect([...data.goals[0]!.taskIds].sort()).toEqual(['a', 'b']);
    expect(data.goals[0]!.progress).toMatchObject({ current: 1, target: 2 });

    const sql: string[] = [];
    const recording: LocalDb = {
      ...w.db,
      select(query, params) {
        sql.push(query);
        return w.db.select(query, params);
      },
    };
    const without = await loadDayData(recording, '2026-06-10', { includeGoals: false });
    expect(without.goals).toEqual([]);
    expect(sql.some((q) => q.includes('monthly_goals'))).toBe(false);
    expect(sql, 'one select: sessions, their events, tasks and interruptions').toHaveLength(1);
  });
});
