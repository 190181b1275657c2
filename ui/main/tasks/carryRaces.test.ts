// Carrying and letting go against a change that lands between their reads and their batch: a
// focus session started on the task, or a partial task marked done. The batch itself must hold
// both conditions, so that nothing is written when they no longer hold, on Today and in the Day
// Wrap's finish alike. The harness holds the batch after its reads while the other change lands.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { CHANGED_MEANWHILE_TEXT, userFacingMessage } from '../data';
import { FINISH_STALE_TEXT, finishReflection } from '../dayWrap/reflections';
import { startSession } from '../sessions/service';
import { openWorkDb, seedTask } from '../testing/workDb';
import type { WorkDb } from '../testing/workDb';
import { carryTask, carryTasks, letGoTask } from './carry';
import { getMission, getTask, MISSION_LOCKED_TEXT, setTaskDone, upsertMission } from './repository';

const DAY = '2026-03-02';
const TODAY = '2026-03-03';
const NOW = Date.parse('2026-03-03T10:00:00.000Z');

let w: WorkDb;
beforeEach(async () => {
  w = await openWorkDb();
  await seedTask(w.db, { id: 'todo', scheduledDate: DAY });
  await seedTask(w.db, { id: 'partial', status: 'partial', scheduledDate: DAY });
});
afterEach(() => w.stop());

type Operation = (w: WorkDb) => Promise<unknown>;
type Race = (w: WorkDb, taskId: string) => Promise<unknown>;

const OPERATIONS: Record<string, (taskId: string) => Operation> = {
  'carry on Today': (id) => (w) => carryTask(w.db, id, TODAY, NOW),
  '"Carry all" on Today': (id) => (w) => carryTasks(w.db, [id], TODAY, NOW),
  'let go on Today': (id) => (w) => letGoTask(w.db, id, NOW),
  "carry in the Day Wrap's finish": (id) => (w) =>
    finishReflection(w.db, DAY, { taskActions: [{ taskId: id, action: 'carry' }] }, NOW, {
      today: TODAY,
    }),
  "let go in the Day Wrap's finish": (id) => (w) =>
    finishReflection(w.db, DAY, { taskActions: [{ taskId: id, action: 'drop' }] }, NOW, {
      today: TODAY,
    }),
};

const RACES: Record<string, Race> = {
  'a session starts on the task': (w, id) =>
    startSession(w.db, { taskId: id, plannedMinutes: 25 }, NOW + 1),
  'the task is marked done': (w, id) => setTaskDone(w.db, id, true, NOW + 1),
};

interface Case {
  operation: keyof typeof OPERATIONS;
  task: 'todo' | 'partial';
  race: keyof typeof RACES;
  /** The task's status after the race alone. */
  statusAfterRace: string;
  /** What the user is told. */
  refusal: string;
}

/** A session on the task is refused as before the batch; another change as the place's own. */
const refusalOf = (operation: string, race: string) =>
  race === 'a session starts on the task'
    ? MISSION_LOCKED_TEXT
    : operation.includes('Day Wrap')
      ? FINISH_STALE_TEXT
      : CHANGED_MEANWHILE_TEXT;

const CASES: Case[] = (
  [
    ...Object.keys(OPERATIONS).flatMap((operation) =>
      (['todo', 'partial'] as const).map((task): Omit<Case, 'refusal'> => ({
        operation,
        task,
        race: 'a session starts on the task',
        statusAfterRace: task,
      })),
    ),
    // A todo task is guarded by its own status update; a partial one keeps its status when
    // carried, so only a guard of its own notices that it was done meanwhile.
    {
      operation: 'carry on Today',
      task: 'partial',
      race: 'the task is marked done',
      statusAfterRace: 'done',
    },
    {
      operation: '"Carry all" on Today',
      task: 'partial',
      race: 'the task is marked done',
      statusAfterRace: 'done',
    },
    {
      operation: "carry in the Day Wrap's finish",
      task: 'partial',
      race: 'the task is marked done',
      statusAfterRace: 'done',
    },
  ] satisfies Omit<Case, 'refusal'>[]
).map((c) => ({ ...c, refusal: refusalOf(c.operation, c.race) }));

describe('a carry or let-go whose conditions change before its batch runs', () => {
  it.each(CASES)(
    '$operation of a $task task while $race: refused, nothing of it written',
    async ({ operation, task, race, statusAfterRace, refusal }) => {
      await upsertMission(w.db, task, NOW - 1000);
      const held = w.holdNextBatch();
      const running = OPERATIONS[operation]!(task)(w);
      // Keeps the outcome until the test looks at it.
      const outcome = running.then(
        () => 'written',
        (failure: unknown) => `refused: ${userFacingMessage(failure)}`,
      );
      await held.sent;
      await RACES[race]!(w, task);
      held.release();
      const result = await outcome;

      const copies = await w.db.select<{ id: string }>(
        'SELECT id FROM daily_tasks WHERE carried_from_task_id = ? ORDER BY id',
        [task],
      );
      const wraps = await w.db.select<{ status: string }>(
        'SELECT status FROM reflections WHERE local_date = ? ORDER BY id',
        [DAY],
      );
      expect({
        outcome: result.startsWith('refused') ? 'refused' : 'written',
        told: result.replace(/^refused: /, ''),
        status: (await getTask(w.db, task))?.status,
        copies: copies.length,
        mission: (await getMission(w.db))?.taskId ?? null,
        wrapped: wraps.some((r) => r.status === 'completed'),
      }).toEqual({
        outcome: 'refused',
        told: refusal,
        status: statusAfterRace,
        copies: 0,
        mission: task,
        wrapped: false,
      });
    },
  );
});
