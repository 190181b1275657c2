// Month-end decisions on the real data store: the refusals, what a saved decision holds, the one
// batch that carries them out, the guard that makes a rewrite of a changed list write nothing,
// and the month-end prompt and continuations that other pages read.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { CHANGED_MEANWHILE_TEXT, StaleError, userFacingMessage } from '../data';
import type { GoalInput, MonthlyGoal } from '../goals/records';
import { createMonthlyGoal, listMonthlyGoals } from '../goals/repository';
import { openWorkDb } from '../testing/workDb';
import type { WorkDb } from '../testing/workDb';
import {
  applyGoalDecisions,
  loadContinuations,
  loadMonthEndPrompt,
  saveGoalDecision,
} from './decisions';
import type { DecisionInput } from './decisions';
import { loadGoalDecisions } from './goalDecisions';
import { monthPeriod, weekPeriod } from './periods';
import { clearWork, localMs } from './testing';

let w: WorkDb;
beforeAll(async () => {
  w = await openWorkDb();
});
afterAll(() => w.stop());
beforeEach(() => clearWork(w.db));

const MARCH = monthPeriod('2026-03');
const NOW = localMs('2026-03-31', 18);

/** A goal made a minute after the one before, so creation order is listing order. */
let minute = 0;
const goalOf = (input: Partial<GoalInput> & { title: string }, month = '2026-03') =>
  createMonthlyGoal(
    w.db,
    { targetType: 'SESSIONS', targetValue: 10, category: 'work', ...input },
    localMs(`${month}-05`, 9, minute++),
  );

const save = (input: DecisionInput, period = MARCH, now = NOW) =>
  saveGoalDecision(w.db, period, input, now);

const decisionsRow = () =>
  w.db
    .select<{ goal_decisions: string; updated_at: string }>(
      "SELECT goal_decisions, updated_at FROM monthly_reviews WHERE month = '2026-03'",
    )
    .then((rows) => rows[0]);

describe('saveGoalDecision', () => {
  it.each<{
    name: string;
    input: (g: MonthlyGoal) => DecisionInput;
    period?: typeof MARCH;
    now?: number;
    error: string;
  }>([
    {
      name: 'a week',
      input: (g) => ({ goalId: g.id, decision: 'continue' }),
      period: weekPeriod('2026-03-02'),
      error: 'Goal decisions belong to a monthly review',
    },
    {
      name: 'a month not started',
      input: (g) => ({ goalId: g.id, decision: 'continue' }),
      period: monthPeriod('2026-04'),
      error: "This month hasn't started yet",
    },
    {
      name: 'an unknown decision',
      input: (g) => ({ goalId: g.id, decision: 'postpone' }),
      error: 'Unknown decision: postpone',
    },
    {
      name: 'a goal of another month',
      input: () => ({ goalId: 'feb', decision: 'continue' }),
      error: "That goal isn't part of this month",
    },
    {
      name: 'a goal that does not exist',
      input: () => ({ goalId: 'nope', decision: 'continue' }),
      error: "That goal isn't part of this month",
    },
  ])('refuses $name and writes nothing', async ({ input, period, error }) => {
    const goal = await goalOf({ title: 'Essay' });
    await w.db.execute(
      "INSERT INTO monthly_goals (id, title, target_type, target_value, month, created_at, updated_at) VALUES ('feb', 'Old', 'SESSIONS', 3, '2026-02', 'x', 'x')",
    );
    await expect(save(input(goal), period)).rejects.toThrow(error);
    expect(await decisionsRow()).toBeUndefined();
  });

  it('refuses a change once the decision is carried out', async () => {
    const goal = await goalOf({ title: 'Essay' });
    await save({ goalId: goal.id, decision: 'complete' });
    await applyGoalDecisions(w.db, MARCH, NOW);
    await expect(save({ goalId: goal.id, decision: 'continue' })).rejects.toThrow(
      "This goal's decision has already been carried out",
    );
  });

  it('"modify" keeps an earlier title and target unless new ones are given', async () => {
    const a = await goalOf({ title: 'Essay', targetValue: 8 });
    const b = await goalOf({ title: 'Run', targetType: 'DAYS_ACTIVE', targetValue: 12 });
    await save({ goalId: a.id, decision: 'modify' });
    expect(await loadGoalDecisions(w.db, '2026-03')).toEqual([
      { goalId: a.id, decision: 'modify', title: 'Essay', targetValue: 8 },
    ]);
    await save({ goalId: a.id, decision: 'modify', title: 'Essay, part 2', targetValue: 5 });
    await save({ goalId: b.id, decision: 'let_go' });
    expect(await save({ goalId: a.id, decision: 'modify' })).toEqual([
      { goalId: b.id, decision: 'let_go' },
      { goalId: a.id, decision: 'modify', title: 'Essay, part 2', targetValue: 5 },
    ]);
    expect(await save({ goalId: a.id, decision: 'modify', targetValue: null })).toContainEqual({
      goalId: a.id,
      decision: 'modify',
      title: 'Essay, part 2',
      targetValue: null,
    });
  });

  it('a rewrite of a list changed after it was read writes nothing: the stale text', async () => {
    const a = await goalOf({ title: 'Essay' });
    const b = await goalOf({ title: 'Run' });
    const held = w.holdNextBatch();
    const first = save({ goalId: a.id, decision: 'continue' });
    await held.sent;
    await save({ goalId: b.id, decision: 'complete' }, MARCH, NOW);
    held.release();
    const failure = await first.catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(StaleError);
    expect(userFacingMessage(failure)).toBe(CHANGED_MEANWHILE_TEXT);
    expect(await loadGoalDecisions(w.db, '2026-03')).toEqual([
      { goalId: b.id, decision: 'complete' },
    ]);
  });
});

describe('applyGoalDecisions', () => {
  it('carries out continue, complete and let go in one batch, and a rerun changes nothing', async () => {
    const keep = await goalOf({ title: 'Essay', description: 'Two chapters', targetValue: 8 });
    const done = await goalOf({ title: 'Run' });
    const drop = await goalOf({ title: 'Guitar' });
    await save({ goalId: drop.id, decision: 'let_go' });
    await save({ goalId: keep.id, decision: 'continue' });
    await save({ goalId: done.id, decision: 'complete' });
    const batches = w.batches();

    expect(await applyGoalDecisions(w.db, MARCH, NOW)).toEqual({
      continued: 1,
      modified: 0,
      completed: 1,
      letGo: 1,
      nextMonth: '2026-04',
    });
    expect(w.batches()).toBe(batches + 1);
    const at = new Date(NOW).toISOString();
    const goals = await listMonthlyGoals(w.db);
    const april = goals.filter((g) => g.month === '2026-04');
    expect(april).toEqual([
      {
        ...keep,
        id: april[0]!.id,
        month: '2026-04',
        createdAt: at,
        updatedAt: at,
      },
    ]);
    const status = (id: string) => goals.find((g) => g.id === id)!.status;
    expect([status(keep.id), status(done.id), status(drop.id)]).toEqual([
      'active',
      'completed',
      'abandoned',
    ]);
    expect(await loadGoalDecisions(w.db, '2026-03')).toEqual([
      { goalId: drop.id, decision: 'let_go', appliedAt: at, nextGoalId: null },
      { goalId: keep.id, decision: 'continue', appliedAt: at, nextGoalId: april[0]!.id },
      { goalId: done.id, decision: 'complete', appliedAt: at, nextGoalId: null },
    ]);

    const again = await applyGoalDecisions(w.db, MARCH, NOW + 1000);
    expect(again).toEqual({
      continued: 0,
      modified: 0,
      completed: 0,
      letGo: 0,
      nextMonth: '2026-04',
    });
    expect(w.batches()).toBe(batches + 1);
    expect((await decisionsRow())!.updated_at).toBe(at);
  });

  it('"modify" creates next month\'s goal with the new title and target', async () => {
    const goal = await goalOf({ title: 'Essay', targetValue: 8 });
    await save({ goalId: goal.id, decision: 'modify', title: '  Essay II ', targetValue: 4 });
    expect(await applyGoalDecisions(w.db, MARCH, NOW)).toMatchObject({ modified: 1 });
    const next = (await listMonthlyGoals(w.db)).find((g) => g.month === '2026-04')!;
    expect(next).toMatchObject({
      title: 'Essay II',
      targetValue: 4,
      status: 'active',
      category: 'work',
    });
  });

  it.each([
    ['an empty title', { title: '   ' }, `Next month's title for "Essay" is blank.`],
    ['no target', { targetValue: null }, `Next month's target for "Essay" is blank.`],
    [
      'a target of 0',
      { targetValue: 0 },
      `Next month's target for "Essay" is 0 — it must be at least 1.`,
    ],
    [
      'a negative target',
      { targetValue: -5 },
      `Next month's target for "Essay" is negative — it must be at least 1.`,
    ],
    [
      'a fractional target',
      { targetValue: 2.5 },
      `Next month's target for "Essay" is 2.5, not a whole number.`,
    ],
  ])('a "modify" with %s writes nothing and says what is wrong', async (_name, change, error) => {
    const goal = await goalOf({ title: 'Essay' });
    const other = await goalOf({ title: 'Run' });
    await save({ goalId: other.id, decision: 'complete' });
    await save({ goalId: goal.id, decision: 'modify', ...change });
    const before = await decisionsRow();
    await expect(applyGoalDecisions(w.db, MARCH, NOW)).rejects.toThrow(error);
    expect(await decisionsRow()).toEqual(before);
    expect((await listMonthlyGoals(w.db)).map((g) => [g.title, g.status])).toEqual([
      ['Essay', 'active'],
      ['Run', 'active'],
    ]);
  });

  it('a decided goal that left the month stops everything', async () => {
    const goal = await goalOf({ title: 'Essay' });
    await save({ goalId: goal.id, decision: 'continue' });
    await w.db.execute("UPDATE monthly_goals SET month = '2026-02' WHERE id = ?", [goal.id]);
    await expect(applyGoalDecisions(w.db, MARCH, NOW)).rejects.toThrow(
      'A decided goal no longer belongs to this month',
    );
  });
});

describe('month-end prompt and continuations', () => {
  it("lists last month's active goals until their decisions are carried out", async () => {
    const a = await goalOf({ title: 'Essay' });
    const b = await goalOf({ title: 'Run' });
    const c = await goalOf({ title: 'Guitar' });
    await w.db.execute("UPDATE monthly_goals SET status = 'completed' WHERE id = ?", [c.id]);
    await goalOf({ title: 'Next' }, '2026-04');
    const inApril = localMs('2026-04-02');
    expect(await loadMonthEndPrompt(w.db, inApril)).toEqual({
      month: '2026-03',
      goalIds: [a.id, b.id],
    });
    // A pending decision does not clear the prompt; a carried-out one does.
    await save({ goalId: a.id, decision: 'continue' });
    expect((await loadMonthEndPrompt(w.db, inApril))!.goalIds).toEqual([a.id, b.id]);
    await save({ goalId: b.id, decision: 'modify', title: 'Run more' });
    await applyGoalDecisions(w.db, MARCH, NOW);
    // Completed by "complete" or continued: the month's goals still active are the continued ones.
    expect(await loadMonthEndPrompt(w.db, inApril)).toBeNull();

    const continuations = await loadContinuations(w.db);
    expect(continuations).toEqual({ [a.id]: '2026-04', [b.id]: '2026-04' });
    // Before 04:00 on 1 April it is still March: the prompt looks at February.
    expect(await loadMonthEndPrompt(w.db, localMs('2026-04-01', 3))).toBeNull();
  });
});
