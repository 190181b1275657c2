import type { StateCreator } from 'zustand';
import { dayKey, todayKey } from '../../shared/dates';
import { messageOf } from './dataErrors';
import { loadCompanionStart, loadTodayData, recoverRunningSession } from './loaders';
import { claimInit, flushAllWrites, flushDayWrites, requireDb, setOpenDb } from './pageScope';
import type { AppState, ShellActions, ShellFields } from './types';

export const createShellSlice: StateCreator<AppState, [], [], ShellFields & ShellActions> = (
  set,
  get,
) => ({
  status: 'loading',
  error: null,
  notice: null,
  page: 'today',
  today: todayKey(),

  init: async (open) => {
    if (!claimInit()) return;
    try {
      const db = await open();
      setOpenDb(db);
      await recoverRunningSession(db);
      await get().refresh();
      const { companionSettings, snoozedUntil } = await loadCompanionStart(db);
      set({ status: 'ready', companionSettings, snoozedUntil });
    } catch (failure) {
      // Not retried: a new attempt needs a new page load.
      set({ status: 'error', error: messageOf(failure) });
    }
  },

  refresh: async () => {
    const db = requireDb();
    const day = todayKey(new Date());
    const data = await loadTodayData(db, day);
    set((state) => ({
      today: day,
      ...data,
      // A deferred away prompt stays deferred only while time away still awaits a decision.
      awayPromptDeferred:
        data.sessionContext?.pendingGap != null ? state.awayPromptDeferred : false,
    }));
    get().updateReflectionDue();
  },

  navigate: (page) => set({ page }),

  dismissNotice: () => set({ notice: null }),

  flushDayWrapDrafts: () => flushDayWrites(),

  flushPendingWrites: () => flushAllWrites(),

  checkDay: async (now = Date.now()) => {
    const { status, today } = get();
    if (status === 'ready' && dayKey(now) !== today) await get().refresh();
  },
});
