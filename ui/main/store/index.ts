// The main window's application store and its lifecycle helpers.
export { resetAppStore, runAction, useAppStore } from './appStore';
export {
  CHANGED_MEANWHILE_TEXT,
  ForeignKeyError,
  messageOf,
  StaleError,
  UserFacingError,
  userFacingMessage,
  ValidationError,
  WENT_WRONG_TEXT,
} from './dataErrors';
export type { OpenDatabase, StoreDb, TxOptions, TxStatement } from './db';
export { createDebouncedSaver } from './debouncedSaver';
export type { DebouncedSaver, DebouncedSaverOptions } from './debouncedSaver';
export { watchDayRollover } from './dayRollover';
export type { DayRolloverOptions } from './dayRollover';
export { openDatabase, setDatabaseOpener } from './opener';
export { queueDayWrite, requireDb, trackWrite, waitDayWrites } from './pageScope';
export {
  FLUSH_DRAFTS_EVENT,
  flushAndQuit,
  QUIT_FLUSH_TIMEOUT_MS,
  watchQuitWhileNotReady,
} from './quit';
export type { AppState, Page, StoreStatus } from './types';
