// The page's only way to the host: the contract's commands and events. Everything else in the UI
// imports from here.
import { exposeForAutomation } from './bridge';

export { BRIDGE_UNAVAILABLE, currentLabel } from './bridge';
export type { TavrinBridge, Unlisten } from './bridge';
export {
  COMPANION_EVENTS,
  PLACEMENT_EVENT,
  availableMonitors,
  currentMonitor,
  currentWindow,
  emit,
  emitTo,
  hostCommands,
  listen,
  primaryMonitor,
  sqlExecute,
  sqlSelect,
} from './contract';
export type {
  AuthState,
  AuthStatus,
  AuthUser,
  BatchStatement,
  CompanionCommand,
  DesktopState,
  EventName,
  EventPayload,
  ExecuteResult,
  ForeignKeysMode,
  KeptDraft,
  FullscreenState,
  Monitor,
  MonitorChoice,
  MonitorRect,
  NudgeAction,
  Position,
  PowerEvent,
  ReceivedPayload,
  ShapeRect,
  SignInRefusal,
  Size,
  ToastKind,
  UserDbError,
} from './contract';
export {
  DATA_STORE_CODES,
  HOST_ERROR_CODES,
  HostError,
  asHostErrorCode,
  hostErrorCodeOf,
} from './hostError';
export type { HostErrorCode } from './hostError';

// End-to-end tests drive the page through WebDriver with the raw channel (any command, any event),
// which the page hands out only when the app runs under automation.
exposeForAutomation();
