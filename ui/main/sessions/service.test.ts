// The session transitions on real SQLite through the host's own batch code (the harness).
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { SessionTransitionError } from '../../shared/session/model';
import { userFacingMessage } from '../data';
import { eventsOf, interruptionsOf, openWorkDb, seedTask, sessionRow } from '../testing/workDb';
import type { WorkDb } from '../testing/workDb';
import { getActiveSession, loadSessionContext } from './queries';
import {
  cancelSession,
  finishSession,
  pauseSession,
  recordDistraction,
  resumeSession,
  setInterruptionCategory,
  startBreakFromDistraction,
  startBreakFromFocus,
  startSession,
  switchSessionTask,
} from './service';

const at = (hms: string) => Date.parse(`2026-03-02T${hms}Z`);
const iso = (hms: string) => new Date(at(hms)).toISOString();

let w: WorkDb;
beforeEach(async () => {
  w = await openWorkDb();
  await seedTask(w.db, { id: 't1', scheduledDate: '2026-03-02' });
});
afterEach(() => w.stop());

type Action = (id: string, now: number) => Promise<unknown>;
const pause: Action = (id, n) => pauseSession(w.db, id, n);
const resume: Action = (id, n) => resumeSession(w.db, id, n);
const distract: Action = (id, n) => recordDistraction(w.db, id, n);
const takeBreak: Action = (id, n) => startBreakFromDistraction(w.db, id, n);
const breakFromFocus: Action = (id, n) => startBreakFromFocus(w.db, id, n);
const change: Action = (id, n) => switchSessionTask(w.db, id, n);
const finish: Action = (id, n) => finishSession(w.db, id, n);
const cancel: Action = (id, n) => cancelSession(w.db, id, n);

/** A 25-minute session started at 10:00 on t1, then `steps` at their times. */
async function given(steps: Array<[Action, string]>): Promise<string> {
  const session = await startSession(
    w.db,
    { taskId: 't1', plannedMinutes: 25 },
    at('10:00:00.000'),
  );
  for (const [step, time] of steps) await step(session.id, at(time));
  return session.id;
}

interface Case {
  name: string;
  given: Array<[Action, string]>;
  action: Action;
  now: string;
  row?: Record<string, unknown>;
  /** The events the action appends, in seq order. */
  events?: Array<[string, Record<string, unknown>]>;
  interruption?: Record<string, unknown>;
  refused?: string;
}

const cases: Case[] = [
  {
    name: 'pause at 10:25:00.600 stores 1501 s',
    given: [],
    action: pause,
    now: '10:25:00.600',
    row: {
      status: 'paused',
      pause_reason: 'manual',
      elapsed_seconds: 1501,
      segment_started_at: null,
    },
    events: [['pause', {}]],
  },
  {
    name: 'pause at 10:25:00.400 stores 1500 s',
    given: [],
    action: pause,
    now: '10:25:00.400',
    row: { elapsed_seconds: 1500 },
    events: [['pause', {}]],
  },
  {
    name: 'a distraction opens an interruption',
    given: [],
    action: distract,
    now: '10:10:00.000',
    row: { status: 'paused', pause_reason: 'distraction', elapsed_seconds: 600 },
    events: [['interrupt', { interruption_id: expect.any(String) as unknown }]],
    interruption: { source: 'reported', resolution: 'unresolved', returned_at: null },
  },
  {
    name: 'resuming 95.4 s after a distraction writes a 95 s return',
    given: [[distract, '10:10:00.000']],
    action: resume,
    now: '10:11:35.400',
    row: { status: 'running', pause_reason: null, segment_started_at: iso('10:11:35.400') },
    events: [
      ['return', { interruption_id: expect.any(String) as unknown, seconds: 95 }],
      ['resume', { from_reason: 'distraction' }],
    ],
    interruption: { resolution: 'resumed', time_to_return_seconds: 95 },
  },
  {
    name: 'resuming from a break taken from a distraction counts the return from the distraction',
    given: [
      [distract, '10:10:00.000'],
      [takeBreak, '10:11:00.000'],
    ],
    action: resume,
    now: '10:20:00.000',
    row: { status: 'running', elapsed_seconds: 600 },
    events: [
      ['break_end', { seconds: 540 }],
      ['return', { interruption_id: expect.any(String) as unknown, seconds: 600 }],
      ['resume', { from_reason: 'break' }],
    ],
    interruption: {
      resolution: 'break',
      time_to_return_seconds: 600,
      returned_at: iso('10:20:00.000'),
    },
  },
  {
    name: 'a break from a distraction marks its interruption',
    given: [[distract, '10:10:00.000']],
    action: takeBreak,
    now: '10:11:00.000',
    row: { status: 'paused', pause_reason: 'break', elapsed_seconds: 600 },
    events: [['break_start', { interruption_id: expect.any(String) as unknown }]],
    interruption: { resolution: 'break', returned_at: null },
  },
  {
    name: 'a break from focus writes pause and break_start',
    given: [],
    action: breakFromFocus,
    now: '10:10:00.000',
    row: { status: 'paused', pause_reason: 'break', elapsed_seconds: 600 },
    events: [
      ['pause', {}],
      ['break_start', { interruption_id: null }],
    ],
  },
  {
    name: 'resuming from a break from focus writes break_end and resume only',
    given: [[breakFromFocus, '10:10:00.000']],
    action: resume,
    now: '10:15:00.000',
    events: [
      ['break_end', { seconds: 300 }],
      ['resume', { from_reason: 'break' }],
    ],
  },
  {
    name: 'finishing while distracted ends the interruption',
    given: [[distract, '10:10:00.000']],
    action: finish,
    now: '10:12:00.000',
    row: {
      status: 'completed',
      pause_reason: null,
      elapsed_seconds: 600,
      ended_at: iso('10:12:00.000'),
    },
    events: [['complete', { reason: 'finished', focused_seconds: 600 }]],
    interruption: { resolution: 'ended', returned_at: null },
  },
  {
    name: 'finishing on a break from a distraction leaves it a break without a return',
    given: [
      [distract, '10:10:00.000'],
      [takeBreak, '10:11:00.000'],
    ],
    action: finish,
    now: '10:12:00.000',
    events: [['complete', { reason: 'finished', focused_seconds: 600 }]],
    interruption: { resolution: 'break', returned_at: null },
  },
  {
    name: 'changing task from a distraction completes as switched',
    given: [[distract, '10:10:00.000']],
    action: change,
    now: '10:11:00.000',
    row: { status: 'completed', elapsed_seconds: 600 },
    events: [['complete', { reason: 'switched', focused_seconds: 600 }]],
    interruption: { resolution: 'changed_task' },
  },
  {
    name: 'cancelling writes abandon',
    given: [],
    action: cancel,
    now: '10:05:00.000',
    row: { status: 'cancelled', elapsed_seconds: 300 },
    events: [['abandon', { focused_seconds: 300 }]],
  },
  {
    name: 'change task from a running session',
    given: [],
    action: change,
    now: '10:05:00.000',
    refused: 'Change task is part of the distraction prompt',
  },
  {
    name: 'a break from a manual pause',
    given: [[pause, '10:05:00.000']],
    action: takeBreak,
    now: '10:06:00.000',
    refused: 'A break starts from a distraction',
  },
  {
    name: 'pausing a paused session',
    given: [[pause, '10:05:00.000']],
    action: pause,
    now: '10:06:00.000',
    refused: 'Cannot pause a paused session',
  },
  {
    name: 'pausing a completed session',
    given: [[finish, '10:05:00.000']],
    action: pause,
    now: '10:06:00.000',
    refused: 'Cannot pause a completed session',
  },
];

describe('transitions', () => {
  it.each(cases)('$name', async (c) => {
    const id = await given(c.given);
    const before = { row: await sessionRow(w.db, id), events: await eventsOf(w.db, id) };
    const sent = w.batches();

    const outcome = await c.action(id, at(c.now)).then(
      () => null,
      (e: unknown) => e,
    );

    if (c.refused) {
      expect(outcome).toBeInstanceOf(SessionTransitionError);
      expect(userFacingMessage(outcome)).toBe(c.refused);
      expect(w.batches(), 'nothing sent').toBe(sent);
      expect(await sessionRow(w.db, id)).toEqual(before.row);
      expect(await eventsOf(w.db, id)).toEqual(before.events);
      return;
    }
    expect(outcome).toBeNull();
    expect(w.batches(), 'one batch per transition').toBe(sent + 1);
    const row = await sessionRow(w.db, id);
    expect(row).toMatchObject({ updated_at: iso(c.now), ...c.row });
    const events = await eventsOf(w.db, id);
    expect(events.slice(0, before.events.length)).toEqual(before.events);
    expect(events.slice(before.events.length)).toEqual(c.events);
    if (c.interruption) {
      const [only, ...more] = await interruptionsOf(w.db, id);
      expect(more).toEqual([]);
      expect(only).toMatchObject(c.interruption);
    }
  });

  it('numbers the events of one batch consecutively after the log', async () => {
    const id = await given([
      [distract, '10:10:00.000'],
      [takeBreak, '10:11:00.000'],
      [resume, '10:20:00.000'],
    ]);
    const seqs = await w.db.select<{ seq: number; type: string }>(
      'SELECT seq, type FROM focus_session_events WHERE session_id = ? ORDER BY seq',
      [id],
    );
    expect(seqs).toEqual([
      { seq: 1, type: 'start' },
      { seq: 2, type: 'interrupt' },
      { seq: 3, type: 'break_start' },
      { seq: 4, type: 'break_end' },
      { seq: 5, type: 'return' },
      { seq: 6, type: 'resume' },
    ]);
  });
});

describe('start', () => {
  it('writes the row and its start event in one batch; an open session plans nothing', async () => {
    const session = await startSession(
      w.db,
      { taskId: 't1', plannedMinutes: null },
      at('10:00:00.000'),
    );
    expect(w.batches()).toBe(1);
    expect(await sessionRow(w.db, session.id)).toMatchObject({
      status: 'running',
      elapsed_seconds: 0,
      segment_started_at: iso('10:00:00.000'),
      last_seen_at: iso('10:00:00.000'),
    });
    expect(await eventsOf(w.db, session.id)).toEqual([
      ['start', { planned_seconds: null, task_id: 't1' }],
    ]);
  });

  it.each([4, 181, 30.5, Number.NaN])('refuses %s minutes and writes nothing', async (minutes) => {
    await expect(
      startSession(w.db, { taskId: 't1', plannedMinutes: minutes }, at('10:00:00.000')),
    ).rejects.toThrow(new RangeError('Duration must be 5–180 minutes'));
    expect(w.batches()).toBe(0);
  });

  it('refuses a second session, also when one became active after the check', async () => {
    const first = await startSession(
      w.db,
      { taskId: 't1', plannedMinutes: 25 },
      at('10:00:00.000'),
    );
    const again = startSession(w.db, { taskId: 't1', plannedMinutes: 25 }, at('10:01:00.000'));
    await expect(again).rejects.toThrow('A focus session is already in progress');

    // Two starts that both find no session: the index refuses the second batch.
    await cancelSession(w.db, first.id, at('10:02:00.000'));
    const held = w.holdNextBatch();
    const a = startSession(w.db, { taskId: 't1', plannedMinutes: 25 }, at('10:03:00.000'));
    await held.sent;
    const b = startSession(w.db, { taskId: 't1', plannedMinutes: 25 }, at('10:03:00.001'));
    await expect(b).resolves.toMatchObject({ status: 'running' });
    held.release();
    await expect(a).rejects.toThrow('A focus session is already in progress');
    expect(
      await w.db.select("SELECT id FROM focus_sessions WHERE status = 'running'"),
    ).toHaveLength(1);
  });
});

describe('interleaved actions', () => {
  it('two pauses read the same row: one is written, the other is stale and writes nothing', async () => {
    const id = await given([]);
    const held = w.holdNextBatch();
    const first = pause(id, at('10:05:00.000'));
    await held.sent;
    const second = pause(id, at('10:05:00.100'));
    await expect(second).resolves.toBeDefined();
    held.release();
    const failure: unknown = await first.catch((e: unknown) => e);
    expect(userFacingMessage(failure)).toBe('Session changed elsewhere; reload and try again');
    expect((await eventsOf(w.db, id)).map(([type]) => type)).toEqual(['start', 'pause']);
    expect(await sessionRow(w.db, id)).toMatchObject({ elapsed_seconds: 300 });
  });

  it("a pause and a resume between another action's read and write never count the pause as focus", async () => {
    const id = await given([]);
    // The finish reads the running session, then waits while the session is paused for ten
    // minutes and resumed: status and reason are as they were, the update time is not.
    const held = w.holdNextBatch();
    const late = finish(id, at('10:30:00.000'));
    await held.sent;
    await pause(id, at('10:10:00.000'));
    await resume(id, at('10:20:00.000'));
    held.release();
    const failure: unknown = await late.catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(SessionTransitionError);
    expect((failure as Error).message).toBe('Session changed elsewhere; reload and try again');
    expect(await sessionRow(w.db, id)).toMatchObject({ status: 'running', elapsed_seconds: 600 });

    // Done again on the row as it is now: the paused ten minutes are not focus.
    await finish(id, at('10:30:00.000'));
    expect(await sessionRow(w.db, id)).toMatchObject({
      status: 'completed',
      elapsed_seconds: 1200,
    });
  });

  it('an interruption guard that fails makes the whole transition stale', async () => {
    const id = await given([[distract, '10:10:00.000']]);
    const held = w.holdNextBatch();
    const late = takeBreak(id, at('10:11:00.000'));
    await held.sent;
    // The interruption changes between the break's read and its batch.
    await w.db.execute("UPDATE interruptions SET resolution = 'resumed' WHERE session_id = ?", [
      id,
    ]);
    held.release();
    await expect(late).rejects.toThrow('Session changed elsewhere; reload and try again');
    expect(await sessionRow(w.db, id)).toMatchObject({ pause_reason: 'distraction' });
    expect((await eventsOf(w.db, id)).map(([type]) => type)).toEqual(['start', 'interrupt']);
  });
});

describe('context and category', () => {
  it('loads the open interruption, the returns and the break start for the reason', async () => {
    const id = await given([
      [distract, '10:10:00.000'],
      [resume, '10:11:00.000'],
      [distract, '10:12:00.000'],
      [takeBreak, '10:13:00.000'],
    ]);
    const session = (await getActiveSession(w.db))!;
    const context = await loadSessionContext(w.db, session);
    expect(context).toMatchObject({
      openInterruption: { resolution: 'break', reportedAt: iso('10:12:00.000') },
      pendingGap: null,
      returns: 1,
      lastReturnAt: iso('10:11:00.000'),
      breakStartedAt: iso('10:13:00.000'),
    });
    await setInterruptionCategory(w.db, context.openInterruption!.id, 'phone', at('10:14:00.000'));
    const rows = await interruptionsOf(w.db, id);
    expect(rows.map((r) => r.category)).toEqual([null, 'phone']);
    await expect(
      // @ts-expect-error an unknown category reaches the table's check
      setInterruptionCategory(w.db, context.openInterruption!.id, 'games'),
    ).rejects.toThrow(/CHECK constraint failed/);
  });
});
