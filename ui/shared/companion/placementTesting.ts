/*
 * A stand-in desktop for tests of the companion window: the fake host playing the window
 * "zuki" with a position, a size, a scale factor and monitors, answering the shell's window
 * operations and monitor queries as the shell does, and reporting moves on "window://moved".
 * The shell's answers can be held back and released by hand, to see what runs while a call is
 * outstanding, and a command can be made to fail once.
 *
 *   const desktop = installFakeDesktop({ monitors: [fakeMonitor('A', 0, 0, 1920, 1080, 40)] });
 *   desktop.holdAll();
 *   ...
 *   await desktop.release();
 *   afterEach(() => desktop.uninstall());
 */
import type { Monitor, Position, Size } from '../host';
import { installFakeHost } from '../host/testing';
import type { CommandHandler, FakeHost } from '../host/testing';

/** A monitor at (x, y) of width × height, with `bar` pixels of task bar along its bottom. */
export function fakeMonitor(
  name: string | null,
  x: number,
  y: number,
  width: number,
  height: number,
  bar = 0,
): Monitor {
  return {
    name,
    scaleFactor: 1,
    position: { x, y },
    size: { width, height },
    workArea: { position: { x, y }, size: { width, height: height - bar } },
  };
}

export interface FakeDesktopOptions {
  monitors?: Monitor[];
  /** Index into `monitors` of the primary monitor; null for none. First when not given. */
  primary?: number | null;
  position?: Position;
  /** Outer size, physical pixels. */
  size?: Size;
  scaleFactor?: number;
}

export interface FakeDesktop {
  readonly host: FakeHost;
  position: Position;
  size: Size;
  scaleFactor: number;
  monitors: Monitor[];
  primary: number | null;
  /** The positions the page asked for, in order. */
  readonly moves: Position[];
  /** The user drags the window: it moves and the shell reports it. */
  drag(to: Position): void;
  /** The next call of `cmd` fails with `errorText`; later calls answer as usual. */
  failNext(cmd: string, errorText: string): void;
  /** Answers of every window operation and monitor query wait for `release`. */
  holdAll(): void;
  /** How many held answers are waiting. */
  readonly waiting: number;
  /** Gives every waiting answer, in the order asked. */
  release(): void;
  uninstall(): void;
}

const WINDOW_COMMANDS = [
  'window:outer_position',
  'window:outer_size',
  'window:scale_factor',
  'window:set_position',
  'window:set_size',
  'window:move_resize',
  'window:set_shape',
  'window:current_monitor',
  'window:primary_monitor',
  'window:available_monitors',
];

export function installFakeDesktop(options: FakeDesktopOptions = {}): FakeDesktop {
  const held = new Set<string>();
  const waiting: Array<() => void> = [];
  const failures = new Map<string, string>();

  const answer = (cmd: string, handler: CommandHandler, args: Record<string, unknown>) => {
    const failure = failures.get(cmd);
    if (failure === undefined) return handler(args);
    failures.delete(cmd);
    throw new Error(failure);
  };

  const holding =
    (cmd: string, handler: CommandHandler): CommandHandler =>
    (args) =>
      held.has(cmd)
        ? new Promise<void>((give) => waiting.push(give)).then(() => answer(cmd, handler, args))
        : answer(cmd, handler, args);

  const holds = (centreX: number, centreY: number) => (m: Monitor) =>
    m.position.x <= centreX &&
    centreX < m.position.x + m.size.width &&
    m.position.y <= centreY &&
    centreY < m.position.y + m.size.height;

  const commands: Record<string, CommandHandler> = {
    'window:outer_position': () => ({ ...desktop.position }),
    'window:outer_size': () => ({ ...desktop.size }),
    'window:scale_factor': () => desktop.scaleFactor,
    'window:set_position': (args) => {
      const to = { x: Number(args.x), y: Number(args.y) };
      desktop.moves.push(to);
      moveTo(to);
      return null;
    },
    // Logical in, physical kept: the shell converts with the window's scale factor.
    'window:set_size': (args) => {
      desktop.size = {
        width: Math.round(Number(args.width) * desktop.scaleFactor),
        height: Math.round(Number(args.height) * desktop.scaleFactor),
      };
      return null;
    },
    // One step: the size as set_size takes it, then the corner.
    'window:move_resize': (args) => {
      desktop.size = {
        width: Math.round(Number(args.width) * desktop.scaleFactor),
        height: Math.round(Number(args.height) * desktop.scaleFactor),
      };
      const to = { x: Number(args.x), y: Number(args.y) };
      desktop.moves.push(to);
      moveTo(to);
      return null;
    },
    'window:set_shape': () => null,
    'window:current_monitor': () => {
      const { position: p, size: s } = desktop;
      return desktop.monitors.find(holds(p.x + s.width / 2, p.y + s.height / 2)) ?? null;
    },
    'window:primary_monitor': () =>
      desktop.primary === null ? null : (desktop.monitors[desktop.primary] ?? null),
    'window:available_monitors': () => desktop.monitors,
    set_zuki_visible: () => null,
  };

  const host = installFakeHost({
    label: 'zuki',
    commands: Object.fromEntries(
      Object.entries(commands).map(([cmd, handler]) => [cmd, holding(cmd, handler)]),
    ),
  });

  // The shell reports a move only when the window really moved.
  const moveTo = (to: Position) => {
    if (to.x === desktop.position.x && to.y === desktop.position.y) return;
    desktop.position = to;
    host.emitHostEvent('window://moved', to);
  };

  const desktop: FakeDesktop = {
    host,
    position: options.position ?? { x: 0, y: 0 },
    size: options.size ?? { width: 112, height: 136 },
    scaleFactor: options.scaleFactor ?? 1,
    monitors: options.monitors ?? [],
    primary: options.primary === undefined ? 0 : options.primary,
    moves: [],
    drag: (to) => moveTo({ ...to }),
    failNext: (cmd, text) => void failures.set(cmd, text),
    holdAll: () => WINDOW_COMMANDS.forEach((cmd) => held.add(cmd)),
    get waiting() {
      return waiting.length;
    },
    release: () => waiting.splice(0).forEach((give) => give()),
    uninstall: () => host.uninstall(),
  };
  return desktop;
}
