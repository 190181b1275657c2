// The store's Day Wrap actions on the real data store: the per-day queue of draft saves, finish
// and skip waiting for it, the moment after a finish, and whether the wrap is due.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { LocalDb } from '../data';
import { deferred } from '../testing/builders';
import { openWorkDb } from '../testing/workDb';
import type { WorkDb } from '../testing/workDb';
import { createAppStore } from './appStore';
import type { AppStore } from './appStore';
import { DAY_WRAP_FRESH_MS } from './dayWrapSlice';

let app: AppStore;
let w: WorkDb;
/** Draft updates wait here while a test holds them. */
let gate: Promise<void> | null;
let executed: string[];
const store = () => app.getState();

beforeEach(async () => {
  app = createAppStore();
  w = await openWorkDb();
  gate = null;
  executed = [];
  const gated: LocalDb = {
    ...w.db,
    async execute(sql, params) {
      executed.push(sql);
      if (sql.startsWith('UPDATE reflections') && gate) await gate;
      return w.db.execute(sql, params);
    },
  };
  await store().init(() => Promise.resolve(gated));
});
afterEach(async () => {
  vi.useRealTimers();
  await w.stop();
});

const energyOf = async (day: string) =>
  (
    await w.db.select<{ energy: number | null }>(
      'SELECT energy FROM reflections WHERE local_date = ?',
      [day],
    )
  )[0]?.energy;

/** 21:30 local on the calendar date of `day`. */
function evening(day: string): Date {
  const [y, m, d] = day.split('-').map(Number) as [number, number, number];
  return new Date(y, m - 1, d, 21, 30);
}

describe('draft saves', () => {
  it('land in call order; a failed one does not stop the next', async () => {
    const day = store().today;
    const held = deferred();
    gate = held.promise;
    const first = store().saveDayWrapDraft(day, { energy: 2 });
    const refused = store().saveDayWrapDraft(day, { energy: 9 });
    const last = store().saveDayWrapDraft(day, { energy: 4 });
    await vi.waitFor(() => expect(executed.filter((s) => s.startsWith('UPDATE'))).toHaveLength(1));
    const before = executed.length;
    // A round trip to the database: a save that did not wait would have been sent by now.
    await w.db.select('SELECT 1');
    expect(executed, 'the next save waits for the held one').toHaveLength(before);
    gate = null;
    held.resolve();
    await expect(first).resolves.toMatchObject({ energy: 2 });
    await expect(refused).rejects.toThrow('Energy is 1–5');
    await expect(last).resolves.toMatchObject({ energy: 4 });
    expect(await energyOf(day)).toBe(4);
    expect(store().todayReflection).toMatchObject({ localDate: day, energy: 4 });
  });

  it("a save of another day leaves today's reflection alone", async () => {
    await store().saveDayWrapDraft('2020-01-01', { energy: 3 });
    expect(store().todayReflection).toBeNull();
  });
});

describe('finish and skip', () => {
  it('finishing waits for the queued save, then marks the moment for 5.5 s', async () => {
    const day = store().today;
    const held = deferred();
    gate = held.promise;
    const saving = store().saveDayWrapDraft(day, { energy: 2 });
    const finishing = store().finishDay(day, { energy: 5, note: '' });
    await vi.waitFor(() => expect(executed.some((s) => s.startsWith('UPDATE'))).toBe(true));
    gate = null;
    held.resolve();
    await saving;
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    await finishing;
    expect(await energyOf(day)).toBe(5);
    expect(store().todayReflection?.status).toBe('completed');
    expect(store().dayWrapFresh).toBe(true);
    expect(Date.parse(store().dayCompletedAt!)).toBeGreaterThan(0);
    vi.advanceTimersByTime(DAY_WRAP_FRESH_MS - 1);
    expect(store().dayWrapFresh).toBe(true);
    vi.advanceTimersByTime(1);
    expect(store().dayWrapFresh).toBe(false);
  });

  it('a refused finish reaches the caller and changes nothing', async () => {
    await expect(store().finishDay(store().today, { energy: 0 })).rejects.toThrow('Energy is 1–5');
    expect(store().dayWrapFresh).toBe(false);
    expect(store().todayReflection).toBeNull();
  });

  it('the wrap is due in the evening until the day is skipped', async () => {
    const day = store().today;
    store().updateReflectionDue(evening(day));
    expect(store().reflectionDue).toBe(true);
    await store().saveDayWrapDraft(day, { energy: 3 });
    store().updateReflectionDue(evening(day));
    expect(store().reflectionDue, 'a draft leaves it due').toBe(true);
    await store().skipDay(day);
    expect(store().todayReflection?.status).toBe('skipped');
    store().updateReflectionDue(evening(day));
    expect(store().reflectionDue).toBe(false);
  });

  it('openDayWrap shows the page on the given day, else today', () => {
    store().openDayWrap('2020-01-01');
    expect(store()).toMatchObject({ page: 'reflection', reflectionDay: '2020-01-01' });
    store().openDayWrap();
    expect(store().reflectionDay).toBe(store().today);
  });
});
