import type { StateCreator } from 'zustand';
import type { MonthlyGoal } from '../goals/records';
import { carryTask, carryTasks, letGoTask } from '../tasks/carry';
import type { CurrentMission, DailyTask, Leftovers, TodayStats } from '../tasks/records';
import { deleteMission, insertTask, setTaskDone, upsertMission } from '../tasks/repository';
import type { TaskInput } from '../tasks/repository';
import type { DraftBook } from './draftBook';
import type { PageScope } from './pageScope';
import type { ShellActions, ShellFields } from './shellSlice';
import { runUserAction } from './userAction';

/** The store's `mission`: the row, its task and the task's goal. */
export interface MissionView {
  mission: CurrentMission;
  task: DailyTask;
  goal: MonthlyGoal | null;
}

/** Today's plan as `refresh` loads it. */
export interface TaskFields {
  todayTasks: readonly DailyTask[];
  mission: MissionView | null;
  leftovers: Leftovers | null;
  todayStats: TodayStats;
}

export interface TaskActions {
  /** Not through `runAction`: a refusal reaches the form that asked; refreshes on success. */
  createTask: (input: TaskInput) => Promise<void>;
  toggleTask: (task: DailyTask) => Promise<void>;
  setMission: (taskId: string) => Promise<void>;
  clearMission: () => Promise<void>;
  carryLeftover: (taskId: string) => Promise<void>;
  dropLeftover: (taskId: string) => Promise<void>;
  carryAllLeftovers: (taskIds: readonly string[]) => Promise<void>;
}

/** What the add-task form holds while it is typed. */
export interface TaskDraft {
  title: string;
  /** As typed: digits only, blank for none. */
  estimate: string;
  important: boolean;
  /** The chosen goal's id, blank for none. */
  goalId: string;
}

type TaskState = TaskFields & TaskActions;

/**
 * The store as the task actions use it: their own group, the shell's, and the summary of the
 * session just finished, which choosing a mission clears. That one is named here by itself: the
 * session slice builds on this one (it starts the mission), so this one cannot build on it.
 */
type TaskStore = TaskState & ShellFields & ShellActions & { completed: object | null };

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
  (scope: PageScope, drafts: DraftBook): StateCreator<TaskStore, [], [], TaskState> =>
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
