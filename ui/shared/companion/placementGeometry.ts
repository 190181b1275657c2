/*
 * Where the companion window sits and how it grows: pure geometry over work areas and window
 * boxes. Positions, sizes, work areas and stored corners are physical screen pixels; only the
 * window sizes of `zukiWindowSize` are logical (CSS) pixels, which the shell converts.
 * Nothing here talks to the host, so every rule is tested on plain numbers.
 */

import { spriteSizeForScale } from './spriteSize';

export interface Point {
  x: number;
  y: number;
}

export interface Extent {
  width: number;
  height: number;
}

export interface Rect extends Point, Extent {}

/** The bottom-right corner of the window's resting box, as stored per monitor layout. */
export interface PlacementCorner {
  right: number;
  bottom: number;
}

/** The direction in which the window grows from its resting box. */
export interface Growth {
  x: 'left' | 'right';
  y: 'up' | 'down';
}

/** Growing left and up keeps the bottom-right corner where it was. */
export const DEFAULT_GROWTH: Readonly<Growth> = Object.freeze({ x: 'left', y: 'up' });

/** The last resize: the resting box it grew from, where it put the window, and how. */
export interface LastGrowth {
  home: Rect;
  at: Point;
  growth: Growth;
}

/** A monitor as the shell describes it, physical pixels. */
export interface MonitorRecord {
  name: string | null;
  position: Point;
  size: Extent;
  workArea?: { position: Point; size: Extent } | null;
}

const MARGIN = 24;
const SNAP_DISTANCE = 16;

export const sameGrowth = (a: Growth, b: Growth) => a.x === b.x && a.y === b.y;

export const samePoint = (a: Point, b: Point) => a.x === b.x && a.y === b.y;

/** The desktop of a monitor without its task bar; the whole monitor when it reports none. */
export function workAreaRect(monitor: MonitorRecord): Rect {
  const { position, size } = monitor.workArea ?? monitor;
  return { x: position.x, y: position.y, width: size.width, height: size.height };
}

/**
 * The key of a monitor layout: every work area as "x,y,WxH", sorted as text (a minus sign sorts
 * before the digits), joined with "|". Any change of a work area starts a fresh memory.
 */
export function layoutHash(areas: readonly Rect[]): string {
  return areas
    .map((a) => `${a.x},${a.y},${a.width}x${a.height}`)
    .sort()
    .join('|');
}

/** The first area, in the list's order, that holds the point. */
export function areaAt(areas: readonly Rect[], x: number, y: number): Rect | null {
  return areas.find((a) => a.x <= x && x < a.x + a.width && a.y <= y && y < a.y + a.height) ?? null;
}

/**
 * Whether a window of `size` at `position` lies inside the monitors' bounding box, where the
 * shell keeps every window the page moves.
 */
export function onScreen(
  monitors: readonly MonitorRecord[],
  position: Point,
  size: Extent,
): boolean {
  if (monitors.length === 0) return true;
  const left = Math.min(...monitors.map((m) => m.position.x));
  const top = Math.min(...monitors.map((m) => m.position.y));
  const right = Math.max(...monitors.map((m) => m.position.x + m.size.width));
  const bottom = Math.max(...monitors.map((m) => m.position.y + m.size.height));
  return (
    position.x >= left &&
    position.y >= top &&
    position.x + size.width <= right &&
    position.y + size.height <= bottom
  );
}

/**
 * Keeps a window of `size` inside `area`, on whole pixels (halves up). A window larger than the
 * area keeps its right or bottom edge on the area's and sticks out on the left or top.
 */
export function clampToArea(area: Rect, position: Point, size: Extent): Point {
  const x = Math.min(Math.max(position.x, area.x), area.x + area.width - size.width);
  const y = Math.min(Math.max(position.y, area.y), area.y + area.height - size.height);
  // Math.round takes halves upward, also below zero.
  return { x: Math.round(x), y: Math.round(y) };
}

/** The bottom-right corner of the area, 24 pixels in from its right and bottom edges. */
export function bottomRightIn(area: Rect, size: Extent): Point {
  return clampToArea(
    area,
    {
      x: area.x + area.width - size.width - MARGIN,
      y: area.y + area.height - size.height - MARGIN,
    },
    size,
  );
}

/**
 * Where a window of `size` goes for a remembered corner: there, clamped into the area that holds
 * its centre; the bottom right of `fallback` when there is no corner or its monitor is gone.
 */
export function restorePosition(
  corner: PlacementCorner | null,
  areas: readonly Rect[],
  fallback: Rect,
  size: Extent,
): Point {
  if (corner) {
    const area = areaAt(areas, corner.right - size.width / 2, corner.bottom - size.height / 2);
    if (area) {
      return clampToArea(
        area,
        { x: corner.right - size.width, y: corner.bottom - size.height },
        size,
      );
    }
  }
  return bottomRightIn(fallback, size);
}

/** Clamps a dropped window into `area` and pulls it onto edges within 16 pixels, left and top first. */
export function snapToEdges(position: Point, size: Extent, area: Rect): Point {
  let { x, y } = clampToArea(area, position, size);
  const right = area.x + area.width - size.width;
  const bottom = area.y + area.height - size.height;
  if (Math.abs(x - area.x) <= SNAP_DISTANCE) x = area.x;
  else if (Math.abs(x - right) <= SNAP_DISTANCE) x = right;
  if (Math.abs(y - area.y) <= SNAP_DISTANCE) y = area.y;
  else if (Math.abs(y - bottom) <= SNAP_DISTANCE) y = bottom;
  return { x, y };
}

/**
 * Where a resting box dropped inside a grown window rests: its place clamped and snapped in
 * `area`, and pulled onto each edge of the area that the window lies flush with on a side where
 * it reaches beyond the box. A window manager holds a window that is pushed against a screen's
 * edge there, so a grown window flush with an edge was pushed toward it.
 */
export function restingDrop(window: Rect, home: Rect, area: Rect): Point {
  const held = { ...home };
  if (window.x === area.x && home.x > window.x) held.x = area.x;
  else if (
    window.x + window.width === area.x + area.width &&
    home.x + home.width < window.x + window.width
  ) {
    held.x = area.x + area.width - home.width;
  }
  if (window.y === area.y && home.y > window.y) held.y = area.y;
  else if (
    window.y + window.height === area.y + area.height &&
    home.y + home.height < window.y + window.height
  ) {
    held.y = area.y + area.height - home.height;
  }
  return snapToEdges(held, home, area);
}

/**
 * The side toward which a resting box grows to get `need` more pixels: up and left whenever they
 * fit (and on ties), else the side that fits, else the side with more room.
 */
export function growthToward(home: Rect, need: Extent, area: Rect): Growth {
  const roomUp = home.y + home.height - area.y;
  const roomDown = area.y + area.height - home.y;
  const roomLeft = home.x + home.width - area.x;
  const roomRight = area.x + area.width - home.x;
  const y =
    roomUp >= need.height
      ? 'up'
      : roomDown >= need.height
        ? 'down'
        : roomUp >= roomDown
          ? 'up'
          : 'down';
  const x =
    roomLeft >= need.width
      ? 'left'
      : roomRight >= need.width
        ? 'right'
        : roomLeft >= roomRight
          ? 'left'
          : 'right';
  return { x, y };
}

/** The position of a window of `size` grown from `home`, keeping the corner opposite the growth. */
export function grownPosition(home: Rect, size: Extent, growth: Growth, area: Rect | null): Point {
  const position = {
    x: growth.x === 'left' ? home.x + home.width - size.width : home.x,
    y: growth.y === 'up' ? home.y + home.height - size.height : home.y,
  };
  return area ? clampToArea(area, position, size) : position;
}

/** What the placement remembers of its last resizes. */
export interface GrowthMemory {
  lastGrowth: LastGrowth | null;
  restingSize: Extent | null;
}

/**
 * The window's resting box for its outer position and size. A window still where the last
 * resize put it rests at that resize's home; otherwise the resting size sits in the window's
 * corner opposite the last growth.
 */
export function homeBox(position: Point, size: Extent, memory: GrowthMemory): Rect {
  const { lastGrowth, restingSize } = memory;
  if (lastGrowth && samePoint(position, lastGrowth.at)) return { ...lastGrowth.home };
  const rest = restingSize ?? size;
  const growth = lastGrowth?.growth ?? DEFAULT_GROWTH;
  return {
    x: growth.x === 'left' ? position.x + size.width - rest.width : position.x,
    y: growth.y === 'up' ? position.y + size.height - rest.height : position.y,
    width: rest.width,
    height: rest.height,
  };
}

/** The measured focus card, whole CSS pixels: its height with its bottom margin, and how far its
 *  open snooze menu reaches above or below it (0 when closed). */
export interface CardBox {
  height: number;
  menu: number;
}

const CHARACTER_COLUMN = 84;
const PILL_SLOT = 4 + 20;
const CARD_SLOT = 260 + 8;
const BUBBLE_WIDTH = 232;
const BUBBLE_GAP = 8;
const PADDING = 8;

/**
 * The companion window's logical size for what it shows: the character with its timer pill,
 * and the focus card beside it or the speech bubble above or below it (never both).
 */
export function zukiWindowSize(
  scale: number,
  ratio: number,
  card: CardBox | null,
  bubbleHeight: number | null,
): Extent {
  const s = spriteSizeForScale(scale, ratio).css;
  let w = Math.max(s, CHARACTER_COLUMN);
  let h = s + PILL_SLOT;
  if (card) {
    w += CARD_SLOT;
    h = Math.max(h, card.height);
  }
  if (bubbleHeight !== null) {
    w = Math.max(w, BUBBLE_WIDTH);
    h += BUBBLE_GAP + bubbleHeight;
  }
  if (card) h = Math.max(h, card.height + card.menu);
  return { width: Math.ceil(w + 2 * PADDING), height: Math.ceil(h + 2 * PADDING) };
}
