import type { StateCreator } from 'zustand';
import type { Nudge } from '../../shared/companion/nudges';
import { DEFAULT_COMPANION_SETTINGS } from '../../shared/companion/settings';
import type { CompanionSettings, NudgeKind, SnoozeOption } from '../../shared/companion/settings';
import { snoozeEndFor } from '../../shared/companion/snooze';
import { persistCompanionSettings, persistLessOften, storeSnooze } from '../companion/storage';
import type { PageScope } from './pageScope';
import type { ShellActions, ShellFields } from './shellSlice';
import { runUserAction } from './userAction';

/** The companion's fields; the bridge writes the four window fields from host replies. */
export interface CompanionFields {
  companionSettings: CompanionSettings;
  /** ISO end of the snooze. */
  snoozedUntil: string | null;
  nudge: Nudge | null;
  /** The companion window's shown flag as the host last reported it. */
  zukiVisible: boolean;
  zukiCardOpen: boolean;
  /** The monitor the companion window is on. */
  zukiMonitor: string | null;
  /** Why the shortcut could not be registered. */
  shortcutError: string | null;
}

export interface CompanionActions {
  /** Not through `runAction`: a failure reaches the caller and the settings stay. */
  saveCompanionSettings: (settings: CompanionSettings) => Promise<void>;
  /** Writes only when the value differs. */
  setClickThrough: (on: boolean) => Promise<void>;
  snoozeCompanion: (option: SnoozeOption | undefined, now?: Date | number) => void;
  wakeCompanion: () => void;
  /** Wakes the companion once its snooze has ended. */
  expireSnooze: (now?: Date | number) => void;
  /** A nudge with the current one's id changes nothing. */
  setNudge: (nudge: Nudge | null) => void;
  /** Raises the kind's less-often level and clears the nudge. */
  lessOftenNudge: (kind: NudgeKind) => Promise<void>;
}

type CompanionState = CompanionFields & CompanionActions;

/** The store as the companion's actions use it: their own group and the shell's. */
type CompanionStore = CompanionState & ShellFields & ShellActions;

/*
 * The companion's fields and actions. Each save stores the record the database answers after
 * its own write, so the last save to finish decides what the store holds.
 */
export const createCompanionSlice =
  (scope: PageScope): StateCreator<CompanionStore, [], [], CompanionState> =>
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
