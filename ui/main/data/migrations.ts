/**
 * The schema of the user database, as numbered migrations that the main window applies each time
 * it opens the file. Each migration runs as one host batch together with its bookkeeping row, so
 * it is either wholly applied and recorded or not at all. Migrations only move forward; a
 * recorded version is never run again, so the statements below never change once released.
 */
import { hostCommands } from '../../shared/host';
import type { LocalDb } from './localDb';

export interface Migration {
  version: number;
  name: string;
  statements: readonly string[];
  foreignKeys?: 'defer-check';
}

export const SCHEMA_MIGRATIONS_TABLE = `CREATE TABLE IF NOT EXISTS schema_migrations (
  version INTEGER PRIMARY KEY NOT NULL,
  name TEXT NOT NULL,
  applied_at TEXT NOT NULL
)`;

const RECORD_MIGRATION =
  "INSERT INTO schema_migrations (version, name, applied_at) VALUES (?, ?, strftime('%Y-%m-%dT%H:%M:%fZ', 'now'))";

// A version-4 UUID built in SQL, for rows that a migration creates itself.
const SQL_UUID_V4 = `lower(hex(randomblob(4))) || '-' || lower(hex(randomblob(2))) || '-4' || substr(lower(hex(randomblob(2))), 2) || '-' || substr('89ab', 1 + abs(random()) % 4, 1) || substr(lower(hex(randomblob(2))), 2) || '-' || lower(hex(randomblob(6)))`;

export const MIGRATIONS: readonly Migration[] = [
  {
    version: 1,
    name: 'phase1_core',
    statements: [
      `CREATE TABLE IF NOT EXISTS monthly_goals (
  id TEXT PRIMARY KEY NOT NULL,
  title TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  category TEXT NOT NULL DEFAULT 'other',
  target_type TEXT NOT NULL CHECK (target_type IN ('DAYS_ACTIVE','SESSIONS','FOCUS_MINUTES','NONE')),
  target_value INTEGER CHECK (target_value IS NULL OR target_value > 0),
  month TEXT NOT NULL,
  status TEXT NOT NULL DEFAULT 'active' CHECK (status IN ('active','completed','abandoned')),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`,
      `CREATE INDEX IF NOT EXISTS idx_monthly_goals_month ON monthly_goals (month)`,
      `CREATE TABLE IF NOT EXISTS daily_tasks (
  id TEXT PRIMARY KEY NOT NULL,
  title TEXT NOT NULL,
  monthly_goal_id TEXT REFERENCES monthly_goals (id) ON DELETE SET NULL,
  estimated_minutes INTEGER CHECK (estimated_minutes IS NULL OR estimated_minutes > 0),
  importance TEXT NOT NULL DEFAULT 'normal' CHECK (importance IN ('low','normal','high')),
  status TEXT NOT NULL DEFAULT 'todo' CHECK (status IN ('todo','done')),
  scheduled_date TEXT NOT NULL,
  completed_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`,
      `CREATE INDEX IF NOT EXISTS idx_daily_tasks_date ON daily_tasks (scheduled_date)`,
      `CREATE INDEX IF NOT EXISTS idx_daily_tasks_goal ON daily_tasks (monthly_goal_id, scheduled_date)`,
      `CREATE TABLE IF NOT EXISTS current_mission (
  id INTEGER PRIMARY KEY NOT NULL CHECK (id = 1),
  task_id TEXT NOT NULL REFERENCES daily_tasks (id) ON DELETE CASCADE,
  selected_at TEXT NOT NULL
)`,
      `CREATE TABLE IF NOT EXISTS focus_sessions (
  id TEXT PRIMARY KEY NOT NULL,
  task_id TEXT REFERENCES daily_tasks (id) ON DELETE SET NULL,
  planned_duration_seconds INTEGER CHECK (planned_duration_seconds IS NULL OR planned_duration_seconds > 0),
  started_at TEXT NOT NULL,
  ended_at TEXT,
  elapsed_seconds INTEGER NOT NULL DEFAULT 0 CHECK (elapsed_seconds >= 0),
  segment_started_at TEXT,
  status TEXT NOT NULL CHECK (status IN ('running','paused','completed','cancelled')),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  CHECK ((status = 'running') = (segment_started_at IS NOT NULL))
)`,
      `CREATE INDEX IF NOT EXISTS idx_focus_sessions_started ON focus_sessions (started_at)`,
      `CREATE INDEX IF NOT EXISTS idx_focus_sessions_task ON focus_sessions (task_id)`,
      `CREATE UNIQUE INDEX IF NOT EXISTS uq_focus_sessions_one_active ON focus_sessions ((status IN ('running','paused'))) WHERE status IN ('running','paused')`,
    ],
  },
  {
    version: 2,
    name: 'session_events_and_interruptions',
    statements: [
      `ALTER TABLE focus_sessions ADD COLUMN pause_reason TEXT CHECK (pause_reason IS NULL OR pause_reason IN ('manual','distraction','break','away'))`,
      `ALTER TABLE focus_sessions ADD COLUMN last_seen_at TEXT`,
      `CREATE TABLE focus_session_events (
  id TEXT PRIMARY KEY NOT NULL,
  session_id TEXT NOT NULL REFERENCES focus_sessions (id) ON DELETE CASCADE,
  seq INTEGER NOT NULL CHECK (seq > 0),
  type TEXT NOT NULL CHECK (type IN ('start','pause','resume','interrupt','return','break_start','break_end','away_start','away_end','sleep_gap','sleep_gap_resolved','complete','abandon')),
  at TEXT NOT NULL,
  payload TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(payload)),
  created_at TEXT NOT NULL,
  UNIQUE (session_id, seq)
)`,
      `CREATE INDEX idx_focus_session_events_session_at ON focus_session_events (session_id, at)`,
      `CREATE TABLE interruptions (
  id TEXT PRIMARY KEY NOT NULL,
  session_id TEXT NOT NULL REFERENCES focus_sessions (id) ON DELETE CASCADE,
  source TEXT NOT NULL CHECK (source IN ('reported','away')),
  category TEXT CHECK (category IS NULL OR category IN ('youtube','social','browsing','phone','unexpected_work','other')),
  reported_at TEXT NOT NULL,
  resolution TEXT NOT NULL DEFAULT 'unresolved' CHECK (resolution IN ('unresolved','resumed','break','changed_task','ended')),
  returned_at TEXT,
  time_to_return_seconds INTEGER CHECK (time_to_return_seconds IS NULL OR time_to_return_seconds >= 0),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`,
      `CREATE INDEX idx_interruptions_session ON interruptions (session_id)`,
      `CREATE INDEX idx_interruptions_reported ON interruptions (reported_at)`,
      `CREATE UNIQUE INDEX uq_interruptions_one_open ON interruptions (session_id) WHERE resolution = 'unresolved'`,
      `INSERT INTO focus_session_events (id, session_id, seq, type, at, payload, created_at)
SELECT ${SQL_UUID_V4}, id, 1, 'start', started_at, '{"backfilled":true}', strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
FROM focus_sessions WHERE status IN ('running','paused')`,
    ],
  },
  {
    version: 3,
    name: 'daily_reflection',
    foreignKeys: 'defer-check',
    statements: [
      `CREATE TABLE daily_tasks_v3 (
  id TEXT PRIMARY KEY NOT NULL,
  title TEXT NOT NULL,
  monthly_goal_id TEXT REFERENCES monthly_goals (id) ON DELETE SET NULL,
  estimated_minutes INTEGER CHECK (estimated_minutes IS NULL OR estimated_minutes > 0),
  importance TEXT NOT NULL DEFAULT 'normal' CHECK (importance IN ('low','normal','high')),
  status TEXT NOT NULL DEFAULT 'todo' CHECK (status IN ('todo','done','partial','moved','skipped')),
  scheduled_date TEXT NOT NULL,
  completed_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  carried_from_task_id TEXT REFERENCES daily_tasks (id) ON DELETE SET NULL,
  carry_count INTEGER NOT NULL DEFAULT 0 CHECK (carry_count >= 0)
)`,
      `INSERT INTO daily_tasks_v3 (id, title, monthly_goal_id, estimated_minutes, importance, status, scheduled_date, completed_at, created_at, updated_at)
SELECT id, title, monthly_goal_id, estimated_minutes, importance, status, scheduled_date, completed_at, created_at, updated_at FROM daily_tasks`,
      `DROP TABLE daily_tasks`,
      `ALTER TABLE daily_tasks_v3 RENAME TO daily_tasks`,
      `CREATE INDEX idx_daily_tasks_date ON daily_tasks (scheduled_date)`,
      `CREATE INDEX idx_daily_tasks_goal ON daily_tasks (monthly_goal_id, scheduled_date)`,
      `CREATE UNIQUE INDEX uq_daily_tasks_carried_from ON daily_tasks (carried_from_task_id) WHERE carried_from_task_id IS NOT NULL`,
      `CREATE TABLE reflections (
  id TEXT PRIMARY KEY NOT NULL,
  local_date TEXT NOT NULL UNIQUE,
  status TEXT NOT NULL CHECK (status IN ('draft','completed','skipped')),
  energy INTEGER CHECK (energy IS NULL OR energy BETWEEN 1 AND 5),
  note TEXT CHECK (note IS NULL OR length(note) <= 280),
  honesty_answers TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(honesty_answers)),
  task_actions TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(task_actions)),
  metrics TEXT CHECK (metrics IS NULL OR json_valid(metrics)),
  metrics_version INTEGER,
  opened_at TEXT NOT NULL,
  completed_at TEXT,
  skipped_at TEXT,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`,
    ],
  },
  {
    version: 4,
    name: 'reflection_snapshot_guard',
    statements: [
      `CREATE TRIGGER trg_reflections_completed_needs_metrics_insert
BEFORE INSERT ON reflections
WHEN NEW.status = 'completed' AND (NEW.metrics IS NULL OR NEW.metrics_version IS NULL)
BEGIN
  SELECT RAISE(ABORT, 'SNAPSHOT: a completed reflection needs its metrics snapshot');
END`,
      `CREATE TRIGGER trg_reflections_completed_needs_metrics_update
BEFORE UPDATE ON reflections
WHEN NEW.status = 'completed' AND (NEW.metrics IS NULL OR NEW.metrics_version IS NULL)
BEGIN
  SELECT RAISE(ABORT, 'SNAPSHOT: a completed reflection needs its metrics snapshot');
END`,
    ],
  },
  {
    version: 5,
    name: 'companion_settings',
    statements: [
      `CREATE TABLE IF NOT EXISTS user_settings (
  id INTEGER PRIMARY KEY NOT NULL CHECK (id = 1),
  settings TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(settings)),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`,
      `CREATE TABLE IF NOT EXISTS user_companions (
  companion_id TEXT PRIMARY KEY NOT NULL,
  is_selected INTEGER NOT NULL DEFAULT 0 CHECK (is_selected IN (0, 1)),
  scale INTEGER NOT NULL DEFAULT 3 CHECK (scale IN (2, 3, 4)),
  opacity INTEGER NOT NULL DEFAULT 95 CHECK (opacity BETWEEN 40 AND 100),
  acquired_via TEXT NOT NULL DEFAULT 'default',
  acquired_at TEXT NOT NULL,
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL
)`,
      `CREATE UNIQUE INDEX IF NOT EXISTS uq_user_companions_selected ON user_companions (is_selected) WHERE is_selected = 1`,
    ],
  },
  {
    version: 6,
    name: 'review_snapshots',
    statements: [
      `CREATE TABLE IF NOT EXISTS weekly_reviews (
  id TEXT PRIMARY KEY NOT NULL,
  week_start_date TEXT NOT NULL UNIQUE CHECK (date(week_start_date) IS week_start_date AND strftime('%w', week_start_date) IS '1'),
  metrics TEXT CHECK (metrics IS NULL OR json_valid(metrics)),
  patterns TEXT CHECK (patterns IS NULL OR json_valid(patterns)),
  engine_version TEXT,
  generated_at TEXT,
  notes TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(notes) AND json_type(notes) = 'object'),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  CHECK ((metrics IS NULL) = (patterns IS NULL) AND (metrics IS NULL) = (engine_version IS NULL) AND (metrics IS NULL) = (generated_at IS NULL))
)`,
      `CREATE TABLE IF NOT EXISTS monthly_reviews (
  id TEXT PRIMARY KEY NOT NULL,
  month TEXT NOT NULL UNIQUE CHECK (date(month || '-01') IS month || '-01'),
  metrics TEXT CHECK (metrics IS NULL OR json_valid(metrics)),
  patterns TEXT CHECK (patterns IS NULL OR json_valid(patterns)),
  engine_version TEXT,
  generated_at TEXT,
  notes TEXT NOT NULL DEFAULT '{}' CHECK (json_valid(notes) AND json_type(notes) = 'object'),
  goal_decisions TEXT NOT NULL DEFAULT '[]' CHECK (json_valid(goal_decisions) AND json_type(goal_decisions) = 'array'),
  created_at TEXT NOT NULL,
  updated_at TEXT NOT NULL,
  CHECK ((metrics IS NULL) = (patterns IS NULL) AND (metrics IS NULL) = (engine_version IS NULL) AND (metrics IS NULL) = (generated_at IS NULL))
)`,
    ],
  },
  {
    version: 7,
    name: 'local_account',
    statements: [
      `CREATE TABLE IF NOT EXISTS local_account (
  id INTEGER PRIMARY KEY NOT NULL CHECK (id = 1),
  user_id TEXT NOT NULL CHECK (length(user_id) BETWEEN 1 AND 64),
  claimed_at TEXT NOT NULL
)`,
      `CREATE TRIGGER IF NOT EXISTS local_account_single
BEFORE INSERT ON local_account
WHEN EXISTS (SELECT 1 FROM local_account)
BEGIN
  SELECT RAISE(ABORT, 'local_account is permanent');
END`,
      `CREATE TRIGGER IF NOT EXISTS local_account_no_update
BEFORE UPDATE ON local_account
BEGIN
  SELECT RAISE(ABORT, 'local_account is permanent');
END`,
      `CREATE TRIGGER IF NOT EXISTS local_account_no_delete
BEFORE DELETE ON local_account
BEGIN
  SELECT RAISE(ABORT, 'local_account is permanent');
END`,
    ],
  },
];

export interface RunMigrationsOptions {
  /** Called once, before the first pending migration, when some were applied before. */
  backup?: (db: LocalDb, highestApplied: number) => Promise<void>;
}

/**
 * Applies the pending migrations in version order; answers the versions it applied. A failure
 * stops the run and propagates; migrations applied before it in the same run stay applied.
 */
export async function runMigrations(
  db: LocalDb,
  migrations: readonly Migration[] = MIGRATIONS,
  options: RunMigrationsOptions = {},
): Promise<number[]> {
  await db.execute(SCHEMA_MIGRATIONS_TABLE);
  const rows = await db.select<{ version: unknown }>('SELECT version FROM schema_migrations');
  const applied = new Set(rows.map((row) => Number(row.version)));
  const pending = [...migrations]
    .sort((a, b) => a.version - b.version)
    .filter((m) => !applied.has(m.version));
  if (pending.length === 0) return [];
  if (applied.size > 0 && options.backup) {
    await options.backup(db, Math.max(...applied));
  }
  const done: number[] = [];
  for (const migration of pending) {
    await db.transaction(
      [
        ...migration.statements.map((sql) => ({ sql })),
        { sql: RECORD_MIGRATION, params: [migration.version, migration.name] },
      ],
      migration.foreignKeys ? { foreignKeys: migration.foreignKeys } : undefined,
    );
    done.push(migration.version);
  }
  return done;
}

/** The backup hook of the open sequence: a host copy labelled "pre-v" + the next version. */
export async function backupBeforeMigrations(_db: LocalDb, highestApplied: number): Promise<void> {
  await hostCommands.backupActiveDatabase(`pre-v${highestApplied + 1}`);
}
