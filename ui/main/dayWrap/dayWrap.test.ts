// The Day Wrap on the real data store: drafts, skip, the finish batch with its stored JSON and
// snapshot, its refusals (nothing written), a stale finish, and edits of a wrapped day.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { LocalDb, TxStatement } from '../data';
import { createMonthlyGoal } from '../goals/repository';
import { startSession } from '../sessions/service';
import { getMission, getTask, setTaskDone, upsertMission } from '../tasks/repository';
import { openWorkDb, seedTask } from '../testing/workDb';
import type { WorkDb } from '../testing/workDb';
import type { DayWrapInput } from './records';
import {
  editReflection,
  FINISH_STALE_TEXT,
  finishReflection,
  getReflection,
  saveReflectionDraft,
  skipReflection,
} from './reflections';

const DAY = '2026-03-02';
const TODAY = '2026-03-03';
const NOW = Date.parse('2026-03-03T10:00:00.000Z');

let w: WorkDb;
let sent: TxStatement[][];
/** The harness database, with every batch it is sent recorded. */
let db: LocalDb;
beforeEach(async () => {
  w = await openWorkDb();
  sent = [];
  db = {
    ...w.db,
    transaction(statements, options) {
      sent.push([...statements]);
      return w.db.transaction(statements, options);
    },
  };
});
afterEach(() => w.stop());

const statusOf = async (id: string) => (await getTask(w.db, id))?.status;
const storedRow = async () =>
  (
    await w.db.select<Record<string, string | number | null>>(
      'SELECT status, energy, note, honesty_answers, task_actions, metrics, metrics_version FROM reflections WHERE local_date = ?',
      [DAY],
    )
  )[0];
const copyOf = async (id: string) =>
  (
    await w.db.select<{ id: string; scheduled_date: string }>(
      'SELECT id, scheduled_date FROM daily_tasks WHERE carried_from_task_id = ?',
      [id],
    )
  )[0];

describe('drafts and skip', () => {
  it.each<[string, DayWrapInput, string]>([
    ['energy 6', { energy: 6 }, 'Energy is 1–5'],
    ['energy 2.5', { energy: 2.5 }, 'Energy is 1–5'],
    ['a note of 281 characters', { note: `${'a'.repeat(280)} ` }, 'Keep it under 280 characters'],
  ])('a draft with %s is refused and writes nothing', async (_name, patch, text) => {
    await expect(saveReflectionDraft(db, DAY, patch, NOW)).rejects.toThrow(text);
    expect(await getReflection(w.db, DAY)).toBeNull();
  });

  it('keeps what a patch leaves out; a skipped day becomes a draft again', async () => {
    await saveReflectionDraft(db, DAY, { energy: 3, note: '  calm  ' }, NOW);
    const answers = [{ taskId: 't', answer: 'partly' as const }];
    await saveReflectionDraft(db, DAY, { honestyAnswers: answers }, NOW + 1);
    expect(await getReflection(w.db, DAY)).toMatchObject({
      status: 'draft',
      energy: 3,
      note: 'calm',
      honestyAnswers: answers,
    });
    const skipped = await skipReflection(db, DAY, NOW + 2);
    expect(skipped).toMatchObject({ status: 'skipped', energy: 3 });
    const again = await saveReflectionDraft(db, DAY, { energy: null, note: ' ' }, NOW + 3);
    expect(again).toMatchObject({ status: 'draft', energy: null, note: null });
    expect(again.skippedAt).toBe(skipped.skippedAt);
  });
});

describe('finishing a day', () => {
  let goalId: string;
  beforeEach(async () => {
    goalId = (await createMonthlyGoal(w.db, { title: 'Ship', targetType: 'NONE' }, NOW)).id;
    const task = (id: string, status: string, importance = 'normal', goal: string | null = null) =>
      seedTask(w.db, {
        id,
        status,
        importance,
        scheduledDate: DAY,
        monthlyGoalId: goal,
        createdAt: `2026-03-02T08:00:0${'pnycrkdm'.indexOf(id)}.000Z`,
      });
    await task('p', 'done', 'high', goalId);
    await task('n', 'done', 'high');
    await task('y', 'done', 'high');
    await task('c', 'todo');
    await task('k', 'todo');
    await task('d', 'todo');
    await seedTask(w.db, { id: 'c2', scheduledDate: TODAY, carriedFromTaskId: 'c' });
    await upsertMission(w.db, 'd', NOW);
  });

  const INPUT: DayWrapInput = {
    energy: 4,
    note: ' Good day ',
    honestyAnswers: [
      { taskId: 'p', answer: 'partly' },
      { taskId: 'n', answer: 'not_really' },
      { taskId: 'y', answer: 'yes' },
    ],
    taskActions: [
      { taskId: 'p', action: 'carry' },
      { taskId: 'n', action: 'carry' },
      { taskId: 'y', action: 'carry' },
      { taskId: 'c', action: 'carry' },
      { taskId: 'k', action: 'keep' },
      { taskId: 'd', action: 'drop' },
    ],
  };

  it('sends one batch in order and stores the answers and decisions exactly so', async () => {
    const done = await finishReflection(db, DAY, INPUT, NOW, { today: TODAY });
    expect(sent).toHaveLength(1);
    expect(sent[0]!.map((s) => s.sql.split(' ').slice(0, 3).join(' '))).toEqual([
      'UPDATE daily_tasks SET', // p: partial
      'UPDATE daily_tasks SET', // n: todo
      'UPDATE daily_tasks SET', // p still partial, no session on it
      'INSERT INTO daily_tasks', // p's copy
      'UPDATE current_mission SET',
      'UPDATE daily_tasks SET', // n still todo, no session on it
      'INSERT INTO daily_tasks', // n's copy
      'UPDATE daily_tasks SET', // n: moved
      'UPDATE current_mission SET',
      'UPDATE daily_tasks SET', // d still todo, no session on it
      'UPDATE daily_tasks SET', // d: skipped
      'DELETE FROM current_mission',
      'UPDATE reflections SET',
    ]);
    // Each decision holds, in the batch, the status it was made on and no session on its task.
    expect(
      sent[0]!
        .filter((s) => s.sql.includes('focus_sessions'))
        .map((s) => ({ params: s.params, expectRows: s.expectRows })),
    ).toEqual([
      { params: ['p', 'partial'], expectRows: 1 },
      { params: ['n', 'todo'], expectRows: 1 },
      { params: ['d', 'todo'], expectRows: 1 },
    ]);
    const [p2, n2] = [await copyOf('p'), await copyOf('n')];
    expect([p2?.scheduled_date, n2?.scheduled_date]).toEqual([TODAY, TODAY]);
    const row = await storedRow();
    expect(row?.honesty_answers).toBe(
      '[{"taskId":"p","answer":"partly","previousStatus":"done","appliedStatus":"partial"},' +
        '{"taskId":"n","answer":"not_really","previousStatus":"done","appliedStatus":"todo"},' +
        '{"taskId":"y","answer":"yes","previousStatus":"done","appliedStatus":"done"}]',
    );
    expect(row?.task_actions).toBe(
      `[{"taskId":"p","action":"carry","newTaskId":"${p2!.id}","toDay":"${TODAY}","applied":true},` +
        `{"taskId":"n","action":"carry","newTaskId":"${n2!.id}","toDay":"${TODAY}","applied":true},` +
        '{"taskId":"y","action":"carry","applied":false,"reason":"not_unfinished"},' +
        '{"taskId":"c","action":"carry","applied":false,"reason":"already_carried"},' +
        '{"taskId":"k","action":"keep","applied":false},' +
        '{"taskId":"d","action":"drop","applied":true}]',
    );
    expect(row).toMatchObject({
      status: 'completed',
      energy: 4,
      note: 'Good day',
      metrics_version: 1,
    });
    expect(done).toMatchObject({ status: 'completed', completedAt: '2026-03-03T10:00:00.000Z' });
    expect(await Promise.all(['p', 'n', 'y', 'c', 'k', 'd'].map(statusOf))).toEqual([
      'partial',
      'moved',
      'done',
      'todo',
      'todo',
      'skipped',
    ]);
    expect(await getMission(w.db), 'the dropped mission is gone').toBeNull();

    const snapshot = JSON.parse(String(row?.metrics)) as Record<string, unknown>;
    expect(snapshot).toMatchObject({
      version: 1,
      day: DAY,
      tasks: { planned: 6, done: 1, partial: 1, carried: 1, dropped: 1, open: 2 },
      // p partly done now, and its copy counts toward the goal's plan.
      goals: [{ goalId, current: 0, target: 2, unit: 'tasks', tasksDoneToday: 0 }],
    });
  });

  it.each([
    ['the day itself is today: to tomorrow', DAY, TODAY],
    ['a past day: to today', '2026-03-05', '2026-03-05'],
  ])('carries %s', async (_name, today, toDay) => {
    await finishReflection(db, DAY, { taskActions: [{ taskId: 'k', action: 'carry' }] }, NOW, {
      today,
    });
    expect((await copyOf('k'))?.scheduled_date).toBe(toDay);
  });

  it.each<[string, DayWrapInput, string]>([
    ['energy 0', { ...INPUT, energy: 0 }, 'Energy is 1–5'],
    ['a long note', { ...INPUT, note: 'a'.repeat(281) }, 'Keep it under 280 characters'],
    [
      "a decision on the session's task",
      { taskActions: [{ taskId: 'd', action: 'drop' }] },
      'Finish or cancel the current focus session before changing the mission',
    ],
    [
      "carrying the session's task",
      { taskActions: [{ taskId: 'd', action: 'carry' }] },
      'Finish or cancel the current focus session before changing the mission',
    ],
  ])('%s is refused and nothing is written', async (_name, input, text) => {
    await startSession(w.db, { taskId: 'd', plannedMinutes: 25 }, NOW);
    await expect(finishReflection(db, DAY, input, NOW, { today: TODAY })).rejects.toThrow(text);
    expect(sent).toEqual([]);
    expect(await getReflection(w.db, DAY)).toBeNull();
    expect(await statusOf('d')).toBe('todo');
    expect((await getMission(w.db))?.taskId).toBe('d');
  });

  it('a task changed before the batch runs makes it stale: only the draft row stays', async () => {
    const held = w.holdNextBatch();
    const finishing = finishReflection(db, DAY, INPUT, NOW, { today: TODAY });
    await held.sent;
    await setTaskDone(w.db, 'n', false, NOW);
    held.release();
    await expect(finishing).rejects.toThrow(FINISH_STALE_TEXT);
    expect(await storedRow()).toMatchObject({
      status: 'draft',
      metrics: null,
      honesty_answers: '[]',
    });
    expect(await Promise.all(['p', 'd'].map(statusOf))).toEqual(['done', 'todo']);
    expect(await copyOf('p')).toBeUndefined();
    expect((await getMission(w.db))?.taskId).toBe('d');
  });

  it('refuses a second finish, a draft save and a skip of a wrapped day', async () => {
    await finishReflection(db, DAY, {}, NOW, { today: TODAY });
    await expect(finishReflection(db, DAY, {}, NOW, { today: TODAY })).rejects.toThrow(
      'This day is already wrapped',
    );
    await expect(skipReflection(db, DAY, NOW)).rejects.toThrow('This day is already wrapped');
    await expect(saveReflectionDraft(db, DAY, { energy: 2 }, NOW)).rejects.toThrow(
      'This day is wrapped; edit it instead',
    );
  });

  describe('editing the wrapped day', () => {
    beforeEach(async () => {
      await finishReflection(db, DAY, INPUT, NOW, { today: TODAY });
    });

    it('yes → partly applies; an answer whose task changed on Today is a conflict', async () => {
      await setTaskDone(w.db, 'p', true, NOW + 1000);
      const { reflection, conflicts } = await editReflection(
        db,
        DAY,
        {
          energy: 2,
          note: 'Tired',
          honestyAnswers: [
            { taskId: 'p', answer: 'yes' },
            { taskId: 'n', answer: 'not_really' },
            { taskId: 'y', answer: 'partly' },
          ],
        },
        NOW + 2000,
      );
      expect(conflicts).toEqual(['p']);
      expect(reflection).toMatchObject({ status: 'completed', energy: 2, note: 'Tired' });
      expect(reflection.honestyAnswers).toEqual([
        { taskId: 'p', answer: 'partly', previousStatus: 'done', appliedStatus: 'partial' },
        { taskId: 'n', answer: 'not_really', previousStatus: 'done', appliedStatus: 'todo' },
        { taskId: 'y', answer: 'partly', previousStatus: 'done', appliedStatus: 'partial' },
      ]);
      expect(await Promise.all(['p', 'y'].map(statusOf))).toEqual(['done', 'partial']);
      expect(reflection.taskActions, 'decisions stay').toHaveLength(6);
      const snapshot = JSON.parse(String((await storedRow())?.metrics)) as {
        tasks: Record<string, number>;
      };
      expect(snapshot.tasks).toMatchObject({ done: 1, partial: 1 });
    });

    it('an answer for a task the wrap carried keeps its stored answer and says the wrap did it', async () => {
      const { reflection, conflicts, settledByWrap } = await editReflection(
        db,
        DAY,
        { honestyAnswers: [{ taskId: 'n', answer: 'yes' }] },
        NOW + 2000,
      );
      expect(conflicts).toEqual(['n']);
      expect(settledByWrap).toEqual([
        {
          taskId: 'n',
          action: 'carry',
          toDay: reflection.taskActions.find((a) => a.taskId === 'n')?.toDay,
        },
      ]);
      expect(settledByWrap[0]!.toDay).toMatch(/^\d{4}-\d{2}-\d{2}$/);
      expect(reflection.honestyAnswers.find((a) => a.taskId === 'n')?.answer).toBe('not_really');
    });

    it('only a wrapped day can be edited', async () => {
      await expect(editReflection(db, TODAY, {}, NOW)).rejects.toThrow(
        'Only a wrapped day can be edited',
      );
    });
  });
});
