import type { StateCreator } from 'zustand';
import { createMonthlyGoal, deleteMonthlyGoal, updateMonthlyGoal } from '../goals/repository';
import { loadEarlierGoals } from './loaders';
import type { PageScope } from './pageScope';
import type { AppState, GoalActions, GoalFields } from './types';

/*
 * The monthly goals with the month-end prompt, and their actions. Not through `runAction`: the
 * goal editor shows a refusal or a failure itself, so an error reaches the caller and skips the
 * refresh. The earlier months' goals are the Goals page's own read: `refresh` loads only the
 * goals its pages name.
 */
export const createGoalSlice =
  (scope: PageScope): StateCreator<AppState, [], [], GoalFields & GoalActions> =>
  (_set, get) => ({
    goals: [],
    monthEnd: null,
    continuations: {},

    createGoal: async (input) => {
      await createMonthlyGoal(scope.requireDb(), input);
      await get().refresh();
    },

    updateGoal: async (id, input) => {
      await updateMonthlyGoal(scope.requireDb(), id, input);
      await get().refresh();
    },

    deleteGoal: async (id) => {
      await deleteMonthlyGoal(scope.requireDb(), id);
      await get().refresh();
    },

    loadEarlierGoals: async (month) => loadEarlierGoals(scope.requireDb(), month),
  });
