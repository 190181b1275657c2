// A settings save and a nudge's "Less often" answer that overlap, on the real host data store
// (the harness): each of the two reads the stored companion record and writes it back later, so
// the test holds the first one's write until the other has landed, and reads the stored row. What
// the other one wrote meanwhile must still be there: the save keeps the levels the row holds when
// it writes, and the answer raises one level without writing the other fields back.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { DEFAULT_COMPANION_SETTINGS } from '../../shared/companion/settings';
import { openWorkDb } from '../testing/workDb';
import type { WorkDb } from '../testing/workDb';
import { persistCompanionSettings, persistLessOften } from './storage';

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

/** The stored record's click-through and less-often levels, as the row holds them. */
async function storedPrefs(): Promise<{ clickThrough: unknown; lessOften: unknown }> {
  const rows = await w.db.select<{ prefs: string }>(
    "SELECT json_extract(settings, '$.companion') AS prefs FROM user_settings WHERE id = 1",
  );
  const prefs = JSON.parse(rows[0]!.prefs) as Record<string, unknown>;
  return { clickThrough: prefs.clickThrough, lessOften: prefs.lessOften };
}

describe('a settings save and a "Less often" answer that overlap', () => {
  it('a save whose write comes after an answer keeps the answer', async () => {
    const draft = await persistCompanionSettings(w.db, DEFAULT_COMPANION_SETTINGS, T1);
    // The save has read the stored record and sent its write; the answer lands before it runs.
    const held = w.holdNextBatch();
    const saving = persistCompanionSettings(w.db, { ...draft, clickThrough: true }, T2);
    await held.sent;
    await persistLessOften(w.db, 'mission_reminder', T2);
    held.release();
    const saved = await saving;

    expect(await storedPrefs()).toEqual({
      clickThrough: true,
      lessOften: { mission_reminder: 1 },
    });
    expect(saved.lessOften).toEqual({ mission_reminder: 1 });
  });

  it('an answer whose write comes after a save keeps the save', async () => {
    const draft = await persistCompanionSettings(w.db, DEFAULT_COMPANION_SETTINGS, T1);
    // The answer has read the stored record and sent its write; the save lands before it runs.
    const held = w.holdNextBatch();
    const answering = persistLessOften(w.db, 'break_over', T2);
    await held.sent;
    await persistCompanionSettings(w.db, { ...draft, clickThrough: true }, T2);
    held.release();
    await answering;

    expect(await storedPrefs()).toEqual({ clickThrough: true, lessOften: { break_over: 1 } });
  });
});
