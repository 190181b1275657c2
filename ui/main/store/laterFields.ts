import type { StateCreator } from 'zustand';
import { todayKey } from '../../shared/dates';
import { DEFAULT_COMPANION_SETTINGS } from '../../shared/companion/settings';
import type { CompanionSettings } from '../../shared/companion/settings';
import type { AppState } from './types';

/*
 * The fields that the goals, tasks, focus-session, Day Wrap, review and companion slices own,
 * with their initial values. The shell needs them to exist from the start (the root view, the
 * companion bridge and `refresh` read them); each slice takes its group over, with its record
 * types and actions, when it is built. Until then the records are opaque to the frame.
 */

/** Figures of today's work. */
export interface TodayStats {
  focusSeconds: number;
  sessionsCompleted: number;
  tasksDone: number;
  tasksPlanned: number;
  plannedMinutes: number;
}

/** What the frame reads of a session's context: whether time away awaits a decision. */
export interface SessionContextView {
  pendingGap: unknown;
}

export interface LaterFields {
  goals: readonly unknown[];
  monthEnd: unknown;
  continuations: Readonly<Record<string, unknown>>;
  reviewsMonth: string | null;
  todayTasks: readonly unknown[];
  mission: unknown;
  activeSession: unknown;
  activeSessionTask: unknown;
  sessionContext: SessionContextView | null;
  awayPromptDeferred: boolean;
  reflectionDay: string;
  todayReflection: unknown;
  leftovers: unknown;
  reflectionDue: boolean;
  dayCompletedAt: string | null;
  dayWrapFresh: boolean;
  todayStats: TodayStats;
  completed: unknown;
  durationMode: number | 'open' | 'custom';
  customMinutes: number;
  zukiVisible: boolean;
  zukiCardOpen: boolean;
  companionSettings: CompanionSettings;
  snoozedUntil: string | null;
  fullscreen: boolean;
  batterySaver: boolean;
  zukiMonitor: string | null;
  shortcutError: string | null;
  nudge: unknown;
}

export interface LaterActions {
  /** Recomputes whether the Day Wrap is due; nothing is due until the Day Wrap exists. */
  updateReflectionDue: (now?: Date | number) => void;
  /** Ends a snooze whose time has passed; nothing snoozes until the companion settings exist. */
  expireSnooze: (now?: Date | number) => void;
}

export const emptyTodayStats = (): TodayStats => ({
  focusSeconds: 0,
  sessionsCompleted: 0,
  tasksDone: 0,
  tasksPlanned: 0,
  plannedMinutes: 0,
});

export const createLaterFields: StateCreator<
  AppState,
  [],
  [],
  LaterFields & LaterActions
> = () => ({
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
  reflectionDay: todayKey(),
  todayReflection: null,
  leftovers: null,
  reflectionDue: false,
  dayCompletedAt: null,
  dayWrapFresh: false,
  todayStats: emptyTodayStats(),
  completed: null,
  durationMode: 25,
  customMinutes: 30,
  zukiVisible: false,
  zukiCardOpen: false,
  companionSettings: DEFAULT_COMPANION_SETTINGS,
  snoozedUntil: null,
  fullscreen: false,
  batterySaver: false,
  zukiMonitor: null,
  shortcutError: null,
  nudge: null,

  updateReflectionDue: () => {},
  expireSnooze: () => {},
});
