// Monthly goals on the real data store: validation, the list order, the guarded update, deletion
// with the month's pending decision, and the store's goal views loaded with a fixed number of
// queries however many goals there are.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { monthOfDay, todayKey } from '../../shared/dates';
import { StaleError } from '../data';
import type { LocalDb } from '../data';
import { loadGoalDecisions, pendingDecisionRemoval } from '../reviews/goalDecisions';
import { finishSession, startSession } from '../sessions/service';
import { createAppStore } from '../store/appStore';
import type { AppStore } from '../store/appStore';
import { getTask } from '../tasks/repository';
import { openWorkDb, seedTask } from '../testing/workDb';
import type { WorkDb } from '../testing/workDb';
import type { GoalInput } from './records';
import {
  createMonthlyGoal,
  deleteMonthlyGoal,
  getMonthlyGoal,
  listMonthlyGoals,
  updateMonthlyGoal,
  validateGoalInput,
} from './repository';

let app: AppStore;
const NAME = 'Give the goal a short name';
const LONG = 'Keep it under 120 characters';
const TARGET = 'Set a target greater than zero';

describe('validateGoalInput', () => {
  const days = (targetValue?: number | null): GoalInput => ({
    title: 'Run',
    targetType: 'DAYS_ACTIVE',
    targetValue,
  });
  it.each<[string, GoalInput, string | Record<string, unknown>]>([
    ['120 characters after trimming', { ...days(5), title: ` ${'a'.repeat(120)} ` }, {}],
    ['121 characters', { ...days(5), title: 'a'.repeat(121) }, LONG],
    ['a blank title', { ...days(5), title: '   ' }, NAME],
    ['target 100000', days(100000), { targetValue: 100000 }],
    ['target 100001', days(100001), TARGET],
    ['target 0', days(0), TARGET],
    ['target −3', days(-3), TARGET],
    ['target 2.5', days(2.5), TARGET],
    ['a missing target', days(), TARGET],
    ['a null target', days(null), TARGET],
    [
      'NONE with a target',
      { title: 'Run', targetType: 'NONE', targetValue: 7 },
      { targetValue: null },
    ],
    [
      'a blank category and description',
      { ...days(5), category: '  ', description: '  why  ' },
      { category: 'other', description: 'why' },
    ],
    ['a missing category', days(5), { category: 'other', description: '' }],
    [
      'a description of 2000 characters after trimming',
      { ...days(5), description: ` ${'d'.repeat(2000)} ` },
      { description: 'd'.repeat(2000) },
    ],
    [
      'a description of 2001 characters',
      { ...days(5), description: 'd'.repeat(2001) },
      'Keep the description under 2000 characters',
    ],
    ['a category', { ...days(5), category: ' study ' }, { category: 'study' }],
  ])('%s', (_name, input, outcome) => {
    if (typeof outcome === 'string') {
      expect(() => validateGoalInput(input)).toThrow(outcome);
    } else {
      expect(validateGoalInput(input)).toMatchObject(outcome);
    }
  });
});

describe('goals in the database', () => {
  let w: WorkDb;
  beforeEach(async () => {
    w = await openWorkDb();
  });
  afterEach(() => w.stop());

  const NOW = Date.parse('2026-03-10T12:00:00.000Z');
  const input = (title: string): GoalInput => ({ title, targetType: 'SESSIONS', targetValue: 8 });
  const seedGoal = (id: string, month: string, status: string, createdAt: string) =>
    w.db.execute(
      "INSERT INTO monthly_goals (id, title, target_type, month, status, created_at, updated_at) VALUES (?, ?, 'NONE', ?, ?, ?, ?)",
      [id, id, month, status, createdAt, createdAt],
    );
  const seedDecisions = (month: string, decisions: unknown[]) =>
    w.db.execute(
      'INSERT INTO monthly_reviews (id, month, goal_decisions, created_at, updated_at) VALUES (?, ?, ?, ?, ?)',
      [`review-${month}`, month, JSON.stringify(decisions), 'x', 'x'],
    );

  it('lists the newest month first; active, completed, let go; oldest first', async () => {
    await seedGoal('feb', '2026-02', 'active', '2026-02-01T09:00:00.000Z');
    await seedGoal('done', '2026-03', 'completed', '2026-03-01T08:00:00.000Z');
    await seedGoal('late', '2026-03', 'active', '2026-03-05T09:00:00.000Z');
    await seedGoal('gone', '2026-03', 'abandoned', '2026-03-01T07:00:00.000Z');
    await seedGoal('early', '2026-03', 'active', '2026-03-02T09:00:00.000Z');
    expect((await listMonthlyGoals(w.db)).map((g) => g.id)).toEqual([
      'early',
      'late',
      'done',
      'gone',
      'feb',
    ]);
  });

  it('an update keeps month and creation time, and changes the status only when given', async () => {
    const goal = await createMonthlyGoal(w.db, input('Gym'), NOW);
    const saved = await updateMonthlyGoal(
      w.db,
      goal.id,
      { title: ' Gym twice a week ', targetType: 'NONE', targetValue: 3, status: 'completed' },
      NOW + 1000,
    );
    expect(saved).toMatchObject({
      title: 'Gym twice a week',
      targetValue: null,
      status: 'completed',
    });
    expect(await getMonthlyGoal(w.db, goal.id)).toEqual({
      ...goal,
      title: 'Gym twice a week',
      targetType: 'NONE',
      targetValue: null,
      status: 'completed',
      updatedAt: new Date(NOW + 1000).toISOString(),
    });
    const again = await updateMonthlyGoal(w.db, goal.id, input('Gym'), NOW + 2000);
    expect(again.status).toBe('completed');
  });

  it('an update of a goal deleted between the read and the write is "Goal not found"', async () => {
    const goal = await createMonthlyGoal(w.db, input('Gym'), NOW);
    const racing: LocalDb = {
      ...w.db,
      async execute(sql, params) {
        await w.db.execute('DELETE FROM monthly_goals WHERE id = ?', [goal.id]);
        return w.db.execute(sql, params);
      },
    };
    await expect(updateMonthlyGoal(racing, goal.id, input('Gym'), NOW)).rejects.toThrow(
      'Goal not found',
    );
    await expect(updateMonthlyGoal(w.db, 'nope', input('Gym'), NOW)).rejects.toThrow(
      'Goal not found',
    );
  });

  it("deletion drops the goal's pending decision, keeps carried-out ones and the tasks", async () => {
    const goal = await createMonthlyGoal(w.db, input('Gym'), NOW);
    await seedTask(w.db, { id: 't', scheduledDate: '2026-03-09', monthlyGoalId: goal.id });
    const carried = { goalId: goal.id, decision: 'continue', appliedAt: 'x', nextGoalId: null };
    const other = { goalId: 'other', decision: 'let_go' };
    await seedDecisions('2026-03', [{ goalId: goal.id, decision: 'complete' }, carried, other]);
    await deleteMonthlyGoal(w.db, goal.id, NOW);
    expect(await getMonthlyGoal(w.db, goal.id)).toBeNull();
    expect(await loadGoalDecisions(w.db, '2026-03')).toEqual([carried, other]);
    expect((await getTask(w.db, 't'))?.monthlyGoalId).toBeNull();
  });

  it.each([
    ['a missing goal', 'nope', 'That goal no longer exists'],
    ["last month's goal", 'feb', "Only this month's goals can be deleted"],
  ])('deleting %s is refused', async (_name, id, text) => {
    await seedGoal('feb', '2026-02', 'active', '2026-02-01T09:00:00.000Z');
    await expect(deleteMonthlyGoal(w.db, id, NOW)).rejects.toThrow(text);
    expect(w.batches()).toBe(0);
  });

  it.each([
    [
      'the goal vanished',
      (id: string) => w.db.execute('DELETE FROM monthly_goals WHERE id = ?', [id]),
      false,
    ],
    [
      'a decision was saved meanwhile',
      () =>
        w.db.execute("UPDATE monthly_reviews SET goal_decisions = ? WHERE month = '2026-03'", [
          JSON.stringify([
            { goalId: 'g', decision: 'complete' },
            { goalId: 'new', decision: 'continue' },
          ]),
        ]),
      true,
    ],
  ])(
    'a delete whose read is out of date when its batch runs is stale: %s',
    async (_name, meddle, goalStays) => {
      const goal = await createMonthlyGoal(w.db, input('Gym'), NOW);
      await w.db.execute("UPDATE monthly_goals SET id = 'g' WHERE id = ?", [goal.id]);
      await seedDecisions('2026-03', [{ goalId: 'g', decision: 'complete' }]);
      const held = w.holdNextBatch();
      const deleting = deleteMonthlyGoal(w.db, 'g', NOW);
      await held.sent;
      await meddle('g');
      const meanwhile = await loadGoalDecisions(w.db, '2026-03');
      held.release();
      await expect(deleting).rejects.toBeInstanceOf(StaleError);
      expect(await loadGoalDecisions(w.db, '2026-03'), 'nothing of the batch stays').toEqual(
        meanwhile,
      );
      expect(await getMonthlyGoal(w.db, 'g')).toEqual(
        goalStays ? expect.objectContaining({ id: 'g' }) : null,
      );
    },
  );

  it('a goal without a pending decision, or without a review row, needs no rewrite', async () => {
    const goal = await createMonthlyGoal(w.db, input('Gym'), NOW);
    expect(await pendingDecisionRemoval(w.db, goal, NOW)).toBeNull();
    await seedDecisions('2026-03', [{ goalId: goal.id, decision: 'continue', appliedAt: 'x' }]);
    expect(await pendingDecisionRemoval(w.db, goal, NOW)).toBeNull();
  });
});

describe("the store's goals", () => {
  let w: WorkDb;
  let selects: string[];
  const store = () => app.getState();

  beforeEach(async () => {
    app = createAppStore();
    w = await openWorkDb();
    selects = [];
    const counting: LocalDb = {
      ...w.db,
      select(sql, params) {
        selects.push(sql);
        return w.db.select(sql, params);
      },
    };
    await store().init(() => Promise.resolve(counting));
  });
  afterEach(() => w.stop());

  it('an error reaches the caller unchanged and skips the refresh', async () => {
    const refresh = vi.spyOn(store(), 'refresh');
    app.setState({ refresh });
    await expect(store().createGoal({ title: '', targetType: 'NONE' })).rejects.toThrow(NAME);
    await expect(store().updateGoal('nope', { title: 'x', targetType: 'NONE' })).rejects.toThrow(
      'Goal not found',
    );
    await expect(store().deleteGoal('nope')).rejects.toThrow('That goal no longer exists');
    expect(refresh).not.toHaveBeenCalled();
    expect(store().notice).toBeNull();
  });

  it('loads every goal with its tasks and progress, with the same queries for 1 goal or 4', async () => {
    const refreshSelects = async () => {
      selects = [];
      await store().refresh();
      return selects.length;
    };
    const day = todayKey();
    await store().createGoal({ title: 'First', targetType: 'SESSIONS', targetValue: 4 });
    const one = await refreshSelects();
    for (const title of ['Second', 'Third', 'Fourth']) {
      await store().createGoal({ title, targetType: 'NONE' });
    }
    expect(await refreshSelects()).toBe(one);

    const [first, second] = store().goals;
    await seedTask(w.db, { id: 'old', scheduledDate: '2000-01-03', monthlyGoalId: first!.goal.id });
    await seedTask(w.db, { id: 'new', scheduledDate: day, monthlyGoalId: first!.goal.id });
    await seedTask(w.db, { id: 'two', scheduledDate: day, monthlyGoalId: second!.goal.id });
    const s = await startSession(w.db, { taskId: 'new', plannedMinutes: 25 });
    await finishSession(w.db, s.id);
    await store().refresh();
    expect(store().goals.map((g) => [g.goal.title, g.tasks.map((t) => t.id)])).toEqual([
      ['First', ['new', 'old']],
      ['Second', ['two']],
      ['Third', []],
      ['Fourth', []],
    ]);
    expect(store().goals[0]!.goal.month).toBe(monthOfDay(day));
    expect(store().goals[0]!.progress).toMatchObject({ current: 1, target: 4, tasksTotal: 1 });
    expect(store().goals[1]!.progress).toMatchObject({ current: 0, target: 1, tasksTotal: 1 });
  });
});
