/*
 * One click on the Today page: a session transition (pause or resume, alternately) and the
 * `refresh` loads that follow it, on the host's data store (the harness: real SQLite through the
 * host's command code), with 200 tasks over 7 days and 50 finished sessions with their events.
 * The same statements are then run as one script straight on SQLite (inside the harness, no
 * command path, params inlined) for the ratio.
 *
 *   npx vitest run --config bench/today/vitest.config.ts
 */
import { afterAll, beforeAll, it } from 'vitest';
import { addDays, todayKey } from '../../ui/shared/dates';
import type { LocalDb, TxStatement } from '../../ui/main/data';
import { pauseSession, resumeSession, startSession } from '../../ui/main/sessions/service';
import { loadTodayData } from '../../ui/main/store/loaders';
import { openWorkDb, seedTask } from '../../ui/main/testing/workDb';
import type { WorkDb } from '../../ui/main/testing/workDb';

const RUNS = 200;
let w: WorkDb;
const today = todayKey();

beforeAll(async () => {
  w = await openWorkDb();
  const ids: string[] = [];
  for (let i = 0; i < 200; i += 1) {
    const id = `00000000-0000-4000-8000-${String(i).padStart(12, '0')}`;
    ids.push(id);
    await seedTask(w.db, {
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
    const s = await startSession(w.db, { taskId: ids[i % 200]!, plannedMinutes: 25 }, at);
    await pauseSession(w.db, s.id, at + 600_000);
    await resumeSession(w.db, s.id, at + 660_000);
    await w.db.execute(
      "UPDATE focus_sessions SET status = 'completed', segment_started_at = NULL, ended_at = ? WHERE id = ?",
      [new Date(at + 1_500_000).toISOString(), s.id],
    );
  }
  await w.db.execute('INSERT INTO current_mission (id, task_id, selected_at) VALUES (1, ?, ?)', [
    ids[0],
    new Date().toISOString(),
  ]);
  await startSession(w.db, { taskId: ids[0]!, plannedMinutes: 25 });
});
afterAll(() => w.stop());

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

async function click(db: LocalDb, i: number): Promise<void> {
  const id = (
    await w.db.select<{ id: string }>(
      "SELECT id FROM focus_sessions WHERE status IN ('running','paused')",
    )
  )[0]!.id;
  await (i % 2 === 0 ? pauseSession(db, id) : resumeSession(db, id));
  await loadTodayData(db, today);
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
  const viaHost: number[] = [];
  const raw: number[] = [];
  let last: TxStatement[] = [];
  for (let i = 0; i < RUNS; i += 1) {
    const log: TxStatement[] = [];
    const t0 = performance.now();
    await click(recording(w.db, log), i);
    viaHost.push(performance.now() - t0);
    last = log;
  }
  for (let i = 0; i < RUNS; i += 1) {
    const text = script(last);
    const t0 = performance.now();
    await w.harness.call('harness:load', { sql: text });
    raw.push(performance.now() - t0);
  }
  const a = stats(viaHost);
  const b = stats(raw);
  console.log(
    `statements per click: ${last.length}\n` +
      `via the host: median ${a.median.toFixed(2)} ms, p95 ${a.p95.toFixed(2)} ms\n` +
      `raw SQLite script: median ${b.median.toFixed(2)} ms, p95 ${b.p95.toFixed(2)} ms\n` +
      `ratio (median): ${(a.median / b.median).toFixed(1)}`,
  );
});
