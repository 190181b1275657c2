/**
 * Saved databases of every earlier schema version (tests/fixtures/userdb/v<N>.sql, SQL dumps made
 * by the harness) and the golden schema after the last migration. Each fixture holds the sample
 * rows below, written right after the migration that made their tables, so that later migrations
 * are tested on data. Regenerate only on purpose, when a new migration is added:
 *
 *   QUILLET_WRITE_FIXTURES=1 npx vitest run ui/main/data/migrations.test.ts
 */
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { LocalDb } from '../localDb';

export const FIXTURE_DIR = join(import.meta.dirname, '../../../../tests/fixtures/userdb');
export const GOLDEN_SCHEMA_PATH = join(FIXTURE_DIR, 'schema-v7.json');
export const fixturePath = (version: number) => join(FIXTURE_DIR, `v${version}.sql`);
export const readFixture = (version: number) => readFileSync(fixturePath(version), 'utf8');

const T = '2025-03-01T08:00:00.000Z';

/** Rows written right after migration `version` (none for versions without new tables). */
export const SAMPLE_ROWS: Record<number, readonly string[]> = {
  1: [
    `INSERT INTO monthly_goals (id, title, target_type, target_value, month, created_at, updated_at) VALUES ('g1', 'Ship the beta', 'SESSIONS', 10, '2025-03', '${T}', '${T}')`,
    `INSERT INTO monthly_goals (id, title, description, category, target_type, month, status, created_at, updated_at) VALUES ('g2', 'Read', 'Two books', 'learning', 'NONE', '2025-02', 'completed', '${T}', '${T}')`,
    `INSERT INTO daily_tasks (id, title, monthly_goal_id, estimated_minutes, importance, scheduled_date, created_at, updated_at) VALUES ('t1', 'Write the intro', 'g1', 45, 'high', '2025-03-01', '${T}', '${T}')`,
    `INSERT INTO daily_tasks (id, title, monthly_goal_id, status, scheduled_date, completed_at, created_at, updated_at) VALUES ('t2', 'Reply to mail', NULL, 'done', '2025-03-01', '${T}', '${T}', '${T}')`,
    `INSERT INTO daily_tasks (id, title, scheduled_date, created_at, updated_at) VALUES ('t3', 'Plan the week', '2025-02-28', '${T}', '${T}')`,
    `INSERT INTO current_mission (id, task_id, selected_at) VALUES (1, 't1', '${T}')`,
    `INSERT INTO focus_sessions (id, task_id, planned_duration_seconds, started_at, elapsed_seconds, status, created_at, updated_at) VALUES ('s1', 't1', 1500, '2025-03-01T09:00:00.000Z', 600, 'paused', '${T}', '${T}')`,
    `INSERT INTO focus_sessions (id, task_id, started_at, ended_at, elapsed_seconds, status, created_at, updated_at) VALUES ('s2', 't2', '2025-03-01T07:00:00.000Z', '2025-03-01T07:30:00.000Z', 1800, 'completed', '${T}', '${T}')`,
    `INSERT INTO focus_sessions (id, task_id, started_at, status, created_at, updated_at) VALUES ('s3', NULL, '2025-02-28T07:00:00.000Z', 'cancelled', '${T}', '${T}')`,
  ],
  2: [
    `INSERT INTO focus_session_events (id, session_id, seq, type, at, created_at) VALUES ('e1', 's2', 1, 'start', '2025-03-01T07:00:00.000Z', '${T}')`,
    `INSERT INTO focus_session_events (id, session_id, seq, type, at, payload, created_at) VALUES ('e2', 's2', 2, 'complete', '2025-03-01T07:30:00.000Z', '{"elapsed":1800}', '${T}')`,
    `INSERT INTO interruptions (id, session_id, source, category, reported_at, resolution, returned_at, time_to_return_seconds, created_at, updated_at) VALUES ('i1', 's2', 'reported', 'phone', '2025-03-01T07:10:00.000Z', 'resumed', '2025-03-01T07:12:00.000Z', 120, '${T}', '${T}')`,
  ],
  3: [
    `UPDATE daily_tasks SET status = 'moved' WHERE id = 't3'`,
    `INSERT INTO daily_tasks (id, title, scheduled_date, created_at, updated_at, carried_from_task_id, carry_count) VALUES ('t4', 'Plan the week', '2025-03-01', '${T}', '${T}', 't3', 1)`,
    `INSERT INTO reflections (id, local_date, status, energy, note, opened_at, created_at, updated_at) VALUES ('r1', '2025-02-28', 'draft', 3, 'A slow day', '${T}', '${T}', '${T}')`,
  ],
  4: [
    `INSERT INTO reflections (id, local_date, status, honesty_answers, metrics, metrics_version, opened_at, completed_at, created_at, updated_at) VALUES ('r2', '2025-03-01', 'completed', '["yes"]', '{"focusMinutes":30}', 1, '${T}', '${T}', '${T}', '${T}')`,
  ],
  5: [
    `INSERT INTO user_settings (id, settings, created_at, updated_at) VALUES (1, '{"nudges":true}', '${T}', '${T}')`,
    `INSERT INTO user_companions (companion_id, is_selected, acquired_at, created_at, updated_at) VALUES ('zuki', 1, '${T}', '${T}', '${T}')`,
    `INSERT INTO user_companions (companion_id, scale, opacity, acquired_at, created_at, updated_at) VALUES ('mori', 2, 60, '${T}', '${T}', '${T}')`,
  ],
  6: [
    `INSERT INTO weekly_reviews (id, week_start_date, metrics, patterns, engine_version, generated_at, notes, created_at, updated_at) VALUES ('w1', '2025-02-24', '{"days":7}', '[]', '2', '${T}', '{"win":"shipped"}', '${T}', '${T}')`,
    `INSERT INTO monthly_reviews (id, month, notes, created_at, updated_at) VALUES ('m1', '2025-02', '{}', '${T}', '${T}')`,
  ],
};

/** The row counts after all migrations, for a file that was at `version` with the rows above. */
export function expectedCounts(version: number): Record<string, number> {
  const at = (v: number, n: number) => (version >= v ? n : 0);
  return {
    monthly_goals: 2,
    daily_tasks: 3 + at(3, 1),
    current_mission: 1,
    focus_sessions: 3,
    // The paused session's backfilled first event, and the sample events.
    focus_session_events: 1 + at(2, 2),
    interruptions: at(2, 1),
    reflections: at(3, 1) + at(4, 1),
    user_settings: at(5, 1),
    user_companions: at(5, 2),
    weekly_reviews: at(6, 1),
    monthly_reviews: at(6, 1),
    local_account: 0,
    schema_migrations: 7,
  };
}

/** The schema as stored: every object with its SQL text, in a fixed order. */
export async function schemaOf(db: LocalDb): Promise<Array<Record<string, unknown>>> {
  return db.select(
    "SELECT type, name, tbl_name, sql FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY type, name",
  );
}
