import type { StateCreator } from 'zustand';
import { todayKey } from '../../shared/dates';
import {
  editReflection,
  finishReflection,
  getReflection,
  saveReflectionDraft,
  skipReflection,
} from '../dayWrap/reflections';
import { isReflectionDue, reflectionTime } from '../dayWrap/rules';
import { buildDayMetrics } from '../metrics/dayMetrics';
import { loadDayData } from '../metrics/loadDay';
import type { PageScope } from './pageScope';
import type { AppState, DayWrapActions, DayWrapFields } from './types';

/** How long the companion's day-completed moment lasts after a finish, with a margin. */
export const DAY_WRAP_FRESH_MS = 5500;

/*
 * The Day Wrap's fields and actions. Draft saves of one day go through the page's per-day write
 * queue, and loading, finishing and skipping a day first wait for its queued saves, so none of
 * them reads or overwrites the row while a save of that day is on its way. Errors reach the page.
 */
export const createDayWrapSlice =
  (scope: PageScope): StateCreator<AppState, [], [], DayWrapFields & DayWrapActions> =>
  (set, get) => {
    const { requireDb, queueDayWrite, waitDayWrites } = scope;
    let freshTimer: ReturnType<typeof setTimeout> | undefined;
    return {
      reflectionDay: todayKey(),
      todayReflection: null,
      reflectionDue: false,
      dayCompletedAt: null,
      dayWrapFresh: false,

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

      finishDay: async (day, input) => {
        await waitDayWrites(day);
        await finishReflection(requireDb(), day, input, Date.now(), { today: get().today });
        set({ dayCompletedAt: new Date().toISOString(), dayWrapFresh: true });
        clearTimeout(freshTimer);
        freshTimer = setTimeout(() => set({ dayWrapFresh: false }), DAY_WRAP_FRESH_MS);
        await get().refresh();
      },

      skipDay: async (day) => {
        await waitDayWrites(day);
        await skipReflection(requireDb(), day);
        await get().refresh();
      },

      editDayWrap: async (day, input) => {
        const { conflicts } = await editReflection(requireDb(), day, input);
        await get().refresh();
        return conflicts;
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
