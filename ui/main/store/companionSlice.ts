import type { StateCreator } from 'zustand';
import { DEFAULT_COMPANION_SETTINGS } from '../../shared/companion/settings';
import { snoozeEndFor } from '../../shared/companion/snooze';
import { persistCompanionSettings, persistLessOften, storeSnooze } from '../companion/storage';
import type { PageScope } from './pageScope';
import type { AppState, CompanionActions, CompanionFields } from './types';
import { runUserAction } from './userAction';

/*
 * The companion's fields and actions. Each save stores the record the database answers after
 * its own write, so the last save to finish decides what the store holds.
 */
export const createCompanionSlice =
  (scope: PageScope): StateCreator<AppState, [], [], CompanionFields & CompanionActions> =>
  (set, get) => {
    const requireDb = () => scope.requireDb();
    return {
      companionSettings: DEFAULT_COMPANION_SETTINGS,
      snoozedUntil: null,
      nudge: null,
      zukiVisible: false,
      zukiCardOpen: false,
      zukiMonitor: null,
      shortcutError: null,

      saveCompanionSettings: async (settings) => {
        set({ companionSettings: await persistCompanionSettings(requireDb(), settings) });
      },

      setClickThrough: (on) =>
        runUserAction(set, get, async () => {
          const current = get().companionSettings;
          if (current.clickThrough === on) return;
          const saved = await persistCompanionSettings(requireDb(), {
            ...current,
            clickThrough: on,
          });
          set({ companionSettings: saved });
        }),

      snoozeCompanion: (option, now = Date.now()) => {
        const end = snoozeEndFor(option, now).toISOString();
        storeSnooze(end);
        set({ snoozedUntil: end });
      },

      wakeCompanion: () => {
        storeSnooze(null);
        set({ snoozedUntil: null });
      },

      expireSnooze: (now = Date.now()) => {
        const until = get().snoozedUntil;
        if (until !== null && Date.parse(until) <= new Date(now).getTime()) get().wakeCompanion();
      },

      setNudge: (nudge) => {
        if (nudge?.id === get().nudge?.id) return;
        set({ nudge });
      },

      lessOftenNudge: (kind) =>
        runUserAction(set, get, async () => {
          const saved = await persistLessOften(requireDb(), kind);
          set({ companionSettings: saved, nudge: null });
        }),
    };
  };
