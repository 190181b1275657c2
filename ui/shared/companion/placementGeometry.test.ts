import { describe, expect, it } from 'vitest';
import {
  DEFAULT_GROWTH,
  areaAt,
  bottomRightIn,
  clampToArea,
  growthToward,
  grownPosition,
  homeBox,
  layoutHash,
  onScreen,
  restingDrop,
  restorePosition,
  snapToEdges,
  workAreaRect,
  zukiWindowSize,
} from './placementGeometry';
import type { Extent, Growth, GrowthMemory, Point, Rect } from './placementGeometry';
import { parsePlacementV2 } from './placementStorage';

// Physical pixels throughout: a 1920×1080 laptop with a 40-px task bar, and a larger monitor
// to its right.
const rect = (x: number, y: number, width: number, height: number): Rect => ({
  x,
  y,
  width,
  height,
});
const LAPTOP = rect(0, 0, 1920, 1040);
const WIDE = rect(1920, 0, 2560, 1440);
const RESTING: Extent = { width: 112, height: 136 };

describe('areaAt', () => {
  it.each<[string, Rect[], Point, Rect | null]>([
    ['the top-left pixel', [LAPTOP, WIDE], { x: 0, y: 0 }, LAPTOP],
    ['the last pixel of an area', [LAPTOP, WIDE], { x: 1919, y: 1039 }, LAPTOP],
    ['the right edge, which is the next area', [LAPTOP, WIDE], { x: 1920, y: 0 }, WIDE],
    ['the bottom edge, which is outside', [LAPTOP, WIDE], { x: 100, y: 1040 }, null],
    ['a point left of everything', [LAPTOP, WIDE], { x: -1, y: 5 }, null],
    ['a fractional centre', [LAPTOP, WIDE], { x: 1919.5, y: 10 }, LAPTOP],
    [
      'overlapping areas: the first listed',
      [WIDE, rect(1900, 0, 100, 100)],
      { x: 1950, y: 5 },
      WIDE,
    ],
    ['no areas', [], { x: 0, y: 0 }, null],
  ])('%s', (_what, areas, point, expected) => {
    expect(areaAt(areas, point.x, point.y)).toBe(expected);
  });
});

describe('clampToArea', () => {
  it.each<[string, Rect, Point, Extent, Point]>([
    ['inside stays', LAPTOP, { x: 100, y: 200 }, RESTING, { x: 100, y: 200 }],
    ['left and top pulled in', LAPTOP, { x: -50, y: -10 }, RESTING, { x: 0, y: 0 }],
    ['right and bottom pulled in', LAPTOP, { x: 1900, y: 1000 }, RESTING, { x: 1808, y: 904 }],
    ['halves go up', LAPTOP, { x: 10.5, y: 20.4 }, RESTING, { x: 11, y: 20 }],
    [
      'halves go up below zero',
      rect(-1920, -300, 1920, 1040),
      { x: -300.5, y: -3.5 },
      RESTING,
      { x: -300, y: -3 },
    ],
    [
      'wider and taller: right and bottom edges kept',
      rect(0, 0, 100, 100),
      { x: 50, y: 50 },
      RESTING,
      { x: -12, y: -36 },
    ],
  ])('%s', (_what, area, position, size, expected) => {
    expect(clampToArea(area, position, size)).toEqual(expected);
  });
});

describe('bottomRightIn', () => {
  it.each<[string, Rect, Extent, Point]>([
    ['the laptop, 24 px in', LAPTOP, RESTING, { x: 1784, y: 880 }],
    ['a monitor to the right', WIDE, RESTING, { x: 4344, y: 1280 }],
    ['a monitor to the left', rect(-1920, 0, 1920, 1040), RESTING, { x: -136, y: 880 }],
    ['an area smaller than margin and window', rect(0, 0, 100, 100), RESTING, { x: -12, y: -36 }],
  ])('%s', (_what, area, size, expected) => {
    expect(bottomRightIn(area, size)).toEqual(expected);
  });
});

describe('restorePosition', () => {
  it.each<[string, ReturnType<typeof parsePlacementV2>, Point]>([
    ['a corner on the wide monitor', { right: 3000, bottom: 1200 }, { x: 2888, y: 1064 }],
    [
      'the older single corner at height 136',
      parsePlacementV2('{"right":1800,"y":700}', 136),
      { x: 1688, y: 700 },
    ],
    [
      'a corner whose monitor is gone: the fallback',
      { right: 9000, bottom: 500 },
      { x: 1784, y: 880 },
    ],
    ['no corner: the fallback', null, { x: 1784, y: 880 }],
    [
      'a window sticking out of its area is clamped',
      { right: 1950, bottom: 1030 },
      { x: 1808, y: 894 },
    ],
    ['clamped into the area of its centre', { right: 2000, bottom: 100 }, { x: 1920, y: 0 }],
  ])('%s', (_what, corner, expected) => {
    expect(restorePosition(corner, [LAPTOP, WIDE], LAPTOP, RESTING)).toEqual(expected);
  });
});

describe('snapToEdges', () => {
  // On the laptop a resting window rests between x 0..1808 and y 0..904.
  it.each<[string, Point, Point]>([
    ['10 px from the left', { x: 10, y: 400 }, { x: 0, y: 400 }],
    ['16 px from the left', { x: 16, y: 400 }, { x: 0, y: 400 }],
    ['17 px from the left', { x: 17, y: 400 }, { x: 17, y: 400 }],
    ['10 px from the right', { x: 1798, y: 400 }, { x: 1808, y: 400 }],
    ['17 px from the right', { x: 1791, y: 400 }, { x: 1791, y: 400 }],
    ['16 px from the top', { x: 500, y: 16 }, { x: 500, y: 0 }],
    ['16 px from the bottom', { x: 500, y: 888 }, { x: 500, y: 904 }],
    ['17 px from the bottom', { x: 500, y: 887 }, { x: 500, y: 887 }],
    ['beyond the edges: clamped first', { x: -30, y: 1000 }, { x: 0, y: 904 }],
  ])('%s', (_what, position, expected) => {
    expect(snapToEdges(position, RESTING, LAPTOP)).toEqual(expected);
  });

  it('tries the left and top edges first when both edges are near', () => {
    // The window fits with 18 px to spare across and 14 down: 9 px from both sides.
    expect(snapToEdges({ x: 9, y: 7 }, RESTING, rect(0, 0, 130, 150))).toEqual({ x: 0, y: 0 });
  });
});

describe('restingDrop', () => {
  // A window grown left and up for the card (380×177) around a resting box in its bottom right.
  const grown = (x: number, y: number): [Rect, Rect] => [
    rect(x, y, 380, 177),
    rect(x + 380 - 112, y + 177 - 136, 112, 136),
  ];
  it.each<[string, [Rect, Rect], Point]>([
    ['inside the laptop: where the box is', grown(400, 300), { x: 668, y: 341 }],
    ['the box 10 px from the left: snapped', grown(-258, 300), { x: 0, y: 341 }],
    ['held flush at the top: the box on the top edge', grown(400, 0), { x: 668, y: 0 }],
    ['held flush at the left: the box on the left edge', grown(0, 300), { x: 0, y: 341 }],
    ['the box flush at the right: no further', grown(1540, 300), { x: 1808, y: 341 }],
    ['the box flush at the bottom: no further', grown(400, 863), { x: 668, y: 904 }],
    [
      'a window at rest flush at the top stays',
      [rect(400, 0, 112, 136), rect(400, 0, 112, 136)],
      { x: 400, y: 0 },
    ],
  ])('%s', (_what, [window, home], expected) => {
    expect(restingDrop(window, home, LAPTOP)).toEqual(expected);
  });
});

describe('onScreen', () => {
  const monitors = [
    { name: 'A', position: { x: 0, y: 0 }, size: { width: 1920, height: 1080 } },
    { name: 'B', position: { x: 1920, y: -200 }, size: { width: 2560, height: 1440 } },
  ];
  it.each<[string, Point, boolean]>([
    ['inside one monitor', { x: 100, y: 100 }, true],
    ['across both', { x: 1800, y: 100 }, true],
    ['in the bounding box above the first monitor', { x: 100, y: -150 }, true],
    ['past the left edge', { x: -1, y: 100 }, false],
    ['past the top of both', { x: 2000, y: -201 }, false],
    ['past the right edge', { x: 4481 - 380, y: 100 }, false],
  ])('%s', (_what, position, expected) => {
    expect(onScreen(monitors, position, { width: 380, height: 177 })).toBe(expected);
  });

  it('without monitors, anywhere', () => {
    expect(onScreen([], { x: -5000, y: 0 }, { width: 380, height: 177 })).toBe(true);
  });
});

describe('growthToward', () => {
  const BUBBLE: Extent = { width: 248, height: 250 };
  it.each<[string, Rect, Rect, Growth]>([
    ['room everywhere: up and left', rect(1784, 880, 112, 136), LAPTOP, DEFAULT_GROWTH],
    ['200 px of room up, plenty down', rect(1784, 64, 112, 136), LAPTOP, { x: 'left', y: 'down' }],
    [
      'neither fits, more room down',
      rect(1784, 64, 112, 136),
      rect(0, 0, 1920, 300),
      { x: 'left', y: 'down' },
    ],
    [
      'neither fits, equal room: up',
      rect(1784, 64, 112, 136),
      rect(0, 0, 1920, 264),
      { x: 'left', y: 'up' },
    ],
    ['exactly enough room up', rect(1784, 114, 112, 136), LAPTOP, { x: 'left', y: 'up' }],
    ['at the left edge: right', rect(10, 880, 112, 136), LAPTOP, { x: 'right', y: 'up' }],
    [
      'neither side fits, more room right',
      rect(60, 880, 112, 136),
      rect(0, 0, 300, 1040),
      { x: 'right', y: 'up' },
    ],
    [
      'on a monitor to the left',
      rect(-1900, 10, 112, 136),
      rect(-1920, 0, 1920, 1040),
      { x: 'right', y: 'down' },
    ],
  ])('%s', (_what, home, area, expected) => {
    expect(growthToward(home, BUBBLE, area)).toEqual(expected);
  });
});

describe('grownPosition', () => {
  const home = rect(1784, 880, 112, 136);
  const card: Extent = { width: 380, height: 216 };
  it.each<[string, Rect, Growth, Rect | null, Point]>([
    ['left and up keep the bottom-right corner', home, DEFAULT_GROWTH, null, { x: 1516, y: 800 }],
    [
      'right and down keep the top-left corner',
      home,
      { x: 'right', y: 'down' },
      null,
      { x: 1784, y: 880 },
    ],
    ['right and up', home, { x: 'right', y: 'up' }, null, { x: 1784, y: 800 }],
    [
      'no area: may leave the screen',
      rect(0, 0, 112, 136),
      DEFAULT_GROWTH,
      null,
      { x: -268, y: -80 },
    ],
    [
      'near the top-left corner: clamped into the area',
      rect(0, 0, 112, 136),
      DEFAULT_GROWTH,
      LAPTOP,
      { x: 0, y: 0 },
    ],
  ])('%s', (_what, from, growth, area, expected) => {
    expect(grownPosition(from, card, growth, area)).toEqual(expected);
  });
});

describe('homeBox', () => {
  const home = rect(1784, 880, 112, 136);
  const grown: GrowthMemory = {
    restingSize: RESTING,
    lastGrowth: { home, at: { x: 1516, y: 800 }, growth: DEFAULT_GROWTH },
  };
  const grownDown: GrowthMemory = {
    restingSize: RESTING,
    lastGrowth: { home, at: { x: 1784, y: 880 }, growth: { x: 'right', y: 'down' } },
  };
  const card: Extent = { width: 380, height: 216 };
  it.each<[string, Point, Extent, GrowthMemory, Rect]>([
    [
      'nothing remembered: the window as it is',
      { x: 5, y: 6 },
      card,
      { lastGrowth: null, restingSize: null },
      rect(5, 6, 380, 216),
    ],
    [
      'resting size known, no growth yet: bottom-right corner',
      { x: 1516, y: 800 },
      card,
      { lastGrowth: null, restingSize: RESTING },
      home,
    ],
    ['still where the grow put it: its home', { x: 1516, y: 800 }, card, grown, home],
    [
      'back at the resting size, at the grown place: its home',
      { x: 1516, y: 800 },
      RESTING,
      grown,
      home,
    ],
    [
      'moved while grown left and up: the bottom-right corner',
      { x: 1000, y: 500 },
      card,
      grown,
      rect(1268, 580, 112, 136),
    ],
    [
      'moved while grown right and down: the top-left corner',
      { x: 1000, y: 500 },
      card,
      grownDown,
      rect(1000, 500, 112, 136),
    ],
  ])('%s', (_what, position, size, memory, expected) => {
    expect(homeBox(position, size, memory)).toEqual(expected);
  });
});

describe('layoutHash', () => {
  it.each<[string, Rect[], string]>([
    ['one monitor', [LAPTOP], '0,0,1920x1040'],
    ['two, sorted', [WIDE, LAPTOP], '0,0,1920x1040|1920,0,2560x1440'],
    [
      'a minus sign sorts first',
      [rect(0, 0, 2560, 1400), rect(-1920, 0, 1920, 1040)],
      '-1920,0,1920x1040|0,0,2560x1400',
    ],
    [
      'as text, not as numbers',
      [rect(200, 0, 800, 600), rect(1920, 0, 800, 600)],
      '1920,0,800x600|200,0,800x600',
    ],
    ['no monitors', [], ''],
  ])('%s', (_what, areas, expected) => {
    expect(layoutHash(areas)).toBe(expected);
  });
});

describe('workAreaRect', () => {
  const monitor = {
    name: 'A',
    position: { x: 0, y: 0 },
    size: { width: 1920, height: 1080 },
    workArea: { position: { x: 0, y: 36 }, size: { width: 1920, height: 1044 } },
  };
  it.each([
    ['the work area', monitor, rect(0, 36, 1920, 1044)],
    ['the whole monitor without one', { ...monitor, workArea: null }, rect(0, 0, 1920, 1080)],
  ])('%s', (_what, record, expected) => {
    expect(workAreaRect(record)).toEqual(expected);
  });
});

describe('zukiWindowSize', () => {
  it.each<[string, number, number, Parameters<typeof zukiWindowSize>[2], number | null, Extent]>([
    ['scale 2: the character column stays 84 wide', 2, 1, null, null, { width: 100, height: 104 }],
    ['scale 3', 3, 1, null, null, { width: 112, height: 136 }],
    ['scale 4', 4, 1, null, null, { width: 144, height: 168 }],
    ['scale 3 at ratio 1.5', 3, 1.5, null, null, { width: 123, height: 147 }],
    ['scale 2 at ratio 1.25: 2.5 rounds up', 2, 1.25, null, null, { width: 100, height: 117 }],
    ['an unreadable ratio counts as 1', 3, Number.NaN, null, null, { width: 112, height: 136 }],
    ['a ratio of 0 counts as 1', 3, 0, null, null, { width: 112, height: 136 }],
    [
      'a card shorter than the character',
      3,
      1,
      { height: 100, menu: 0 },
      null,
      { width: 380, height: 136 },
    ],
    ['a taller card', 3, 1, { height: 200, menu: 0 }, null, { width: 380, height: 216 }],
    [
      'a card with its snooze menu open',
      3,
      1,
      { height: 200, menu: 40 },
      null,
      { width: 380, height: 256 },
    ],
    ['a bubble', 3, 1, null, 210, { width: 248, height: 354 }],
    ['a bubble at scale 4', 4, 1, null, 90, { width: 248, height: 266 }],
  ])('%s', (_what, scale, ratio, card, bubble, expected) => {
    expect(zukiWindowSize(scale, ratio, card, bubble)).toEqual(expected);
  });
});
