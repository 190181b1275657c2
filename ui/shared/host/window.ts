/* Rejections are plain texts, as everywhere in the host contract. */
/* eslint-disable @typescript-eslint/only-throw-error */
import { invoke, listen } from './bridge';
import type { Unlisten } from './bridge';

/** A point on the desktop in physical pixels. */
export interface Position {
  x: number;
  y: number;
}

/** A size; physical pixels unless a function says logical. */
export interface Size {
  width: number;
  height: number;
}

/** A monitor; every rectangle in physical pixels. */
export interface Monitor {
  name: string | null;
  scaleFactor: number;
  position: Position;
  size: Size;
  workArea: { position: Position; size: Size };
}

// Window geometry feeds placement arithmetic: a missing or non-numeric field is refused here
// rather than spreading NaN through it.

type Decoder<T> = (value: unknown) => T | undefined;

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

function isNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

const asPosition: Decoder<Position> = (v) =>
  isRecord(v) && isNumber(v.x) && isNumber(v.y) ? { x: v.x, y: v.y } : undefined;

const asSize: Decoder<Size> = (v) =>
  isRecord(v) && isNumber(v.width) && isNumber(v.height)
    ? { width: v.width, height: v.height }
    : undefined;

const asScaleFactor: Decoder<number> = (v) => (isNumber(v) && v > 0 ? v : undefined);

const asBoolean: Decoder<boolean> = (v) => (typeof v === 'boolean' ? v : undefined);

const asMonitor: Decoder<Monitor> = (v) => {
  if (!isRecord(v) || !(v.name === null || typeof v.name === 'string')) return undefined;
  const scaleFactor = asScaleFactor(v.scaleFactor);
  const position = asPosition(v.position);
  const size = asSize(v.size);
  const workArea = isRecord(v.workArea) ? v.workArea : undefined;
  const workPosition = asPosition(workArea?.position);
  const workSize = asSize(workArea?.size);
  if (!scaleFactor || !position || !size || !workPosition || !workSize) return undefined;
  return {
    name: v.name,
    scaleFactor,
    position,
    size,
    workArea: { position: workPosition, size: workSize },
  };
};

const asMonitorOrNull: Decoder<Monitor | null> = (v) => (v === null ? null : asMonitor(v));

const asMonitors: Decoder<Monitor[]> = (v) => {
  if (!Array.isArray(v)) return undefined;
  const monitors: Monitor[] = [];
  for (const item of v) {
    const monitor = asMonitor(item);
    if (!monitor) return undefined;
    monitors.push(monitor);
  }
  return monitors;
};

async function query<T>(cmd: string, decode: Decoder<T>): Promise<T> {
  const value = await invoke<unknown>(cmd);
  const decoded = decode(value);
  if (decoded === undefined) throw `unexpected answer to ${cmd}: ${JSON.stringify(value)}`;
  return decoded;
}

function onEvent<T>(
  event: string,
  decode: Decoder<T>,
  handler: (value: T) => void,
): Promise<Unlisten> {
  return listen<unknown>(event, (payload) => {
    const decoded = decode(payload);
    if (decoded === undefined) {
      console.error('[host] event', event, 'has an unexpected payload', payload);
      return;
    }
    handler(decoded);
  });
}

/** Operations on the window this page runs in. The host grants each one per window. */
export const currentWindow = {
  close: () => invoke<void>('window:close'),
  minimize: () => invoke<void>('window:minimize'),
  toggleMaximize: () => invoke<void>('window:toggle_maximize'),
  isMaximized: () => query('window:is_maximized', asBoolean),
  startDragging: () => invoke<void>('window:start_dragging'),
  setFocus: () => invoke<void>('window:set_focus'),
  setIgnoreCursorEvents: (ignore: boolean) =>
    invoke<void>('window:set_ignore_cursor_events', { ignore }),
  /** Moves the window's outer top-left corner, in physical pixels. */
  setPosition: ({ x, y }: Position) => invoke<void>('window:set_position', { x, y }),
  /** Resizes the window, in logical (CSS) pixels. */
  setSize: ({ width, height }: Size) => invoke<void>('window:set_size', { width, height }),
  outerPosition: () => query('window:outer_position', asPosition),
  outerSize: () => query('window:outer_size', asSize),
  scaleFactor: () => query('window:scale_factor', asScaleFactor),
  /** The window's new outer position (physical) after a move. */
  onMoved: (handler: (position: Position) => void) =>
    onEvent('window://moved', asPosition, handler),
  /** The window's new size after a resize. */
  onResized: (handler: (size: Size) => void) => onEvent('window://resized', asSize, handler),
};

/** The monitor that holds the window, or null when the host cannot tell. */
export const currentMonitor = () => query('window:current_monitor', asMonitorOrNull);

export const primaryMonitor = () => query('window:primary_monitor', asMonitorOrNull);

export const availableMonitors = () => query('window:available_monitors', asMonitors);
