import type { StateCreator } from 'zustand';
import { todayKey } from '../../shared/dates';
import {
  editReflection,
  finishReflection,
  getReflection,
  saveReflectionDraft,
  skipReflection,
} from '../dayWrap/reflections';
import type { DayWrapContent } from '../dayWrap/records';
import { isReflectionDue, reflectionTime } from '../dayWrap/rules';
import { dayLabel } from '../dayWrap/texts';
import { buildDayMetrics } from '../metrics/dayMetrics';
import { loadDayData } from '../metrics/loadDay';
import { UserFacingError, userFacingMessage } from './dataErrors';
import { AUTOSAVE_DELAY_MS, createDraftBook, unsavedNotice } from './draftBook';
import type { PageScope } from './pageScope';
import type { AppState, DayWrapActions, DayWrapFields } from './types';

/** How long the companion's day-completed moment lasts after a finish, with a margin. */
export const DAY_WRAP_FRESH_MS = 5500;

/** What the notice says when a day's edits were made after its finish had taken the form. */
export const LATE_EDIT_TEXT = (day: string) =>
  `Your last change to ${dayLabel(day)} came after the day was wrapped, so it wasn't kept. Open the day to edit it.`;

/*
 * The Day Wrap's fields and actions. What the form holds of an unwrapped day is the day's draft
 * in the store (`dayWrapDrafts`), saved 700 ms after the last edit and kept until it is stored.
 * Draft saves of one day go through the page's per-day write queue, and loading, finishing and
 * skipping a day first wait for its queued saves, so none of them reads or overwrites the row
 * while a save of that day is on its way. Errors reach the page.
 */
export const createDayWrapSlice =
  (scope: PageScope): StateCreator<AppState, [], [], DayWrapFields & DayWrapActions> =>
  (set, get) => {
    const { requireDb, queueDayWrite, waitDayWrites } = scope;
    let freshTimer: ReturnType<typeof setTimeout> | undefined;
    const drafts = createDraftBook<DayWrapContent>({
      read: () => get().dayWrapDrafts,
      write: (dayWrapDrafts) => set({ dayWrapDrafts }),
      save: (day, content) => get().saveDayWrapDraft(day, content),
      delayMs: AUTOSAVE_DELAY_MS,
      userText: userFacingMessage,
      unseenFailure: (text, day) =>
        set({ notice: unsavedNotice(`Your Day Wrap of ${dayLabel(day)}`, text) }),
    });
    scope.keepDrafts(drafts.flushAll);
    return {
      reflectionDay: todayKey(),
      todayReflection: null,
      reflectionDue: false,
      dayCompletedAt: null,
      dayWrapFresh: false,
      dayWrapDrafts: {},

      openDayWrap: (day) => set({ page: 'reflection', reflectionDay: day ?? get().today }),

      loadDayWrap: async (day) => {
        await waitDayWrites(day);
        const db = requireDb();
        // The metrics read the day's tasks; the page lists those same rows.
        const [reflection, data] = await Promise.all([
          getReflection(db, day),
          loadDayData(db, day),
        ]);
        return { reflection, tasks: data.tasks, metrics: buildDayMetrics(data) };
      },

      saveDayWrapDraft: (day, patch) =>
        queueDayWrite(day, async () => {
          const saved = await saveReflectionDraft(requireDb(), day, patch);
          if (day === get().today) set({ todayReflection: saved });
          return saved;
        }),

      openDayWrapDraft: (day, stored, onSaved) =>
        drafts.open(day, stored, onSaved as ((answer: unknown) => void) | undefined),

      editDayWrapDraft: (day, stored, update) => drafts.edit(day, stored, update),

      saveDayWrapDraftNow: (day) => drafts.flush(day),

      finishDay: async (day, input) => {
        // The finish stores the form as it stands now; an edit made meanwhile stays a draft.
        const taken = drafts.take(day);
        try {
          await waitDayWrites(day);
          await finishReflection(requireDb(), day, input, Date.now(), { today: get().today });
        } catch (failure) {
          if (taken) drafts.settle(day, taken, false);
          throw failure;
        }
        if (taken && drafts.settle(day, taken, true)) set({ notice: LATE_EDIT_TEXT(day) });
        set({ dayCompletedAt: new Date().toISOString(), dayWrapFresh: true });
        clearTimeout(freshTimer);
        freshTimer = setTimeout(() => set({ dayWrapFresh: false }), DAY_WRAP_FRESH_MS);
        await get().refresh();
      },

      skipDay: async (day) => {
        // A draft saved after the skip would make the day a draft again: it is stored first.
        if (!(await drafts.flush(day))) {
          throw new UserFacingError(
            get().dayWrapDrafts[day]?.error ?? 'Your changes are not saved',
          );
        }
        await waitDayWrites(day);
        await skipReflection(requireDb(), day);
        await get().refresh();
      },

      editDayWrap: async (day, input) => {
        const { conflicts, settledByWrap } = await editReflection(requireDb(), day, input);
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
