import { describe, expect, it } from 'vitest';
import {
  classifyAway,
  detectHeartbeatGap,
  heartbeatGapMs,
  heartbeatIntervalMs,
  IDLE_TRACKER,
  readWallClock,
  trackBack,
  trackLeave,
  trackShift,
} from './away';

describe('classifyAway', () => {
  it.each([
    [299_000, { kind: 'short', seconds: 299 }],
    [299_999, { kind: 'short', seconds: 300 }],
    [300_000, { kind: 'gap', source: 'lock', fromMs: 1_000, toMs: 301_000 }],
    [-5_000, { kind: 'short', seconds: 0 }],
  ])('an absence of %s ms', (duration, expected) => {
    expect(classifyAway('lock', 1_000, 1_000 + duration, 300_000)).toEqual(expected);
  });
});

describe('the heartbeat follows the threshold', () => {
  it.each([
    [300_000, 30_000, 330_000],
    [8_000, 2_000, 10_000],
    [2_000, 1_000, 3_000],
  ])('threshold %s ms: every %s ms, a gap after %s ms', (threshold, interval, gap) => {
    expect(heartbeatIntervalMs(threshold)).toBe(interval);
    expect(heartbeatGapMs(threshold)).toBe(gap);
  });

  it.each([
    [null, 400_000, false],
    [0, 329_000, false],
    [0, 330_000, true],
    [0, 331_000, true],
  ])('last tick %s, now %s: gap %s', (last, now, gap) => {
    expect(detectHeartbeatGap(last, now, 300_000)).toBe(gap);
  });
});

describe('AwayTracker', () => {
  type Step = ['lock' | 'sleep' | 'unlock' | 'resume', number];
  it.each<[string, Step[], Array<[string, number, number]>]>([
    [
      'a lock and an unlock',
      [
        ['lock', 10],
        ['unlock', 20],
      ],
      [['lock', 10, 20]],
    ],
    [
      'lock, sleep, wake, unlock: one interval from the lock',
      [
        ['lock', 10],
        ['sleep', 12],
        ['resume', 30],
        ['unlock', 40],
      ],
      [['lock', 10, 40]],
    ],
    [
      'two wakes after one sleep',
      [
        ['sleep', 10],
        ['resume', 30],
        ['resume', 31],
      ],
      [['sleep', 10, 30]],
    ],
    ['an unlock with nothing pending', [['unlock', 5]], []],
    [
      'two absences in a row',
      [
        ['sleep', 10],
        ['resume', 20],
        ['lock', 30],
        ['unlock', 50],
      ],
      [
        ['sleep', 10, 20],
        ['lock', 30, 50],
      ],
    ],
  ])('%s', (_name, steps, intervals) => {
    let tracker = IDLE_TRACKER;
    const seen: Array<[string, number, number]> = [];
    for (const [kind, atMs] of steps) {
      if (kind === 'lock' || kind === 'sleep') tracker = trackLeave(tracker, kind, atMs).tracker;
      else {
        const back = trackBack(tracker, kind, atMs);
        tracker = back.tracker;
        const { interval } = back;
        if (interval) seen.push([interval.source, interval.fromMs, interval.toMs]);
      }
    }
    expect(seen).toEqual(intervals);
    expect(tracker.pending).toBeNull();
  });

  it('answers only the first leave, and a start taken away is gone for the wake', () => {
    const first = trackLeave(IDLE_TRACKER, 'lock', 10);
    expect(first.start).toEqual({ source: 'lock', atMs: 10 });
    const second = trackLeave(first.tracker, 'sleep', 12);
    expect(second.start).toBeNull();
    expect(second.tracker.pending).toEqual({ source: 'lock', atMs: 10 });
    const taken = { ...second.tracker, pending: null };
    expect(trackBack(taken, 'resume', 30).interval).toBeNull();
    expect(trackBack(taken, 'unlock', 40).interval).toBeNull();
  });

  it('moves a pending start with the wall clock', () => {
    const { tracker } = trackLeave(IDLE_TRACKER, 'sleep', 10_000);
    expect(trackShift(tracker, -3_000).pending).toEqual({ source: 'sleep', atMs: 7_000 });
    expect(trackShift(IDLE_TRACKER, -3_000)).toBe(IDLE_TRACKER);
  });
});

describe('readWallClock', () => {
  // Readings as [wall, monotonic] after a start at [1_000_000, 0]; each answer in turn.
  it.each<[string, Array<[number, number]>, number[]]>([
    [
      'time passing',
      [
        [1_010_000, 10_000],
        [1_040_000, 40_000],
      ],
      [0, 0],
    ],
    [
      'a slow drift is followed, never summed',
      [
        [1_011_500, 10_000],
        [1_023_000, 20_000],
      ],
      [0, 0],
    ],
    ['the clock set back an hour', [[-2_590_000, 10_000]], [-3_600_000]],
    ['the clock set forward 290 s', [[1_300_000, 10_000]], [290_000]],
    [
      'a jump not accepted is reported again',
      [
        [1_300_000, 10_000],
        [1_301_000, 11_000],
      ],
      [290_000, 290_000],
    ],
  ])('%s', (_name, readings, expected) => {
    let offset = 1_000_000;
    const answers = readings.map(([wall, mono]) => {
      const read = readWallClock(offset, wall, mono);
      offset = read.offset;
      return read.deltaMs;
    });
    expect(answers).toEqual(expected);
  });

  it('takes an accepted reading as the new base', () => {
    expect(readWallClock(1_000_000, 2_800_000, 5_000).deltaMs).toBe(1_795_000);
    const accepted = 2_800_000 - 5_000;
    expect(readWallClock(accepted, 2_810_000, 15_000).deltaMs).toBe(0);
  });
});
