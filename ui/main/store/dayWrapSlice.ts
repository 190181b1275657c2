import type { StateCreator } from 'zustand';
import { todayKey } from '../../shared/dates';
import { UserFacingError } from '../data';
import {
  editReflection,
  finishReflection,
  getReflection,
  saveReflectionDraft,
  skipReflection,
} from '../dayWrap/reflections';
import type { DayWrapContent, DayWrapInput, Reflection } from '../dayWrap/records';
import type { SettledByWrap } from '../dayWrap/reflections';
import { isReflectionDue, reflectionTime } from '../dayWrap/rules';
import { dayLabel } from '../dayWrap/texts';
import { buildDayMetrics } from '../metrics/dayMetrics';
import type { DayMetrics } from '../metrics/dayMetrics';
import { loadDayData } from '../metrics/loadDay';
import type { DailyTask } from '../tasks/records';
import { AUTOSAVE_DELAY_MS } from './draftBook';
import type { DraftBook } from './draftBook';
import { FINISH_PREFIX } from './draftSlice';
import type { DraftFields, KeptMirror } from './draftSlice';
import type { PageScope } from './pageScope';
import type { SessionFields } from './sessionSlice';
import type { ShellActions, ShellFields } from './shellSlice';

export interface DayWrapFields {
  /** The day the Day Wrap page shows. */
  reflectionDay: string;
  /** Today's reflection; loaded by `refresh`, replaced after each draft save of today. */
  todayReflection: Reflection | null;
  reflectionDue: boolean;
  /** When the last finish happened (any day). */
  dayCompletedAt: string | null;
  /** True for a moment after a finish. */
  dayWrapFresh: boolean;
}

/** What an edit of a wrapped day could not apply. */
export interface DayWrapEditOutcome {
  /** Tasks whose changed answer was not applied: they keep their stored answer. */
  conflicts: string[];
  /** Those of them that the wrap itself carried forward or let go. */
  settledByWrap: SettledByWrap[];
}

/** What the Day Wrap page loads for one day. */
export interface DayWrapData {
  reflection: Reflection | null;
  tasks: readonly DailyTask[];
  metrics: DayMetrics;
}

/** The Day Wrap's actions; their errors reach the page. */
export interface DayWrapActions {
  /** Shows the Day Wrap page on `day`, today unless given. */
  openDayWrap: (day?: string) => void;
  loadDayWrap: (day: string) => Promise<DayWrapData>;
  /** Queued after the day's earlier saves; the promise is the write itself. */
  saveDayWrapDraft: (day: string, patch: DayWrapInput) => Promise<Reflection>;
  /** Stores `input` as the wrapped day; edits made meanwhile stay the day's draft on a failure. */
  finishDay: (day: string, input: DayWrapInput) => Promise<void>;
  /** Refused while the day's draft cannot be stored. */
  skipDay: (day: string) => Promise<void>;
  editDayWrap: (day: string, input: DayWrapInput) => Promise<DayWrapEditOutcome>;
  /** Recomputes whether the wrap is due; writes only a change. */
  updateReflectionDue: (now?: Date | number) => void;
}

type DayWrapState = DayWrapFields & DayWrapActions;

/**
 * The store as the Day Wrap's actions use it: their own group, the shell's, the drafts and the
 * session (a wrap is not due while one is active).
 */
type DayWrapStore = DayWrapState & ShellFields & ShellActions & DraftFields & SessionFields;

/** How long the companion's day-completed moment lasts after a finish, with a margin. */
export const DAY_WRAP_FRESH_MS = 5500;

/** What the notice says when a day's edits were made after its finish had taken the form. */
export const LATE_EDIT_TEXT = (day: string) =>
  `Your last change to ${dayLabel(day)} came after the day was wrapped, so it wasn't kept. Open the day to edit it.`;

/** The draft of the Day Wrap form of `day`. */
export const dayWrapDraftKey = (day: string) => `dayWrap:${day}`;
/** The write-queue key of `day`'s reflection row. */
const dayKey = (day: string) => `day:${day}`;

/*
 * The Day Wrap's fields and actions. What the form holds of an unwrapped day is the day's draft
 * in the store's book, saved 700 ms after the last edit and kept until it is stored. Every write
 * of one day's row (draft saves, the finish, the skip) joins the page's write queue under the
 * day, and loading a day first waits for them, so nothing reads or overwrites the row while a
 * write of that day is on its way. A finish is known to the host while it is on its way, so that
 * an exit that cuts it is told at the next start. Errors reach the page.
 */
export const createDayWrapSlice =
  (
    scope: PageScope,
    drafts: DraftBook,
    mirror: KeptMirror,
  ): StateCreator<DayWrapStore, [], [], DayWrapState> =>
  (set, get) => {
    const { requireDb, writes } = scope;
    const dayOf = (key: string) => key.slice(key.indexOf(':') + 1);
    let freshTimer: ReturnType<typeof setTimeout> | undefined;
    drafts.kind<DayWrapContent>('dayWrap', {
      save: (key, content) => get().saveDayWrapDraft(dayOf(key), content),
      delayMs: AUTOSAVE_DELAY_MS,
      subject: (key) => `Your Day Wrap of ${dayLabel(dayOf(key))}`,
    });
    return {
      reflectionDay: todayKey(),
      todayReflection: null,
      reflectionDue: false,
      dayCompletedAt: null,
      dayWrapFresh: false,

      openDayWrap: (day) => set({ page: 'reflection', reflectionDay: day ?? get().today }),

      loadDayWrap: async (day) => {
        await writes.wait(dayKey(day));
        const db = requireDb();
        // The metrics read the day's tasks; the page lists those same rows.
        const [reflection, data] = await Promise.all([
          getReflection(db, day),
          loadDayData(db, day),
        ]);
        return { reflection, tasks: data.tasks, metrics: buildDayMetrics(data) };
      },

      saveDayWrapDraft: (day, patch) =>
        writes.enqueue(dayKey(day), async () => {
          const saved = await saveReflectionDraft(requireDb(), day, patch);
          if (day === get().today) set({ todayReflection: saved });
          return saved;
        }),

      finishDay: async (day, input) => {
        // The finish stores the form as it stands now; an edit made meanwhile stays a draft.
        const key = dayWrapDraftKey(day);
        const taken = drafts.take(key);
        const finishKey = `${FINISH_PREFIX}:${day}`;
        scope.inFlight.set(finishKey, {
          key: finishKey,
          subject: `Finishing your Day Wrap of ${dayLabel(day)}`,
          content: input,
        });
        mirror.changed();
        try {
          await writes.enqueue(dayKey(day), () =>
            finishReflection(requireDb(), day, input, Date.now(), { today: get().today }),
          );
        } catch (failure) {
          if (taken) drafts.settle(key, taken, false);
          throw failure;
        } finally {
          scope.inFlight.delete(finishKey);
          mirror.changed();
        }
        if (taken && drafts.settle(key, taken, true)) set({ notice: LATE_EDIT_TEXT(day) });
        set({ dayCompletedAt: new Date().toISOString(), dayWrapFresh: true });
        clearTimeout(freshTimer);
        freshTimer = setTimeout(() => set({ dayWrapFresh: false }), DAY_WRAP_FRESH_MS);
        await get().refresh();
      },

      skipDay: async (day) => {
        // A draft saved after the skip would make the day a draft again: it is stored first.
        const key = dayWrapDraftKey(day);
        if (!(await drafts.flush(key))) {
          throw new UserFacingError(get().drafts[key]?.error ?? 'Your changes are not saved');
        }
        await writes.enqueue(dayKey(day), () => skipReflection(requireDb(), day));
        await get().refresh();
      },

      editDayWrap: async (day, input) => {
        const { conflicts, settledByWrap } = await writes.enqueue(dayKey(day), () =>
          editReflection(requireDb(), day, input),
        );
        await get().refresh();
        return { conflicts, settledByWrap };
      },

      updateReflectionDue: (now = Date.now()) => {
        const { todayReflection, today, activeSession, reflectionDue } = get();
        const due = isReflectionDue(
          todayReflection,
          today,
          now,
          activeSession !== null,
          reflectionTime(),
        );
        if (due !== reflectionDue) set({ reflectionDue: due });
      },
    };
  };
