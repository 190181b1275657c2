import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { listen } from '../host';
import type { Monitor } from '../host';
import { DEFAULT_GROWTH, SETTLE_MS, createPlacement } from './placement';
import type { Growth, Placement } from './placement';
import type { Extent, PlacementCorner, Point } from './placementGeometry';
import { LEGACY_PLACEMENT_KEY, PLACEMENT_KEY, VISIBLE_KEY } from './placementStorage';
import { fakeMonitor, installFakeDesktop } from './placementTesting';
import type { FakeDesktop, FakeDesktopOptions } from './placementTesting';

// A laptop (work area 0,0 1920×1040) and a larger monitor to its right, physical pixels.
const LAPTOP = fakeMonitor('A', 0, 0, 1920, 1080, 40);
const WIDE = fakeMonitor('B', 1920, 0, 2560, 1440);
const unnamed = (m: Monitor): Monitor => ({ ...m, name: null });
const LAPTOP_ONLY = '0,0,1920x1040';
const BOTH = '0,0,1920x1040|1920,0,2560x1440';

// Logical sizes as the companion window asks for them at scale 3.
const RESTING: Extent = { width: 112, height: 136 };
const CARD: Extent = { width: 380, height: 216 };
const BUBBLE: Extent = { width: 248, height: 354 };
const DOWN_RIGHT: Growth = { x: 'right', y: 'down' };

let desktop: FakeDesktop;
let placement: Placement;
let reports: unknown[];

async function setUp(options: FakeDesktopOptions): Promise<void> {
  desktop = installFakeDesktop(options);
  placement = createPlacement();
  reports = [];
  // The page listens from its start, as the companion window does.
  await listen('zuki://placement', (payload) => reports.push(payload));
}

const flush = () => vi.advanceTimersByTimeAsync(0);
const settle = () => vi.advanceTimersByTimeAsync(SETTLE_MS);
const storedCorners = (): Record<string, PlacementCorner> =>
  JSON.parse(localStorage.getItem(PLACEMENT_KEY) ?? '{}') as Record<string, PlacementCorner>;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});

afterEach(() => {
  desktop.uninstall();
  vi.useRealTimers();
});

describe('the initial placement', () => {
  interface Case {
    what: string;
    stored?: Record<string, string>;
    monitors: Monitor[];
    primary?: number | null;
    moves: Point[];
    shown: boolean;
    report: string | null;
  }
  const cases: Case[] = [
    {
      what: 'first start: the bottom right of the primary work area',
      monitors: [LAPTOP],
      moves: [{ x: 1784, y: 880 }],
      shown: true,
      report: 'A',
    },
    {
      what: "this layout's corner, before the older one",
      stored: {
        [PLACEMENT_KEY]: JSON.stringify({ [BOTH]: { right: 3000, bottom: 1200 } }),
        [LEGACY_PLACEMENT_KEY]: '{"right":1800,"y":700}',
      },
      monitors: [LAPTOP, WIDE],
      moves: [{ x: 2888, y: 1064 }],
      shown: true,
      report: 'B',
    },
    {
      what: 'the older corner when this layout has none',
      stored: {
        [PLACEMENT_KEY]: JSON.stringify({ [LAPTOP_ONLY]: { right: 900, bottom: 900 } }),
        [LEGACY_PLACEMENT_KEY]: '{"right":1800,"y":700}',
      },
      monitors: [LAPTOP, WIDE],
      moves: [{ x: 1688, y: 700 }],
      shown: true,
      report: 'A',
    },
    {
      what: 'a corner on a monitor that is gone: the primary work area',
      stored: { [PLACEMENT_KEY]: JSON.stringify({ [LAPTOP_ONLY]: { right: 3000, bottom: 1200 } }) },
      monitors: [LAPTOP],
      moves: [{ x: 1784, y: 880 }],
      shown: true,
      report: 'A',
    },
    {
      what: 'the primary listed second',
      monitors: [LAPTOP, WIDE],
      primary: 1,
      moves: [{ x: 4344, y: 1280 }],
      shown: true,
      report: 'B',
    },
    {
      what: 'no primary: the first monitor',
      monitors: [WIDE, LAPTOP],
      primary: null,
      moves: [{ x: 4344, y: 1280 }],
      shown: true,
      report: 'B',
    },
    {
      what: 'hidden when last seen: placed, not shown',
      stored: { [VISIBLE_KEY]: 'false' },
      monitors: [LAPTOP],
      moves: [{ x: 1784, y: 880 }],
      shown: false,
      report: 'A',
    },
    {
      what: 'a monitor without a name is reported as null',
      monitors: [unnamed(LAPTOP)],
      moves: [{ x: 1784, y: 880 }],
      shown: true,
      report: null,
    },
    {
      what: 'no monitors: not moved, still shown',
      monitors: [],
      primary: null,
      moves: [],
      shown: true,
      report: null,
    },
  ];
  it.each(cases.map((c) => [c.what, c] as const))('%s', async (_what, c) => {
    const { stored, monitors, primary, moves, shown, report } = c;
    for (const [key, value] of Object.entries(stored ?? {})) localStorage.setItem(key, value);
    await setUp({ monitors, primary });
    await placement.ensurePlaced();
    expect(desktop.moves).toEqual(moves);
    expect(desktop.host.calls('set_zuki_visible')).toEqual(shown ? [{ visible: true }] : []);
    expect(reports).toEqual([{ monitor: report }]);
  });

  it('runs once per page', async () => {
    await setUp({ monitors: [LAPTOP] });
    const first = placement.ensurePlaced();
    expect(placement.ensurePlaced()).toBe(first);
    await first;
    await placement.ensurePlaced();
    expect(desktop.moves).toHaveLength(1);
    expect(desktop.host.calls('set_zuki_visible')).toHaveLength(1);
  });

  it.each<[string, string, Point[], number]>([
    ['a monitor query', 'window:available_monitors', [], 0],
    ['the move', 'window:set_position', [{ x: 1784, y: 880 }], 0],
    ['showing the window', 'set_zuki_visible', [{ x: 1784, y: 880 }], 1],
  ])('stops where %s fails and reports nothing', async (_what, cmd, moves, shows) => {
    await setUp({ monitors: [LAPTOP] });
    desktop.failNext(cmd, 'no display');
    await expect(placement.ensurePlaced()).rejects.toMatchObject({ message: 'no display' });
    expect(desktop.host.calls('window:set_position')).toEqual(moves);
    expect(desktop.host.calls('set_zuki_visible')).toHaveLength(shows);
    expect(reports).toEqual([]);
  });
});

describe('the queue', () => {
  it('runs one job at a time, each step asking the shell at once', async () => {
    await setUp({ monitors: [LAPTOP, WIDE], position: { x: 1784, y: 880 } });
    desktop.holdAll();
    const resize = placement.resizeZukiWindow(CARD);
    const dock = placement.dockToMonitor('B');

    // Release the shell's answers one round at a time and note what each round asked.
    const rounds: string[][] = [];
    let seen = 0;
    for (;;) {
      await flush();
      const asked = desktop.host.invocations.slice(seen).map((i) => i.cmd);
      seen = desktop.host.invocations.length;
      if (asked.length === 0 && desktop.waiting === 0) break;
      rounds.push(asked);
      desktop.release();
    }
    await Promise.all([resize, dock]);

    const reads = ['window:outer_position', 'window:outer_size'];
    const layout = ['window:available_monitors', 'window:primary_monitor'];
    expect(rounds).toEqual([
      [...reads, ...layout, 'window:scale_factor'], // the resize reads the window and the layout
      ['window:move_resize'], // and moves and resizes it in one step
      [...layout, 'window:outer_size'], // only now does the dock start
      ['window:set_position'],
      [...reads, ...layout], // saving the docked place
      ['window:current_monitor'],
      ['event:emit'],
    ]);
    expect(desktop.moves).toEqual([
      { x: 1516, y: 800 },
      { x: 4076, y: 1200 },
    ]);
  });

  it.each<[string, string, (p: Placement) => Promise<void>]>([
    ['a resize', 'window:move_resize', (p) => p.resizeZukiWindow(CARD)],
    ['a dock', 'window:available_monitors', (p) => p.dockToMonitor('A')],
    ['the initial placement', 'set_zuki_visible', (p) => p.ensurePlaced()],
  ])('hands a failure of %s to its caller only', async (_what, cmd, job) => {
    await setUp({ monitors: [LAPTOP, WIDE], position: { x: 1784, y: 880 } });
    desktop.failNext(cmd, 'shell refused');
    const failing = job(placement);
    const next = placement.dockToMonitor('B');
    await expect(failing).rejects.toMatchObject({ message: 'shell refused' });
    await expect(next).resolves.toBeUndefined();
    expect(desktop.position).toEqual({ x: 4344, y: 1280 });
  });
});

describe('resizeZukiWindow', () => {
  it.each([1, 2])(
    'grows from the resting box and returns to it at scale factor %i',
    async (scaleFactor) => {
      const resting = { width: 112 * scaleFactor, height: 136 * scaleFactor };
      await setUp({
        monitors: [LAPTOP, WIDE],
        position: { x: 3000, y: 600 },
        size: resting,
        scaleFactor,
      });
      const corner = { x: 3000 + resting.width, y: 600 + resting.height };
      await placement.resizeZukiWindow(RESTING, DEFAULT_GROWTH, true);
      expect(desktop.position).toEqual({ x: 3000, y: 600 });

      await placement.resizeZukiWindow(CARD);
      const card = { width: 380 * scaleFactor, height: 216 * scaleFactor };
      expect(desktop.size).toEqual(card);
      expect(desktop.position).toEqual({ x: corner.x - card.width, y: corner.y - card.height });

      await placement.resizeZukiWindow(RESTING, DEFAULT_GROWTH, true);
      expect(desktop.position).toEqual({ x: 3000, y: 600 });

      await placement.resizeZukiWindow(BUBBLE, DOWN_RIGHT);
      expect(desktop.position).toEqual({ x: 3000, y: 600 });
      await placement.resizeZukiWindow(RESTING, DEFAULT_GROWTH, true);
      expect(desktop.position).toEqual({ x: 3000, y: 600 });
      expect(desktop.size).toEqual(resting);
    },
  );

  it("keeps a grown window on the monitor of the resting box's bottom-right pixel", async () => {
    await setUp({ monitors: [LAPTOP, WIDE], position: { x: 1920, y: 0 } });
    await placement.resizeZukiWindow(CARD);
    // Growing left from the wide monitor's corner would reach onto the laptop.
    expect(desktop.position).toEqual({ x: 1920, y: 0 });
  });

  it('resizes once for equal requests, and after a failure only for a different one', async () => {
    await setUp({ monitors: [LAPTOP], position: { x: 1784, y: 880 } });
    const sizes = () => desktop.host.calls('window:move_resize');

    await placement.resizeZukiWindow(RESTING, DEFAULT_GROWTH, true);
    await placement.resizeZukiWindow(RESTING, DEFAULT_GROWTH, true);
    expect(sizes()).toHaveLength(1);
    await placement.resizeZukiWindow(RESTING, DOWN_RIGHT, true);
    expect(sizes()).toHaveLength(2);

    desktop.failNext('window:move_resize', 'busy');
    await expect(placement.resizeZukiWindow(CARD)).rejects.toMatchObject({ message: 'busy' });
    expect(sizes()).toHaveLength(3);
    await placement.resizeZukiWindow(CARD);
    expect(sizes()).toHaveLength(3);
    await placement.resizeZukiWindow(BUBBLE);
    expect(sizes()).toHaveLength(4);
  });
});

describe('settled moves', () => {
  async function watching(options: FakeDesktopOptions): Promise<() => void> {
    await setUp({ monitors: [LAPTOP, WIDE], ...options });
    return placement.watchUserMoves();
  }

  it('turns a drag into one settled move, snapped to a near edge and saved', async () => {
    await watching({ position: { x: 800, y: 400 } });
    desktop.drag({ x: 400, y: 400 });
    await vi.advanceTimersByTimeAsync(300);
    desktop.drag({ x: 10, y: 400 });
    await vi.advanceTimersByTimeAsync(SETTLE_MS - 1);
    expect(desktop.moves).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(desktop.moves).toEqual([{ x: 0, y: 400 }]);
    expect(storedCorners()).toEqual({ [BOTH]: { right: 112, bottom: 536 } });
    expect(reports).toEqual([{ monitor: 'A' }]);

    // The snap is a move of our own: saved again, not moved again.
    await settle();
    expect(desktop.moves).toEqual([{ x: 0, y: 400 }]);
    expect(reports).toHaveLength(2);
  });

  it("saves a first start's place as its bottom-right corner", async () => {
    await setUp({ monitors: [LAPTOP] });
    await placement.ensurePlaced();
    await placement.watchUserMoves();
    // The shell reports the start's move only after the watch has begun.
    desktop.host.emitHostEvent('window://moved', desktop.position);
    await settle();
    expect(storedCorners()).toEqual({ [LAPTOP_ONLY]: { right: 1896, bottom: 1016 } });
  });

  it('saves its own moves without snapping them', async () => {
    // Growing left and up for the bubble takes the window 10 px from the left edge.
    await watching({ position: { x: 146, y: 400 } });
    await placement.resizeZukiWindow(RESTING, DEFAULT_GROWTH, true);
    await placement.resizeZukiWindow(BUBBLE);
    expect(desktop.position).toEqual({ x: 10, y: 182 });
    await settle();
    expect(desktop.moves).toEqual([
      { x: 146, y: 400 },
      { x: 10, y: 182 },
    ]);
    expect(storedCorners()).toEqual({ [BOTH]: { right: 258, bottom: 536 } });

    // The user's drop one pixel away is judged on the resting box, far from the edge: it stays,
    // and the resting corner follows it.
    desktop.drag({ x: 11, y: 182 });
    await settle();
    expect(desktop.position).toEqual({ x: 11, y: 182 });
    expect(storedCorners()).toEqual({ [BOTH]: { right: 259, bottom: 536 } });
  });

  it('remembers the resting box, not the grown window, of a window dragged while grown', async () => {
    await watching({ position: { x: 200, y: 100 } });
    await placement.resizeZukiWindow(RESTING, DEFAULT_GROWTH, true);
    await placement.resizeZukiWindow(BUBBLE, DOWN_RIGHT);
    desktop.drag({ x: 600, y: 300 });
    await settle();
    // Grown right and down, the resting box sits in the window's top-left corner.
    expect(storedCorners()).toEqual({ [BOTH]: { right: 712, bottom: 436 } });
  });

  it('leaves a window dropped off every work area where it is, and saves it', async () => {
    await watching({ position: { x: 800, y: 400 } });
    desktop.drag({ x: 5000, y: 5000 });
    await settle();
    expect(desktop.moves).toEqual([]);
    expect(storedCorners()).toEqual({ [BOTH]: { right: 5112, bottom: 5136 } });
    expect(reports).toEqual([{ monitor: null }]);
  });

  it('stops when the watch is released', async () => {
    const release = await watching({ position: { x: 800, y: 400 } });
    desktop.drag({ x: 10, y: 400 });
    release();
    await settle();
    desktop.drag({ x: 12, y: 400 });
    await settle();
    expect(desktop.moves).toEqual([]);
    expect(localStorage.getItem(PLACEMENT_KEY)).toBeNull();
  });

  it('forgets a failed settled move and keeps watching', async () => {
    await watching({ position: { x: 800, y: 400 } });
    desktop.failNext('window:outer_position', 'gone');
    desktop.drag({ x: 10, y: 400 });
    await settle();
    expect(desktop.moves).toEqual([]);
    desktop.drag({ x: 12, y: 400 });
    await settle();
    expect(desktop.moves).toEqual([{ x: 0, y: 400 }]);
  });
});

describe('dockToMonitor', () => {
  it.each<[string, Monitor[], number | null, string | null, Point, string | null]>([
    ['a monitor by name', [LAPTOP, WIDE], 0, 'B', { x: 4344, y: 1280 }, 'B'],
    ['null: the primary, listed second', [LAPTOP, WIDE], 1, null, { x: 4344, y: 1280 }, 'B'],
    ['a name no monitor has: the primary', [LAPTOP, WIDE], 0, 'C', { x: 1784, y: 880 }, 'A'],
    // Null is no monitor's name: with two unnamed monitors it is still the primary.
    [
      'null among unnamed monitors: the primary',
      [unnamed(LAPTOP), unnamed(WIDE)],
      1,
      null,
      { x: 4344, y: 1280 },
      null,
    ],
  ])('%s', async (_what, monitors, primary, name, expected, report) => {
    await setUp({ monitors, primary, position: { x: 800, y: 400 } });
    await placement.dockToMonitor(name);
    expect(desktop.moves).toEqual([expected]);
    expect(storedCorners()).toEqual({
      [BOTH]: { right: expected.x + 112, bottom: expected.y + 136 },
    });
    expect(reports).toEqual([{ monitor: report }]);
  });

  it('does nothing without monitors', async () => {
    await setUp({ monitors: [], primary: null, position: { x: 800, y: 400 } });
    await placement.dockToMonitor('A');
    expect(desktop.moves).toEqual([]);
    expect(localStorage.getItem(PLACEMENT_KEY)).toBeNull();
    expect(reports).toEqual([]);
  });

  it('places a grown window by its grown size and remembers its resting corner', async () => {
    await setUp({ monitors: [LAPTOP, WIDE], position: { x: 1784, y: 880 } });
    await placement.resizeZukiWindow(RESTING, DEFAULT_GROWTH, true);
    await placement.resizeZukiWindow(CARD);
    await placement.dockToMonitor('B');
    expect(desktop.position).toEqual({ x: 4076, y: 1200 });
    expect(storedCorners()).toEqual({ [BOTH]: { right: 4456, bottom: 1416 } });
  });

  it('keeps a corner per monitor layout', async () => {
    await setUp({ monitors: [LAPTOP], position: { x: 800, y: 400 } });
    await placement.dockToMonitor('A');
    desktop.monitors = [LAPTOP, WIDE];
    await placement.dockToMonitor('B');
    expect(storedCorners()).toEqual({
      [LAPTOP_ONLY]: { right: 1896, bottom: 1016 },
      [BOTH]: { right: 4456, bottom: 1416 },
    });
  });
});

describe('growthFor', () => {
  it.each<[string, Point, number, Growth]>([
    ['resting at the bottom right: left and up', { x: 1784, y: 880 }, 1, DEFAULT_GROWTH],
    ['near the top: down', { x: 1784, y: 64 }, 1, { x: 'left', y: 'down' }],
    ['500 px of room up is enough at scale factor 1', { x: 1784, y: 364 }, 1, DEFAULT_GROWTH],
    [
      'and not at scale factor 2: the larger room',
      { x: 1784, y: 364 },
      2,
      { x: 'left', y: 'down' },
    ],
    ['off every area: measured in the primary area', { x: -500, y: 64 }, 1, DOWN_RIGHT],
  ])('%s', async (_what, position, scaleFactor, expected) => {
    await setUp({ monitors: [LAPTOP, WIDE], position, scaleFactor });
    await expect(placement.growthFor(BUBBLE)).resolves.toEqual(expected);
  });

  it.each<[string, (d: FakeDesktop) => void]>([
    ['a failed query', (d) => d.failNext('window:scale_factor', 'gone')],
    ['no monitors', (d) => (d.monitors = [])],
  ])('answers left and up after %s', async (_what, arrange) => {
    await setUp({ monitors: [LAPTOP], primary: null, position: { x: 1784, y: 64 } });
    arrange(desktop);
    await expect(placement.growthFor(BUBBLE)).resolves.toEqual(DEFAULT_GROWTH);
  });
});

describe('following the monitor layout', () => {
  // The laptop with a panel of 200 px more along its bottom (work area 0,0 1920×840).
  const PANEL = fakeMonitor('A', 0, 0, 1920, 1080, 240);

  interface Case {
    what: string;
    stored: Record<string, PlacementCorner>;
    from: Point;
    before: Monitor[];
    after: Monitor[];
    to: Point;
  }
  const cases: Case[] = [
    {
      what: 'a monitor plugged back brings back the place its layout had',
      stored: { [BOTH]: { right: 4000, bottom: 700 } },
      from: { x: 1784, y: 880 },
      before: [LAPTOP],
      after: [LAPTOP, WIDE],
      to: { x: 4000 - 112, y: 700 - 136 },
    },
    {
      what: 'a new panel moves the window up out of its way',
      stored: {},
      from: { x: 1784, y: 880 },
      before: [LAPTOP],
      after: [PANEL],
      to: { x: 1784, y: 840 - 136 },
    },
    {
      what: 'a layout without a place of its own keeps a window that lies inside',
      stored: {},
      from: { x: 500, y: 300 },
      before: [LAPTOP],
      after: [LAPTOP, WIDE],
      to: { x: 500, y: 300 },
    },
  ];

  it.each(cases.map((c) => [c.what, c] as const))('%s', async (_what, c) => {
    localStorage.setItem(PLACEMENT_KEY, JSON.stringify(c.stored));
    await setUp({ monitors: c.before, position: c.from });
    await placement.watchUserMoves();
    desktop.monitors = c.after;
    desktop.host.emitHostEvent('window://monitors', null);
    await flush();
    expect(desktop.position).toEqual(c.to);
    // The move is its own: saved under the new layout, not snapped again.
    await settle();
    expect(desktop.position).toEqual(c.to);
  });

  it('moves a window grown for the card with its resting box', async () => {
    await setUp({ monitors: [LAPTOP], position: { x: 1784, y: 880 } });
    await placement.resizeZukiWindow(RESTING, DEFAULT_GROWTH, true);
    await placement.resizeZukiWindow(CARD);
    expect(desktop.position).toEqual({ x: 1784 + 112 - 380, y: 880 + 136 - 216 });
    await placement.watchUserMoves();
    desktop.monitors = [PANEL];
    desktop.host.emitHostEvent('window://monitors', null);
    await flush();
    expect(desktop.position).toEqual({ x: 1784 + 112 - 380, y: 840 - 216 });
    // Back at rest, the resting box is where the panel leaves room.
    await placement.resizeZukiWindow(RESTING, DEFAULT_GROWTH, true);
    expect(desktop.position).toEqual({ x: 1784, y: 840 - 136 });
  });
});
