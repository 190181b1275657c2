// Loading many days at once on the real data store, in every test zone: a week with a clock
// change where a session at 03:30 belongs to the evening before and an interruption at 04:10 to
// the new day; the range load agrees with the one-day load; the query count does not grow with
// the days; the goals of every month touched come along whatever their status.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { addDays, dayWindow } from '../../shared/dates';
import { createMonthlyGoal, updateMonthlyGoal } from '../goals/repository';
import { loadDayData } from '../metrics/loadDay';
import { finishSession, recordDistraction, resumeSession, startSession } from '../sessions/service';
import { openWorkDb, seedTask } from '../testing/workDb';
import type { WorkDb } from '../testing/workDb';
import { computePeriodReview } from './engine';
import { computeLiveReview, loadPeriodDays } from './loadPeriod';
import { dayRange, monthPeriod, weekPeriod } from './periods';
import { clearWork, localMs } from './testing';

const zone = process.env.TZ ?? '';

let w: WorkDb;
beforeAll(async () => {
  w = await openWorkDb();
});
afterAll(() => w.stop());
beforeEach(() => clearWork(w.db));

/** The first day of 2026 whose 04:00-to-04:00 span is not 24 hours long (a Saturday here). */
function clockChangeDay(): string {
  for (let day = '2026-01-01'; day < '2027-01-01'; day = addDays(day, 1)) {
    const { startIso, endIso } = dayWindow(day);
    if (Date.parse(endIso) - Date.parse(startIso) !== 86_400_000) return day;
  }
  return '2026-03-28';
}

async function session(startMs: number, seconds: number, taskId: string | null = null) {
  const s = await startSession(w.db, { taskId, plannedMinutes: null }, startMs);
  await finishSession(w.db, s.id, startMs + seconds * 1000);
  return s;
}

describe(`loadPeriodDays in ${zone}`, () => {
  it('a week with a clock change: 03:30 is the evening before, 04:10 the new day', async () => {
    const day = clockChangeDay();
    const next = addDays(day, 1);
    const s = await startSession(
      w.db,
      { taskId: null, plannedMinutes: null },
      localMs(next, 3, 30),
    );
    await recordDistraction(w.db, s.id, localMs(next, 4, 10));
    await resumeSession(w.db, s.id, localMs(next, 4, 15));
    await finishSession(w.db, s.id, localMs(next, 4, 30));
    const week = weekPeriod(day);
    expect(week.days).toContain(next);

    const range = await loadPeriodDays(w.db, week.days);
    const review = computePeriodReview({ period: week, today: '2026-12-31', nowMs: 0, range });
    const row = (d: string) => review.days.find((r) => r.day === d)!;
    expect(row(day)).toMatchObject({ sessions: 1, focusSeconds: 3300, interruptions: 0 });
    expect(row(next)).toMatchObject({ sessions: 0, interruptions: 1, returnedWithinWindow: 1 });
    expect(review.totals.interruptions).toMatchObject({ total: 1, medianReturnSeconds: 300 });
  });

  it('agrees with the one-day load, day by day, with a fixed number of queries', async () => {
    const first = '2026-03-26';
    await seedTask(w.db, { id: 'a', scheduledDate: first, status: 'done' });
    await seedTask(w.db, { id: 'b', scheduledDate: addDays(first, 2) });
    for (const [i, d] of dayRange(first, 6).entries()) await session(localMs(d, 9 + i), 600 + i);
    const s = await startSession(w.db, { taskId: null, plannedMinutes: null }, localMs(first, 22));
    await recordDistraction(w.db, s.id, localMs(first, 22, 5));
    await finishSession(w.db, s.id, localMs(first, 22, 30));

    const selects = () => w.host.calls('sql:select').length;
    const before = selects();
    const days = dayRange(first, 7);
    const range = await loadPeriodDays(w.db, days, { nowMs: 5 });
    const perWeek = selects() - before;
    for (const [i, d] of days.entries()) {
      const one = await loadDayData(w.db, d, { nowMs: 5, includeGoals: false });
      expect({ ...range.days[i], goals: [] }, d).toEqual(one);
    }
    const beforeLong = selects();
    await loadPeriodDays(w.db, dayRange('2026-01-01', 120));
    expect(selects() - beforeLong).toBe(perWeek);
  });

  it('a week across two months brings the goals of both, any status, and no others', async () => {
    const march = await createMonthlyGoal(
      w.db,
      { title: 'Essay', targetType: 'SESSIONS', targetValue: 10 },
      localMs('2026-03-05'),
    );
    await updateMonthlyGoal(w.db, march.id, { ...march, status: 'completed' });
    const april = await createMonthlyGoal(
      w.db,
      { title: 'Run', targetType: 'DAYS_ACTIVE', targetValue: 12 },
      localMs('2026-04-02'),
    );
    await createMonthlyGoal(w.db, { title: 'Later', targetType: 'NONE' }, localMs('2026-05-02'));
    await seedTask(w.db, { id: 't-march', scheduledDate: '2026-03-31', monthlyGoalId: march.id });
    await seedTask(w.db, { id: 't-april', scheduledDate: '2026-04-01', monthlyGoalId: april.id });
    await session(localMs('2026-03-31', 10), 900, 't-march');
    await session(localMs('2026-04-01', 10), 900, 't-april');

    const week = weekPeriod('2026-03-30');
    const range = await loadPeriodDays(w.db, week.days);
    expect(range.goals.map((g) => g.goal.title)).toEqual(['Run', 'Essay']);
    expect(range.days.map((d) => d.goals.map((v) => v.goal.title))).toEqual([
      ['Essay'],
      ['Essay'],
      ['Run'],
      ['Run'],
      ['Run'],
      ['Run'],
      ['Run'],
    ]);
    const review = await computeLiveReview(w.db, week, localMs('2026-04-06'));
    expect(review.goals.map((g) => [g.goalId, g.status, g.activeDays])).toEqual([
      [april.id, 'active', ['2026-04-01']],
      [march.id, 'completed', ['2026-03-31']],
    ]);
    expect(review.comparison).toMatchObject({
      previousKey: '2026-03-23',
      days: 7,
      previousDays: 7,
    });
  });

  it('a past week shows goal progress as it stood on its last day', async () => {
    const goal = await createMonthlyGoal(
      w.db,
      { title: 'Write', targetType: 'SESSIONS', targetValue: 8 },
      localMs('2026-03-02'),
    );
    await seedTask(w.db, { id: 'w', scheduledDate: '2026-03-03', monthlyGoalId: goal.id });
    await session(localMs('2026-03-03', 10), 900, 'w');
    await session(localMs('2026-03-20', 10), 900, 'w');
    const now = localMs('2026-03-25');
    const past = await computeLiveReview(w.db, weekPeriod('2026-03-02'), now);
    expect(past.goals[0]!.progress).toMatchObject({ current: 1, target: 8 });
    const running = await computeLiveReview(w.db, monthPeriod('2026-03'), now);
    expect(running.goals[0]!.progress).toMatchObject({ current: 2, target: 8 });
  });
});
