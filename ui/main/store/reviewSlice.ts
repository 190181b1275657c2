import type { StateCreator } from 'zustand';
import { monthOfDay, todayKey } from '../../shared/dates';
import { applyGoalDecisions, saveGoalDecision } from '../reviews/decisions';
import { monthPeriod, weekPeriod } from '../reviews/periods';
import type { ReviewPeriod } from '../reviews/periods';
import { saveReviewNotes } from '../reviews/snapshots';
import { loadMonthView, loadWeekView } from '../reviews/views';
import type { PageScope } from './pageScope';
import type { AppState, ReviewActions, ReviewFields } from './types';

/*
 * The review fields and actions. A period's notes writes run one after another in call order, and a
 * month's decision writes likewise (saves, then the transition behind them): each rewrite reads
 * what the one before it wrote, so none is lost. Every such write is tracked for quitting from
 * the moment it is asked for, and loading a period first waits for its pending writes, so a
 * flush that navigation did not wait for is in place before the period is read again.
 */

/** The queue key of a period's notes. */
const notesKey = (period: Pick<ReviewPeriod, 'kind' | 'key'>) =>
  `notes:${period.kind}:${period.key}`;
const decisionsKey = (month: string) => `decisions:${month}`;

export const createReviewSlice =
  (scope: PageScope): StateCreator<AppState, [], [], ReviewFields & ReviewActions> =>
  (set, get) => {
    const { requireDb, queueReviewWrite, waitReviewWrites } = scope;
    return {
      reviewsMonth: null,

      openMonthlyReview: (month) => set({ page: 'reviews', reviewsMonth: month }),

      clearReviewsMonth: () => set({ reviewsMonth: null }),

      loadWeeklyReview: async (day) => {
        const db = requireDb();
        const now = Date.now();
        const week = weekPeriod(day ?? todayKey(new Date(now)));
        await waitReviewWrites(notesKey(week));
        return loadWeekView(db, week.first, Date.now());
      },

      saveWeeklyReviewNotes: (day, notes) => {
        const db = requireDb();
        const week = weekPeriod(day);
        return queueReviewWrite(notesKey(week), () => saveReviewNotes(db, week, notes, Date.now()));
      },

      loadMonthlyReview: async (month) => {
        const db = requireDb();
        const key = month ?? monthOfDay(todayKey());
        await Promise.all([
          waitReviewWrites(notesKey({ kind: 'month', key })),
          waitReviewWrites(decisionsKey(key)),
        ]);
        return loadMonthView(db, key, Date.now());
      },

      saveMonthlyReviewNotes: (month, notes) => {
        const db = requireDb();
        const period = monthPeriod(month);
        return queueReviewWrite(notesKey(period), () =>
          saveReviewNotes(db, period, notes, Date.now()),
        );
      },

      settleReviewNotes: (period) => scope.settleReviewWrites(notesKey(period)),

      saveGoalDecision: (month, input) => {
        const db = requireDb();
        return queueReviewWrite(decisionsKey(month), () =>
          saveGoalDecision(db, monthPeriod(month), input, Date.now()),
        );
      },

      applyGoalDecisions: async (month) => {
        const db = requireDb();
        const outcome = await queueReviewWrite(decisionsKey(month), () =>
          applyGoalDecisions(db, monthPeriod(month), Date.now()),
        );
        await get().refresh();
        return outcome;
      },
    };
  };
