// The companion's settings on the real host data store (the harness), and the snooze in the
// user's local storage.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { DEFAULT_COMPANION_SETTINGS } from '../../shared/companion/settings';
import type { CompanionSettings } from '../../shared/companion/settings';
import { setStorageUser } from '../../shared/companion/storageUser';
import { USER_A, USER_B } from '../data/testing/harness';
import { openWorkDb } from '../testing/workDb';
import type { WorkDb } from '../testing/workDb';
import {
  loadCompanionSettings,
  loadSnooze,
  persistCompanionSettings,
  persistLessOften,
  SNOOZE_KEY,
  storeSnooze,
} from './storage';

const d = DEFAULT_COMPANION_SETTINGS;
const T1 = new Date('2026-03-02T09:00:00.000Z');
const T2 = new Date('2026-03-02T10:00:00.000Z');

let w: WorkDb;
beforeAll(async () => {
  w = await openWorkDb();
});
afterAll(() => w.stop());
beforeEach(async () => {
  await w.db.execute('DELETE FROM user_companions');
  await w.db.execute('DELETE FROM user_settings');
});

const companions = () =>
  w.db.select(
    'SELECT companion_id, is_selected, scale, opacity, acquired_via, acquired_at, created_at, updated_at FROM user_companions ORDER BY companion_id',
  );
const storedSettings = async () =>
  JSON.parse(
    (await w.db.select<{ settings: string }>('SELECT settings FROM user_settings WHERE id = 1'))[0]!
      .settings,
  ) as Record<string, unknown>;

async function seed(prefs: string | null, look?: [string, number, number]) {
  if (prefs !== null) {
    await w.db.execute(
      "INSERT INTO user_settings (id, settings, created_at, updated_at) VALUES (1, json_set('{\"theme\":\"dark\"}', '$.companion', json(?)), 'x', 'x')",
      [prefs],
    );
  }
  if (look) {
    await w.db.execute(
      "INSERT INTO user_companions (companion_id, is_selected, scale, opacity, acquired_via, acquired_at, created_at, updated_at) VALUES (?, 1, ?, ?, 'default', 'a', 'a', 'a')",
      look,
    );
  }
}

describe('loading', () => {
  it('an empty database reads as the defaults', async () => {
    expect(await loadCompanionSettings(w.db)).toEqual(d);
  });

  it.each<[string, string, Partial<CompanionSettings>]>([
    ['a number', '42', {}],
    ['a text', '"hello"', {}],
    [
      'wrong types, field by field',
      JSON.stringify({
        clickThrough: 'yes',
        quietStart: '21:30',
        lessOften: { break_over: 2, planned_end: '3' },
      }),
      { quietStart: '21:30', lessOften: { break_over: 2 } },
    ],
  ])(
    'prefs holding %s: defaults where they are no good, the look from the row',
    async (_w, prefs, expected) => {
      await seed(prefs, ['moss', 4, 60]);
      expect(await loadCompanionSettings(w.db)).toEqual({
        ...d,
        ...expected,
        companionId: 'moss',
        scale: 4,
        opacity: 60,
      });
    },
  );

  it('prefs that are not JSON at all read as defaults', async () => {
    await w.db.execute(
      "INSERT INTO user_settings (id, settings, created_at, updated_at) VALUES (1, json_object('companion', 'not json {'), 'x', 'x')",
    );
    expect(await loadCompanionSettings(w.db)).toEqual(d);
  });
});

describe('saving', () => {
  it('writes the prefs member, keeps the other members, and selects one companion', async () => {
    await seed('{}', ['zuki', 3, 95]);
    const saved = await persistCompanionSettings(
      w.db,
      { ...d, companionId: 'moss', scale: 2, opacity: 70, quietEnd: '06:30' },
      T1,
    );
    expect(saved).toEqual({ ...d, companionId: 'moss', scale: 2, opacity: 70, quietEnd: '06:30' });
    const settings = await storedSettings();
    expect(settings.theme).toBe('dark');
    expect(Object.keys(settings.companion as object)).toHaveLength(12);
    expect(await companions()).toEqual([
      {
        companion_id: 'moss',
        is_selected: 1,
        scale: 2,
        opacity: 70,
        acquired_via: 'default',
        acquired_at: T1.toISOString(),
        created_at: T1.toISOString(),
        updated_at: T1.toISOString(),
      },
      {
        companion_id: 'zuki',
        is_selected: 0,
        scale: 3,
        opacity: 95,
        acquired_via: 'default',
        acquired_at: 'a',
        created_at: 'a',
        updated_at: T1.toISOString(),
      },
    ]);

    // The same companion again: only its look and time change.
    await persistCompanionSettings(w.db, { ...saved, opacity: 80 }, T2);
    expect((await companions())[0]).toMatchObject({
      companion_id: 'moss',
      is_selected: 1,
      opacity: 80,
      acquired_at: T1.toISOString(),
      updated_at: T2.toISOString(),
    });
    // Back to zuki: one selected row, the old acquisition kept.
    await persistCompanionSettings(w.db, { ...saved, companionId: 'zuki' }, T2);
    expect((await companions()).map((r) => [r.companion_id, r.is_selected, r.acquired_at])).toEqual(
      [
        ['moss', 0, T1.toISOString()],
        ['zuki', 1, 'a'],
      ],
    );
  });

  it('creates the settings row on a first save, and normalises what it writes', async () => {
    const saved = await persistCompanionSettings(
      w.db,
      { ...d, opacity: 12.4, quietStart: '7:00' },
      T1,
    );
    expect(saved).toEqual({ ...d, opacity: 40 });
    const stored = await storedSettings();
    expect(Object.keys(stored)).toEqual(['companion']);
    expect(stored.companion).toMatchObject({ quietStart: '23:00' });
  });

  it('less often counts 1, 2, 3, 4 and stays at 4, keeping the other prefs as stored', async () => {
    await persistCompanionSettings(w.db, { ...d, nudgeCadence: 'normal' }, T1);
    const levels: Array<number | undefined> = [];
    for (let i = 0; i < 5; i += 1) {
      levels.push((await persistLessOften(w.db, 'break_over', T2)).lessOften.break_over);
    }
    expect(levels).toEqual([1, 2, 3, 4, 4]);
    const after = await persistLessOften(w.db, 'planned_end', T2);
    expect(after).toMatchObject({
      nudgeCadence: 'normal',
      lessOften: { break_over: 4, planned_end: 1 },
    });
  });

  // The answer raises one level on the row as it is, whatever shape the stored record has.
  it.each<[string, string | null, Record<string, unknown>]>([
    ['no settings row', null, { lessOften: { break_over: 1 } }],
    [
      'a record without levels',
      '{"clickThrough":true}',
      { clickThrough: true, lessOften: { break_over: 1 } },
    ],
    ['levels that are not an object', '{"lessOften":"x"}', { lessOften: { break_over: 1 } }],
    [
      'a level that is not a whole number',
      '{"lessOften":{"break_over":"3","planned_end":2}}',
      { lessOften: { break_over: 1, planned_end: 2 } },
    ],
    ['a level below zero', '{"lessOften":{"break_over":-5}}', { lessOften: { break_over: 1 } }],
    ['a record that is not an object', '[1,2]', { lessOften: { break_over: 1 } }],
  ])('a "Less often" answer on %s', async (_what, prefs, expected) => {
    await seed(prefs);
    await persistLessOften(w.db, 'break_over', T2);
    const stored = await storedSettings();
    expect(stored.companion).toEqual(expected);
    if (prefs !== null) expect(stored.theme).toBe('dark');
  });

  it('a save from a draft made before a "Less often" answer keeps that answer', async () => {
    const draft = await persistCompanionSettings(w.db, d, T1);
    await persistLessOften(w.db, 'mission_reminder', T2);
    const saved = await persistCompanionSettings(w.db, { ...draft, clickThrough: true }, T2);
    expect(saved).toMatchObject({ clickThrough: true, lessOften: { mission_reminder: 1 } });
    // Nor can a caller raise or clear the levels through a save.
    const again = await persistCompanionSettings(
      w.db,
      { ...saved, lessOften: { break_over: 3 } },
      T2,
    );
    expect(again.lessOften).toEqual({ mission_reminder: 1 });
  });
});

describe('the snooze', () => {
  afterEach(() => {
    setStorageUser(null);
    localStorage.clear();
  });
  const now = Date.parse('2026-03-02T09:00:00.000Z');

  it('is kept across a reload while it runs, per user, and ignored once past', () => {
    setStorageUser(USER_A);
    storeSnooze('2026-03-02T10:00:00.000Z');
    expect(localStorage.getItem(`${SNOOZE_KEY}:${USER_A}`)).toBe('2026-03-02T10:00:00.000Z');
    expect(loadSnooze(now)).toBe('2026-03-02T10:00:00.000Z');
    expect(loadSnooze(Date.parse('2026-03-02T10:00:00.000Z'))).toBeNull();
    setStorageUser(USER_B);
    expect(loadSnooze(now)).toBeNull();
    setStorageUser(USER_A);
    storeSnooze(null);
    expect(localStorage.length).toBe(0);
  });

  it.each(['', 'tomorrow', '2026-13-40'])('reads %j as no snooze', (text) => {
    setStorageUser(USER_A);
    localStorage.setItem(`${SNOOZE_KEY}:${USER_A}`, text);
    expect(loadSnooze(now)).toBeNull();
  });

  it('writes nothing without a signed-in user', () => {
    storeSnooze('2026-03-02T10:00:00.000Z');
    expect(localStorage.length).toBe(0);
    expect(loadSnooze(now)).toBeNull();
  });
});
