import type { StateCreator } from 'zustand';
import { dayKey, todayKey } from '../../shared/dates';
import type { OpenDatabase } from '../data';
import type { DraftBook } from './draftBook';
import type { KeptMirror } from './draftSlice';
import type { PageScope } from './pageScope';

/*
 * The shell's fields and actions, the frame every other slice builds on: the store's status and
 * day, the page, the notice, the day check and saving everything before quitting. Its two loads,
 * `init` and `refresh`, fill every slice's fields, so they are made above the slices, in
 * loadActions.ts; the rest are made here.
 */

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
  /**
   * Opens the database and loads the store, once per page load; never rejects. `lockedSince`
   * answers the time of the desktop's lock when the page loads during one (else null).
   */
  init: (open: OpenDatabase, lockedSince?: () => Promise<number | null>) => Promise<void>;
  /** Reloads today's data; rejects when a load fails, keeping every field. */
  refresh: () => Promise<void>;
  navigate: (page: Page) => void;
  dismissNotice: () => void;
  /** Saves every draft not stored yet and waits for every queued write; never rejects. */
  flushPendingWrites: () => Promise<void>;
  /** Hands the host what is still not stored, for it to keep past an exit; never rejects. */
  keepUnstored: () => Promise<void>;
  /**
   * Joins the page's one write queue: `run` starts once the writes queued under `key` before it
   * have settled, and quitting waits for it. Answers the write itself.
   */
  queueWrite: <T>(key: string, run: () => Promise<T>) => Promise<T>;
  /** Refreshes when the day of `now` is no longer `today` (only once the store is ready). */
  checkDay: (now?: Date | number) => Promise<void>;
}

/** The shell's actions that loadActions.ts makes. */
export type LoadActionName = 'init' | 'refresh';

type ShellState = ShellFields & ShellActions;

export const createShellSlice =
  (
    scope: PageScope,
    drafts: DraftBook,
    mirror: KeptMirror,
  ): StateCreator<ShellState, [], [], ShellFields & Omit<ShellActions, LoadActionName>> =>
  (set, get) => ({
    status: 'loading',
    error: null,
    notice: null,
    page: 'today',
    today: todayKey(),

    navigate: (page) => set({ page }),

    dismissNotice: () => set({ notice: null }),

    flushPendingWrites: async () => {
      // The drafts' saves join the write queue as they start, so the drain waits for them too.
      const saved = drafts.flushAll();
      await Promise.all([saved, scope.writes.drain()]);
    },

    keepUnstored: () => mirror.now(),

    queueWrite: (key, run) => scope.writes.enqueue(key, run),

    checkDay: async (now = Date.now()) => {
      const { status, today } = get();
      if (status === 'ready' && dayKey(now) !== today) await get().refresh();
    },
  });
