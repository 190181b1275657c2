/*
 * The main window's application store: `createAppStore` builds one from the slices of each area,
 * with its own page scope (database handle, write queues) and each slice's own in-flight writes
 * and timers, so two stores share nothing. The page makes one and hands it to the view tree
 * through `AppStoreProvider`; a test builds a fresh one for each case.
 */
import { createContext, createElement, useContext, useSyncExternalStore } from 'react';
import type { ReactNode } from 'react';
import { createStore } from 'zustand/vanilla';
import type { StoreApi } from 'zustand/vanilla';
import { userFacingMessage } from '../data';
import { createCompanionSlice } from './companionSlice';
import { createDayWrapSlice } from './dayWrapSlice';
import { createDraftBook, unsavedNotice } from './draftBook';
import { createDraftSlice, createKeptMirror } from './draftSlice';
import { createDesktopSlice } from './desktopSlice';
import { createGoalSlice } from './goalSlice';
import { createLoadActions } from './loadActions';
import { createPageScope } from './pageScope';
import type { PageScope } from './pageScope';
import { createReviewSlice } from './reviewSlice';
import { SESSION_SETTLE_MS } from './sessionGate';
import { createSessionSlice } from './sessionSlice';
import { createShellSlice } from './shellSlice';
import { createTaskSlice } from './taskSlice';
import type { AppState } from './types';
import { runUserAction } from './userAction';

/** A store: getState, setState and subscribe (zustand's vanilla store). */
export type AppStore = StoreApi<AppState>;

export interface AppStoreOptions {
  /** The page scope to use; a fresh one unless a test wants to look into it. */
  scope?: PageScope;
  /**
   * How long the session controls ignore presses after the session shown changed; 0 for a test
   * that steps through transitions faster than a hand can.
   */
  sessionSettleMs?: number;
  /** The monotonic clock that breaks and distractions are measured on; `performance.now`. */
  mono?: () => number;
}

/** A store as at page load: nothing loaded, nothing queued. */
export function createAppStore({
  scope = createPageScope(),
  sessionSettleMs = SESSION_SETTLE_MS,
  mono = () => performance.now(),
}: AppStoreOptions = {}): AppStore {
  return createStore<AppState>()((...a) => {
    const [set, get] = a;
    // The one book of what is typed and not stored, shared by every editor's slice.
    const drafts = createDraftBook({
      read: () => get().drafts,
      write: (next) => {
        set({ drafts: next });
        mirror.changed();
      },
      userText: userFacingMessage,
      unseenFailure: (text, key) => {
        const unstored = drafts.unstored().find((d) => d.key === key);
        set({ notice: unsavedNotice(unstored?.subject ?? 'What you typed', text) });
      },
    });
    const mirror = createKeptMirror(drafts, scope);
    return {
      ...createShellSlice(scope, drafts, mirror)(...a),
      ...createLoadActions(scope, drafts, mirror)(...a),
      ...createDraftSlice(drafts)(...a),
      ...createSessionSlice(scope, sessionSettleMs, mono)(...a),
      ...createTaskSlice(scope, drafts)(...a),
      ...createGoalSlice(scope, drafts)(...a),
      ...createReviewSlice(scope, drafts)(...a),
      ...createDesktopSlice(...a),
      ...createDayWrapSlice(scope, drafts, mirror)(...a),
      ...createCompanionSlice(scope)(...a),
    };
  });
}

/**
 * Runs a user operation on `store`. Its failure does not propagate: it becomes the one notice
 * (the user text of the failure, replacing any earlier notice). Either way the data is reloaded
 * after; a failing reload rejects.
 */
export function runAction(store: AppStore, operation: () => unknown): Promise<void> {
  return runUserAction(store.setState, store.getState, operation);
}

const AppStoreContext = createContext<AppStore | null>(null);

/** Hands `store` to the views below. */
export function AppStoreProvider({ store, children }: { store: AppStore; children?: ReactNode }) {
  return createElement(AppStoreContext.Provider, { value: store }, children);
}

/** The store of the view tree, for code that reads or acts outside rendering. */
export function useAppStoreApi(): AppStore {
  const store = useContext(AppStoreContext);
  if (!store) throw new Error('No app store: render the view inside an AppStoreProvider');
  return store;
}

/*
 * The selector hook is zustand's own, written out: its bundled one takes React as a default
 * import, which makes the bundler split its interop helpers into a chunk of their own.
 */

/** A field (or a value derived from the fields) of the view tree's store; views select narrowly. */
export function useAppStore<T>(selector: (state: AppState) => T): T {
  const store = useAppStoreApi();
  return useSyncExternalStore(
    store.subscribe,
    () => selector(store.getState()),
    () => selector(store.getInitialState()),
  );
}
