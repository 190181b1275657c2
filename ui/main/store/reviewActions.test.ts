// The store's review actions on the real data store: a month's decision writes and a period's
// notes writes run one after another, so quick choices, a "modify" saved as the transition is
// pressed, a flush that navigation did not wait for and saves in flight lose nothing; quitting
// waits for them; `refresh` fills the month-end prompt and the continuations.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { CommandHandler } from '../../shared/host/testing';
import { createMonthlyGoal, listMonthlyGoals } from '../goals/repository';
import { loadGoalDecisions } from '../reviews/goalDecisions';
import { localMs } from '../reviews/testing';
import { deferred } from '../testing/builders';
import { openWorkDb } from '../testing/workDb';
import type { WorkDb } from '../testing/workDb';
import { createAppStore } from './appStore';
import type { AppStore } from './appStore';

let app: AppStore;
let w: WorkDb;
const store = () => app.getState();
const NOW = localMs('2026-04-02', 12);

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(NOW);
  app = createAppStore();
  w = await openWorkDb();
  await store().init(() => Promise.resolve(w.db));
  expect(store().status).toBe('ready');
});
afterEach(async () => {
  vi.useRealTimers();
  await w.stop();
});

let minute = 0;
const marchGoal = (title: string) =>
  createMonthlyGoal(
    w.db,
    { title, targetType: 'SESSIONS', targetValue: 10 },
    localMs('2026-03-05', 9, minute++),
  );

/** Holds the next plain statement (a notes save) until released. */
function holdNextExecute() {
  const gate = deferred();
  const sent = deferred();
  const real: CommandHandler = (args) => w.harness.call('sql:execute', args);
  w.host.setCommand('sql:execute', async (args) => {
    w.host.setCommand('sql:execute', real);
    sent.resolve();
    await gate.promise;
    return real(args);
  });
  return { sent: sent.promise, release: gate.resolve };
}

describe('decision writes', () => {
  it('two quick choices both land', async () => {
    const a = await marchGoal('Essay');
    const b = await marchGoal('Run');
    await Promise.all([
      store().saveGoalDecision('2026-03', { goalId: a.id, decision: 'continue' }),
      store().saveGoalDecision('2026-03', { goalId: b.id, decision: 'complete' }),
    ]);
    expect(await loadGoalDecisions(w.db, '2026-03')).toEqual([
      { goalId: a.id, decision: 'continue' },
      { goalId: b.id, decision: 'complete' },
    ]);
  });

  it('a title typed and saved as the transition is pressed is carried out, once', async () => {
    const a = await marchGoal('Essay');
    await store().saveGoalDecision('2026-03', { goalId: a.id, decision: 'modify' });
    const blur = store().saveGoalDecision('2026-03', {
      goalId: a.id,
      decision: 'modify',
      title: 'Essay, part two',
      targetValue: 6,
    });
    const transition = store().applyGoalDecisions('2026-03');
    const late = store().saveGoalDecision('2026-03', {
      goalId: a.id,
      decision: 'modify',
      title: 'x',
    });
    await blur;
    await expect(transition).resolves.toMatchObject({ modified: 1, nextMonth: '2026-04' });
    await expect(late).rejects.toThrow("This goal's decision has already been carried out");
    await expect(store().applyGoalDecisions('2026-03')).resolves.toMatchObject({ modified: 0 });
    const april = (await listMonthlyGoals(w.db)).filter((g) => g.month === '2026-04');
    expect(april.map((g) => [g.title, g.targetValue])).toEqual([['Essay, part two', 6]]);
    const [decision] = await loadGoalDecisions(w.db, '2026-03');
    expect(decision).toMatchObject({ title: 'Essay, part two', nextGoalId: april[0]!.id });
    expect(decision!.appliedAt).toBeDefined();
  });

  it('quitting waits for a decision write in flight', async () => {
    const a = await marchGoal('Essay');
    const held = w.holdNextBatch();
    const saving = store().saveGoalDecision('2026-03', { goalId: a.id, decision: 'let_go' });
    let flushed = false;
    const flushing = store()
      .flushPendingWrites()
      .then(() => (flushed = true));
    await held.sent;
    await Promise.resolve();
    expect(flushed).toBe(false);
    held.release();
    await Promise.all([saving, flushing]);
    expect(flushed).toBe(true);
  });
});

describe('notes writes', () => {
  const DAY = '2026-03-30';

  it('loading the week again waits for a flush that navigation did not wait for', async () => {
    const held = holdNextExecute();
    const saving = store().saveWeeklyReviewNotes(DAY, { wentWell: 'Mornings' });
    await held.sent;
    const loading = store().loadWeeklyReview(DAY);
    held.release();
    await saving;
    expect((await loading).review.notes).toEqual({ wentWell: 'Mornings' });
  });

  it('two saves in flight land in the order they were made', async () => {
    const held = holdNextExecute();
    const first = store().saveWeeklyReviewNotes(DAY, { wentWell: 'draft' });
    const second = store().saveWeeklyReviewNotes(DAY, { wentWell: 'final', intentions: 'ship' });
    await held.sent;
    held.release();
    await Promise.all([first, second]);
    expect((await store().loadWeeklyReview(DAY)).review.notes).toEqual({
      wentWell: 'final',
      intentions: 'ship',
    });
  });

  it('a failed latest save is reported by the settle, a later good one clears it', async () => {
    const week = { kind: 'week' as const, key: '2026-03-30' };
    await expect(
      store().saveWeeklyReviewNotes(DAY, { wentWell: 'x'.repeat(2001) }),
    ).rejects.toThrow('Keep each section under 2000 characters');
    await expect(store().settleReviewNotes(week)).rejects.toThrow(
      'Keep each section under 2000 characters',
    );
    await store().saveWeeklyReviewNotes(DAY, { wentWell: 'short' });
    await expect(store().settleReviewNotes(week)).resolves.toBeUndefined();
  });

  it('quitting waits for a notes write in flight', async () => {
    const held = holdNextExecute();
    void store().saveMonthlyReviewNotes('2026-03', { worked: 'Mornings' });
    let flushed = false;
    const flushing = store()
      .flushPendingWrites()
      .then(() => (flushed = true));
    await held.sent;
    expect(flushed).toBe(false);
    held.release();
    await flushing;
    expect((await store().loadMonthlyReview('2026-03')).review.notes).toEqual({
      worked: 'Mornings',
    });
  });
});

describe('refresh', () => {
  it('fills the month-end prompt and the continuations', async () => {
    const a = await marchGoal('Essay');
    const b = await marchGoal('Run');
    await store().refresh();
    expect(store().monthEnd).toEqual({ month: '2026-03', goalIds: [a.id, b.id] });
    expect(store().continuations).toEqual({});

    await store().saveGoalDecision('2026-03', { goalId: a.id, decision: 'continue' });
    await store().saveGoalDecision('2026-03', { goalId: b.id, decision: 'let_go' });
    await store().applyGoalDecisions('2026-03');
    expect(store().monthEnd).toBeNull();
    expect(store().continuations).toEqual({ [a.id]: '2026-04' });
  });

  it('"Review goals" opens the month on the Reviews page', () => {
    store().openMonthlyReview('2026-03');
    expect(store()).toMatchObject({ page: 'reviews', reviewsMonth: '2026-03' });
    store().clearReviewsMonth();
    expect(store().reviewsMonth).toBeNull();
  });
});
