import type { StateCreator } from 'zustand';
import { createMonthlyGoal, deleteMonthlyGoal, updateMonthlyGoal } from '../goals/repository';
import { requireDb } from './pageScope';
import type { AppState, GoalActions } from './types';

/*
 * The monthly goals' actions. Not through `runAction`: the goal editor shows a refusal or a
 * failure itself, so an error reaches the caller and skips the refresh.
 */
export const createGoalSlice: StateCreator<AppState, [], [], GoalActions> = (_set, get) => ({
  createGoal: async (input) => {
    await createMonthlyGoal(requireDb(), input);
    await get().refresh();
  },

  updateGoal: async (id, input) => {
    await updateMonthlyGoal(requireDb(), id, input);
    await get().refresh();
  },

  deleteGoal: async (id) => {
    await deleteMonthlyGoal(requireDb(), id);
    await get().refresh();
  },
});
