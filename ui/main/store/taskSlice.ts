import type { StateCreator } from 'zustand';
import { carryTask, carryTasks, letGoTask } from '../tasks/carry';
import { deleteMission, insertTask, setTaskDone, upsertMission } from '../tasks/repository';
import type { PageScope } from './pageScope';
import type { AppState, TaskActions, TaskFields, TodayStats } from './types';
import { runUserAction } from './userAction';

export const emptyTodayStats = (): TodayStats => ({
  focusSeconds: 0,
  sessionsCompleted: 0,
  tasksDone: 0,
  tasksPlanned: 0,
  plannedMinutes: 0,
});

/*
 * Today's tasks, the mission and the leftovers, with their actions; leftovers are always carried
 * to today.
 */
export const createTaskSlice =
  (scope: PageScope): StateCreator<AppState, [], [], TaskFields & TaskActions> =>
  (set, get) => {
    const requireDb = () => scope.requireDb();
    const run = (operation: () => unknown) => runUserAction(set, get, operation);
    return {
      todayTasks: [],
      mission: null,
      leftovers: null,
      todayStats: emptyTodayStats(),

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
