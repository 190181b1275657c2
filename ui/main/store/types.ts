import type { OpenDatabase } from './db';
import type { CompanionSettings } from '../../shared/companion/settings';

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

/*
 * The fields that the goals, tasks, focus-session, Day Wrap, review and companion slices own
 * (their initial values are in laterFields.ts). Each slice takes its group over, with its record
 * types and actions, when it is built; until then the records are opaque to the frame.
 */

/** Figures of today's work. */
export interface TodayStats {
  focusSeconds: number;
  sessionsCompleted: number;
  tasksDone: number;
  tasksPlanned: number;
  plannedMinutes: number;
}

/** What the frame reads of a session's context: whether time away awaits a decision. */
export interface SessionContextView {
  pendingGap: unknown;
}

export interface LaterFields {
  goals: readonly unknown[];
  monthEnd: unknown;
  continuations: Readonly<Record<string, unknown>>;
  reviewsMonth: string | null;
  todayTasks: readonly unknown[];
  mission: unknown;
  activeSession: unknown;
  activeSessionTask: unknown;
  sessionContext: SessionContextView | null;
  awayPromptDeferred: boolean;
  reflectionDay: string;
  todayReflection: unknown;
  leftovers: unknown;
  reflectionDue: boolean;
  dayCompletedAt: string | null;
  dayWrapFresh: boolean;
  todayStats: TodayStats;
  completed: unknown;
  durationMode: number | 'open' | 'custom';
  customMinutes: number;
  zukiVisible: boolean;
  zukiCardOpen: boolean;
  companionSettings: CompanionSettings;
  snoozedUntil: string | null;
  fullscreen: boolean;
  batterySaver: boolean;
  zukiMonitor: string | null;
  shortcutError: string | null;
  nudge: unknown;
}

export interface LaterActions {
  /** Recomputes whether the Day Wrap is due; nothing is due until the Day Wrap exists. */
  updateReflectionDue: (now?: Date | number) => void;
  /** Ends a snooze whose time has passed; nothing snoozes until the companion settings exist. */
  expireSnooze: (now?: Date | number) => void;
}
