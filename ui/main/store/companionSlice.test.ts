// The store's companion actions on the real data store (the harness).
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { Nudge } from '../../shared/companion/nudges';
import { DEFAULT_COMPANION_SETTINGS } from '../../shared/companion/settings';
import { setStorageUser } from '../../shared/companion/storageUser';
import { SNOOZE_KEY, persistCompanionSettings } from '../companion/storage';
import { USER_A } from '../data/testing/harness';
import { openWorkDb } from '../testing/workDb';
import type { WorkDb } from '../testing/workDb';
import { createAppStore } from './appStore';
import type { AppStore } from './appStore';

let app: AppStore;
let w: WorkDb;
const store = () => app.getState();
const key = `${SNOOZE_KEY}:${USER_A}`;

beforeEach(async () => {
  app = createAppStore();
  setStorageUser(USER_A);
  w = await openWorkDb();
});
afterEach(async () => {
  setStorageUser(null);
  localStorage.clear();
  await w.stop();
});

const init = async () => {
  await store().init(() => Promise.resolve(w.db));
  expect(store().status).toBe('ready');
};

const nudge = (id: string, text = 'x'): Nudge => ({
  id,
  type: 'mission_reminder',
  text,
  primary: 'Return',
  secondary: 'Dismiss',
  lessOften: true,
  shownAtMs: 0,
  expiresAtMs: 8000,
});

describe('the companion in the store', () => {
  it('init loads the stored settings and a snooze that still runs', async () => {
    await persistCompanionSettings(w.db, { ...DEFAULT_COMPANION_SETTINGS, scale: 4 });
    const end = new Date(Date.now() + 3_600_000).toISOString();
    localStorage.setItem(key, end);
    await init();
    expect(store().companionSettings.scale).toBe(4);
    expect(store().snoozedUntil).toBe(end);
  });

  it('a snooze is stored and ends at its time exactly; waking clears it', async () => {
    await init();
    const now = Date.parse('2026-03-02T09:00:00.000Z');
    store().snoozeCompanion('15m', now);
    expect(store().snoozedUntil).toBe('2026-03-02T09:15:00.000Z');
    expect(localStorage.getItem(key)).toBe('2026-03-02T09:15:00.000Z');
    store().expireSnooze(now + 899_999);
    expect(store().snoozedUntil).not.toBeNull();
    store().expireSnooze(now + 900_000);
    expect(store().snoozedUntil).toBeNull();
    expect(localStorage.getItem(key)).toBeNull();
  });

  it('click-through is written only when it changes', async () => {
    await init();
    await store().setClickThrough(false);
    expect(w.batches()).toBe(0);
    await store().setClickThrough(true);
    expect(w.batches()).toBe(1);
    expect(store().companionSettings.clickThrough).toBe(true);
  });

  it('a nudge with the current id changes nothing; less often saves and clears it', async () => {
    await init();
    store().setNudge(null);
    const first = nudge('mission_reminder-1');
    store().setNudge(first);
    store().setNudge(nudge('mission_reminder-1', 'other'));
    expect(store().nudge).toBe(first);
    await store().lessOftenNudge('mission_reminder');
    expect(store().nudge).toBeNull();
    expect(store().companionSettings.lessOften).toEqual({ mission_reminder: 1 });
  });

  it('a failed save reaches its caller and keeps the settings', async () => {
    await init();
    w.host.failCommand('db_transaction', 'SQLITE_FULL: database or disk is full');
    await expect(
      store().saveCompanionSettings({ ...DEFAULT_COMPANION_SETTINGS, scale: 2 }),
    ).rejects.toThrow();
    expect(store().companionSettings.scale).toBe(3);
    await store().setClickThrough(true);
    expect(store().notice).toBe('Something went wrong — nothing was changed. Please try again.');
    expect(store().companionSettings.clickThrough).toBe(false);
  });
});
