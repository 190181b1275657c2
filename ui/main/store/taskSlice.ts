import type { StateCreator } from 'zustand';
import { carryTask, carryTasks, letGoTask } from '../tasks/carry';
import { deleteMission, insertTask, setTaskDone, upsertMission } from '../tasks/repository';
import { requireDb } from './pageScope';
import type { AppState, TaskActions } from './types';
import { runUserAction } from './userAction';

/* The daily tasks' and the mission's actions; leftovers are always carried to today. */
export const createTaskSlice: StateCreator<AppState, [], [], TaskActions> = (set, get) => {
  const run = (operation: () => unknown) => runUserAction(set, get, operation);
  return {
    createTask: async (input) => {
      // No scheduled day: the task belongs to today.
      await insertTask(requireDb(), { ...input, scheduledDate: undefined });
      await get().refresh();
    },

    toggleTask: (task) => run(() => setTaskDone(requireDb(), task.id, task.status !== 'done')),

    setMission: (taskId) =>
      run(async () => {
        await upsertMission(requireDb(), taskId);
        set({ completed: null });
      }),

    clearMission: () => run(() => deleteMission(requireDb())),

    carryLeftover: (taskId) => run(() => carryTask(requireDb(), taskId, get().today)),

    dropLeftover: (taskId) => run(() => letGoTask(requireDb(), taskId)),

    carryAllLeftovers: (taskIds) => run(() => carryTasks(requireDb(), taskIds, get().today)),
  };
};
