import type { StateCreator } from 'zustand';
import { carryTask, carryTasks, letGoTask } from '../tasks/carry';
import { deleteMission, insertTask, setTaskDone, upsertMission } from '../tasks/repository';
import type { DraftBook } from './draftBook';
import type { PageScope } from './pageScope';
import type { AppState, TaskActions, TaskDraft, TaskFields, TodayStats } from './types';
import { runUserAction } from './userAction';

export const emptyTodayStats = (): TodayStats => ({
  focusSeconds: 0,
  sessionsCompleted: 0,
  tasksDone: 0,
  tasksPlanned: 0,
  plannedMinutes: 0,
});

/** The add-task form's draft: on Today, or on the goal `goalId`'s card. */
export const taskDraftKey = (goalId: string | null) => `task:${goalId ?? 'today'}`;

/*
 * Today's tasks, the mission and the leftovers, with their actions; leftovers are always carried
 * to today. What the add-task form holds is a form's draft in the store's book until the task is
 * added; additions join the page's write queue.
 */
export const createTaskSlice =
  (scope: PageScope, drafts: DraftBook): StateCreator<AppState, [], [], TaskFields & TaskActions> =>
  (set, get) => {
    const requireDb = () => scope.requireDb();
    const run = (operation: () => unknown) => runUserAction(set, get, operation);
    drafts.kind<TaskDraft>('task', {
      delayMs: null,
      subject: (_key, draft) => `A new task${draft.title ? `, "${draft.title}"` : ''}`,
    });
    return {
      todayTasks: [],
      mission: null,
      leftovers: null,
      todayStats: emptyTodayStats(),

      createTask: async (input) => {
        // No scheduled day: the task belongs to today.
        await scope.writes.enqueue('tasks:new', () =>
          insertTask(requireDb(), { ...input, scheduledDate: undefined }),
        );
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
