import type { StateCreator } from 'zustand';
import type { AppState, LaterFields, TodayStats } from './types';

/*
 * The fields that the goals, tasks, focus-session, review and companion slices own,
 * with their initial values. The shell needs them to exist from the start (the root view, the
 * companion bridge and `refresh` read them); each slice takes its group over, with its record
 * types and actions, when it is built. Until then the records are opaque to the frame.
 */

export const emptyTodayStats = (): TodayStats => ({
  focusSeconds: 0,
  sessionsCompleted: 0,
  tasksDone: 0,
  tasksPlanned: 0,
  plannedMinutes: 0,
});

export const createLaterFields: StateCreator<AppState, [], [], LaterFields> = () => ({
  goals: [],
  monthEnd: null,
  continuations: {},
  reviewsMonth: null,
  todayTasks: [],
  mission: null,
  activeSession: null,
  activeSessionTask: null,
  sessionContext: null,
  awayPromptDeferred: false,
  leftovers: null,
  todayStats: emptyTodayStats(),
  completed: null,
  durationMode: 25,
  customMinutes: 30,
  fullscreen: false,
  batterySaver: false,
});
