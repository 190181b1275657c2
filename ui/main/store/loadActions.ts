import type { StateCreator } from 'zustand';
import { todayKey } from '../../shared/dates';
import { hostCommands } from '../../shared/host';
import { logFailure } from '../../shared/logFailure';
import { userFacingMessage } from '../data';
import type { LocalDb } from '../data';
import { awayThresholdMs } from '../sessions/awayConfig';
import type { DraftBook } from './draftBook';
import type { KeptMirror } from './draftSlice';
import { restoreKept } from './keptDrafts';
import { loadCompanionStart, loadTodayData, recoverRunningSession } from './loaders';
import type { PageScope } from './pageScope';
import type { LoadActionName, ShellActions } from './shellSlice';
import type { AppState } from './types';

/*
 * The shell's two loads, which fill the fields of every slice and so see the whole state: `init`,
 * the store's start (opening the data once, taking back what the host kept of an earlier page,
 * the first load), and `refresh`, the reload of today's data.
 */
export const createLoadActions =
  (
    scope: PageScope,
    drafts: DraftBook,
    mirror: KeptMirror,
  ): StateCreator<AppState, [], [], Pick<ShellActions, LoadActionName>> =>
  (set, get) => {
    /*
     * Refreshes may overlap (the one after a click and the one of a day check). A refresh whose
     * result arrives after a later-started one has been applied is dropped: the views, the away
     * watcher and the session actions act on the stored session, which must never go back in
     * time.
     */
    let refreshesStarted = 0;
    let newestApplied = 0;

    /**
     * Puts back what the host kept, then lets the host hear every change. Without the host's
     * answer nothing is sent: an empty set would wipe what it keeps.
     */
    const takeBackKept = async (db: LocalDb) => {
      let notice;
      try {
        notice = await restoreKept(db, drafts, await hostCommands.recoverDrafts());
      } catch (failure) {
        logFailure('drafts', 'recover')(failure);
        return;
      }
      if (notice) set({ notice });
      await mirror.arm();
    };

    return {
      init: async (open, lockedSince) => {
        if (!scope.claimInit()) return;
        try {
          const db = await open();
          scope.setOpenDb(db);
          // Without an answer the page goes on as if unlocked, as it did before it could ask.
          const locked = lockedSince ? await lockedSince().catch(() => null) : null;
          await recoverRunningSession(db, awayThresholdMs(), locked);
          await get().refresh();
          const { companionSettings, snoozedUntil } = await loadCompanionStart(db);
          await takeBackKept(db);
          set({ status: 'ready', companionSettings, snoozedUntil });
        } catch (failure) {
          // Not retried: a new attempt needs a new page load. A host code shows as its words;
          // database texts never show.
          set({ status: 'error', error: userFacingMessage(failure) });
        }
      },

      refresh: async () => {
        const db = scope.requireDb();
        const generation = ++refreshesStarted;
        const day = todayKey(new Date());
        const finished = get().completed?.session ?? null;
        const { completedTask, ...data } = await loadTodayData(db, day, finished?.taskId ?? null);
        if (generation < newestApplied) return;
        newestApplied = generation;
        set((state) => ({
          today: day,
          ...data,
          // The summary of the session just finished shows its task as it now stands.
          completed:
            state.completed && state.completed.session === finished && finished?.taskId
              ? { ...state.completed, task: completedTask }
              : state.completed,
          // A deferred away prompt stays deferred only while time away still awaits a decision.
          awayPromptDeferred:
            data.sessionContext?.pendingGap != null ? state.awayPromptDeferred : false,
        }));
        get().updateReflectionDue();
      },
    };
  };
