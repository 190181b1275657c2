/*
 * Opening a review over five years of seeded data on the host's data store (the harness: real
 * SQLite through the host's command code): the current month and week (live, with patterns), a
 * past month and week opened for the first time (computed and stored as the snapshot) and read
 * again from the snapshot. Each against a raw scan of the same rows in the same run: one select
 * per table over the days the review reads (and the goals of their months), through the same
 * harness and file, with no engine behind it.
 *
 *   npx vitest run --config bench/reviews/vitest.config.ts
 */
import { afterAll, beforeAll, it } from 'vitest';
import { addDays, dayKey, dayWindow, monthOfDay } from '../../ui/shared/dates';
import type { LocalDb } from '../../ui/main/data';
import { patternWindow, patternWindowEnd } from '../../ui/main/reviews/loadPatterns';
import { monthPeriod, previousPeriod, weekPeriod } from '../../ui/main/reviews/periods';
import type { ReviewPeriod } from '../../ui/main/reviews/periods';
import { loadPeriodReview } from '../../ui/main/reviews/snapshots';
import { openWorkDb } from '../../ui/main/testing/workDb';
import type { WorkDb } from '../../ui/main/testing/workDb';
import { seedYears } from './seed';

const RUNS = 30;
const now = Date.now();
const today = dayKey(now);
let w: WorkDb;

beforeAll(async () => {
  w = await openWorkDb();
  const seeded = seedYears(5, now);
  await w.harness.call('harness:load', { sql: seeded.sql });
  console.log(`seeded: ${JSON.stringify(seeded.counts)}`);
}, 600_000);
afterAll(() => w.stop());

/** The first day a review of `period` reads: the period before or the pattern window. */
function spanFirst(period: ReviewPeriod): string {
  const previous = previousPeriod(period).first;
  const end = patternWindowEnd(period, today);
  const windowFirst = end === null ? previous : patternWindow(end)[0]!;
  return windowFirst < previous ? windowFirst : previous;
}

/** The same rows the review reads, one select per table, nothing computed. */
async function rawScan(db: LocalDb, period: ReviewPeriod): Promise<void> {
  const first = spanFirst(period);
  const start = dayWindow(first).startIso;
  const end = dayWindow(period.last).endIso;
  const months = [...new Set([monthOfDay(first), ...period.days.map(monthOfDay)])];
  const inMonths = `month IN (${months.map(() => '?').join(', ')})`;
  await Promise.all([
    db.select('SELECT * FROM focus_sessions WHERE started_at >= ? AND started_at < ?', [
      start,
      end,
    ]),
    db.select(
      'SELECT * FROM focus_session_events WHERE session_id IN (SELECT id FROM focus_sessions WHERE started_at >= ? AND started_at < ?)',
      [start, end],
    ),
    db.select('SELECT * FROM daily_tasks WHERE scheduled_date BETWEEN ? AND ?', [
      first,
      period.last,
    ]),
    db.select('SELECT * FROM interruptions WHERE reported_at >= ? AND reported_at < ?', [
      start,
      end,
    ]),
    db.select(`SELECT * FROM monthly_goals WHERE ${inMonths}`, months),
    db.select(
      `SELECT * FROM daily_tasks WHERE monthly_goal_id IN (SELECT id FROM monthly_goals WHERE ${inMonths})`,
      months,
    ),
    db.select(
      `SELECT * FROM focus_sessions WHERE status = 'completed' AND task_id IN (SELECT id FROM daily_tasks WHERE monthly_goal_id IN (SELECT id FROM monthly_goals WHERE ${inMonths}))`,
      months,
    ),
  ]);
}

const median = (ms: number[]) => [...ms].sort((a, b) => a - b)[Math.floor(ms.length / 2)]!;

/**
 * Medians of `review` and `raw`, run in turns (so that load on the shared machine hits both
 * alike) after a few untimed turns of each (so that neither pays for the JIT's warm-up).
 */
async function compare(
  review: (i: number) => Promise<unknown>,
  raw: (i: number) => Promise<unknown>,
  warmUp: (i: number) => Promise<unknown> = review,
): Promise<[number, number]> {
  for (let i = 0; i < 5; i += 1) {
    await warmUp(RUNS + i);
    await raw(i);
  }
  const a: number[] = [];
  const b: number[] = [];
  for (let i = 0; i < RUNS; i += 1) {
    let t0 = performance.now();
    await review(i);
    a.push(performance.now() - t0);
    t0 = performance.now();
    await raw(i);
    b.push(performance.now() - t0);
  }
  return [median(a), median(b)];
}

const snapshotRow = (period: ReviewPeriod): Promise<unknown> =>
  period.kind === 'month'
    ? w.db.select('SELECT * FROM monthly_reviews WHERE month = ?', [period.key])
    : w.db.select('SELECT * FROM weekly_reviews WHERE week_start_date = ?', [period.key]);

it('opening reviews against a raw scan of their rows', { timeout: 600_000 }, async () => {
  // Distinct past periods for the first opens, the timed ones and the warm-up ones.
  const pastMonths = Array.from({ length: RUNS + 5 }, (_, i) =>
    monthPeriod(monthOfDay(addDays(`${monthOfDay(today)}-01`, -(i + 2) * 31))),
  );
  const pastWeeks = Array.from({ length: RUNS + 5 }, (_, i) =>
    weekPeriod(addDays(today, -7 * (i + 2))),
  );
  const current = { month: monthPeriod(monthOfDay(today)), week: weekPeriod(today) };

  const rows: Array<[string, number, string, number]> = [];
  for (const kind of ['month', 'week'] as const) {
    const past = kind === 'month' ? pastMonths : pastWeeks;
    const live = await compare(
      () => loadPeriodReview(w.db, current[kind], now),
      () => rawScan(w.db, current[kind]),
    );
    rows.push([`current ${kind}, live with patterns`, live[0], 'raw scan', live[1]]);
    const first = await compare(
      (i) => loadPeriodReview(w.db, past[i]!, now),
      (i) => rawScan(w.db, past[i]!),
    );
    rows.push([`past ${kind}, first open (computed and stored)`, first[0], 'raw scan', first[1]]);
    // A stored period reads its one row: against that row's select, and against the scan of
    // the rows it would otherwise be computed from.
    const stored = await compare(
      (i) => loadPeriodReview(w.db, past[i]!, now),
      (i) => snapshotRow(past[i]!),
    );
    rows.push([`past ${kind}, snapshot read`, stored[0], 'its row', stored[1]]);
    const [, scan] = await compare(
      (i) => loadPeriodReview(w.db, past[i]!, now),
      (i) => rawScan(w.db, past[i]!),
    );
    rows.push([`past ${kind}, snapshot read`, stored[0], 'raw scan', scan]);
  }
  console.log(
    rows
      .map(
        ([name, a, baseline, b]) =>
          `${name}: ${a.toFixed(1)} ms, ${baseline} ${b.toFixed(1)} ms, ratio ${(a / b).toFixed(2)}`,
      )
      .join('\n'),
  );
});
