import type { OpenDatabase } from './db';
import type { LaterActions, LaterFields } from './laterFields';

/** The main window's pages; reflection (Day Wrap) has no navigation entry. */
export type Page = 'today' | 'goals' | 'reflection' | 'reviews' | 'companion' | 'settings';

export type StoreStatus = 'loading' | 'ready' | 'error';

export interface ShellFields {
  /** "loading" until `init` ends; then "ready" (final) or "error" (until a reload). */
  status: StoreStatus;
  /** The text of a failed `init`. */
  error: string | null;
  /** The user text of the last failed user operation, until dismissed or replaced. */
  notice: string | null;
  page: Page;
  /** The day key of the last `refresh`. */
  today: string;
}

export interface ShellActions {
  /** Opens the database and loads the store, once per page load; never rejects. */
  init: (open: OpenDatabase) => Promise<void>;
  /** Reloads today's data; rejects when a load fails, keeping every field. */
  refresh: () => Promise<void>;
  navigate: (page: Page) => void;
  dismissNotice: () => void;
  /** Waits for every Day Wrap draft write queued so far; never rejects. */
  flushDayWrapDrafts: () => Promise<void>;
  /** Waits for queued draft writes and tracked writes; never rejects. */
  flushPendingWrites: () => Promise<void>;
  /** Refreshes when the day of `now` is no longer `today` (only once the store is ready). */
  checkDay: (now?: Date | number) => Promise<void>;
}

export type AppState = ShellFields & ShellActions & LaterFields & LaterActions;
