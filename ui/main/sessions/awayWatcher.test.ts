// The away watcher: power events and heartbeat ticks in, store actions out. Time is fake: the
// timers advance by hand and `now` is whatever the test says it is (a frozen process sees its
// overdue tick fire with a clock far ahead).
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../../shared/host/testing';
import type { FakeHost } from '../../shared/host/testing';
import { createAppStore } from '../store/appStore';
import type { AppStore } from '../store/appStore';
import { makeSession } from '../testing/builders';
import { startAwayWatcher } from './awayWatcher';

let app: AppStore;
const T = 1_770_000_000_000;
let now = T;
let host: FakeHost;
let stop: () => void;
let monoShift = 0;
const calls: string[] = [];

const record =
  (name: string) =>
  (...args: unknown[]) => {
    calls.push(
      `${name}(${args.map((a) => (typeof a === 'number' ? (a - T) / 1000 : a)).join(', ')})`,
    );
    return Promise.resolve();
  };

beforeEach(() => {
  vi.useFakeTimers();
  app = createAppStore();
  now = T;
  calls.length = 0;
  host = installFakeHost();
  app.setState({
    status: 'ready',
    activeSession: makeSession(),
    heartbeat: record('heartbeat'),
    awayStarted: record('awayStarted'),
    awayEnded: record('awayEnded'),
    checkDay: () => Promise.resolve(),
  });
  // Monotonic time follows the wall clock unless a test moves the wall clock alone.
  monoShift = 0;
  stop = startAwayWatcher(app, {
    thresholdMs: 300_000,
    now: () => now,
    mono: () => now - T - monoShift,
    lockedSince: () => Promise.resolve(null),
  });
});

afterEach(() => {
  stop();
  host.uninstall();
  vi.useRealTimers();
});

/** A power event `seconds` after T, delivered as the host sends it. */
async function power(kind: string, seconds: number) {
  now = T + seconds * 1000;
  host.emitHostEvent('power://event', { kind, atMs: now });
  await vi.advanceTimersByTimeAsync(0);
}

/** The next heartbeat tick fires, with the clock at `seconds` after T. */
async function tickAt(seconds: number) {
  now = T + seconds * 1000;
  await vi.advanceTimersByTimeAsync(30_000);
}

describe('locks and sleeps', () => {
  it.each<[string, Array<[string, number]>, string[]]>([
    [
      'a lock of 299 s',
      [
        ['lock', 10],
        ['unlock', 309],
      ],
      ['awayStarted(lock, 10)', 'awayEnded(lock, 10, 309)'],
    ],
    [
      'a lock of 300 s',
      [
        ['lock', 10],
        ['unlock', 310],
      ],
      ['awayStarted(lock, 10)', 'awayEnded(lock, 10, 310)'],
    ],
    [
      'lock, sleep, wake, unlock: one absence from the lock',
      [
        ['lock', 10],
        ['suspend', 12],
        ['resume', 900],
        ['unlock', 905],
      ],
      ['awayStarted(lock, 10)', 'awayEnded(lock, 10, 905)'],
    ],
    [
      'two wakes after one sleep',
      [
        ['suspend', 10],
        ['resume', 400],
        ['resume', 401],
      ],
      ['awayStarted(sleep, 10)', 'awayEnded(sleep, 10, 400)'],
    ],
  ])('%s', async (_name, events, expected) => {
    for (const [kind, s] of events) await power(kind, s);
    expect(calls).toEqual(expected);
  });

  it('ignores malformed events and, without a running session, logs no start', async () => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.emitHostEvent('power://event', { kind: 'lock', atMs: 'soon' });
    host.emitHostEvent('power://event', { kind: 'shutdown', atMs: T });
    app.setState({
      activeSession: makeSession({ status: 'paused', pauseReason: 'manual' }),
    });
    await power('lock', 5);
    expect(calls).toEqual([]);
    expect(logged).toHaveBeenCalledTimes(2);
  });
});

describe('the heartbeat', () => {
  it.each<[string, number, string[]]>([
    ['329 s since the last tick only renews it', 329, ['heartbeat()']],
    ['331 s since the last tick is time away from it', 331, ['awayEnded(heartbeat, 0, 331)']],
  ])('%s', async (_name, seconds, expected) => {
    await tickAt(seconds);
    expect(calls).toEqual(expected);
  });

  it('ticks every 30 s while running and stops counting while paused', async () => {
    await tickAt(30);
    await tickAt(60);
    app.setState({
      activeSession: makeSession({ status: 'paused', pauseReason: 'manual' }),
    });
    await tickAt(90);
    await tickAt(1000);
    // Running again: the count starts at the resume, not at the last tick before the pause.
    app.setState({ activeSession: makeSession() });
    await tickAt(1030);
    expect(calls).toEqual(['heartbeat()', 'heartbeat()', 'heartbeat()']);
  });

  it('a tick before the wake takes the pending sleep; the wake then reports nothing', async () => {
    await power('suspend', 10);
    await tickAt(700);
    await power('resume', 701);
    expect(calls).toEqual(['awayStarted(sleep, 10)', 'awayEnded(sleep, 10, 700)']);
  });

  it('a tick after the wake only renews the heartbeat', async () => {
    await power('suspend', 10);
    await power('resume', 700);
    await tickAt(701);
    expect(calls).toEqual(['awayStarted(sleep, 10)', 'awayEnded(sleep, 10, 700)', 'heartbeat()']);
  });
});

describe('the order of the writes', () => {
  it('a wake waits for the write of its suspend, however late the host answers it', async () => {
    let answer = () => {};
    app.setState({
      awayStarted: (...args) => {
        void record('awayStarted')(...args);
        return new Promise<void>((resolve) => (answer = resolve));
      },
    });
    await power('suspend', 10);
    await power('resume', 20);
    expect(calls).toEqual(['awayStarted(sleep, 10)']);
    answer();
    await vi.advanceTimersByTimeAsync(0);
    expect(calls).toEqual(['awayStarted(sleep, 10)', 'awayEnded(sleep, 10, 20)']);
  });
});

describe('a lock whose end the desktop never reports', () => {
  const press = () => {
    const key = new KeyboardEvent('keydown', { key: ' ', cancelable: true });
    window.dispatchEvent(key);
    return key;
  };

  it("ends at the user's first key, which does nothing else; later keys act", async () => {
    const seen: string[] = [];
    const listener = () => seen.push('page');
    window.addEventListener('keydown', listener);
    try {
      await power('lock', 10);
      now = T + 400_000;
      expect(press().defaultPrevented).toBe(true);
      await vi.advanceTimersByTimeAsync(0);
      expect(press().defaultPrevented).toBe(false);
      expect(seen).toEqual(['page']);
      expect(calls).toEqual(['awayStarted(lock, 10)', 'awayEnded(lock, 10, 400)']);
      // The lock is over: a sleep is tracked again.
      await power('suspend', 500);
      await power('resume', 510);
      expect(calls.slice(2)).toEqual(['awayStarted(sleep, 500)', 'awayEnded(sleep, 500, 510)']);
    } finally {
      window.removeEventListener('keydown', listener);
    }
  });
});

it('stops its timer and listener', async () => {
  stop();
  await tickAt(30);
  await power('lock', 40);
  expect(calls).toEqual([]);
});
