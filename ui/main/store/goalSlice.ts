import type { StateCreator } from 'zustand';
import { createMonthlyGoal, deleteMonthlyGoal, updateMonthlyGoal } from '../goals/repository';
import { loadEarlierGoals } from './loaders';
import type { DraftBook } from './draftBook';
import type { PageScope } from './pageScope';
import type { AppState, GoalActions, GoalDraft, GoalFields } from './types';

/** The goal editor's draft: of a new goal, or of the goal `id`'s changes. */
export const goalDraftKey = (id: string | null) => `goal:${id ?? 'new'}`;

/*
 * The monthly goals with the month-end prompt, and their actions. Not through `runAction`: the
 * goal editor shows a refusal or a failure itself, so an error reaches the caller and skips the
 * refresh. Writes of one goal join the page's write queue under the goal. What the editor holds
 * is a form's draft in the store's book until the goal is saved. The earlier months' goals are
 * the Goals page's own read: `refresh` loads only the goals its pages name.
 */
export const createGoalSlice =
  (scope: PageScope, drafts: DraftBook): StateCreator<AppState, [], [], GoalFields & GoalActions> =>
  (_set, get) => {
    const { writes } = scope;
    drafts.kind<GoalDraft>('goal', {
      delayMs: null,
      subject: (key, draft) =>
        key === goalDraftKey(null)
          ? `A new goal${draft.title ? `, "${draft.title}"` : ''}`
          : `Your changes to the goal "${draft.title}"`,
    });
    return {
      goals: [],
      monthEnd: null,
      continuations: {},

      createGoal: async (input) => {
        await writes.enqueue(goalDraftKey(null), () => createMonthlyGoal(scope.requireDb(), input));
        await get().refresh();
      },

      updateGoal: async (id, input) => {
        await writes.enqueue(goalDraftKey(id), () =>
          updateMonthlyGoal(scope.requireDb(), id, input),
        );
        await get().refresh();
      },

      deleteGoal: async (id) => {
        await writes.enqueue(goalDraftKey(id), () => deleteMonthlyGoal(scope.requireDb(), id));
        await get().refresh();
      },

      loadEarlierGoals: async (month) => loadEarlierGoals(scope.requireDb(), month),
    };
  };
