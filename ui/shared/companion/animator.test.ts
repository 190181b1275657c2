import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SpriteAnimator, resolveBinding, spriteStateFor } from './animator';
import type { CompanionPack, PackManifest, SpriteState } from './pack';
import { findPack } from './packs';
import { makeManifest } from './packTesting';
import type { CompanionState } from './state';

const ZUKI = (findPack('zuki') as CompanionPack).manifest;

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

/** (frame, ms since the start) for every onFrame call. */
type Timeline = Array<[frame: number, ms: number]>;

/**
 * An animator on fake timers whose frames are recorded with the time they were shown; `at`
 * runs steps at given times (in order) while the clock advances to `until`.
 */
function play(
  manifest: PackManifest,
  state: SpriteState,
  until: number,
  {
    random = () => 0,
    at = [],
    before,
  }: {
    random?: () => number;
    at?: Array<[ms: number, step: (animator: SpriteAnimator) => void]>;
    before?: (animator: SpriteAnimator) => void;
  } = {},
) {
  const start = Date.now();
  const timeline: Timeline = [];
  const animator = new SpriteAnimator(manifest, {
    onFrame: (frame) => timeline.push([frame, Date.now() - start]),
    random,
  });
  before?.(animator);
  animator.play(state);
  for (const [ms, step] of at) {
    vi.advanceTimersByTime(ms - (Date.now() - start));
    step(animator);
  }
  vi.advanceTimersByTime(until - (Date.now() - start));
  return { timeline, animator };
}

const IDLE_PASS: Timeline = [
  [0, 0],
  [22, 1600],
  [0, 3200],
  [22, 4800],
  [0, 6400],
  [1, 7800],
];
const shifted = (timeline: Timeline, by: number): Timeline =>
  timeline.map(([frame, ms]) => [frame, ms + by]);

describe('spriteStateFor', () => {
  it.each<[CompanionState, { held?: boolean; hover?: boolean; snoozed?: boolean }, SpriteState]>([
    ['IDLE', {}, 'IDLE'],
    ['COMPLETED', {}, 'TASK_COMPLETED'],
    ['COMPLETED', { hover: true, snoozed: true }, 'TASK_COMPLETED'],
    ['DAY_COMPLETED', { hover: true }, 'DAY_COMPLETED'],
    ['ENCOURAGEMENT', { snoozed: true }, 'ENCOURAGEMENT'],
    ['COMPLETED', { held: true }, 'HELD'],
    ['PAUSED', { held: true, hover: true }, 'HELD'],
    ['FOCUSING', { hover: true }, 'HOVER'],
    ['FOCUSING', { snoozed: true }, 'SNOOZED'],
    ['IDLE', { snoozed: true, hover: true }, 'HOVER'],
    ['DISTRACTED', {}, 'DISTRACTED'],
    ['BREAK', { held: false, hover: false, snoozed: false }, 'BREAK'],
  ])('%s with %o shows %s', (state, flags, shown) => {
    expect(spriteStateFor({ state, ...flags })).toBe(shown);
  });
});

describe('resolveBinding', () => {
  it.each<[SpriteState, SpriteState]>([
    ['HOVER', 'IDLE'],
    ['HELD', 'HELD'],
    ['SNOOZED', 'SNOOZED'],
    ['TASK_COMPLETED', 'TASK_COMPLETED'],
  ])('the built-in pack plays %s as %s', (state, resolved) => {
    expect(resolveBinding(ZUKI, state)).toEqual({
      state: resolved,
      binding: ZUKI.states[resolved],
    });
  });

  it.each<[string, PackManifest['fallbacks'], SpriteState, SpriteState]>([
    ['a chain to a bound state', { HOVER: 'PAUSED', PAUSED: 'FOCUSING' }, 'HOVER', 'FOCUSING'],
    ['a loop', { HOVER: 'PAUSED', PAUSED: 'HOVER' }, 'HOVER', 'IDLE'],
    ['no fallback', {}, 'SNOOZED', 'IDLE'],
    ['a chain ending unbound', { HELD: 'HOVER' }, 'HELD', 'IDLE'],
  ])('%s', (_label, fallbacks, state, resolved) => {
    const manifest = makeManifest({ fallbacks });
    expect(resolveBinding(manifest, state).state).toBe(resolved);
  });

  it('fails for a manifest without IDLE', () => {
    const manifest = makeManifest({ id: 'odd', states: { FOCUSING: { clip: 'idle' } } });
    expect(() => resolveBinding(manifest, 'HOVER')).toThrow(
      'companion pack "odd" has no IDLE state',
    );
  });
});

describe('SpriteAnimator with the built-in pack', () => {
  it('IDLE breathes and blinks', () => {
    const { timeline } = play(ZUKI, 'IDLE', 16000, { random: () => 0.999 });
    expect(timeline).toEqual([...IDLE_PASS, ...shifted(IDLE_PASS, 7940), [0, 15880]]);
  });

  it('IDLE glances aside after the shortest wait at random 0, then starts over', () => {
    const { timeline } = play(ZUKI, 'IDLE', 43000, { random: () => 0 });
    expect(timeline.filter(([, ms]) => ms >= 15880)).toEqual([
      [0, 15880],
      [22, 17480],
      [0, 19080],
      [2, 20000],
      [3, 20900],
      [0, 21800],
      [22, 23400],
      ...shifted(IDLE_PASS, 21800).slice(2),
      [0, 29740],
      [22, 31340],
      [0, 32940],
      [22, 34540],
      [0, 36140],
      [1, 37540],
      [0, 37680],
      [22, 39280],
      [0, 40880],
      [2, 41800],
      [3, 42700],
    ]);
  });

  it('IDLE glances after the longest wait at random near 1', () => {
    const { timeline } = play(ZUKI, 'IDLE', 47000, { random: () => 0.99999999 });
    expect(timeline.filter(([, ms]) => ms >= 44000)).toEqual([
      [22, 44500],
      [2, 45000],
      [3, 45900],
      [0, 46800],
    ]);
  });

  it('TASK_COMPLETED celebrates once and holds its last frame without a timer', () => {
    const { timeline } = play(ZUKI, 'TASK_COMPLETED', 60000);
    expect(timeline).toEqual([
      [13, 0],
      [12, 240],
      [13, 600],
      [14, 840],
    ]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('ENCOURAGEMENT hops twice and stays on its last frame', () => {
    const { timeline } = play(ZUKI, 'ENCOURAGEMENT', 5000);
    expect(timeline).toEqual([
      [18, 0],
      [17, 240],
      [18, 600],
      [17, 840],
    ]);
  });

  it('battery saver switched on mid-frame doubles from that moment and holds the glance back', () => {
    const { timeline } = play(ZUKI, 'IDLE', 30000, {
      at: [[1000, (a) => a.setBatterySaver(true)]],
    });
    expect(timeline).toEqual([
      [0, 0],
      [22, 4200],
      [0, 7400],
      [22, 10600],
      [0, 13800],
      [1, 16600],
      [0, 16880],
      [22, 20080],
      [0, 23280],
      [22, 26480],
      [0, 29680],
    ]);
  });

  it('battery saver during a glance finishes it slowly; ending it draws a new wait', () => {
    const { timeline } = play(ZUKI, 'IDLE', 47000, {
      at: [
        [20500, (a) => a.setBatterySaver(true)],
        [25000, (a) => a.setBatterySaver(false)],
      ],
    });
    expect(timeline.filter(([, ms]) => ms >= 20000)).toEqual([
      [2, 20000],
      [3, 22300],
      [0, 24100],
      [22, 26600],
      [0, 28200],
      [22, 29800],
      [0, 31400],
      [1, 32800],
      [0, 32940],
      [22, 34540],
      [0, 36140],
      [22, 37740],
      [0, 39340],
      [1, 40740],
      [0, 40880],
      [22, 42480],
      [0, 44080],
      [2, 45000],
      [3, 45900],
      [0, 46800],
    ]);
  });

  it.each<[SpriteState, number]>([
    ['TASK_COMPLETED', 13],
    ['IDLE', 0],
    ['HELD', 21],
  ])('reduced motion shows %s as frame %s alone, with no timer', (state, frame) => {
    const { timeline } = play(ZUKI, state, 60000, { before: (a) => a.setReducedMotion(true) });
    expect(timeline).toEqual([[frame, 0]]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('reduced motion turned on shows the bound clip first frame; off, the clip starts over', () => {
    const { timeline } = play(ZUKI, 'IDLE', 4000, {
      random: () => 0.999,
      at: [
        [1700, (a) => a.setReducedMotion(true)],
        [2000, (a) => a.setReducedMotion(false)],
      ],
    });
    expect(timeline).toEqual([
      [0, 0],
      [22, 1600],
      [0, 1700],
      [22, 3600],
    ]);
  });

  it('a pause keeps the frame; resuming gives it its full duration and a fresh wait', () => {
    const { timeline, animator } = play(ZUKI, 'IDLE', 5000, {
      at: [[1000, (a) => a.setRunning(false)]],
    });
    expect(timeline).toEqual([[0, 0]]);
    expect(vi.getTimerCount()).toBe(0);
    expect(animator.frame).toBe(0);

    animator.setRunning(true);
    vi.advanceTimersByTime(1600);
    expect(timeline.at(-1)).toEqual([22, 6600]);
    vi.advanceTimersByTime(25000 - 6600);
    expect(timeline.at(-1)).toEqual([2, 25000]);
  });

  it('a state change while paused still shows the new first frame', () => {
    const { timeline } = play(ZUKI, 'IDLE', 3000, {
      at: [
        [100, (a) => a.setRunning(false)],
        [200, (a) => a.play('FOCUSING')],
      ],
    });
    expect(timeline).toEqual([
      [0, 0],
      [4, 200],
    ]);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('hovering over FOCUSING plays idle from frame 0; ending it restarts focusing', () => {
    const { timeline } = play(ZUKI, 'FOCUSING', 3300, {
      random: () => 0.999,
      at: [
        [1300, (a) => a.play('HOVER')],
        [2000, (a) => a.play('FOCUSING')],
      ],
    });
    expect(timeline).toEqual([
      [4, 0],
      [5, 1200],
      [0, 1300],
      [4, 2000],
      [5, 3200],
    ]);
  });

  it('dispose stops every timer', () => {
    const { animator } = play(ZUKI, 'IDLE', 100);
    expect(vi.getTimerCount()).toBe(2);
    animator.dispose();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('SpriteAnimator with clips of its own', () => {
  const withClip = (clip: PackManifest['clips'][string]) =>
    makeManifest({
      clips: { idle: clip },
      states: { IDLE: { clip: 'idle' } },
    });

  it('plays pingpong with the end frames once per turn', () => {
    const manifest = withClip({
      frames: [5, 6, 7],
      durationsMs: [100, 100, 100],
      loop: 'pingpong',
    });
    const { timeline } = play(manifest, 'IDLE', 650);
    expect(timeline).toEqual([5, 6, 7, 6, 5, 6, 7].map((f, i) => [f, i * 100]));
  });

  it.each(['loop', 'pingpong', 'once'] as const)(
    'a one-frame %s clip is a still picture',
    (loop) => {
      const { timeline } = play(withClip({ frames: [3], durationsMs: [100], loop }), 'IDLE', 1000);
      expect(timeline).toEqual([[3, 0]]);
      expect(vi.getTimerCount()).toBe(0);
    },
  );

  it('calls onFrame only when the frame on screen changes', () => {
    const manifest = withClip({ frames: [4, 4, 5], durationsMs: [100, 100, 100], loop: 'loop' });
    const { timeline, animator } = play(manifest, 'IDLE', 650);
    expect(timeline).toEqual([
      [4, 0],
      [5, 200],
      [4, 300],
      [5, 500],
      [4, 600],
    ]);
    // Another state on the same clip starts it over, but frame 4 is already on screen.
    animator.play('FOCUSING');
    expect(timeline).toHaveLength(5);
  });

  it('a one-frame "once" variant shows for its duration, then the bound clip starts over', () => {
    const { timeline } = play(makeManifest(), 'IDLE', 100, { random: () => 0 });
    expect(timeline).toEqual([
      [0, 0],
      [2, 10],
      [0, 60],
      [2, 70],
    ]);
  });

  it('draws the variant, then its wait, from the random source', () => {
    const manifest = makeManifest({
      clips: {
        idle: { frames: [0], durationsMs: [100], loop: 'loop' },
        a: { frames: [1], durationsMs: [5], loop: 'once' },
        b: { frames: [2], durationsMs: [5], loop: 'once' },
      },
      states: {
        IDLE: {
          clip: 'idle',
          variants: [
            { clip: 'a', everyMs: [10, 10] },
            { clip: 'b', everyMs: [100, 200] },
          ],
        },
      },
    });
    const draws = [0.5, 0.5];
    const { timeline } = play(manifest, 'IDLE', 151, { random: () => draws.shift() ?? 0 });
    // 0.5 picks b; 0.5 waits 100 + floor(0.5 × 101) = 150 ms.
    expect(timeline).toEqual([
      [0, 0],
      [2, 150],
    ]);
  });

  it('another manifest forgets the last frame and starts over', () => {
    const { timeline, animator } = play(makeManifest(), 'FOCUSING', 50);
    animator.setManifest(makeManifest());
    expect(timeline).toEqual([
      [0, 0],
      [0, 50],
    ]);
  });
});
