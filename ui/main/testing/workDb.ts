/*
 * A migrated user database on the real host data store (the harness) for the tests of tasks and
 * sessions, with a gate that holds batches back so that a test can interleave actions the way a
 * tray click and a page click interleave, and readers of the stored rows.
 */
import type { FakeHost } from '../../shared/host/testing';
import type { LocalDb } from '../data';
import { runMigrations } from '../data/migrations';
import { openHarnessDb } from '../data/testing/harness';
import type { Harness } from '../data/testing/harness';
import { deferred } from './builders';

/**
 * How long a page test waits for what a page load shows: a load over the harness is dozens of
 * round trips to another process, which a loaded machine stretches past Testing Library's one
 * second. It only bounds a wait for something that never comes.
 */
export const PAGE_LOAD_WAIT = { timeout: 10_000 };

export interface WorkDb {
  harness: Harness;
  host: FakeHost;
  db: LocalDb;
  /** Batches sent so far. */
  batches(): number;
  /**
   * Holds the next batch until the returned release is called: the batch has been sent (its
   * reads are done) but the host has not run it yet.
   */
  holdNextBatch(): { sent: Promise<void>; release: () => void };
  stop(): Promise<void>;
}

export async function openWorkDb(): Promise<WorkDb> {
  const { harness, host, db } = await openHarnessDb();
  await runMigrations(db);
  let sent = 0;
  let hold: { sent: () => void; gate: Promise<void> } | null = null;
  host.setCommand('db_transaction', async (args) => {
    sent += 1;
    const held = hold;
    hold = null;
    if (held) {
      held.sent();
      await held.gate;
    }
    return harness.call('db_transaction', args);
  });
  return {
    harness,
    host,
    db,
    batches: () => sent,
    holdNextBatch() {
      const gate = deferred();
      const arrived = deferred();
      hold = { sent: arrived.resolve, gate: gate.promise };
      return { sent: arrived.promise, release: gate.resolve };
    },
    async stop() {
      host.uninstall();
      await harness.stop();
    },
  };
}

/** A task row inserted as it stands (ids and times chosen by the test). */
export async function seedTask(
  db: LocalDb,
  row: {
    id: string;
    title?: string;
    status?: string;
    scheduledDate: string;
    importance?: string;
    createdAt?: string;
    carriedFromTaskId?: string | null;
    estimatedMinutes?: number | null;
    monthlyGoalId?: string | null;
  },
): Promise<void> {
  const at = row.createdAt ?? '2026-03-02T08:00:00.000Z';
  await db.execute(
    'INSERT INTO daily_tasks (id, title, monthly_goal_id, estimated_minutes, importance, status, scheduled_date, created_at, updated_at, carried_from_task_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)',
    [
      row.id,
      row.title ?? row.id,
      row.monthlyGoalId ?? null,
      row.estimatedMinutes ?? null,
      row.importance ?? 'normal',
      row.status ?? 'todo',
      row.scheduledDate,
      at,
      at,
      row.carriedFromTaskId ?? null,
    ],
  );
}

/** The events of a session as [type, payload] in `seq` order. */
export async function eventsOf(db: LocalDb, sessionId: string) {
  const rows = await db.select<{ seq: number; type: string; at: string; payload: string }>(
    'SELECT seq, type, at, payload FROM focus_session_events WHERE session_id = ? ORDER BY seq',
    [sessionId],
  );
  return rows.map((r) => [r.type, JSON.parse(r.payload) as Record<string, unknown>] as const);
}

export async function interruptionsOf(db: LocalDb, sessionId: string) {
  return db.select<Record<string, unknown>>(
    'SELECT source, category, reported_at, resolution, returned_at, time_to_return_seconds FROM interruptions WHERE session_id = ? ORDER BY reported_at',
    [sessionId],
  );
}

export async function sessionRow(db: LocalDb, id: string) {
  const rows = await db.select<Record<string, unknown>>(
    'SELECT status, pause_reason, elapsed_seconds, segment_started_at, ended_at, updated_at, last_seen_at FROM focus_sessions WHERE id = ?',
    [id],
  );
  return rows[0];
}

/**
 * Makes every insert and update of `table` fail with "refused" (a trigger, as a full disk or a
 * broken file would refuse them) until the returned function is called.
 */
export async function refuseWrites(db: LocalDb, table: string): Promise<() => Promise<void>> {
  for (const op of ['INSERT', 'UPDATE']) {
    await db.execute(
      `CREATE TRIGGER refuse_${op.toLowerCase()}_${table} BEFORE ${op} ON ${table} BEGIN SELECT RAISE(ABORT, 'refused'); END`,
    );
  }
  return async () => {
    for (const op of ['insert', 'update']) await db.execute(`DROP TRIGGER refuse_${op}_${table}`);
  };
}
