// Daily tasks, the mission, carry and let-go on real SQLite through the host's batch code.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setStorageUser } from '../../shared/companion/storageUser';
import { userFacingMessage } from '../data';
import { USER_A, USER_B } from '../data/testing/harness';
import { pauseSession, startSession } from '../sessions/service';
import { openWorkDb, seedTask } from '../testing/workDb';
import type { WorkDb } from '../testing/workDb';
import { carryTask, carryTasks, letGoTask } from './carry';
import { LATER_KEY, loadLeftovers, readLaterIds, writeLaterIds } from './leftovers';
import {
  deleteMission,
  getMission,
  getTask,
  insertTask,
  listTasksForDay,
  missionSuggestions,
  setTaskDone,
  upsertMission,
} from './repository';
import { loadTodayStats } from './stats';

const T = Date.parse('2026-03-02T12:00:00.000Z');
let w: WorkDb;
beforeEach(async () => {
  w = await openWorkDb();
});
afterEach(() => w.stop());

const statusOf = async (id: string) => (await getTask(w.db, id))?.status;
const failureOf = (p: Promise<unknown>) =>
  p.then(
    () => 'accepted',
    (e: unknown) => userFacingMessage(e),
  );

describe('insertTask', () => {
  it.each<[string, Parameters<typeof insertTask>[1], string]>([
    ['spaces only', { title: '   ' }, 'Give the task a short name'],
    ['200 characters after trimming', { title: ` ${'a'.repeat(200)} ` }, 'accepted'],
    ['201 characters', { title: 'a'.repeat(201) }, 'Keep it under 200 characters'],
    [
      'estimate 0',
      { title: 'x', estimatedMinutes: 0 },
      'Estimate must be between 1 and 600 minutes',
    ],
    [
      'estimate 601',
      { title: 'x', estimatedMinutes: 601 },
      'Estimate must be between 1 and 600 minutes',
    ],
    [
      'estimate 2.5',
      { title: 'x', estimatedMinutes: 2.5 },
      'Estimate must be between 1 and 600 minutes',
    ],
    ['estimate 600', { title: 'x', estimatedMinutes: 600 }, 'accepted'],
    [
      'an unknown goal',
      { title: 'x', monthlyGoalId: 'nope' },
      'Something went wrong — nothing was changed. Please try again.',
    ],
  ])('%s', async (_name, input, outcome) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(await failureOf(insertTask(w.db, input, T))).toBe(outcome);
    const count = (await w.db.select('SELECT id FROM daily_tasks')).length;
    expect(count).toBe(outcome === 'accepted' ? 1 : 0);
  });

  it('stores the row as read back, and a task made at 02:30 belongs to the day before', async () => {
    const night = new Date(2026, 2, 3, 2, 30).getTime();
    const task = await insertTask(w.db, { title: ' Plan ', importance: 'high' }, night);
    expect(task).toMatchObject({ title: 'Plan', scheduledDate: '2026-03-02', status: 'todo' });
    expect(await getTask(w.db, task.id)).toEqual(task);
  });

  it('lists a day in task order: high first, then the older task', async () => {
    await seedTask(w.db, {
      id: 'b',
      scheduledDate: '2026-03-02',
      createdAt: '2026-03-02T08:00:00.000Z',
    });
    await seedTask(w.db, {
      id: 'a',
      scheduledDate: '2026-03-02',
      createdAt: '2026-03-02T07:00:00.000Z',
    });
    await seedTask(w.db, {
      id: 'c',
      scheduledDate: '2026-03-02',
      importance: 'high',
      createdAt: '2026-03-02T09:00:00.000Z',
    });
    await seedTask(w.db, {
      id: 'd',
      scheduledDate: '2026-03-02',
      importance: 'low',
      createdAt: '2026-03-02T06:00:00.000Z',
    });
    const tasks = await listTasksForDay(w.db, '2026-03-02');
    expect(tasks.map((t) => t.id)).toEqual(['c', 'a', 'b', 'd']);
    expect(missionSuggestions(tasks, 3).map((t) => t.id)).toEqual(['c', 'a', 'b']);
  });
});

describe('toggle, carry and let go by status', () => {
  beforeEach(async () => {
    for (const status of ['todo', 'done', 'partial', 'moved', 'skipped']) {
      await seedTask(w.db, { id: status, status, scheduledDate: '2026-03-01' });
    }
  });

  it.each([
    ['todo', 'done'],
    ['partial', 'done'],
    ['done', 'todo'],
    ['moved', "This task was carried forward or let go; it can't be changed here"],
    ['skipped', "This task was carried forward or let go; it can't be changed here"],
  ])('toggling a %s task: %s', async (status, outcome) => {
    const done = status !== 'done';
    const result = await failureOf(setTaskDone(w.db, status, done, T));
    if (result === 'accepted') expect(await statusOf(status)).toBe(outcome);
    else expect(result).toBe(outcome);
  });

  it.each([
    ['todo', 'accepted', 'moved'],
    ['partial', 'accepted', 'partial'],
    ['done', 'Only unfinished tasks can be carried forward', 'done'],
    ['skipped', 'Only unfinished tasks can be carried forward', 'skipped'],
  ])('carrying a %s task: %s', async (status, outcome, after) => {
    await upsertMission(w.db, status, T);
    expect(await failureOf(carryTask(w.db, status, '2026-03-02', T))).toBe(outcome);
    expect(await statusOf(status)).toBe(after);
    const copies = await w.db.select<{ id: string; carry_count: number; status: string }>(
      'SELECT id, carry_count, status FROM daily_tasks WHERE carried_from_task_id = ?',
      [status],
    );
    const mission = await getMission(w.db);
    if (outcome === 'accepted') {
      expect(copies).toEqual([
        { id: expect.any(String) as string, carry_count: 1, status: 'todo' },
      ]);
      expect(mission?.taskId, 'the mission follows the copy').toBe(copies[0]!.id);
      expect(await failureOf(carryTask(w.db, status, '2026-03-02', T))).toBe(
        'This task was already carried forward',
      );
    } else {
      expect(copies).toEqual([]);
      expect(mission?.taskId).toBe(status);
    }
  });

  it.each([
    ['todo', 'accepted'],
    ['partial', 'accepted'],
    ['done', 'Only unfinished tasks can be let go'],
  ])('letting a %s task go: %s', async (status, outcome) => {
    await upsertMission(w.db, status, T);
    expect(await failureOf(letGoTask(w.db, status, T))).toBe(outcome);
    expect(await statusOf(status)).toBe(outcome === 'accepted' ? 'skipped' : status);
    expect(await getMission(w.db)).toEqual(outcome === 'accepted' ? null : expect.anything());
  });

  it('"Carry all" carries a repeated id once, and one refusal leaves every task uncarried', async () => {
    await seedTask(w.db, { id: 'todo2', scheduledDate: '2026-03-01' });
    expect(await failureOf(carryTasks(w.db, ['todo', 'done', 'todo2'], '2026-03-02', T))).toBe(
      'Only unfinished tasks can be carried forward',
    );
    expect(await statusOf('todo')).toBe('todo');
    const sent = w.batches();
    const ids = await carryTasks(w.db, ['todo', 'todo2', 'todo'], '2026-03-02', T);
    expect(ids).toHaveLength(2);
    expect(w.batches()).toBe(sent + 1);
    expect((await listTasksForDay(w.db, '2026-03-02')).map((t) => t.carriedFromTaskId)).toEqual([
      'todo',
      'todo2',
    ]);
  });

  it("a session's task can be neither carried nor dropped, and the mission stays", async () => {
    await upsertMission(w.db, 'todo', T);
    const session = await startSession(w.db, { taskId: 'todo', plannedMinutes: 25 }, T);
    await pauseSession(w.db, session.id, T + 1000);
    const locked = 'Finish or cancel the current focus session before changing the mission';
    expect(await failureOf(carryTask(w.db, 'todo', '2026-03-02', T))).toBe(locked);
    expect(await failureOf(carryTasks(w.db, ['partial', 'todo'], '2026-03-02', T))).toBe(locked);
    expect(await failureOf(letGoTask(w.db, 'todo', T))).toBe(locked);
    expect(await failureOf(carryTask(w.db, 'partial', '2026-03-02', T))).toBe('accepted');
    expect(await statusOf('todo')).toBe('todo');
    expect((await getMission(w.db))?.taskId).toBe('todo');
  });
});

describe("a carried copy's goal", () => {
  /*
   * January's goal was continued into February and that one into March; April's entry list also
   * holds entries that are not decisions. A January task carried to a day of each month.
   */
  beforeEach(async () => {
    for (const [id, month] of [
      ['jan', '2026-01'],
      ['feb', '2026-02'],
      ['mar', '2026-03'],
    ]) {
      await w.db.execute(
        "INSERT INTO monthly_goals (id, title, target_type, month, created_at, updated_at) VALUES (?, 'Essay', 'NONE', ?, 'x', 'x')",
        [id, month],
      );
    }
    const decisions = (month: string, entries: unknown[]) =>
      w.db.execute(
        "INSERT INTO monthly_reviews (id, month, goal_decisions, created_at, updated_at) VALUES (?, ?, ?, 'x', 'x')",
        [month, month, JSON.stringify(entries)],
      );
    const applied = { appliedAt: '2026-02-01T09:00:00.000Z' };
    await decisions('2026-01', [
      'junk',
      7,
      { goalId: 'jan', decision: 'continue', ...applied, nextGoalId: 'feb' },
    ]);
    await decisions('2026-02', [
      { goalId: 'feb', decision: 'modify', ...applied, nextGoalId: 'mar' },
    ]);
    await seedTask(w.db, { id: 'essay', scheduledDate: '2026-01-30', monthlyGoalId: 'jan' });
  });

  it.each([
    ['2026-01-31', 'jan'],
    ['2026-02-01', 'feb'],
    ['2026-03-01', 'mar'],
    ['2026-04-01', null],
  ])('carried to %s: %s', async (day, goal) => {
    const copy = await carryTask(w.db, 'essay', day, T);
    expect((await getTask(w.db, copy))?.monthlyGoalId).toBe(goal);
  });
});

describe('the mission', () => {
  beforeEach(async () => {
    await seedTask(w.db, { id: 'a', scheduledDate: '2026-03-02' });
    await seedTask(w.db, { id: 'b', scheduledDate: '2026-02-20', status: 'done' });
  });

  it('any task may become the mission; a running session locks it to its own task', async () => {
    expect(await failureOf(upsertMission(w.db, 'nope', T))).toBe('Task not found');
    await upsertMission(w.db, 'b', T);
    await upsertMission(w.db, 'a', T);
    await startSession(w.db, { taskId: 'a', plannedMinutes: 25 }, T);
    const locked = 'Finish or cancel the current focus session before changing the mission';
    expect(await failureOf(upsertMission(w.db, 'b', T))).toBe(locked);
    expect(await failureOf(upsertMission(w.db, 'a', T + 5))).toBe('accepted');
    expect(await getMission(w.db)).toEqual({
      taskId: 'a',
      selectedAt: new Date(T + 5).toISOString(),
    });
    expect(await failureOf(deleteMission(w.db))).toBe(locked);
  });

  it('a deleted task takes its mission with it', async () => {
    await upsertMission(w.db, 'a', T);
    await w.db.execute("DELETE FROM daily_tasks WHERE id = 'a'");
    expect(await getMission(w.db)).toBeNull();
  });
});

describe('leftovers', () => {
  it.each<[string, Array<[string, string, string?]>, { day: string; ids: string[] } | null]>([
    [
      'only the newest day with unfinished tasks',
      [
        ['two', '2026-02-28'],
        ['five', '2026-02-25'],
      ],
      { day: '2026-02-28', ids: ['two'] },
    ],
    [
      'seven days back is offered',
      [['seven', '2026-02-23']],
      { day: '2026-02-23', ids: ['seven'] },
    ],
    ['eight days back never', [['eight', '2026-02-22']], null],
    ['today never', [['today', '2026-03-02']], null],
    [
      'done, moved and skipped are not leftovers; partial is',
      [
        ['done', '2026-03-01', 'done'],
        ['skipped', '2026-03-01', 'skipped'],
        ['partial', '2026-03-01', 'partial'],
      ],
      { day: '2026-03-01', ids: ['partial'] },
    ],
  ])('%s', async (_name, rows, expected) => {
    for (const [id, day, status] of rows) await seedTask(w.db, { id, scheduledDate: day, status });
    const leftovers = await loadLeftovers(w.db, '2026-03-02');
    expect(leftovers && { day: leftovers.day, ids: leftovers.tasks.map((t) => t.id) }).toEqual(
      expected,
    );
  });

  it('a carried partial task is no longer a leftover', async () => {
    await seedTask(w.db, { id: 'p', scheduledDate: '2026-03-01', status: 'partial' });
    await carryTask(w.db, 'p', '2026-03-02', T);
    expect(await loadLeftovers(w.db, '2026-03-02')).toBeNull();
  });
});

describe('the "Later" list', () => {
  afterEach(() => {
    setStorageUser(null);
    localStorage.clear();
  });

  it('is kept per user and per day, and nothing without a user', () => {
    writeLaterIds('2026-03-02', new Set(['x']));
    expect(localStorage.length).toBe(0);

    setStorageUser(USER_A);
    writeLaterIds('2026-03-02', new Set(['a1', 'a2']));
    expect(readLaterIds('2026-03-02')).toEqual(new Set(['a1', 'a2']));
    expect(readLaterIds('2026-03-03'), 'a new day brings them back').toEqual(new Set());

    setStorageUser(USER_B);
    expect(readLaterIds('2026-03-02')).toEqual(new Set());
    localStorage.setItem(`${LATER_KEY}:${USER_B}`, '{not json');
    expect(readLaterIds('2026-03-02')).toEqual(new Set());
    expect(JSON.parse(localStorage.getItem(`${LATER_KEY}:${USER_A}`)!)).toEqual({
      day: '2026-03-02',
      ids: ['a1', 'a2'],
    });
  });
});

describe('loadTodayStats', () => {
  it('counts completed sessions started in the day and the planned tasks', async () => {
    await seedTask(w.db, {
      id: 'a',
      scheduledDate: '2026-03-02',
      estimatedMinutes: 30,
      status: 'done',
    });
    await seedTask(w.db, { id: 'b', scheduledDate: '2026-03-02', estimatedMinutes: 20 });
    await seedTask(w.db, {
      id: 'c',
      scheduledDate: '2026-03-02',
      estimatedMinutes: 99,
      status: 'moved',
    });
    await seedTask(w.db, { id: 'd', scheduledDate: '2026-03-02', status: 'skipped' });
    const day = new Date(2026, 2, 2, 9, 0).getTime();
    const long = await startSession(w.db, { taskId: 'a', plannedMinutes: 25 }, day);
    await w.db.execute(
      "UPDATE focus_sessions SET status = 'completed', elapsed_seconds = 90, segment_started_at = NULL WHERE id = ?",
      [long.id],
    );
    const short = await startSession(w.db, { taskId: 'a', plannedMinutes: 25 }, day + 1000);
    await w.db.execute(
      "UPDATE focus_sessions SET status = 'completed', elapsed_seconds = 45, segment_started_at = NULL WHERE id = ?",
      [short.id],
    );
    await startSession(w.db, { taskId: 'a', plannedMinutes: 25 }, day + 2000);
    expect(await loadTodayStats(w.db, '2026-03-02')).toEqual({
      focusSeconds: 135,
      sessionsCompleted: 1,
      tasksDone: 1,
      tasksPlanned: 2,
      plannedMinutes: 50,
    });
  });
});
