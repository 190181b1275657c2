import type { StateCreator } from 'zustand';
import { formatMonthLabel, monthOfDay, todayKey } from '../../shared/dates';
import { UserFacingError, WENT_WRONG_TEXT } from '../data';
import { applyGoalDecisions, saveGoalDecision } from '../reviews/decisions';
import type { DecisionInput, DecisionOutcome } from '../reviews/decisions';
import type { GoalDecision } from '../reviews/goalDecisions';
import { rangeText } from '../reviews/pageText';
import { monthPeriod, weekPeriod } from '../reviews/periods';
import type { PeriodKind, ReviewPeriod } from '../reviews/periods';
import { saveReviewNotes } from '../reviews/snapshots';
import type { NotesInput, ReviewNotes } from '../reviews/snapshots';
import { loadMonthView, loadWeekView } from '../reviews/views';
import type { MonthView, WeekView } from '../reviews/views';
import { AUTOSAVE_DELAY_MS } from './draftBook';
import type { DraftBook } from './draftBook';
import type { DraftFields } from './draftSlice';
import type { PageScope } from './pageScope';
import type { ShellActions, ShellFields } from './shellSlice';

export interface ReviewFields {
  /** The month the Reviews page opens on (month-end "Review goals"), until cleared. */
  reviewsMonth: string | null;
}

/** What the user types for a goal to modify next month. */
export interface DecisionDraft {
  title: string;
  /** As typed; blank is no target. */
  target: string;
  /** The goal has no target: the target is always none. */
  qualitative: boolean;
}

/** The review pages' actions; their errors reach the page. */
export interface ReviewActions {
  /** Shows the Reviews page on the month tab of `month`. */
  openMonthlyReview: (month: string) => void;
  clearReviewsMonth: () => void;
  /** The week of `day` (today's week when none), once its pending notes writes have settled. */
  loadWeeklyReview: (day?: string) => Promise<WeekView>;
  /** Queued after the week's earlier notes writes and tracked for quitting; the write itself. */
  saveWeeklyReviewNotes: (day: string, notes: NotesInput) => Promise<ReviewNotes>;
  /** The month `month` (this month when none), once its pending writes have settled. */
  loadMonthlyReview: (month?: string) => Promise<MonthView>;
  saveMonthlyReviewNotes: (month: string, notes: NotesInput) => Promise<ReviewNotes>;
  /** Waits for the period's notes writes; rejects with the failure when the latest one failed. */
  settleReviewNotes: (period: Pick<ReviewPeriod, 'kind' | 'key'>) => Promise<void>;
  /** Queued after the month's earlier decision writes; answers the month's new list. */
  saveGoalDecision: (month: string, input: DecisionInput) => Promise<GoalDecision[]>;
  /**
   * Carries out the month's pending decisions after its typed modify drafts are stored and its
   * queued decision writes have run, then refreshes. Refused while a typed draft can't be stored.
   */
  applyGoalDecisions: (month: string) => Promise<DecisionOutcome>;
}

type ReviewState = ReviewFields & ReviewActions;

/** The store as the review actions use it: their own group, the shell's and the drafts. */
type ReviewStore = ReviewState & ShellFields & ShellActions & DraftFields;

/*
 * The review fields and actions. A period's notes writes join the page's write queue under the
 * period, and a month's decision writes under the month (saves, then the transition behind
 * them): each rewrite reads what the one before it wrote, so none is lost, and quitting waits for
 * them. Loading a period first waits for its queued writes, so a flush that navigation did not
 * wait for is in place before the period is read again.
 *
 * What the user types lives in the store's book of drafts until it is stored: a period's notes
 * (saved 700 ms after the last edit) and next month's title and target of a goal to modify
 * (saved when the field is left, the page goes, the month is carried out or the app quits).
 */

/** The queue key of a period's notes, also the key of its notes draft. */
export const notesKey = (period: Pick<ReviewPeriod, 'kind' | 'key'>) =>
  `notes:${period.kind}:${period.key}`;
const decisionsKey = (month: string) => `decisions:${month}`;
/** The key of a goal's modify draft. */
export const decisionDraftKey = (month: string, goalId: string) => `decision:${month}:${goalId}`;

/** The period of a notes draft's key. */
function periodOfNotesKey(key: string): ReviewPeriod {
  const [, kind, periodKey = ''] = key.split(':') as [string, PeriodKind, string];
  return kind === 'week' ? weekPeriod(periodKey) : monthPeriod(periodKey);
}

/** A modify draft as the decision it saves: a blank or qualitative target is none. */
function modifyInput(goalId: string, draft: DecisionDraft) {
  const target = draft.target.trim();
  return {
    goalId,
    decision: 'modify',
    title: draft.title,
    targetValue: draft.qualitative || target === '' ? null : Number(target),
  };
}

export const createReviewSlice =
  (scope: PageScope, drafts: DraftBook): StateCreator<ReviewStore, [], [], ReviewState> =>
  (set, get) => {
    const { requireDb, writes } = scope;
    drafts.kind<ReviewNotes>('notes', {
      save: (key, content) => {
        const period = periodOfNotesKey(key);
        return period.kind === 'week'
          ? get().saveWeeklyReviewNotes(period.key, content)
          : get().saveMonthlyReviewNotes(period.key, content);
      },
      delayMs: AUTOSAVE_DELAY_MS,
      subject: (key) => {
        const period = periodOfNotesKey(key);
        const what =
          period.kind === 'week'
            ? `the week of ${rangeText(period)}`
            : formatMonthLabel(period.key);
        return `Your notes on ${what}`;
      },
    });
    drafts.kind<DecisionDraft>('decision', {
      save: (key, draft) => {
        const [, month = '', goalId = ''] = key.split(':');
        return get().saveGoalDecision(month, modifyInput(goalId, draft));
      },
      delayMs: null,
      subject: (_key, draft) => `Next month's title and target for ${draft.title || 'a goal'}`,
    });
    return {
      reviewsMonth: null,

      openMonthlyReview: (month) => set({ page: 'reviews', reviewsMonth: month }),

      clearReviewsMonth: () => set({ reviewsMonth: null }),

      loadWeeklyReview: async (day) => {
        const db = requireDb();
        const now = Date.now();
        const week = weekPeriod(day ?? todayKey(new Date(now)));
        await writes.wait(notesKey(week));
        return loadWeekView(db, week.first, Date.now());
      },

      saveWeeklyReviewNotes: (day, notes) => {
        const db = requireDb();
        const week = weekPeriod(day);
        return writes.enqueue(notesKey(week), () => saveReviewNotes(db, week, notes, Date.now()));
      },

      loadMonthlyReview: async (month) => {
        const db = requireDb();
        const key = month ?? monthOfDay(todayKey());
        await Promise.all([
          writes.wait(notesKey({ kind: 'month', key })),
          writes.wait(decisionsKey(key)),
        ]);
        return loadMonthView(db, key, Date.now());
      },

      saveMonthlyReviewNotes: (month, notes) => {
        const db = requireDb();
        const period = monthPeriod(month);
        return writes.enqueue(notesKey(period), () =>
          saveReviewNotes(db, period, notes, Date.now()),
        );
      },

      settleReviewNotes: (period) => writes.settle(notesKey(period)),

      saveGoalDecision: (month, input) => {
        const db = requireDb();
        return writes.enqueue(decisionsKey(month), () =>
          saveGoalDecision(db, monthPeriod(month), input, Date.now()),
        );
      },

      applyGoalDecisions: async (month) => {
        const db = requireDb();
        // Next month's titles and targets as typed go first, into the same queue, and the
        // transition joins the queue at once: a choice made after the click comes after it.
        const typed = Object.keys(get().drafts).filter((key) =>
          key.startsWith(decisionDraftKey(month, '')),
        );
        const flushed = Promise.all(typed.map(drafts.flush));
        const outcome = await writes.enqueue(decisionsKey(month), async () => {
          const stored = await flushed;
          const failed = typed.find((_, i) => !stored[i]);
          if (failed !== undefined) {
            throw new UserFacingError(get().drafts[failed]?.error ?? WENT_WRONG_TEXT);
          }
          return applyGoalDecisions(db, monthPeriod(month), Date.now());
        });
        await get().refresh();
        return outcome;
      },
    };
  };
