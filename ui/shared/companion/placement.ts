/*
 * The companion window's placement, run in that window: it puts the window where it last rested
 * for this monitor layout, snaps and remembers the user's drags, grows the window for the card or
 * the bubble and shrinks it back to the same place, and docks it on a monitor on request.
 *
 * Every move or resize it makes goes through one queue, so a settled drag, a resize and a dock
 * never read a position another of them is about to change. A failure ends its own job and
 * reaches that job's caller only; the next job runs as usual.
 */
import {
  PLACEMENT_EVENT,
  availableMonitors,
  currentMonitor,
  currentWindow,
  emit,
  hostCommands,
  primaryMonitor,
} from '../host';
import type { Monitor, Unlisten } from '../host';
import { logFailure } from '../logFailure';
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
  sameGrowth,
  samePoint,
  workAreaRect,
} from './placementGeometry';
import type { Extent, Growth, GrowthMemory, Point, Rect } from './placementGeometry';
import {
  LEGACY_PLACEMENT_KEY,
  PLACEMENT_KEY,
  formatPlacementV3,
  hiddenWhenLastSeen,
  parsePlacementV2,
  parsePlacementV3,
  readStored,
  writeStored,
} from './placementStorage';

export { DEFAULT_GROWTH } from './placementGeometry';
export type { CardBox, Growth } from './placementGeometry';
export { rememberVisible } from './placementStorage';

/** Quiet time after the last window move that makes a drag one settled move. */
export const SETTLE_MS = 400;

export interface MonitorLayout {
  /** In the shell's order. */
  monitors: Monitor[];
  /** The work area of each monitor, in the same order. */
  areas: Rect[];
  /** The primary monitor's work area, else the first; null without monitors. */
  fallback: Rect | null;
  hash: string;
}

/** The monitors as they are now; both queries go to the shell at once. */
export async function monitorLayout(): Promise<MonitorLayout> {
  const [monitors, primary] = await Promise.all([availableMonitors(), primaryMonitor()]);
  const areas = monitors.map(workAreaRect);
  const fallback = primary ? workAreaRect(primary) : (areas[0] ?? null);
  return { monitors, areas, fallback, hash: layoutHash(areas) };
}

/** The window's outer box, physical pixels. */
export async function zukiWindowRect(): Promise<Rect> {
  const [p, s] = await Promise.all([currentWindow.outerPosition(), currentWindow.outerSize()]);
  return { x: p.x, y: p.y, width: s.width, height: s.height };
}

/** Tells every window which monitor the companion is on (null when the shell cannot say). */
async function reportPlacement(): Promise<void> {
  const monitor = await currentMonitor().catch((failure: unknown) => {
    logFailure('zuki', 'current monitor')(failure);
    return null;
  });
  await emit(PLACEMENT_EVENT, { monitor: monitor?.name ?? null });
}

export interface Placement {
  /** Places the window once per page; later calls answer the same completion. */
  ensurePlaced: () => Promise<void>;
  /** Snaps and remembers each settled move, and follows the monitor layout (its own place
   *  when it has one, else inside the work area); the answer releases the watch. */
  watchUserMoves: () => Promise<Unlisten>;
  /** Which way the window should grow to get `size` (logical) more room. Never fails. */
  growthFor: (size: Extent) => Promise<Growth>;
  /** Resizes to `size` (logical), growing from the resting box toward `growth`. */
  resizeZukiWindow: (size: Extent, growth?: Growth, resting?: boolean) => Promise<void>;
  /** Moves to the bottom right of the named monitor's work area; null or an unknown name
   *  means the primary monitor's. */
  dockToMonitor: (name: string | null) => Promise<void>;
  /** While on (the window manager moves the window for a drag), a resize that comes to its
   *  turn changes nothing and is forgotten, so that the same request made later resizes. */
  holdResizes: (on: boolean) => void;
}

/** A placement with empty memory, as at page load. */
export function createPlacement(): Placement {
  let tail: Promise<unknown> = Promise.resolve();
  let placed: Promise<void> | null = null;
  let lastOwnMove: Point | null = null;
  const memory: GrowthMemory = { lastGrowth: null, restingSize: null };
  let lastResize: (Extent & { growth: Growth }) | null = null;
  let resizesHeld = false;

  // Each job starts once the one before it has settled, however that ended.
  function enqueuePlacement<T>(job: () => Promise<T>): Promise<T> {
    const run = tail.then(job);
    tail = run.catch(() => undefined);
    return run;
  }

  // The settled move this causes is recognised as ours and not snapped again.
  async function moveWindowTo(position: Point): Promise<void> {
    lastOwnMove = { x: position.x, y: position.y };
    await currentWindow.setPosition(position);
  }

  // Remembers the resting box's corner, not a grown window's, under the current layout.
  async function savePlacement(): Promise<void> {
    const [p, s, layout] = await Promise.all([
      currentWindow.outerPosition(),
      currentWindow.outerSize(),
      monitorLayout(),
    ]);
    const corners = parsePlacementV3(readStored(PLACEMENT_KEY));
    const home = homeBox(p, s, memory);
    corners.set(layout.hash, { right: home.x + home.width, bottom: home.y + home.height });
    writeStored(PLACEMENT_KEY, formatPlacementV3(corners));
    await reportPlacement();
  }

  async function initialPlacement(): Promise<void> {
    const [layout, s] = await Promise.all([monitorLayout(), currentWindow.outerSize()]);
    if (layout.fallback) {
      const corner =
        parsePlacementV3(readStored(PLACEMENT_KEY)).get(layout.hash) ??
        parsePlacementV2(readStored(LEGACY_PLACEMENT_KEY), s.height);
      await moveWindowTo(restorePosition(corner, layout.areas, layout.fallback, s));
    }
    if (!hiddenWhenLastSeen()) await hostCommands.setZukiVisible(true);
    await reportPlacement();
  }

  async function settleMove(): Promise<void> {
    const [p, s, layout] = await Promise.all([
      currentWindow.outerPosition(),
      currentWindow.outerSize(),
      monitorLayout(),
    ]);
    const own = lastOwnMove !== null && samePoint(lastOwnMove, p);
    lastOwnMove = null;
    if (!own) {
      // The user carries and sees the resting box, also inside a window grown for the card:
      // the monitor, the clamp and the snap are that box's (with the window manager's hold at an
      // edge read as a push toward it). A box dropped off every work area stays where it is.
      const home = homeBox(p, s, memory);
      const area = areaAt(layout.areas, home.x + home.width / 2, home.y + home.height / 2);
      const window = { ...p, ...s };
      const rest = area ? { ...home, ...restingDrop(window, home, area) } : home;
      const target = { x: p.x + rest.x - home.x, y: p.y + rest.y - home.y };
      // A grown window that would leave the screen to put its box there stays put; the box goes
      // there when the window next rests.
      const moves = !samePoint(target, p) && onScreen(layout.monitors, target, s);
      memory.lastGrowth = {
        home: rest,
        at: moves ? target : p,
        growth: memory.lastGrowth?.growth ?? { ...DEFAULT_GROWTH },
      };
      if (moves) await moveWindowTo(target);
    }
    await savePlacement();
  }

  // A new monitor layout: the place remembered for it, or the resting box kept inside its
  // monitor's work area (a panel that came, a resolution that changed). A box on no monitor is
  // the shell's to bring in; its settled move is remembered.
  async function followLayout(): Promise<void> {
    const [p, s, layout] = await Promise.all([
      currentWindow.outerPosition(),
      currentWindow.outerSize(),
      monitorLayout(),
    ]);
    if (!layout.fallback) return;
    const home = homeBox(p, s, memory);
    const corner = parsePlacementV3(readStored(PLACEMENT_KEY)).get(layout.hash);
    let rest: Point;
    if (corner) {
      rest = restorePosition(corner, layout.areas, layout.fallback, home);
    } else {
      // The work area of the monitor that holds the box's centre, however little of it is left.
      const centre = { x: home.x + home.width / 2, y: home.y + home.height / 2 };
      const screens = layout.monitors.map((m) => ({ ...m.position, ...m.size }));
      const on = areaAt(screens, centre.x, centre.y);
      const area = on ? layout.areas[screens.indexOf(on)] : undefined;
      if (!area) return;
      rest = clampToArea(area, home, home);
    }
    if (samePoint(rest, home)) return;
    const target = { x: p.x + rest.x - home.x, y: p.y + rest.y - home.y };
    memory.lastGrowth = {
      home: { ...home, x: rest.x, y: rest.y },
      at: target,
      growth: memory.lastGrowth?.growth ?? { ...DEFAULT_GROWTH },
    };
    await moveWindowTo(target);
  }

  async function resize(size: Extent, growth: Growth, resting: boolean): Promise<void> {
    if (resizesHeld) {
      lastResize = null;
      return;
    }
    if (
      lastResize &&
      lastResize.width === size.width &&
      lastResize.height === size.height &&
      sameGrowth(lastResize.growth, growth)
    ) {
      return;
    }
    // Set before the work: after a failure only a different request tries again.
    lastResize = { width: size.width, height: size.height, growth: { ...growth } };
    const [p, s, layout, f] = await Promise.all([
      currentWindow.outerPosition(),
      currentWindow.outerSize(),
      monitorLayout(),
      currentWindow.scaleFactor(),
    ]);
    const home = homeBox(p, s, memory);
    // The new size in physical pixels before the window has it, so that one move-and-resize puts
    // it where the resting box stays put.
    const n = { width: Math.round(size.width * f), height: Math.round(size.height * f) };
    // The area of the resting box's bottom-right pixel keeps a grown window on that monitor.
    const area = areaAt(layout.areas, home.x + home.width - 1, home.y + home.height - 1);
    const at = grownPosition(home, n, growth, area);
    // A drag may have begun while the window was read: the window manager moves it now.
    if (resizesHeld) {
      lastResize = null;
      return;
    }
    lastOwnMove = { x: at.x, y: at.y };
    await currentWindow.moveResize(at, size);
    if (resting) memory.restingSize = n;
    memory.lastGrowth = { home, at, growth: { ...growth } };
  }

  async function dock(name: string | null): Promise<void> {
    const [layout, s] = await Promise.all([monitorLayout(), currentWindow.outerSize()]);
    // Our shell names every monitor, so null is never a monitor's name: it means the primary.
    const monitor = name === null ? undefined : layout.monitors.find((m) => m.name === name);
    const area = monitor ? workAreaRect(monitor) : layout.fallback;
    if (!area) return;
    await moveWindowTo(bottomRightIn(area, s));
    await savePlacement();
  }

  return {
    ensurePlaced: () => (placed ??= enqueuePlacement(initialPlacement)),

    watchUserMoves: async () => {
      let timer: ReturnType<typeof setTimeout> | undefined;
      const [unlisten, unlistenLayout] = await Promise.all([
        currentWindow.onMoved(() => {
          clearTimeout(timer);
          timer = setTimeout(() => {
            timer = undefined;
            // Nobody waits for a settled move; a failed one is not remembered.
            enqueuePlacement(settleMove).catch(logFailure('zuki', 'settle move'));
          }, SETTLE_MS);
        }),
        currentWindow.onMonitorsChanged(() => {
          enqueuePlacement(followLayout).catch(logFailure('zuki', 'monitor layout'));
        }),
      ]);
      return () => {
        clearTimeout(timer);
        unlisten();
        unlistenLayout();
      };
    },

    growthFor: async (size) => {
      try {
        // From where the window was put, not from where it was created.
        await placed?.catch(() => undefined);
        const [p, s, layout, f] = await Promise.all([
          currentWindow.outerPosition(),
          currentWindow.outerSize(),
          monitorLayout(),
          currentWindow.scaleFactor(),
        ]);
        const home = homeBox(p, s, memory);
        const area =
          areaAt(layout.areas, home.x + home.width / 2, home.y + home.height / 2) ??
          layout.fallback;
        if (!area || !Number.isFinite(f) || f <= 0) return { ...DEFAULT_GROWTH };
        const need = { width: Math.ceil(size.width * f), height: Math.ceil(size.height * f) };
        return growthToward(home, need, area);
      } catch (failure) {
        logFailure('zuki', 'growth')(failure);
        return { ...DEFAULT_GROWTH };
      }
    },

    resizeZukiWindow: (size, growth = DEFAULT_GROWTH, resting = false) =>
      enqueuePlacement(() => resize(size, growth, resting)),

    dockToMonitor: (name) => enqueuePlacement(() => dock(name)),

    holdResizes: (on) => {
      resizesHeld = on;
    },
  };
}

// One placement per page: the companion window's.
export const {
  ensurePlaced,
  watchUserMoves,
  growthFor,
  resizeZukiWindow,
  dockToMonitor,
  holdResizes,
} = createPlacement();
