// Time away in the database, on real SQLite through the host's own batch code (the harness).
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { eventsOf, interruptionsOf, openWorkDb, seedTask, sessionRow } from '../testing/workDb';
import type { WorkDb } from '../testing/workDb';
import {
  recordAwayStart,
  recordShortAway,
  recordSleepGap,
  recoverRunningSession,
  resolveSleepGap,
  touchSessionHeartbeat,
} from './awayService';
import { getPendingSleepGap, loadReturnStats } from './queries';
import { finishSession, pauseSession, resumeSession, startSession } from './service';

const at = (hms: string) => Date.parse(`2026-03-02T${hms}Z`);
const iso = (hms: string) => new Date(at(hms)).toISOString();
const THRESHOLD = 300_000;

let w: WorkDb;
let id: string;
beforeEach(async () => {
  w = await openWorkDb();
  await seedTask(w.db, { id: 't1', scheduledDate: '2026-03-02' });
  id = (await startSession(w.db, { taskId: 't1', plannedMinutes: null }, at('10:00:00.000'))).id;
});
afterEach(() => w.stop());

const types = async () => (await eventsOf(w.db, id)).map(([type]) => type);

describe('recordSleepGap', () => {
  it('pauses away at the gap start and logs the gap', async () => {
    const gap = await recordSleepGap(
      w.db,
      id,
      { source: 'lock', fromMs: at('10:10:00.000'), toMs: at('10:15:00.000') },
      at('10:15:00.000'),
    );
    expect(gap).toEqual({
      source: 'lock',
      from: iso('10:10:00.000'),
      to: iso('10:15:00.000'),
      seconds: 300,
    });
    expect(await sessionRow(w.db, id)).toMatchObject({
      status: 'paused',
      pause_reason: 'away',
      elapsed_seconds: 600,
      updated_at: iso('10:15:00.000'),
    });
    const events = await eventsOf(w.db, id);
    expect(events.at(-1)).toEqual(['sleep_gap', gap]);
    expect(await getPendingSleepGap(w.db, id)).toEqual(gap);
  });

  it('starts no earlier than the last resume and ends no later than now', async () => {
    await pauseSession(w.db, id, at('10:05:00.000'));
    await resumeSession(w.db, id, at('10:20:00.000'));
    const gap = await recordSleepGap(
      w.db,
      id,
      { source: 'heartbeat', fromMs: at('10:00:30.000'), toMs: at('11:00:00.000') },
      at('10:30:00.000'),
    );
    expect(gap).toMatchObject({ from: iso('10:20:00.000'), to: iso('10:30:00.000'), seconds: 600 });
    expect(await sessionRow(w.db, id)).toMatchObject({ elapsed_seconds: 300 });
  });

  it('refuses a session that no longer runs, writing nothing', async () => {
    await pauseSession(w.db, id, at('10:05:00.000'));
    const sent = w.batches();
    await expect(
      recordSleepGap(
        w.db,
        id,
        { source: 'lock', fromMs: at('10:06:00.000'), toMs: at('10:20:00.000') },
        at('10:20:00.000'),
      ),
    ).rejects.toThrow('Only a running session can be away');
    expect(w.batches()).toBe(sent);
  });
});

describe('resolveSleepGap', () => {
  beforeEach(async () => {
    await recordSleepGap(
      w.db,
      id,
      { source: 'sleep', fromMs: at('10:10:00.000'), toMs: at('10:20:00.000') },
      at('10:20:00.000'),
    );
  });

  it.each<
    [
      string,
      'break' | 'focus' | 'distracted' | 'end',
      Record<string, unknown>,
      Array<[string, unknown, string]>,
    ]
  >([
    [
      'a break keeps the focus and logs the break at the gap',
      'break',
      { status: 'running', elapsed_seconds: 600 },
      [
        ['break_start', { interruption_id: null }, '10:10:00.000'],
        ['break_end', { seconds: 600 }, '10:20:00.000'],
        [
          'sleep_gap_resolved',
          { resolution: 'break', seconds: 600, credited_seconds: 0 },
          '10:25:00.000',
        ],
        ['resume', { from_reason: 'away' }, '10:25:00.000'],
      ],
    ],
    [
      'focus adds the gap',
      'focus',
      { status: 'running', elapsed_seconds: 1200, segment_started_at: iso('10:25:00.000') },
      [
        [
          'sleep_gap_resolved',
          { resolution: 'focus', seconds: 600, credited_seconds: 600 },
          '10:25:00.000',
        ],
        ['resume', { from_reason: 'away' }, '10:25:00.000'],
      ],
    ],
    [
      'distracted logs an away interruption and a return',
      'distracted',
      { status: 'running', elapsed_seconds: 600 },
      [
        ['interrupt', { interruption_id: expect.any(String) as unknown }, '10:10:00.000'],
        [
          'return',
          { interruption_id: expect.any(String) as unknown, seconds: 600 },
          '10:20:00.000',
        ],
        [
          'sleep_gap_resolved',
          { resolution: 'distracted', seconds: 600, credited_seconds: 0 },
          '10:25:00.000',
        ],
        ['resume', { from_reason: 'away' }, '10:25:00.000'],
      ],
    ],
    [
      'end completes the session',
      'end',
      { status: 'completed', elapsed_seconds: 600, ended_at: iso('10:25:00.000') },
      [
        [
          'sleep_gap_resolved',
          { resolution: 'end', seconds: 600, credited_seconds: 0 },
          '10:25:00.000',
        ],
        ['complete', { reason: 'away_end', focused_seconds: 600 }, '10:25:00.000'],
      ],
    ],
  ])('%s', async (_name, resolution, row, added) => {
    const before = (await eventsOf(w.db, id)).length;
    const sent = w.batches();
    await resolveSleepGap(w.db, id, resolution, at('10:25:00.000'));
    expect(w.batches()).toBe(sent + 1);
    expect(await sessionRow(w.db, id)).toMatchObject(row);
    const events = await w.db.select<{ type: string; payload: string; at: string }>(
      'SELECT type, payload, at FROM focus_session_events WHERE session_id = ? ORDER BY seq',
      [id],
    );
    expect(
      events.slice(before).map((e) => [e.type, JSON.parse(e.payload) as unknown, e.at]),
    ).toEqual(added.map(([type, payload, time]) => [type, payload, iso(time)]));
    expect(await getPendingSleepGap(w.db, id)).toBeNull();
    if (resolution === 'distracted') {
      expect(await interruptionsOf(w.db, id)).toEqual([
        {
          source: 'away',
          category: null,
          reported_at: iso('10:10:00.000'),
          resolution: 'resumed',
          returned_at: iso('10:20:00.000'),
          time_to_return_seconds: 600,
        },
      ]);
      expect(await loadReturnStats(w.db, id)).toEqual({
        returns: 1,
        lastReturnAt: iso('10:20:00.000'),
      });
    }
  });

  it('refuses a second resolution and a resume of the away pause', async () => {
    await expect(resumeSession(w.db, id, at('10:21:00.000'))).rejects.toThrow(
      'Decide how to count the time away first',
    );
    await resolveSleepGap(w.db, id, 'focus', at('10:22:00.000'));
    await expect(resolveSleepGap(w.db, id, 'focus', at('10:23:00.000'))).rejects.toThrow(
      'There is no time away to resolve',
    );
  });

  it('finishing instead resolves the gap as ended before completing', async () => {
    await finishSession(w.db, id, at('10:30:00.000'));
    const events = await eventsOf(w.db, id);
    expect(events.slice(-2)).toEqual([
      ['sleep_gap_resolved', { resolution: 'end', seconds: 600, credited_seconds: 0 }],
      ['complete', { reason: 'finished', focused_seconds: 600 }],
    ]);
  });
});

describe('short absences and the heartbeat', () => {
  it('logs the start at the last event at the earliest, and the end with its seconds', async () => {
    await recordAwayStart(w.db, id, 'lock', at('09:59:00.000'), at('10:01:00.000'));
    await recordShortAway(w.db, id, 'lock', 299, at('10:05:59.000'));
    const events = await w.db.select<{ type: string; at: string; payload: string }>(
      'SELECT type, at, payload FROM focus_session_events WHERE session_id = ? ORDER BY seq',
      [id],
    );
    expect(events.slice(1)).toEqual([
      { type: 'away_start', at: iso('10:00:00.000'), payload: '{"source":"lock"}' },
      { type: 'away_end', at: iso('10:05:59.000'), payload: '{"source":"lock","seconds":299}' },
    ]);
    expect(await sessionRow(w.db, id)).toMatchObject({ status: 'running' });
  });

  it('writes nothing for a session that is not running', async () => {
    await pauseSession(w.db, id, at('10:01:00.000'));
    await recordAwayStart(w.db, id, 'sleep', at('10:02:00.000'), at('10:02:00.000'));
    await recordShortAway(w.db, id, 'sleep', 10, at('10:02:10.000'));
    await touchSessionHeartbeat(w.db, id, at('10:02:30.000'));
    expect(await types()).toEqual(['start', 'pause']);
    expect(await sessionRow(w.db, id)).toMatchObject({ last_seen_at: iso('10:00:00.000') });
  });
});

describe('recoverRunningSession', () => {
  it.each<
    [
      string,
      () => Promise<unknown>,
      string,
      Record<string, unknown>,
      string[],
      Record<string, unknown> | null,
    ]
  >([
    [
      'restarted 10 minutes after the last heartbeat: paused away from it',
      () => touchSessionHeartbeat(w.db, id, at('10:05:00.000')),
      '10:15:00.000',
      { status: 'paused', pause_reason: 'away', elapsed_seconds: 300 },
      ['start', 'sleep_gap'],
      { source: 'restart', from: iso('10:05:00.000'), to: iso('10:15:00.000'), seconds: 600 },
    ],
    [
      'restarted 2 minutes after it: still running, the heartbeat renewed',
      () => touchSessionHeartbeat(w.db, id, at('10:05:00.000')),
      '10:07:00.000',
      { status: 'running', last_seen_at: iso('10:07:00.000') },
      ['start'],
      null,
    ],
    [
      'a lock pending in the log: the gap starts at the lock',
      () => recordAwayStart(w.db, id, 'lock', at('10:04:00.000'), at('10:04:00.000')),
      '10:12:00.000',
      { status: 'paused', elapsed_seconds: 240 },
      ['start', 'away_start', 'sleep_gap'],
      { source: 'lock', from: iso('10:04:00.000'), to: iso('10:12:00.000'), seconds: 480 },
    ],
    [
      'a short lock pending: ended in the log, the session runs on',
      () => recordAwayStart(w.db, id, 'sleep', at('10:04:00.000'), at('10:04:00.000')),
      '10:06:00.000',
      { status: 'running', last_seen_at: iso('10:06:00.000') },
      ['start', 'away_start', 'away_end'],
      null,
    ],
    [
      'resumed after a long pause just before the close: a short restart, not time away',
      async () => {
        await pauseSession(w.db, id, at('10:01:00.000'));
        await resumeSession(w.db, id, at('11:00:00.000'));
      },
      '11:01:00.000',
      { status: 'running', elapsed_seconds: 60, last_seen_at: iso('11:01:00.000') },
      ['start', 'pause', 'resume'],
      null,
    ],
  ])('%s', async (_name, before, now, row, log, gap) => {
    await before();
    await recoverRunningSession(w.db, THRESHOLD, at(now));
    expect(await sessionRow(w.db, id)).toMatchObject(row);
    expect(await types()).toEqual(log);
    expect(await getPendingSleepGap(w.db, id)).toEqual(gap);
  });

  it('leaves a paused session as it is', async () => {
    await pauseSession(w.db, id, at('10:01:00.000'));
    const sent = w.batches();
    await recoverRunningSession(w.db, THRESHOLD, at('12:00:00.000'));
    expect(w.batches()).toBe(sent);
    expect(await sessionRow(w.db, id)).toMatchObject({ status: 'paused', pause_reason: 'manual' });
  });
});
