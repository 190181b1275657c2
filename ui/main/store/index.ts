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
} from '../data';
export type { OpenDatabase, LocalDb as StoreDb, TxStatement } from '../data';
export { AUTOSAVE_DELAY_MS, createDraftBook } from './draftBook';
export type { Draft, DraftBook, DraftContent, DraftStatus, Drafts } from './draftBook';
export { dayWrapDraftKey } from './dayWrapSlice';
export { goalDraftKey } from './goalSlice';
export { decisionDraftKey, notesKey } from './reviewSlice';
export { taskDraftKey } from './taskSlice';
export { pasteCutText, useDraft } from './useDraft';
export type { DraftEditor } from './useDraft';
export { createWriteQueue } from './writeQueue';
export type { WriteQueue } from './writeQueue';
export { createPageScope } from './pageScope';
export type { PageScope } from './pageScope';
export type { AppState, DecisionDraft, GoalDraft, Page, StoreStatus, TaskDraft } from './types';
