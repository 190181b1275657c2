import { useSyncExternalStore } from 'react';
import { createStore } from 'zustand/vanilla';
import { todayKey } from '../../shared/dates';
import { createCompanionSlice } from './companionSlice';
import { createDayWrapSlice, resetDayWrapSlice } from './dayWrapSlice';
import { createGoalSlice } from './goalSlice';
import { createLaterFields } from './laterFields';
import { resetPageScope } from './pageScope';
import { createSessionSlice, resetSessionSlice } from './sessionSlice';
import { createShellSlice } from './shellSlice';
import { createTaskSlice } from './taskSlice';
import type { AppState } from './types';
import { runUserAction } from './userAction';

const store = createStore<AppState>()((...a) => ({
  ...createShellSlice(...a),
  ...createLaterFields(...a),
  ...createSessionSlice(...a),
  ...createTaskSlice(...a),
  ...createGoalSlice(...a),
  ...createCompanionSlice(...a),
  ...createDayWrapSlice(...a),
}));

/*
 * The selector hook is zustand's own, written out: its bundled one takes React as a default
 * import, which makes the bundler split its interop helpers into a chunk of their own.
 */
function useAppStoreSelector<T>(selector: (state: AppState) => T): T {
  return useSyncExternalStore(
    store.subscribe,
    () => selector(store.getState()),
    () => selector(store.getInitialState()),
  );
}

/**
 * The main window's one application store, built from the slices of each area. Views read a
 * field with `useAppStore(selector)`; other code uses getState, setState and subscribe.
 */
export const useAppStore = Object.assign(useAppStoreSelector, store);

/**
 * Runs a user operation. Its failure does not propagate: it becomes the one notice (the user
 * text of the failure, replacing any earlier notice). Either way the data is reloaded after;
 * a failing reload rejects.
 */
export function runAction(operation: () => unknown): Promise<void> {
  return runUserAction(useAppStore.setState, useAppStore.getState, operation);
}

/** Starts the store over as a new page load would; for tests. */
export function resetAppStore(): void {
  resetPageScope();
  resetSessionSlice();
  resetDayWrapSlice();
  const today = todayKey();
  useAppStore.setState({ ...useAppStore.getInitialState(), today, reflectionDay: today }, true);
}
