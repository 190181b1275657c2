// Drops of the companion window while its card is open, as they happen with a real pointer: the
// pointer on the character opens the card first, so every drag moves the grown window. Where the
// drop is judged (which monitor, the clamp into its work area, the snap to an edge) must follow
// the resting box the user carries and sees, the one that is saved, not the grown window around
// it: each row drops that box at one place and reads where it rests once the card closes, and the
// corner that is stored.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { DEFAULT_GROWTH, SETTLE_MS, createPlacement } from './placement';
import type { Placement } from './placement';
import type { Extent, PlacementCorner, Point } from './placementGeometry';
import { PLACEMENT_KEY } from './placementStorage';
import { fakeMonitor, installFakeDesktop } from './placementTesting';
import type { FakeDesktop } from './placementTesting';

// Two 1920 × 1080 monitors side by side, as on the end-to-end tests' desktop.
const LEFT = fakeMonitor('LEFT', 0, 0, 1920, 1080);
const RIGHT = fakeMonitor('RIGHT', 1920, 0, 1920, 1080);
const TWO = '0,0,1920x1080|1920,0,1920x1080';

// The resting window, and the window grown left and up for a card with a mission line (its
// size as the real window takes it at scale 3).
const RESTING: Extent = { width: 112, height: 136 };
const CARD: Extent = { width: 380, height: 177 };
// Where the window first rests: the left monitor's bottom right.
const START: Point = { x: 1784, y: 920 };

let desktop: FakeDesktop;
let placement: Placement;

beforeEach(() => {
  vi.useFakeTimers();
  localStorage.clear();
});

afterEach(() => {
  desktop.uninstall();
  vi.useRealTimers();
});

const storedCorners = (): Record<string, PlacementCorner> =>
  JSON.parse(localStorage.getItem(PLACEMENT_KEY) ?? '{}') as Record<string, PlacementCorner>;

describe('a drop with the card open is judged on the resting box', () => {
  interface Case {
    what: string;
    /** Where the user lets go of the resting box (its top-left corner). */
    dropped: Point;
    /** Where the resting box stays once the card has closed. */
    rests: Point;
  }
  const cases: Case[] = [
    {
      what: '30 px inside the right monitor: stays on it, unsnapped',
      dropped: { x: 1950, y: 500 },
      rests: { x: 1950, y: 500 },
    },
    {
      what: "10 px inside the right monitor: snapped to that monitor's left edge",
      dropped: { x: 1930, y: 500 },
      rests: { x: 1920, y: 500 },
    },
    {
      what: 'across the border, its centre on the right monitor: pulled onto it',
      dropped: { x: 1900, y: 500 },
      rests: { x: 1920, y: 500 },
    },
    {
      what: "100 px from the right monitor's left edge: stays 100 px from it",
      dropped: { x: 2020, y: 500 },
      rests: { x: 2020, y: 500 },
    },
    {
      what: "100 px from the left monitor's left edge: stays 100 px from it",
      dropped: { x: 100, y: 500 },
      rests: { x: 100, y: 500 },
    },
    {
      what: '10 px from the left edge: snapped to it',
      dropped: { x: 10, y: 500 },
      rests: { x: 0, y: 500 },
    },
    {
      what: '10 px below the top: snapped to it',
      dropped: { x: 900, y: 10 },
      rests: { x: 900, y: 0 },
    },
    {
      what: 'the card held at the top by the window manager: snapped to it',
      dropped: { x: 900, y: CARD.height - RESTING.height },
      rests: { x: 900, y: 0 },
    },
    {
      what: 'the card held at the left edge by the window manager: snapped to it',
      dropped: { x: CARD.width - RESTING.width, y: 500 },
      rests: { x: 0, y: 500 },
    },
    {
      what: '60 px below the top: stays 60 px below it',
      dropped: { x: 900, y: 60 },
      rests: { x: 900, y: 60 },
    },
    {
      what: '10 px from the right edge: snapped to it',
      dropped: { x: 3840 - 112 - 10, y: 500 },
      rests: { x: 3840 - 112, y: 500 },
    },
    {
      what: '10 px above the bottom: snapped to it',
      dropped: { x: 2500, y: 1080 - 136 - 10 },
      rests: { x: 2500, y: 1080 - 136 },
    },
  ];

  it.each(cases.map((c) => [c.what, c] as const))('%s', async (_what, c) => {
    desktop = installFakeDesktop({ monitors: [LEFT, RIGHT], position: START, size: RESTING });
    placement = createPlacement();
    await placement.watchUserMoves();
    await placement.resizeZukiWindow(RESTING, DEFAULT_GROWTH, true);
    // The pointer on the character: the card opens, the window grows left and up.
    await placement.resizeZukiWindow(CARD);
    const grown = { ...desktop.position };
    expect(grown).toEqual({
      x: START.x + RESTING.width - CARD.width,
      y: START.y + RESTING.height - CARD.height,
    });

    // The user carries the resting box (the window's bottom-right part) to `dropped`.
    desktop.drag({ x: grown.x + c.dropped.x - START.x, y: grown.y + c.dropped.y - START.y });
    await vi.advanceTimersByTimeAsync(SETTLE_MS);
    // The pointer leaves: the card closes and the window rests again.
    await placement.resizeZukiWindow(RESTING, DEFAULT_GROWTH, true);
    await vi.advanceTimersByTimeAsync(SETTLE_MS);

    expect({ rests: desktop.position, stored: storedCorners()[TWO] }).toEqual({
      rests: c.rests,
      stored: { right: c.rests.x + RESTING.width, bottom: c.rests.y + RESTING.height },
    });
  });
});
