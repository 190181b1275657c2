// The schema migrations on real SQLite through the host's own batch code (the harness).
import { readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FakeHost } from '../../shared/host/testing';
import { ForeignKeyError, WENT_WRONG_TEXT, userFacingMessage } from './errors';
import type { LocalDb } from './localDb';
import { MIGRATIONS, backupBeforeMigrations, runMigrations } from './migrations';
import type { Migration } from './migrations';
import {
  GOLDEN_SCHEMA_PATH,
  SAMPLE_ROWS,
  expectedCounts,
  fixturePath,
  readFixture,
  schemaOf,
} from './testing/fixtures';
import { openHarnessDb } from './testing/harness';
import type { Harness } from './testing/harness';

const WRITE_FIXTURES = process.env.QUILLET_WRITE_FIXTURES === '1';
const UUID_V4 = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

let open: { harness: Harness; host: FakeHost; db: LocalDb } | undefined;
afterEach(async () => {
  if (!open) return;
  open.host.uninstall();
  await open.harness.stop();
  open = undefined;
});

async function start(fixture?: number) {
  const harness = await openHarnessDb();
  open = harness;
  if (fixture !== undefined)
    await harness.harness.call('harness:load', { sql: readFixture(fixture) });
  return harness;
}

async function appliedVersions(db: LocalDb): Promise<Array<[number, string]>> {
  const rows = await db.select<{ version: number; name: string }>(
    'SELECT version, name FROM schema_migrations ORDER BY version',
  );
  return rows.map((r) => [r.version, r.name]);
}

async function countRows(db: LocalDb, table: string): Promise<number> {
  const rows = await db.select<{ n: number }>(`SELECT count(*) AS n FROM ${table}`);
  return rows[0]?.n ?? -1;
}

const ALL: Array<[number, string]> = MIGRATIONS.map((m) => [m.version, m.name]);

describe('migrations on a new file', () => {
  it('applies 1 to 7 in order, records each with its name and makes no backup', async () => {
    const { db, host } = await start();
    const backup = vi.fn(() => Promise.resolve());
    await expect(runMigrations(db, MIGRATIONS, { backup })).resolves.toEqual([1, 2, 3, 4, 5, 6, 7]);
    expect(backup).not.toHaveBeenCalled();
    expect(await appliedVersions(db)).toEqual(ALL);
    expect(host.calls('db_transaction').map((a) => a.foreignKeys)).toEqual([
      null,
      null,
      'defer-check',
      null,
      null,
      null,
      null,
    ]);
    // Nothing pending the next time: only the bookkeeping table is looked at.
    await expect(runMigrations(db, MIGRATIONS, { backup })).resolves.toEqual([]);
    expect(host.calls('db_transaction')).toHaveLength(7);
  });

  it('ends in the golden schema', async () => {
    const { db } = await start();
    await runMigrations(db);
    const schema = await schemaOf(db);
    if (WRITE_FIXTURES) writeFileSync(GOLDEN_SCHEMA_PATH, `${JSON.stringify(schema, null, 2)}\n`);
    expect(schema).toEqual(JSON.parse(readFileSync(GOLDEN_SCHEMA_PATH, 'utf8')));
  });
});

// The final schema as the tables of the design give it, read back through SQLite's own catalogue:
// columns in physical order (name, type, NOT NULL, default, primary key), references and indexes.
const DESIGN: Record<string, { columns: string; references?: string; indexes?: string }> = {
  monthly_goals: {
    columns:
      "id TEXT NN PK, title TEXT NN, description TEXT NN ='', category TEXT NN ='other', target_type TEXT NN, target_value INTEGER, month TEXT NN, status TEXT NN ='active', created_at TEXT NN, updated_at TEXT NN",
    indexes: 'idx_monthly_goals_month',
  },
  daily_tasks: {
    columns:
      "id TEXT NN PK, title TEXT NN, monthly_goal_id TEXT, estimated_minutes INTEGER, importance TEXT NN ='normal', status TEXT NN ='todo', scheduled_date TEXT NN, completed_at TEXT, created_at TEXT NN, updated_at TEXT NN, carried_from_task_id TEXT, carry_count INTEGER NN =0",
    references:
      'carried_from_task_id>daily_tasks.id SET NULL, monthly_goal_id>monthly_goals.id SET NULL',
    indexes:
      'idx_daily_tasks_date, idx_daily_tasks_goal, uq_daily_tasks_carried_from unique partial',
  },
  current_mission: {
    columns: 'id INTEGER NN PK, task_id TEXT NN, selected_at TEXT NN',
    references: 'task_id>daily_tasks.id CASCADE',
  },
  focus_sessions: {
    columns:
      'id TEXT NN PK, task_id TEXT, planned_duration_seconds INTEGER, started_at TEXT NN, ended_at TEXT, elapsed_seconds INTEGER NN =0, segment_started_at TEXT, status TEXT NN, created_at TEXT NN, updated_at TEXT NN, pause_reason TEXT, last_seen_at TEXT',
    references: 'task_id>daily_tasks.id SET NULL',
    indexes:
      'idx_focus_sessions_started, idx_focus_sessions_task, uq_focus_sessions_one_active unique partial',
  },
  focus_session_events: {
    columns:
      "id TEXT NN PK, session_id TEXT NN, seq INTEGER NN, type TEXT NN, at TEXT NN, payload TEXT NN ='{}', created_at TEXT NN",
    references: 'session_id>focus_sessions.id CASCADE',
    indexes: 'idx_focus_session_events_session_at, sqlite_autoindex_focus_session_events_2 unique',
  },
  interruptions: {
    columns:
      "id TEXT NN PK, session_id TEXT NN, source TEXT NN, category TEXT, reported_at TEXT NN, resolution TEXT NN ='unresolved', returned_at TEXT, time_to_return_seconds INTEGER, created_at TEXT NN, updated_at TEXT NN",
    references: 'session_id>focus_sessions.id CASCADE',
    indexes:
      'idx_interruptions_reported, idx_interruptions_session, uq_interruptions_one_open unique partial',
  },
  reflections: {
    columns:
      "id TEXT NN PK, local_date TEXT NN, status TEXT NN, energy INTEGER, note TEXT, honesty_answers TEXT NN ='[]', task_actions TEXT NN ='[]', metrics TEXT, metrics_version INTEGER, opened_at TEXT NN, completed_at TEXT, skipped_at TEXT, created_at TEXT NN, updated_at TEXT NN",
    indexes: 'sqlite_autoindex_reflections_2 unique',
  },
  user_settings: {
    columns: "id INTEGER NN PK, settings TEXT NN ='{}', created_at TEXT NN, updated_at TEXT NN",
  },
  user_companions: {
    columns:
      "companion_id TEXT NN PK, is_selected INTEGER NN =0, scale INTEGER NN =3, opacity INTEGER NN =95, acquired_via TEXT NN ='default', acquired_at TEXT NN, created_at TEXT NN, updated_at TEXT NN",
    indexes: 'uq_user_companions_selected unique partial',
  },
  weekly_reviews: {
    columns:
      "id TEXT NN PK, week_start_date TEXT NN, metrics TEXT, patterns TEXT, engine_version TEXT, generated_at TEXT, notes TEXT NN ='{}', created_at TEXT NN, updated_at TEXT NN",
    indexes: 'sqlite_autoindex_weekly_reviews_2 unique',
  },
  monthly_reviews: {
    columns:
      "id TEXT NN PK, month TEXT NN, metrics TEXT, patterns TEXT, engine_version TEXT, generated_at TEXT, notes TEXT NN ='{}', goal_decisions TEXT NN ='[]', created_at TEXT NN, updated_at TEXT NN",
    indexes: 'sqlite_autoindex_monthly_reviews_2 unique',
  },
  local_account: { columns: 'id INTEGER NN PK, user_id TEXT NN, claimed_at TEXT NN' },
  schema_migrations: { columns: 'version INTEGER NN PK, name TEXT NN, applied_at TEXT NN' },
};

async function describeTable(db: LocalDb, table: string) {
  const columns = await db.select<{
    name: string;
    type: string;
    notnull: number;
    dflt_value: string | null;
    pk: number;
  }>('SELECT name, type, "notnull", dflt_value, pk FROM pragma_table_info(?) ORDER BY cid', [
    table,
  ]);
  const references = await db.select<{
    from: string;
    table: string;
    to: string;
    on_delete: string;
  }>('SELECT "from", "table", "to", on_delete FROM pragma_foreign_key_list(?) ORDER BY "from"', [
    table,
  ]);
  const indexes = await db.select<{ name: string; unique: number; partial: number }>(
    'SELECT name, "unique", partial FROM pragma_index_list(?) WHERE origin <> \'pk\' ORDER BY name',
    [table],
  );
  const out: { columns: string; references?: string; indexes?: string } = {
    columns: columns
      .map(
        (c) =>
          `${c.name} ${c.type}${c.notnull ? ' NN' : ''}${c.dflt_value !== null ? ` =${c.dflt_value}` : ''}${c.pk ? ' PK' : ''}`,
      )
      .join(', '),
  };
  if (references.length > 0) {
    out.references = references
      .map((r) => `${r.from}>${r.table}.${r.to} ${r.on_delete}`)
      .join(', ');
  }
  if (indexes.length > 0) {
    out.indexes = indexes
      .map((i) => `${i.name}${i.unique ? ' unique' : ''}${i.partial ? ' partial' : ''}`)
      .join(', ');
  }
  return out;
}

describe('the final schema', () => {
  it('has the tables, columns, references and indexes of the design', async () => {
    const { db } = await start();
    await runMigrations(db);
    const tables = await db.select<{ name: string }>(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name",
    );
    expect(tables.map((t) => t.name)).toEqual(Object.keys(DESIGN).sort());
    for (const [table, design] of Object.entries(DESIGN)) {
      expect({ table, ...(await describeTable(db, table)) }).toEqual({ table, ...design });
    }
    const triggers = await db.select<{ name: string; tbl_name: string }>(
      "SELECT name, tbl_name FROM sqlite_master WHERE type = 'trigger' ORDER BY name",
    );
    expect(triggers).toEqual([
      { name: 'local_account_no_delete', tbl_name: 'local_account' },
      { name: 'local_account_no_update', tbl_name: 'local_account' },
      { name: 'local_account_single', tbl_name: 'local_account' },
      { name: 'trg_reflections_completed_needs_metrics_insert', tbl_name: 'reflections' },
      { name: 'trg_reflections_completed_needs_metrics_update', tbl_name: 'reflections' },
    ]);
  });
});

describe.runIf(WRITE_FIXTURES)('fixtures', () => {
  it.each([1, 2, 3, 4, 5, 6])('writes the fixture of version %i', async (version) => {
    const { db, harness } = await start();
    for (const migration of MIGRATIONS.filter((m) => m.version <= version)) {
      await runMigrations(db, [migration]);
      for (const sql of SAMPLE_ROWS[migration.version] ?? []) await db.execute(sql);
    }
    const dump = await harness.call<string>('harness:dump');
    writeFileSync(
      fixturePath(version),
      `-- The user database at schema version ${version}, with sample rows.\n${dump}`,
    );
  });
});

describe.each([1, 2, 3, 4, 5, 6])('a file at version %i', (version) => {
  it('is backed up first, then migrated to the golden schema with its rows intact', async () => {
    const { db, host, harness } = await start(version);
    expect(await appliedVersions(db)).toEqual(ALL.slice(0, version));

    const applied = await runMigrations(db, MIGRATIONS, { backup: backupBeforeMigrations });
    expect(applied).toEqual(ALL.slice(version).map(([v]) => v));

    // The backup comes before the first batch, labelled with the next version.
    const order = host.invocations
      .map((i) => i.cmd)
      .filter((c) => c !== 'sql:select' && c !== 'sql:execute');
    expect(order[0]).toBe('backup_active_database');
    expect(host.calls('backup_active_database')).toEqual([{ label: `pre-v${version + 1}` }]);
    const copies = readdirSync(join(harness.dir, 'backups'));
    expect(copies).toHaveLength(1);
    expect(copies[0]).toMatch(new RegExp(`^focus-pre-v${version + 1}-\\d+\\.db$`));

    expect(await schemaOf(db)).toEqual(JSON.parse(readFileSync(GOLDEN_SCHEMA_PATH, 'utf8')));
    for (const [table, n] of Object.entries(expectedCounts(version))) {
      expect({ table, n: await countRows(db, table) }).toEqual({ table, n });
    }
    // Rebuilding daily_tasks kept the ids, so nothing that pointed at a task lost it.
    expect(await db.select('SELECT id, task_id FROM focus_sessions ORDER BY id')).toEqual([
      { id: 's1', task_id: 't1' },
      { id: 's2', task_id: 't2' },
      { id: 's3', task_id: null },
    ]);
    expect(await db.select('SELECT task_id FROM current_mission')).toEqual([{ task_id: 't1' }]);
    expect(
      await db.select(
        "SELECT id, status, carry_count FROM daily_tasks WHERE id IN ('t1', 't2') ORDER BY id",
      ),
    ).toEqual([
      { id: 't1', status: 'todo', carry_count: 0 },
      { id: 't2', status: 'done', carry_count: 0 },
    ]);
    // The paused session got its first event.
    const backfilled = await db.select<Record<string, unknown>>(
      "SELECT id, seq, type, at, payload FROM focus_session_events WHERE session_id = 's1'",
    );
    expect(backfilled).toHaveLength(1);
    expect(backfilled[0]).toMatchObject({
      seq: 1,
      type: 'start',
      at: '2025-03-01T09:00:00.000Z',
      payload: '{"backfilled":true}',
    });
    expect(backfilled[0]?.id).toMatch(UUID_V4);
    expect(await db.select('PRAGMA foreign_key_check')).toEqual([]);
  });
});

describe('the runner', () => {
  // Migrations that each create a small table, so that the runner's bookkeeping shows.
  const fake = (version: number, extra: string[] = []): Migration => ({
    version,
    name: `m${version}`,
    statements: [`CREATE TABLE t${version} (x)`, ...extra],
  });
  const seven = [1, 2, 3, 4, 5, 6, 7].map((v) => fake(v));

  async function recorded(versions: number[]) {
    const o = await start();
    await o.db.execute(
      'CREATE TABLE schema_migrations (version INTEGER PRIMARY KEY NOT NULL, name TEXT NOT NULL, applied_at TEXT NOT NULL)',
    );
    for (const v of versions) {
      await o.db.execute("INSERT INTO schema_migrations VALUES (?, ?, 'then')", [v, `m${v}`]);
      await o.db.execute(`CREATE TABLE t${v} (x)`);
    }
    return o;
  }

  it.each([
    {
      name: 'gaps: 1, 2 and 4 recorded',
      recorded: [1, 2, 4],
      applied: [3, 5, 6, 7],
      label: 'pre-v5',
    },
    { name: 'all seven recorded', recorded: [1, 2, 3, 4, 5, 6, 7], applied: [], label: null },
    {
      name: 'a version above 7 recorded',
      recorded: [1, 2, 3, 4, 5, 6, 7, 9],
      applied: [],
      label: null,
    },
    {
      name: 'only a later version recorded',
      recorded: [9],
      applied: [1, 2, 3, 4, 5, 6, 7],
      label: 'pre-v10',
    },
  ])('$name', async ({ recorded: versions, applied, label }) => {
    const { db, host } = await recorded(versions);
    await expect(runMigrations(db, seven, { backup: backupBeforeMigrations })).resolves.toEqual(
      applied,
    );
    expect(host.calls('backup_active_database')).toEqual(label ? [{ label }] : []);
    expect(host.calls('db_transaction')).toHaveLength(applied.length);
  });

  it('keeps the migrations before a failing one and rolls the failing one back whole', async () => {
    const { db } = await start();
    const broken = fake(2, ['INSERT INTO nowhere VALUES (1)']);
    const failure: unknown = await runMigrations(db, [fake(1), broken, fake(3)]).catch(
      (e: unknown) => e,
    );
    expect(failure).toBeInstanceOf(Error);
    expect((failure as Error).message).toBe(
      'statement 1: error returned from database: (code: 1) no such table: nowhere',
    );
    expect(await appliedVersions(db)).toEqual([[1, 'm1']]);
    expect(
      await db.select("SELECT name FROM sqlite_master WHERE name IN ('t1', 't2', 't3')"),
    ).toEqual([{ name: 't1' }]);
  });

  it('runs nothing when the backup fails', async () => {
    const { db, host } = await recorded([1]);
    host.failCommand('backup_active_database', 'database_backup_failed', 'database_backup_failed');
    await expect(
      runMigrations(db, seven, { backup: backupBeforeMigrations }),
    ).rejects.toMatchObject({ message: 'database_backup_failed', code: 'database_backup_failed' });
    expect(host.calls('db_transaction')).toEqual([]);
  });
});

describe('the schema refuses what it must', () => {
  it('refuses migration 3 over a task that names a deleted goal, leaving 1 and 2 recorded', async () => {
    const { db } = await start(2);
    await open?.harness.call('harness:load', {
      sql: "INSERT INTO daily_tasks (id, title, monthly_goal_id, scheduled_date, created_at, updated_at) VALUES ('t9', 'Orphan', 'gone', '2025-03-02', 'x', 'x');",
    });
    const failure: unknown = await runMigrations(db).catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(ForeignKeyError);
    expect((failure as Error).message).toBe(
      'FOREIGN_KEY: 1 foreign-key violation(s); nothing was written',
    );
    expect(await appliedVersions(db)).toEqual(ALL.slice(0, 2));
    expect(
      await db.select(
        "SELECT name FROM pragma_table_info('daily_tasks') WHERE name = 'carry_count'",
      ),
    ).toEqual([]);
  });

  it.each([
    [
      "INSERT INTO local_account (id, user_id, claimed_at) VALUES (2, 'b', 'x')",
      'local_account is permanent',
    ],
    ["UPDATE local_account SET user_id = 'b'", 'local_account is permanent'],
    ['DELETE FROM local_account', 'local_account is permanent'],
    [
      "INSERT INTO reflections (id, local_date, status, opened_at, created_at, updated_at) VALUES ('r', '2025-03-05', 'completed', 'x', 'x', 'x')",
      'SNAPSHOT: a completed reflection needs its metrics snapshot',
    ],
    [
      "UPDATE reflections SET status = 'completed', metrics = NULL WHERE id = 'r1'",
      'SNAPSHOT: a completed reflection needs its metrics snapshot',
    ],
    [
      "INSERT INTO weekly_reviews (id, week_start_date, created_at, updated_at) VALUES ('w', '2025-03-04', 'x', 'x')",
      'CHECK constraint failed',
    ],
    [
      "INSERT INTO monthly_reviews (id, month, created_at, updated_at) VALUES ('m', '2025-13', 'x', 'x')",
      'CHECK constraint failed',
    ],
    [
      "INSERT INTO weekly_reviews (id, week_start_date, metrics, created_at, updated_at) VALUES ('w', '2025-03-03', '{}', 'x', 'x')",
      'CHECK constraint failed',
    ],
    [
      "INSERT INTO focus_sessions (id, started_at, status, segment_started_at, created_at, updated_at) VALUES ('s9', 'x', 'running', 'x', 'x', 'x')",
      'UNIQUE constraint failed', // s1 is paused: one session at most is running or paused
    ],
  ])('%s', async (sql, message) => {
    const { db } = await start(6);
    await runMigrations(db);
    await db.execute("INSERT INTO local_account (id, user_id, claimed_at) VALUES (1, 'a', 'x')");
    const failure: unknown = await db.execute(sql).catch((e: unknown) => e);
    expect(String(failure)).toContain(message);
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(userFacingMessage(failure)).toBe(WENT_WRONG_TEXT);
  });
});
