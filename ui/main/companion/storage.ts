/*
 * Where the main window keeps the companion: the settings in the user's database (the look in
 * the selected `user_companions` row, the other twelve fields as the member "companion" of
 * `user_settings.settings`) and the snooze end in the user's local storage. Every save ends by
 * reading the record back, so the caller always holds what the database says.
 */
import { parseJson } from '../../shared/decode';
import { nowIso } from '../../shared/dates';
import {
  MAX_LESS_OFTEN,
  normalizeCompanionLook,
  normalizeCompanionPrefs,
  splitCompanionSettings,
} from '../../shared/companion/settings';
import type { CompanionSettings, NudgeKind } from '../../shared/companion/settings';
import { readUserItem, writeUserItem } from '../../shared/companion/storageUser';
import type { LocalDb } from '../data';

const PREFS_SQL =
  "SELECT json_extract(settings, '$.companion') AS prefs FROM user_settings WHERE id = 1";
const LOOK_SQL =
  'SELECT companion_id, scale, opacity FROM user_companions WHERE is_selected = 1 LIMIT 1';

// The stored less-often levels as an object; anything else there counts as none.
const STORED_LEVELS_SQL =
  "CASE WHEN json_type(settings, '$.companion.lessOften') = 'object' THEN json_extract(settings, '$.companion.lessOften') ELSE json('{}') END";

// The prefs go in whole but for the less-often levels, which the row keeps as it holds them when
// the statement runs: a "Less often" answer that landed after the page read the settings stays.
const SAVE_PREFS_SQL = [
  'INSERT INTO user_settings (id, settings, created_at, updated_at)',
  "VALUES (1, json_object('companion', json_set(json(?), '$.lessOften', json('{}'))), ?, ?)",
  'ON CONFLICT (id) DO UPDATE SET settings = json_set(settings, ' +
    `'$.companion', json_set(json_extract(excluded.settings, '$.companion'), '$.lessOften', ${STORED_LEVELS_SQL})),`,
  'updated_at = excluded.updated_at',
].join('\n');

// One level raised on the row as it is when the statement runs, leaving every other field alone
// (a settings save that landed meanwhile stays). A level that is not a whole number counts as 0.
const RAISE_LEVEL_SQL = [
  'INSERT INTO user_settings (id, settings, created_at, updated_at)',
  "VALUES (1, json_object('companion', json_object('lessOften', json_object(?, 1))), ?, ?)",
  "ON CONFLICT (id) DO UPDATE SET settings = json_set(settings, '$.companion', json_set(",
  "  CASE WHEN json_type(settings, '$.companion') = 'object' THEN json_extract(settings, '$.companion') ELSE json('{}') END,",
  `  '$.lessOften', json_set(${STORED_LEVELS_SQL}, '$.' || ?, MIN(?,`,
  "    CASE WHEN json_type(settings, '$.companion.lessOften.' || ?) = 'integer'",
  "      THEN MAX(json_extract(settings, '$.companion.lessOften.' || ?), 0) ELSE 0 END + 1)))),",
  'updated_at = excluded.updated_at',
].join('\n');

// Every other selected companion is let go first, so the unique index on the flag holds after
// each statement.
const DESELECT_OTHERS_SQL =
  'UPDATE user_companions SET is_selected = 0, updated_at = ? WHERE is_selected = 1 AND companion_id <> ?';

const SELECT_LOOK_SQL = [
  'INSERT INTO user_companions (companion_id, is_selected, scale, opacity, acquired_via, acquired_at, created_at, updated_at)',
  "VALUES (?, 1, ?, ?, 'default', ?, ?, ?)",
  'ON CONFLICT (companion_id) DO UPDATE SET is_selected = 1, scale = excluded.scale, opacity = excluded.opacity,',
  'updated_at = excluded.updated_at',
].join('\n');

function parsePrefs(value: unknown): unknown {
  return typeof value === 'string' ? parseJson(value) : undefined;
}

/** The stored settings; an empty database, or stored values that are no good, read as defaults. */
export async function loadCompanionSettings(db: LocalDb): Promise<CompanionSettings> {
  const [prefRows, lookRows] = await Promise.all([
    db.select<{ prefs: unknown }>(PREFS_SQL),
    db.select<{ companion_id: unknown; scale: unknown; opacity: unknown }>(LOOK_SQL),
  ]);
  const look = lookRows[0];
  return {
    ...normalizeCompanionLook(
      look ? { companionId: look.companion_id, scale: look.scale, opacity: look.opacity } : null,
    ),
    ...normalizeCompanionPrefs(parsePrefs(prefRows[0]?.prefs)),
  };
}

/**
 * Saves the settings and answers what is stored then. The less-often levels are not the
 * caller's to set (only the nudges' "Less often" answers raise them): the write keeps those the
 * row holds, so a settings page that was open while the user answered a nudge cannot undo the
 * answer.
 */
export async function persistCompanionSettings(
  db: LocalDb,
  settings: CompanionSettings,
  now: Date = new Date(),
): Promise<CompanionSettings> {
  const { prefs, look } = splitCompanionSettings(settings);
  const t = nowIso(now);
  await db.transaction([
    { sql: SAVE_PREFS_SQL, params: [JSON.stringify(prefs), t, t] },
    { sql: DESELECT_OTHERS_SQL, params: [t, look.companionId] },
    { sql: SELECT_LOOK_SQL, params: [look.companionId, look.scale, look.opacity, t, t, t] },
  ]);
  return loadCompanionSettings(db);
}

/** Raises one kind's less-often level by one, at most to 4, on the stored record. */
export async function persistLessOften(
  db: LocalDb,
  kind: NudgeKind,
  now: Date = new Date(),
): Promise<CompanionSettings> {
  const t = nowIso(now);
  await db.transaction([
    { sql: RAISE_LEVEL_SQL, params: [kind, t, t, kind, MAX_LESS_OFTEN, kind, kind] },
  ]);
  return loadCompanionSettings(db);
}

export const SNOOZE_KEY = 'companion.snooze.v1';

/** The stored snooze end when it lies after `now`, as ISO text; else null. */
export function loadSnooze(now: Date | number = Date.now()): string | null {
  const ms = Date.parse(readUserItem(SNOOZE_KEY) ?? '');
  if (!Number.isFinite(ms) || ms <= new Date(now).getTime()) return null;
  return new Date(ms).toISOString();
}

/** Keeps the snooze end for the signed-in user; null removes it. */
export function storeSnooze(value: string | null): void {
  writeUserItem(SNOOZE_KEY, value);
}
