// Focus time against real time: the store and the away watch on the real data store (the
// harness), with a wall clock and a monotonic clock that the test moves apart. Each case is a
// list of what happens (time passing, the wall clock set, a machine asleep, the desktop's
// signals, the user's keys, a page reload, the app down for a while) and ends with the rows
// stored and whether the user is asked about time away. Every case also holds the promises that
// no stored time runs backwards (an end, an update or a last sight before the newest event) and
// that no away start is left pending.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { AwayResolution } from '../../shared/session/records';
import { createAppStore } from '../store/appStore';
import type { AppStore } from '../store/appStore';
import { openWorkDb } from '../testing/workDb';
import type { WorkDb } from '../testing/workDb';
import { startAwayWatcher } from './awayWatcher';
import type { AwayWatch } from './awayWatcher';

const T0 = Date.parse('2026-03-02T12:00:00.000Z');
const THRESHOLD_MS = 300_000; // heartbeat every 30 s, a gap after 330 s

type Step =
  | ['pass', number] // seconds pass on both clocks; the timers fire as they fall due
  | ['wall', number] // the wall clock alone is set by that many seconds
  | ['sleep', number] // the machine sleeps that long: suspend, wake, each heard at once
  | ['lateSleep', number] // the same, with both signals read only at the wake, after the timers
  | ['frozen', number] // the page stands still that long, then its timers fire late
  | ['bootSleep', number, number] // a sleep that long, reported by the host's boot-time clock
  //                                 that many seconds after the wake, as a suspend from when it
  //                                 began and a wake
  | ['down', number, number] // the app is down that long, the wall clock set by the second
  | ['downLocked', number] // the app is down that long and starts in a lock it saw only then
  | ['hostRestartLocked'] // host and page start again during a lock the host now only sees
  | ['lock']
  | ['unlock']
  | ['suspend']
  | ['resume']
  | ['key'] // the user presses a key in the app
  | ['pause']
  | ['resumeFocus']
  | ['distract']
  | ['takeBreak']
  | ['breakFromFocus']
  | ['finish']
  | ['resolve', AwayResolution]
  | ['reload'] // the page loads again, the desktop as it is
  | ['strayStart']; // an away_start left pending by an earlier version of the app

interface Case {
  name: string;
  steps: Step[];
  /** Focus seconds stored at the end (a running session is paused first). */
  focus: number;
  /** The gaps logged, as "source seconds". */
  gaps?: string[];
  prompt?: boolean;
  /** The away events logged, as S (away_start) and E (away_end). */
  away?: string;
  /** The seconds of the breaks logged (break_end). */
  breaks?: number[];
  /** The seconds to return of the interruptions. */
  returns?: number[];
}

let w: WorkDb;
let app: AppStore;
let watch: AwayWatch | null = null;
let monoShift = 0;
let locked: number | null = null;
const keys = new EventTarget();
const store = () => app.getState();

function watchStore() {
  watch = startAwayWatcher(app, {
    thresholdMs: THRESHOLD_MS,
    now: () => Date.now(),
    mono: () => Date.now() - monoShift,
    lockedSince: () => Promise.resolve(locked),
    inputTarget: keys,
  });
}

async function openPage() {
  // The cases step through transitions faster than a hand could, so no settle time between presses.
  app = createAppStore({ sessionSettleMs: 0, mono: () => Date.now() - monoShift });
  await store().init(
    () => Promise.resolve(w.db),
    () => Promise.resolve(locked),
  );
  watchStore();
  await settle();
}

async function settle() {
  for (let i = 0; i < 3; i++) {
    await watch?.settled();
    await vi.advanceTimersByTimeAsync(0);
  }
}

const setWall = (deltaMs: number) => vi.setSystemTime(Date.now() + deltaMs);

async function pass(seconds: number) {
  for (let ms = 0; ms < seconds * 1000; ms += 500) {
    await vi.advanceTimersByTimeAsync(500);
    await settle();
  }
}

function power(kind: 'lock' | 'unlock' | 'suspend' | 'resume', atMs = Date.now()) {
  if (kind === 'lock') locked = Date.now();
  if (kind === 'unlock') locked = null;
  w.host.emitHostEvent('power://event', { kind, atMs });
}

/** The app ends (no page, no timer) and starts again `seconds` later by the wall clock. */
async function down(seconds: number, wallSeconds = 0, lockedAtStart = false) {
  watch?.();
  watch = null;
  setWall((seconds + wallSeconds) * 1000);
  monoShift += wallSeconds * 1000;
  // A lock the host finds at its start is known to it only from then.
  if (lockedAtStart) locked = Date.now();
  await openPage();
}

async function run(step: Step) {
  switch (step[0]) {
    case 'pass':
      return pass(step[1]);
    case 'wall':
      monoShift += step[1] * 1000;
      return setWall(step[1] * 1000);
    case 'sleep':
      power('suspend');
      await settle();
      monoShift += step[1] * 1000;
      setWall(step[1] * 1000);
      power('resume');
      return settle();
    case 'lateSleep':
      monoShift += step[1] * 1000;
      setWall(step[1] * 1000);
      await pass(1);
      power('suspend');
      power('resume');
      return settle();
    case 'frozen':
      return setWall(step[1] * 1000);
    case 'bootSleep': {
      const sleptAt = Date.now();
      monoShift += step[1] * 1000;
      setWall(step[1] * 1000);
      await pass(step[2]);
      power('suspend', sleptAt);
      power('resume');
      return settle();
    }
    case 'down':
      return down(step[1], step[2]);
    case 'downLocked':
      return down(step[1], 0, true);
    case 'hostRestartLocked':
      locked = Date.now();
      return down(0);
    case 'lock':
    case 'unlock':
    case 'suspend':
    case 'resume':
      power(step[0]);
      return settle();
    case 'key':
      keys.dispatchEvent(new KeyboardEvent('keydown', { key: ' ', cancelable: true }));
      return settle();
    case 'pause':
      return store().pauseFocus();
    case 'resumeFocus':
      return store().resumeFocus();
    case 'distract':
      return store().reportDistraction();
    case 'takeBreak':
      return store().takeBreak();
    case 'breakFromFocus':
      return store().breakFromFocus();
    case 'finish':
      return store().finishFocus();
    case 'resolve':
      await store().resolveAway(step[1]);
      return settle();
    case 'reload':
      watch?.();
      return openPage();
    case 'strayStart': {
      const id = store().activeSession!.id;
      const at = new Date().toISOString();
      await w.db.execute(
        'INSERT INTO focus_session_events (id, session_id, seq, type, at, payload, created_at) ' +
          "SELECT 'stray', ?, MAX(seq) + 1, 'away_start', ?, '{\"source\":\"sleep\"}', ? FROM focus_session_events WHERE session_id = ?",
        [id, at, at, id],
      );
      return;
    }
  }
}

interface EventRow {
  type: string;
  at: string;
  payload: string;
}

// Events that tell of an earlier moment by design: a resolution writes them with the gap's times.
const PAST_BY_DESIGN = new Set(['break_start', 'break_end', 'interrupt', 'return']);

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date', 'setInterval', 'clearInterval'] });
  vi.setSystemTime(T0);
  monoShift = 0;
  locked = null;
  w = await openWorkDb();
  await openPage();
  await store().createTask({ title: 'Write the report' });
  await store().setMission(store().todayTasks[0]!.id);
  await store().startFocus();
  await settle();
  expect(store().activeSession?.status).toBe('running');
});
afterEach(async () => {
  watch?.();
  watch = null;
  vi.useRealTimers();
  await w.stop();
});

describe('focus time against real time', () => {
  it.each<Case>([
    {
      name: 'the clock set back an hour, then Pause',
      steps: [
        ['pass', 4],
        ['wall', -3600],
        ['pass', 3],
      ],
      focus: 7,
    },
    {
      name: 'the clock set back an hour twice, then Finish',
      steps: [
        ['pass', 3],
        ['pause'],
        ['resumeFocus'],
        ['wall', -3600],
        ['pass', 3],
        ['pause'],
        ['resumeFocus'],
        ['wall', -3600],
        ['pass', 2],
        ['finish'],
      ],
      focus: 8,
    },
    {
      name: 'the clock set forward by 290 s, a tick after',
      steps: [
        ['pass', 5],
        ['wall', 290],
        ['pass', 30],
      ],
      focus: 35,
    },
    {
      name: 'the clock set forward by 300 s, a full heartbeat gap with the tick after',
      steps: [
        ['pass', 5],
        ['wall', 300],
        ['pass', 30],
      ],
      focus: 35,
    },
    {
      name: 'the clock set forward by three hours',
      steps: [
        ['pass', 5],
        ['wall', 3 * 3600],
        ['pass', 30],
      ],
      focus: 35,
    },
    {
      name: 'a frozen page: its late tick is time away from the last one',
      steps: [
        ['pass', 30],
        ['frozen', 400],
        ['pass', 30],
      ],
      focus: 30,
      gaps: ['heartbeat 430'],
      prompt: true,
    },
    {
      name: 'a suspend heard in time',
      steps: [
        ['pass', 5],
        ['sleep', 1800],
        ['pass', 1],
      ],
      focus: 5,
      gaps: ['sleep 1800'],
      prompt: true,
      away: 'S',
    },
    {
      name: 'a suspend heard only at the wake, after the page woke',
      steps: [
        ['pass', 30],
        ['lateSleep', 1800],
        ['pass', 1],
      ],
      focus: 30,
      gaps: ['sleep 1801'],
      prompt: true,
      away: 'S',
    },
    {
      name: 'a short suspend counts as focus',
      steps: [
        ['pass', 5],
        ['sleep', 60],
        ['pass', 5],
      ],
      focus: 70,
      away: 'SE',
    },
    {
      name: 'ten suspends and resumes back to back',
      steps: Array.from({ length: 10 }, (): Step[] => [['suspend'], ['resume']]).flat(),
      focus: 0,
      away: 'SE'.repeat(10),
    },
    {
      name: 'a restart after a pending start older than the heartbeats after it',
      steps: [['strayStart'], ['pass', 65], ['frozen', 3], ['reload'], ['pass', 1]],
      focus: 69,
      away: 'SE',
    },
    {
      name: 'a lock across a page reload, settled at the unlock',
      steps: [['pass', 2], ['lock'], ['pass', 5], ['reload'], ['pass', 300], ['unlock']],
      focus: 2,
      gaps: ['lock 305'],
      prompt: true,
      away: 'S',
    },
    {
      name: 'a lock without its unlock, ended by a key; a later sleep is logged',
      steps: [
        ['pass', 2],
        ['lock'],
        ['pass', 310],
        ['key'],
        ['resolve', 'break'],
        ['pass', 1],
        ['suspend'],
        ['pass', 1],
        ['resume'],
      ],
      focus: 4,
      gaps: ['lock 310'],
      away: 'SSE',
      breaks: [310],
    },
    {
      name: 'the clock set back an hour while the app was down: the focus before is kept',
      steps: [['pass', 60], ['down', 30, -3600], ['pass', 10], ['finish']],
      focus: 70,
    },
    {
      name: 'the clock set back an hour, a heartbeat, then Finish: no stored time runs back',
      steps: [['pass', 5], ['wall', -3600], ['pass', 31], ['finish']],
      focus: 36,
    },
    {
      name: 'the clock set two hours forward during a 20 s break',
      steps: [
        ['pass', 5],
        ['breakFromFocus'],
        ['pass', 10],
        ['wall', 7200],
        ['pass', 10],
        ['resumeFocus'],
        ['pass', 5],
      ],
      focus: 10,
      breaks: [20],
    },
    {
      name: 'the clock set two hours forward during a distraction',
      steps: [
        ['pass', 5],
        ['distract'],
        ['pass', 10],
        ['wall', 7200],
        ['pass', 5],
        ['resumeFocus'],
      ],
      focus: 5,
      returns: [15],
    },
    {
      name: 'the clock set back an hour during the break taken from a distraction',
      steps: [
        ['pass', 5],
        ['distract'],
        ['pass', 10],
        ['takeBreak'],
        ['pass', 20],
        ['wall', -3600],
        ['pass', 20],
        ['resumeFocus'],
      ],
      focus: 5,
      breaks: [40],
      returns: [50],
    },
    {
      name: 'a suspend that the host tells from its boot-time clock after the page saw the jump',
      steps: [
        ['pass', 30],
        ['bootSleep', 1800, 3],
        ['pass', 1],
      ],
      focus: 30,
      gaps: ['sleep 1803'],
      prompt: true,
      away: 'S',
    },
    {
      name: 'host and page restarted during a lock: the lock counts from where it began',
      steps: [
        ['pass', 17],
        ['lock'],
        ['pass', 100],
        ['hostRestartLocked'],
        ['pass', 250],
        ['unlock'],
      ],
      focus: 17,
      gaps: ['lock 350'],
      prompt: true,
      away: 'S',
    },
    {
      name: 'the app started in a lock it never saw begin: the lock counts from the last sight',
      steps: [['pass', 30], ['downLocked', 100], ['pass', 250], ['unlock']],
      focus: 30,
      gaps: ['lock 350'],
      prompt: true,
      away: 'S',
    },
  ])('$name', async (c) => {
    const { steps, focus, gaps = [], prompt = false, away = '', breaks = [], returns = [] } = c;
    const id = store().activeSession!.id;
    for (const step of steps) await run(step);
    await settle();
    expect(store().sessionContext?.pendingGap != null).toBe(prompt);
    if (store().activeSession?.status === 'running') await store().pauseFocus();

    const [row] = await w.db.select<{
      elapsed_seconds: number;
      started_at: string;
      ended_at: string | null;
      last_seen_at: string;
      created_at: string;
      updated_at: string;
    }>(
      'SELECT elapsed_seconds, started_at, ended_at, last_seen_at, created_at, updated_at FROM focus_sessions WHERE id = ?',
      [id],
    );
    expect(row!.elapsed_seconds).toBe(focus);

    const events = await w.db.select<EventRow>(
      'SELECT type, at, payload FROM focus_session_events WHERE session_id = ? ORDER BY seq',
      [id],
    );
    // No stored time before the newest event logged before it was written.
    const newest = events.map((e) => e.at).reduce((a, b) => (a > b ? a : b));
    if (row!.ended_at !== null) expect(row!.ended_at, 'ended_at').toBe(newest);
    expect(row!.last_seen_at >= row!.started_at, `last_seen_at ${row!.last_seen_at}`).toBe(true);
    expect(row!.updated_at >= row!.created_at, `updated_at ${row!.updated_at}`).toBe(true);
    const payloads = (type: string) =>
      events
        .filter((e) => e.type === type)
        .map((e) => JSON.parse(e.payload) as { seconds: number });
    expect(payloads('break_end').map((p) => p.seconds)).toEqual(breaks);
    const returned = await w.db.select<{ time_to_return_seconds: number }>(
      'SELECT time_to_return_seconds FROM interruptions WHERE session_id = ? AND returned_at IS NOT NULL ORDER BY reported_at',
      [id],
    );
    expect(returned.map((r) => r.time_to_return_seconds)).toEqual(returns);
    const timed = events.filter((e) => !PAST_BY_DESIGN.has(e.type));
    timed
      .slice(1)
      .forEach((e, i) => expect(e.at >= timed[i]!.at, `${e.type} at ${e.at}`).toBe(true));
    const logged = events
      .filter((e) => e.type === 'sleep_gap')
      .map((e) => JSON.parse(e.payload) as { source: string; seconds: number })
      .map((g) => `${g.source} ${g.seconds}`);
    expect(logged).toEqual(gaps);
    const awayLog = events
      .filter((e) => e.type.startsWith('away_'))
      .map((e) => (e.type === 'away_start' ? 'S' : 'E'))
      .join('');
    expect(awayLog).toBe(away);
    const lastAway = events.filter((e) => ['away_start', 'away_end', 'sleep_gap'].includes(e.type));
    expect(lastAway.at(-1)?.type).not.toBe('away_start');
  });
});
