import type { StateCreator } from 'zustand';
import { formatMonthLabel, monthOfDay, todayKey } from '../../shared/dates';
import { applyGoalDecisions, saveGoalDecision } from '../reviews/decisions';
import { rangeText } from '../reviews/pageText';
import { monthPeriod, weekPeriod } from '../reviews/periods';
import type { PeriodKind, ReviewPeriod } from '../reviews/periods';
import { saveReviewNotes } from '../reviews/snapshots';
import type { ReviewNotes } from '../reviews/snapshots';
import { loadMonthView, loadWeekView } from '../reviews/views';
import { UserFacingError, userFacingMessage, WENT_WRONG_TEXT } from './dataErrors';
import { AUTOSAVE_DELAY_MS, createDraftBook, unsavedNotice } from './draftBook';
import type { PageScope } from './pageScope';
import type { AppState, DecisionDraft, ReviewActions, ReviewFields } from './types';

/*
 * The review fields and actions. A period's notes writes run one after another in call order, and a
 * month's decision writes likewise (saves, then the transition behind them): each rewrite reads
 * what the one before it wrote, so none is lost. Every such write is tracked for quitting from
 * the moment it is asked for, and loading a period first waits for its pending writes, so a
 * flush that navigation did not wait for is in place before the period is read again.
 *
 * What the user types lives here until it is stored: a period's notes (`notesDrafts`, saved
 * 700 ms after the last edit) and next month's title and target of a goal to modify
 * (`decisionDrafts`, saved when the field is left, the page goes, the month is carried out or
 * the app quits).
 */

/** The queue key of a period's notes, also the key of its notes draft. */
export const notesKey = (period: Pick<ReviewPeriod, 'kind' | 'key'>) =>
  `notes:${period.kind}:${period.key}`;
const decisionsKey = (month: string) => `decisions:${month}`;
/** The key of a goal's modify draft. */
export const decisionDraftKey = (month: string, goalId: string) => `${month}:${goalId}`;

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
  (scope: PageScope): StateCreator<AppState, [], [], ReviewFields & ReviewActions> =>
  (set, get) => {
    const { requireDb, queueReviewWrite, waitReviewWrites } = scope;
    const notes = createDraftBook<ReviewNotes>({
      read: () => get().notesDrafts,
      write: (notesDrafts) => set({ notesDrafts }),
      save: (key, content) => {
        const period = periodOfNotesKey(key);
        return period.kind === 'week'
          ? get().saveWeeklyReviewNotes(period.key, content)
          : get().saveMonthlyReviewNotes(period.key, content);
      },
      delayMs: AUTOSAVE_DELAY_MS,
      userText: userFacingMessage,
      unseenFailure: (text, key) => {
        const period = periodOfNotesKey(key);
        const what =
          period.kind === 'week'
            ? `the week of ${rangeText(period)}`
            : formatMonthLabel(period.key);
        set({ notice: unsavedNotice(`Your notes on ${what}`, text) });
      },
    });
    const decisions = createDraftBook<DecisionDraft>({
      read: () => get().decisionDrafts,
      write: (decisionDrafts) => set({ decisionDrafts }),
      save: (key, draft) => {
        const [month = '', goalId = ''] = key.split(':');
        return get().saveGoalDecision(month, modifyInput(goalId, draft));
      },
      delayMs: null,
      userText: userFacingMessage,
      unseenFailure: (text, key) =>
        set({
          notice: unsavedNotice(
            `Next month's title and target for ${get().decisionDrafts[key]?.content.title || 'a goal'}`,
            text,
          ),
        }),
    });
    scope.keepDrafts(notes.flushAll);
    scope.keepDrafts(decisions.flushAll);
    return {
      reviewsMonth: null,
      notesDrafts: {},
      decisionDrafts: {},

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

      openNotesDraft: (period, stored) => notes.open(notesKey(period), stored),

      editNotesDraft: (period, stored, section, text) =>
        notes.edit(notesKey(period), stored, (content) => ({ ...content, [section]: text })),

      saveNotesDraftNow: (period) => notes.flush(notesKey(period)),

      openDecisionDraft: (month, goalId, stored, onSaved) =>
        decisions.open(
          decisionDraftKey(month, goalId),
          stored,
          onSaved as ((answer: unknown) => void) | undefined,
        ),

      editDecisionDraft: (month, goalId, stored, update) =>
        decisions.edit(decisionDraftKey(month, goalId), stored, update),

      saveDecisionDraftNow: (month, goalId) => decisions.flush(decisionDraftKey(month, goalId)),

      dropDecisionDraft: (month, goalId) => decisions.drop(decisionDraftKey(month, goalId)),

      saveGoalDecision: (month, input) => {
        const db = requireDb();
        return queueReviewWrite(decisionsKey(month), () =>
          saveGoalDecision(db, monthPeriod(month), input, Date.now()),
        );
      },

      applyGoalDecisions: async (month) => {
        const db = requireDb();
        // Next month's titles and targets as typed go first, into the same queue, and the
        // transition joins the queue at once: a choice made after the click comes after it.
        const typed = Object.keys(get().decisionDrafts).filter((key) =>
          key.startsWith(`${month}:`),
        );
        const flushed = Promise.all(typed.map(decisions.flush));
        const outcome = await queueReviewWrite(decisionsKey(month), async () => {
          const stored = await flushed;
          const failed = typed.find((_, i) => !stored[i]);
          if (failed !== undefined) {
            throw new UserFacingError(get().decisionDrafts[failed]?.error ?? WENT_WRONG_TEXT);
          }
          return applyGoalDecisions(db, monthPeriod(month), Date.now());
        });
        await get().refresh();
        return outcome;
      },
    };
  };
