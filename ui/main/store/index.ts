// The main window's application store: its factory, the hooks of the views and its types.
export {
  AppStoreProvider,
  createAppStore,
  runAction,
  useAppStore,
  useAppStoreApi,
} from './appStore';
export type { AppStore, AppStoreOptions } from './appStore';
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
export { createPageScope } from './pageScope';
export type { PageScope } from './pageScope';
export type { AppState, Page, StoreStatus } from './types';
