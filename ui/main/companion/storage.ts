/*
 * Where the main window keeps the companion: the settings in the user's database (the look in
 * the selected `user_companions` row, the other twelve fields as the member "companion" of
 * `user_settings.settings`) and the snooze end in the user's local storage. Every save ends by
 * reading the record back, so the caller always holds what the database says.
 */
import { nowIso } from '../../shared/dates';
import {
  MAX_LESS_OFTEN,
  normalizeCompanionLook,
  normalizeCompanionPrefs,
  splitCompanionSettings,
} from '../../shared/companion/settings';
import type { CompanionPrefs, CompanionSettings, NudgeKind } from '../../shared/companion/settings';
import { readUserItem, writeUserItem } from '../../shared/companion/storageUser';
import type { LocalDb, TxStatement } from '../data';

const PREFS_SQL =
  "SELECT json_extract(settings, '$.companion') AS prefs FROM user_settings WHERE id = 1";
const LOOK_SQL =
  'SELECT companion_id, scale, opacity FROM user_companions WHERE is_selected = 1 LIMIT 1';

const SAVE_PREFS_SQL = [
  'INSERT INTO user_settings (id, settings, created_at, updated_at)',
  "VALUES (1, json_object('companion', json(?)), ?, ?)",
  "ON CONFLICT (id) DO UPDATE SET settings = json_set(settings, '$.companion', json(?)), updated_at = ?",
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
  if (typeof value !== 'string' || value === '') return undefined;
  try {
    return JSON.parse(value);
  } catch {
    return undefined;
  }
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

/** Writes the prefs into row 1, creating it, and leaves the other members of `settings` alone. */
export function companionPrefsStatement(prefs: CompanionPrefs, at: string): TxStatement {
  const json = JSON.stringify(prefs);
  return { sql: SAVE_PREFS_SQL, params: [json, at, at, json, at] };
}

/**
 * Saves the settings and answers what is stored then. The less-often levels are not the
 * caller's to set (only the nudges' "Less often" answers raise them): they are kept as stored,
 * so a settings page that was open while the user answered a nudge cannot undo the answer.
 */
export async function persistCompanionSettings(
  db: LocalDb,
  settings: CompanionSettings,
  now: Date = new Date(),
): Promise<CompanionSettings> {
  const stored = await loadCompanionSettings(db);
  const { prefs, look } = splitCompanionSettings(settings);
  prefs.lessOften = stored.lessOften;
  const t = nowIso(now);
  await db.transaction([
    companionPrefsStatement(prefs, t),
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
  const { prefs } = splitCompanionSettings(await loadCompanionSettings(db));
  prefs.lessOften = {
    ...prefs.lessOften,
    [kind]: Math.min(MAX_LESS_OFTEN, (prefs.lessOften[kind] ?? 0) + 1),
  };
  await db.transaction([companionPrefsStatement(prefs, nowIso(now))]);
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
