/*
 * One click on the Today page: a session transition (pause or resume, alternately) and the
 * `refresh` loads that follow it, on the host's data store (the harness: real SQLite through the
 * host's command code), with 200 tasks over 7 days and 50 finished sessions with their events.
 * The same click runs for a new user (that data alone) and for a user with five years of
 * history (the review benchmark's seeded data ending yesterday, then the same data), in turns.
 * The new user's statements are then run as one script straight on SQLite (inside the harness,
 * no command path, params inlined) for the ratio.
 *
 *   npx vitest run --config bench/today/vitest.config.ts
 */
import { afterAll, beforeAll, it } from 'vitest';
import { addDays, todayKey } from '../../ui/shared/dates';
import { installFakeHost } from '../../ui/shared/host/testing';
import type { FakeHost } from '../../ui/shared/host/testing';
import { createLocalDb } from '../../ui/main/data';
import type { LocalDb, TxStatement } from '../../ui/main/data';
import { runMigrations } from '../../ui/main/data/migrations';
import { DATA_COMMANDS, startHarness } from '../../ui/main/data/testing/harness';
import type { Harness } from '../../ui/main/data/testing/harness';
import { pauseSession, resumeSession, startSession } from '../../ui/main/sessions/service';
import { loadTodayData } from '../../ui/main/store/loaders';
import { seedTask } from '../../ui/main/testing/workDb';
import { seedYears } from '../reviews/seed';

const RUNS = 200;
const WARM_UP = 6;
const today = todayKey();

/*
 * Both users' files are open at once, each in its own harness; the page's one host bridge sends
 * the data commands to the harness of the user whose click runs.
 */
let host: FakeHost;
let current: Harness;
let fresh: Harness;
let veteran: Harness;
const db = createLocalDb();

async function openUser(): Promise<Harness> {
  const harness = startHarness();
  await harness.call('harness:open');
  current = harness;
  await runMigrations(db);
  return harness;
}

/** The click's own data: tasks of the last 7 days, finished sessions, a mission and a session. */
async function seedClickData(): Promise<void> {
  const ids: string[] = [];
  for (let i = 0; i < 200; i += 1) {
    const id = `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`;
    ids.push(id);
    await seedTask(db, {
      id,
      title: `Task ${i}`,
      scheduledDate: addDays(today, -(i % 7)),
      status: i % 5 === 0 ? 'done' : 'todo',
      estimatedMinutes: 15 + (i % 4) * 15,
      createdAt: new Date(Date.now() - i * 60_000).toISOString(),
    });
  }
  const start = Date.now() - 8 * 86_400_000;
  for (let i = 0; i < 50; i += 1) {
    const at = start + i * 3_600_000;
    const s = await startSession(db, { taskId: ids[i % 200]!, plannedMinutes: 25 }, at);
    await pauseSession(db, s.id, at + 600_000);
    await resumeSession(db, s.id, at + 660_000);
    await db.execute(
      "UPDATE focus_sessions SET status = 'completed', segment_started_at = NULL, ended_at = ? WHERE id = ?",
      [new Date(at + 1_500_000).toISOString(), s.id],
    );
  }
  await db.execute('INSERT INTO current_mission (id, task_id, selected_at) VALUES (1, ?, ?)', [
    ids[0],
    new Date().toISOString(),
  ]);
  await startSession(db, { taskId: ids[0]!, plannedMinutes: 25 });
}

beforeAll(async () => {
  host = installFakeHost();
  for (const cmd of DATA_COMMANDS) host.setCommand(cmd, (args) => current.call(cmd, args));
  fresh = await openUser();
  await seedClickData();
  veteran = await openUser();
  const seeded = seedYears(5, Date.now());
  await veteran.call('harness:load', { sql: seeded.sql });
  console.log(`five years: ${JSON.stringify(seeded.counts)}`);
  await seedClickData();
}, 600_000);
afterAll(async () => {
  host?.uninstall();
  await fresh?.stop();
  await veteran?.stop();
});

/** A handle that also keeps every statement it ran. */
function recording(db: LocalDb, log: TxStatement[]): LocalDb {
  return {
    select: (sql, params = []) => (log.push({ sql, params }), db.select(sql, params)),
    execute: (sql, params = []) => (log.push({ sql, params }), db.execute(sql, params)),
    transaction: (statements, options) => (
      log.push(...statements),
      db.transaction(statements, options)
    ),
  };
}

/** One click for `user`: pause or resume the session, then the refresh's loads; the statements. */
async function click(user: Harness, i: number): Promise<TxStatement[]> {
  current = user;
  const id = (
    await db.select<{ id: string }>(
      "SELECT id FROM focus_sessions WHERE status IN ('running','paused')",
    )
  )[0]!.id;
  const log: TxStatement[] = [];
  const recorded = recording(db, log);
  await (i % 2 === 0 ? pauseSession(recorded, id) : resumeSession(recorded, id));
  await loadTodayData(recorded, today);
  return log;
}

/** One click for `user`, its time added to `into`. */
async function timedClick(user: Harness, i: number, into: number[]): Promise<TxStatement[]> {
  const t0 = performance.now();
  const log = await click(user, i);
  into.push(performance.now() - t0);
  return log;
}

const literal = (v: unknown): string =>
  v === null || v === undefined
    ? 'NULL'
    : typeof v === 'number'
      ? String(v)
      : `'${String(typeof v === 'string' ? v : JSON.stringify(v)).replaceAll("'", "''")}'`;

/** The statements as one script, with a fresh id for each inserted event. */
function script(log: readonly TxStatement[]): string {
  return log
    .map((s) => {
      const params = [...(s.params ?? [])];
      if (s.sql.startsWith('INSERT INTO focus_session_events')) params[0] = crypto.randomUUID();
      let n = 0;
      return s.sql.replace(/\?/g, () => literal(params[n++]));
    })
    .map((s) => `${s};`)
    .join('\n');
}

const stats = (ms: number[]) => {
  const sorted = [...ms].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  return { median: at(0.5), p95: at(0.95) };
};

it('one click: transition batch and refresh', { timeout: 600_000 }, async () => {
  for (let i = 0; i < WARM_UP; i += 1) {
    await click(fresh, i);
    await click(veteran, i);
  }
  const viaHost: number[] = [];
  const withHistory: number[] = [];
  const raw: number[] = [];
  let last: TxStatement[] = [];
  // Taken in turns (both users even and odd clicks alike) so that load on the machine hits both.
  for (let i = WARM_UP; i < WARM_UP + RUNS; i += 1) {
    last = await timedClick(fresh, i, viaHost);
    await timedClick(veteran, i, withHistory);
  }
  for (let i = 0; i < RUNS; i += 1) {
    const text = script(last);
    const t0 = performance.now();
    await fresh.call('harness:load', { sql: text });
    raw.push(performance.now() - t0);
  }
  const a = stats(viaHost);
  const h = stats(withHistory);
  const b = stats(raw);
  console.log(
    `statements per click: ${last.length}\n` +
      `via the host, new user: median ${a.median.toFixed(2)} ms, p95 ${a.p95.toFixed(2)} ms\n` +
      `via the host, five years: median ${h.median.toFixed(2)} ms, p95 ${h.p95.toFixed(2)} ms\n` +
      `raw SQLite script (new user): median ${b.median.toFixed(2)} ms, p95 ${b.p95.toFixed(2)} ms\n` +
      `ratio to the raw script (median): ${(a.median / b.median).toFixed(2)}\n` +
      `ratio five years / new user (median): ${(h.median / a.median).toFixed(2)}`,
  );
});
