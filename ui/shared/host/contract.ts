/*
 * The host contract as the pages see it: every command a page sends (the host's 20 commands,
 * the shell's window operations, its SQL service and its event relay) with its arguments and its
 * answer, every event with its payload, and the error codes the host answers. This is the one
 * module that spells a command name: the rest of the UI calls the functions at the end.
 *
 * What comes from the host is decoded here, once. An answer without the shape of its command
 * rejects with "unexpected answer to {command}: {JSON}"; an event payload that does not fit its
 * event is logged and not delivered. The host's failures reject as a `HostError` (its text and a
 * code of the closed set in hostError.ts); an answer of the wrong shape rejects with a string.
 */
/* eslint-disable @typescript-eslint/only-throw-error */
import type { SnoozeOption } from '../companion/settings';
import type { CompanionSnapshot, TrayState } from '../companion/snapshot';
import { isNumber, isRecord, textOrNull } from '../decode';
import { invoke as send, listen as receive } from './bridge';
import type { DATA_STORE_CODES } from './hostError';
import type { Unlisten } from './bridge';

// ---- What travels ------------------------------------------------------------------------------

export type AuthStatus =
  | 'checking'
  | 'signed_out'
  | 'signing_in'
  | 'signed_in'
  | 'offline_authenticated'
  | 'signing_out'
  | 'auth_error';

export interface AuthUser {
  id: string;
  email: string | null;
  displayName: string | null;
}

/** The `auth_status` answer and the "auth://state" payload. */
export interface AuthState {
  state: AuthStatus;
  user: AuthUser | null;
  error: string | null;
}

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

/** A rectangle the page draws in its window, CSS pixels from the window's top-left corner. */
export interface ShapeRect extends Position, Size {}

/** A monitor; every rectangle in physical pixels. */
export interface Monitor {
  name: string | null;
  scaleFactor: number;
  position: Position;
  size: Size;
  workArea: { position: Position; size: Size };
}

/** A monitor's rectangle as the full-screen probe reports it. */
export interface MonitorRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** Whether a full-screen application covers a monitor (null: the host cannot say which). */
export interface FullscreenState {
  fullscreen: boolean;
  monitor: MonitorRect | null;
}

/** The `get_desktop_state` answer. */
export interface DesktopState {
  fullscreen: FullscreenState;
  batterySaver: boolean;
  /** The time of the session's lock while the desktop is locked, else null. */
  lockedSinceMs: number | null;
}

/** The "power://event" payload: a lock, unlock, suspend or resume at `atMs`. */
export interface PowerEvent {
  kind: 'lock' | 'unlock' | 'suspend' | 'resume';
  atMs: number;
}

/** One statement of a `db_transaction`; `expectRows` aborts the whole batch on another count. */
export interface BatchStatement {
  sql: string;
  params?: readonly unknown[];
  expectRows?: number | null;
}

/** "defer-check": foreign keys checked once before the commit (migrations that rebuild tables). */
export type ForeignKeysMode = 'defer-check' | null;

/** What an execute changed. */
export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

/** The nudges that have a desktop notification. */
export type ToastKind = 'reflection_time' | 'break_over';

export type NudgeAction = 'primary' | 'secondary' | 'dismiss' | 'lessOften';

/**
 * The payload of "companion://command". It comes from other windows and the host (the tray, the
 * shortcut), so the receiver treats every field as unchecked input.
 */
export type CompanionCommand =
  | {
      type:
        | 'start'
        | 'pause'
        | 'resume'
        | 'distracted'
        | 'break'
        | 'open'
        | 'reflect'
        | 'complete'
        | 'wake'
        | 'clickThroughOff'
        | 'shortcut';
    }
  | { type: 'snooze'; option?: SnoozeOption }
  | { type: 'nudge'; id?: string; action?: NudgeAction };

/** A monitor by its name; null is the primary one (docking) or an unknown one (placement). */
export interface MonitorChoice {
  monitor: string | null;
}

// ---- Error codes -------------------------------------------------------------------------------

/** What opening, claiming or backing up the user's database fails with. */
export type UserDbError = (typeof DATA_STORE_CODES)[number];

/**
 * What `auth_sign_in` refuses with; every auth command fails instead with the start-up code when
 * the account service could not start (a development build without one: "not_configured").
 */
export type SignInRefusal = 'sign_in_in_progress' | 'already_signed_in' | 'busy';

// ---- Decoders ----------------------------------------------------------------------------------

const MALFORMED: unique symbol = Symbol('malformed');
type Decoder<T> = (value: unknown) => T | typeof MALFORMED;

/** Answers that carry nothing the page reads. */
const nothing: Decoder<void> = () => undefined;

const asNull: Decoder<null> = () => null;

const asBoolean: Decoder<boolean> = (v) => (typeof v === 'boolean' ? v : MALFORMED);

const AUTH_STATUSES: ReadonlySet<string> = new Set<AuthStatus>([
  'checking',
  'signed_out',
  'signing_in',
  'signed_in',
  'offline_authenticated',
  'signing_out',
  'auth_error',
]);

/** A state of an unknown status is refused; a user without an id counts as none. */
const asAuthState: Decoder<AuthState> = (v) => {
  if (!isRecord(v) || typeof v.state !== 'string' || !AUTH_STATUSES.has(v.state)) return MALFORMED;
  const user =
    isRecord(v.user) && typeof v.user.id === 'string'
      ? {
          id: v.user.id,
          email: textOrNull(v.user.email),
          displayName: textOrNull(v.user.displayName),
        }
      : null;
  return { state: v.state as AuthStatus, user, error: textOrNull(v.error) };
};

/*
 * Window geometry feeds placement arithmetic: a missing or non-numeric field is refused here
 * rather than spreading NaN through it.
 */

const asPosition: Decoder<Position> = (v) =>
  isRecord(v) && isNumber(v.x) && isNumber(v.y) ? { x: v.x, y: v.y } : MALFORMED;

const asSize: Decoder<Size> = (v) =>
  isRecord(v) && isNumber(v.width) && isNumber(v.height)
    ? { width: v.width, height: v.height }
    : MALFORMED;

const asScaleFactor: Decoder<number> = (v) => (isNumber(v) && v > 0 ? v : MALFORMED);

const asMonitor: Decoder<Monitor> = (v) => {
  if (!isRecord(v) || !(v.name === null || typeof v.name === 'string')) return MALFORMED;
  const scaleFactor = asScaleFactor(v.scaleFactor);
  const position = asPosition(v.position);
  const size = asSize(v.size);
  const workArea = isRecord(v.workArea) ? v.workArea : undefined;
  const workPosition = asPosition(workArea?.position);
  const workSize = asSize(workArea?.size);
  if (
    scaleFactor === MALFORMED ||
    position === MALFORMED ||
    size === MALFORMED ||
    workPosition === MALFORMED ||
    workSize === MALFORMED
  ) {
    return MALFORMED;
  }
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
  if (!Array.isArray(v)) return MALFORMED;
  const monitors: Monitor[] = [];
  for (const item of v) {
    const monitor = asMonitor(item);
    if (monitor === MALFORMED) return MALFORMED;
    monitors.push(monitor);
  }
  return monitors;
};

const asFullscreenState: Decoder<FullscreenState> = (v) => {
  if (!isRecord(v) || typeof v.fullscreen !== 'boolean') return MALFORMED;
  const m = v.monitor;
  if (m === null) return { fullscreen: v.fullscreen, monitor: null };
  if (!isRecord(m) || !isNumber(m.x) || !isNumber(m.y)) return MALFORMED;
  if (!isNumber(m.width) || !isNumber(m.height)) return MALFORMED;
  return {
    fullscreen: v.fullscreen,
    monitor: { x: m.x, y: m.y, width: m.width, height: m.height },
  };
};

const asDesktopState: Decoder<DesktopState> = (v) => {
  if (!isRecord(v) || typeof v.batterySaver !== 'boolean') return MALFORMED;
  const fullscreen = asFullscreenState(v.fullscreen);
  const lockedSinceMs = v.lockedSinceMs ?? null;
  if (fullscreen === MALFORMED || (lockedSinceMs !== null && !isNumber(lockedSinceMs))) {
    return MALFORMED;
  }
  return { fullscreen, batterySaver: v.batterySaver, lockedSinceMs };
};

const POWER_KINDS: ReadonlySet<unknown> = new Set(['lock', 'unlock', 'suspend', 'resume']);

const asPowerEvent: Decoder<PowerEvent> = (v) =>
  isRecord(v) && POWER_KINDS.has(v.kind) && isNumber(v.atMs)
    ? { kind: v.kind as PowerEvent['kind'], atMs: v.atMs }
    : MALFORMED;

const asMonitorChoice: Decoder<MonitorChoice> = (v) =>
  isRecord(v) && (typeof v.monitor === 'string' || v.monitor === null)
    ? { monitor: v.monitor }
    : MALFORMED;

const asCounts: Decoder<number[]> = (v) =>
  Array.isArray(v) && v.every((c): c is number => typeof c === 'number') ? v : MALFORMED;

/** Rows are handed on as they came: their type is the query's business. */
const asRows: Decoder<unknown[]> = (v) => (Array.isArray(v) ? (v as unknown[]) : MALFORMED);

const asExecuteResult: Decoder<ExecuteResult> = (v) =>
  isRecord(v) && typeof v.rowsAffected === 'number' && typeof v.lastInsertId === 'number'
    ? { rowsAffected: v.rowsAffected, lastInsertId: v.lastInsertId }
    : MALFORMED;

/** A payload another window sent: checked by its receiver, which knows what it can draw. */
const unchecked: Decoder<unknown> = (v) => v;

/** What the page handed the host to keep while unstored: its key, what it is, and the text. */
export interface KeptDraft {
  key: string;
  subject: string;
  content: object;
}

const asKeptDrafts: Decoder<KeptDraft[]> = (v) =>
  Array.isArray(v) &&
  v.every(
    (d) =>
      isRecord(d) &&
      typeof d.key === 'string' &&
      typeof d.subject === 'string' &&
      isRecord(d.content),
  )
    ? (v as KeptDraft[])
    : MALFORMED;

const asCommandRecord: Decoder<Readonly<Record<string, unknown>>> = (v) =>
  isRecord(v) ? v : MALFORMED;

// ---- Commands ----------------------------------------------------------------------------------

type NoArgs = Record<string, never>;

interface Command<A, R> {
  args: A;
  answer: R;
}

/** Every command a page may send, with its JSON arguments and its decoded answer. */
export interface Commands {
  quit_app: Command<NoArgs, void>;
  keep_drafts: Command<{ drafts: readonly KeptDraft[] }, void>;
  recover_drafts: Command<NoArgs, KeptDraft[]>;
  auth_sign_in: Command<NoArgs, void>;
  auth_sign_out: Command<NoArgs, void>;
  auth_status: Command<NoArgs, AuthState>;
  auth_cancel_sign_in: Command<NoArgs, void>;
  update_tray: Command<{ state: TrayState }, void>;
  get_desktop_state: Command<NoArgs, DesktopState>;
  db_transaction: Command<
    { db: string; statements: readonly BatchStatement[]; foreignKeys: ForeignKeysMode },
    number[]
  >;
  open_user_database: Command<NoArgs, void>;
  claim_user_database: Command<NoArgs, void>;
  backup_active_database: Command<{ label: string }, void>;
  set_zuki_always_on_top: Command<{ onTop: boolean }, void>;
  set_zuki_suppressed: Command<{ suppressed: boolean }, void>;
  set_companion_shortcut: Command<{ enabled: boolean }, void>;
  show_main_window: Command<NoArgs, void>;
  get_zuki_visible: Command<NoArgs, boolean>;
  set_zuki_visible: Command<{ visible: boolean }, void>;
  show_nudge_toast: Command<{ kind: ToastKind }, void>;
  // The shell's window operations; the host grants each one per window.
  'window:close': Command<NoArgs, void>;
  'window:minimize': Command<NoArgs, void>;
  'window:toggle_maximize': Command<NoArgs, void>;
  'window:is_maximized': Command<NoArgs, boolean>;
  'window:is_visible': Command<NoArgs, boolean>;
  'window:start_dragging': Command<NoArgs, void>;
  'window:set_focus': Command<NoArgs, void>;
  'window:set_ignore_cursor_events': Command<{ ignore: boolean }, void>;
  'window:set_position': Command<Position, void>;
  'window:set_size': Command<Size, void>;
  'window:move_resize': Command<Position & Size, void>;
  'window:set_shape': Command<
    { rects: readonly ShapeRect[]; exact: readonly ShapeRect[]; page: Size },
    void
  >;
  'window:outer_position': Command<NoArgs, Position>;
  'window:outer_size': Command<NoArgs, Size>;
  'window:scale_factor': Command<NoArgs, number>;
  'window:current_monitor': Command<NoArgs, Monitor | null>;
  'window:primary_monitor': Command<NoArgs, Monitor | null>;
  'window:available_monitors': Command<NoArgs, Monitor[]>;
  // The SQL service on a connection the host registered; the main window only.
  'sql:select': Command<{ db: string; query: string; values: readonly unknown[] }, unknown[]>;
  'sql:execute': Command<{ db: string; query: string; values: readonly unknown[] }, ExecuteResult>;
  // The event relay.
  'event:emit': Command<{ event: EventName; payload: unknown }, void>;
  'event:emit_to': Command<{ target: string; event: EventName; payload: unknown }, void>;
}

export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]['args'];
export type CommandAnswer<K extends CommandName> = Commands[K]['answer'];

const ANSWERS: { [K in CommandName]: Decoder<CommandAnswer<K>> } = {
  quit_app: nothing,
  keep_drafts: nothing,
  recover_drafts: asKeptDrafts,
  auth_sign_in: nothing,
  auth_sign_out: nothing,
  auth_status: asAuthState,
  auth_cancel_sign_in: nothing,
  update_tray: nothing,
  get_desktop_state: asDesktopState,
  db_transaction: asCounts,
  open_user_database: nothing,
  claim_user_database: nothing,
  backup_active_database: nothing,
  set_zuki_always_on_top: nothing,
  set_zuki_suppressed: nothing,
  set_companion_shortcut: nothing,
  show_main_window: nothing,
  get_zuki_visible: asBoolean,
  set_zuki_visible: nothing,
  show_nudge_toast: nothing,
  'window:close': nothing,
  'window:minimize': nothing,
  'window:toggle_maximize': nothing,
  'window:is_maximized': asBoolean,
  'window:is_visible': asBoolean,
  'window:start_dragging': nothing,
  'window:set_focus': nothing,
  'window:set_ignore_cursor_events': nothing,
  'window:set_position': nothing,
  'window:set_size': nothing,
  'window:move_resize': nothing,
  'window:set_shape': nothing,
  'window:outer_position': asPosition,
  'window:outer_size': asSize,
  'window:scale_factor': asScaleFactor,
  'window:current_monitor': asMonitorOrNull,
  'window:primary_monitor': asMonitorOrNull,
  'window:available_monitors': asMonitors,
  'sql:select': asRows,
  'sql:execute': asExecuteResult,
  'event:emit': nothing,
  'event:emit_to': nothing,
};

/** Every command name, for checks that the rest of the UI spells none of them. */
export const COMMAND_NAMES = Object.keys(ANSWERS) as CommandName[];

/** Sends `cmd`; resolves with its decoded answer, rejects with the host's error text. */
async function call<K extends CommandName>(
  cmd: K,
  args: CommandArgs<K>,
): Promise<CommandAnswer<K>> {
  const value = await send<unknown>(cmd, args as Record<string, unknown>);
  const decoded = ANSWERS[cmd](value);
  if (decoded === MALFORMED) throw `unexpected answer to ${cmd}: ${JSON.stringify(value)}`;
  return decoded;
}

const none: NoArgs = {};

/** The host's commands. Which window may send which is the host's grant table. */
export const hostCommands = {
  /** Asks the host to exit; the answer may not arrive before the process ends. */
  quitApp: () => call('quit_app', none),
  /** Replaces what the host keeps of the typed text not stored yet (written to a file at exit). */
  keepDrafts: (drafts: readonly KeptDraft[]) => call('keep_drafts', { drafts }),
  /** What the host kept for this user: from a page that loaded again, or the last exit's file. */
  recoverDrafts: () => call('recover_drafts', none),
  authSignIn: () => call('auth_sign_in', none),
  authSignOut: () => call('auth_sign_out', none),
  authStatus: () => call('auth_status', none),
  authCancelSignIn: () => call('auth_cancel_sign_in', none),
  updateTray: (state: TrayState) => call('update_tray', { state }),
  getDesktopState: () => call('get_desktop_state', none),
  /** Runs the statements in one transaction on `db`; answers the changed rows per statement. */
  dbTransaction: (
    db: string,
    statements: readonly BatchStatement[],
    foreignKeys: ForeignKeysMode = null,
  ) => call('db_transaction', { db, statements, foreignKeys }),
  openUserDatabase: () => call('open_user_database', none),
  claimUserDatabase: () => call('claim_user_database', none),
  backupActiveDatabase: (label: string) => call('backup_active_database', { label }),
  setZukiAlwaysOnTop: (onTop: boolean) => call('set_zuki_always_on_top', { onTop }),
  setZukiSuppressed: (suppressed: boolean) => call('set_zuki_suppressed', { suppressed }),
  setCompanionShortcut: (enabled: boolean) => call('set_companion_shortcut', { enabled }),
  showMainWindow: () => call('show_main_window', none),
  /** The stored shown flag, not whether the window is on screen at this moment. */
  getZukiVisible: () => call('get_zuki_visible', none),
  /** Shows or hides the companion window; the host answers with "zuki://visibility". */
  setZukiVisible: (visible: boolean) => call('set_zuki_visible', { visible }),
  showNudgeToast: (kind: ToastKind) => call('show_nudge_toast', { kind }),
};

/** Operations on the window this page runs in. */
export const currentWindow = {
  close: () => call('window:close', none),
  minimize: () => call('window:minimize', none),
  toggleMaximize: () => call('window:toggle_maximize', none),
  isMaximized: () => call('window:is_maximized', none),
  isVisible: () => call('window:is_visible', none),
  startDragging: () => call('window:start_dragging', none),
  setFocus: () => call('window:set_focus', none),
  setIgnoreCursorEvents: (ignore: boolean) => call('window:set_ignore_cursor_events', { ignore }),
  /** Moves the window's outer top-left corner, in physical pixels. */
  setPosition: ({ x, y }: Position) => call('window:set_position', { x, y }),
  /** Resizes the window, in logical (CSS) pixels. */
  setSize: ({ width, height }: Size) => call('window:set_size', { width, height }),
  /** Moves the outer top-left corner to `at` (physical) and resizes to `size` (logical) in one
   *  step; what the page drew stays in place on the screen until it reports its shape at the
   *  new size. */
  moveResize: (at: Position, size: Size) =>
    call('window:move_resize', { x: at.x, y: at.y, width: size.width, height: size.height }),
  /** The parts of the window the page draws (CSS pixels), measured on a page of `page`: the
   *  boxes `rects` take the pointer, and without a compositor only `exact` (what is drawn,
   *  pixel for pixel) is on the screen. */
  setShape: (rects: readonly ShapeRect[], exact: readonly ShapeRect[], page: Size) =>
    call('window:set_shape', { rects, exact, page }),
  outerPosition: () => call('window:outer_position', none),
  outerSize: () => call('window:outer_size', none),
  scaleFactor: () => call('window:scale_factor', none),
  /** The window's new outer position (physical) after a move. */
  onMoved: (handler: (position: Position) => void) => listen('window://moved', handler),
  /** The window's new size after a resize. */
  onResized: (handler: (size: Size) => void) => listen('window://resized', handler),
  /** The monitors or their work areas changed (a monitor plugged in or out, a new panel). */
  onMonitorsChanged: (handler: () => void) => listen('window://monitors', () => handler()),
};

/** The monitor that holds the window, or null when the host cannot tell. */
export const currentMonitor = () => call('window:current_monitor', none);

export const primaryMonitor = () => call('window:primary_monitor', none);

export const availableMonitors = () => call('window:available_monitors', none);

/**
 * Runs a query on the host's connection `db` with `?` placeholders bound to `values` in order;
 * answers the rows as objects keyed by column name. The row type is not checked.
 */
export async function sqlSelect<T>(
  db: string,
  query: string,
  values: readonly unknown[] = [],
): Promise<T[]> {
  return (await call('sql:select', { db, query, values })) as T[];
}

/** Runs one statement on the host's connection `db`. */
export function sqlExecute(
  db: string,
  query: string,
  values: readonly unknown[] = [],
): Promise<ExecuteResult> {
  return call('sql:execute', { db, query, values });
}

// ---- Events ------------------------------------------------------------------------------------

/**
 * An event's payload as its senders send it, and as a listener gets it after decoding. A payload
 * from another window is handed on unchecked where its receiver decides what it can use.
 */
interface Event<Sent, Received = Sent> {
  sent: Sent;
  received: Received;
}

/** Every event between the host and the pages, by name. */
export interface Events {
  /** Host to the main window: the authentication state changed. */
  'auth://state': Event<AuthState>;
  /** Host to the main window: the user asked to quit; the page saves, then calls `quit_app`. */
  'app://quit-requested': Event<null>;
  /** Host to the main window: lock, unlock, suspend and resume. */
  'power://event': Event<PowerEvent>;
  /** Host to all windows, on change. */
  'desktop://fullscreen': Event<FullscreenState>;
  /** Host to all windows, on change. */
  'desktop://battery-saver': Event<boolean>;
  /** Host to all windows: the companion window's shown flag. */
  'zuki://visibility': Event<boolean>;
  /** Host to the companion window: whether a user's data is open. */
  'zuki://domain': Event<boolean>;
  /** Tray, shortcut and companion window to the main window. */
  'companion://command': Event<CompanionCommand, Readonly<Record<string, unknown>>>;
  /** Main window to all windows: what the companion shows. */
  'companion://snapshot': Event<CompanionSnapshot, unknown>;
  /** Companion window to the main window: send the snapshot again. */
  'companion://request': Event<null>;
  /** Companion window to all windows: whether its focus card is open. */
  'zuki://card': Event<boolean>;
  /** Main window to all windows: pin the focus card open. */
  'zuki://open-card': Event<null>;
  /** Main window to all windows: move to the named monitor (null: the primary one). */
  'zuki://dock': Event<MonitorChoice>;
  /** Companion window to all windows, after it placed itself: its monitor's name or null. */
  'zuki://placement': Event<MonitorChoice>;
  /** Host to the window that moved: its new outer position. */
  'window://moved': Event<Position>;
  /** Host to the window that was resized: its new size. */
  'window://resized': Event<Size>;
  /** Host to all windows: the monitors or their work areas changed. */
  'window://monitors': Event<null>;
}

export type EventName = keyof Events;
export type EventPayload<E extends EventName> = Events[E]['sent'];
export type ReceivedPayload<E extends EventName> = Events[E]['received'];

const PAYLOADS: { [E in EventName]: Decoder<ReceivedPayload<E>> } = {
  'auth://state': asAuthState,
  'app://quit-requested': asNull,
  'power://event': asPowerEvent,
  'desktop://fullscreen': asFullscreenState,
  'desktop://battery-saver': asBoolean,
  'zuki://visibility': asBoolean,
  'zuki://domain': asBoolean,
  'companion://command': asCommandRecord,
  'companion://snapshot': unchecked,
  'companion://request': asNull,
  'zuki://card': asBoolean,
  'zuki://open-card': asNull,
  'zuki://dock': asMonitorChoice,
  'zuki://placement': asMonitorChoice,
  'window://moved': asPosition,
  'window://resized': asSize,
  'window://monitors': asNull,
};

/** The companion's events by role. */
export const COMPANION_EVENTS = {
  snapshot: 'companion://snapshot',
  request: 'companion://request',
  command: 'companion://command',
  visibility: 'zuki://visibility',
  domain: 'zuki://domain',
  openCard: 'zuki://open-card',
  dock: 'zuki://dock',
  card: 'zuki://card',
} as const satisfies Record<string, EventName>;

export const PLACEMENT_EVENT = 'zuki://placement' satisfies EventName;

/**
 * Calls `handler` with the decoded payload of every `event` until the answered function is
 * called. A payload that does not fit the event is logged and dropped. Events that arrived before
 * the page's first listener are handed out too (see the bridge).
 */
export function listen<E extends EventName>(
  event: E,
  handler: (payload: ReceivedPayload<E>) => void,
): Promise<Unlisten> {
  const decode = PAYLOADS[event];
  return receive<unknown>(event, (payload) => {
    const decoded = decode(payload);
    if (decoded === MALFORMED) {
      console.error('[host] event', event, 'has an unexpected payload', payload);
      return;
    }
    handler(decoded);
  });
}

/** Sends an event to every window, this one included. */
export function emit<E extends EventName>(
  event: E,
  ...[payload]: EventPayload<E> extends null ? [payload?: null] : [payload: EventPayload<E>]
): Promise<void> {
  return call('event:emit', { event, payload: payload ?? null });
}

/** Sends an event to the window labelled `target`; the host fails when it does not exist. */
export function emitTo<E extends EventName>(
  target: string,
  event: E,
  ...[payload]: EventPayload<E> extends null ? [payload?: null] : [payload: EventPayload<E>]
): Promise<void> {
  return call('event:emit_to', { target, event, payload: payload ?? null });
}
