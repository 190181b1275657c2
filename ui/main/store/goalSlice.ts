import type { StateCreator } from 'zustand';
import type { LocalDb } from '../data';
import { selectParts } from '../data/jsonReads';
import type { GoalInput, GoalView } from '../goals/records';
import {
  createMonthlyGoal,
  deleteMonthlyGoal,
  otherMonthsGoalsPart,
  updateMonthlyGoal,
} from '../goals/repository';
import { allDecisionListsPart, continuationsOf } from '../reviews/decisions';
import type { DraftBook } from './draftBook';
import type { PageScope } from './pageScope';
import type { ShellActions, ShellFields } from './shellSlice';

/** The monthly goals as `refresh` loads them. */
export interface GoalFields {
  /**
   * The goals of this month and last month, and those of the tasks of the last 14 days, in
   * goals order; the Goals page reads the other months itself (`loadEarlierGoals`).
   */
  goals: readonly GoalView[];
  /** Last month's active goals still awaiting their month-end decision. */
  monthEnd: { month: string; goalIds: string[] } | null;
  /** Goal id → the month (YYYY-MM) it was continued into, by the decisions of these two months. */
  continuations: Readonly<Record<string, string>>;
}

/** What the Goals page lists under "Earlier months", for the page's current `month`. */
export interface EarlierGoals {
  month: string;
  /** Every goal of the other months with its tasks and progress, in goals order. */
  goals: GoalView[];
  /** Goal id → the month (YYYY-MM) it was continued into, over every month. */
  continuations: Record<string, string>;
}

/** Errors reach the caller (the goal editor, the Goals page) unchanged; writes refresh. */
export interface GoalActions {
  createGoal: (input: GoalInput) => Promise<void>;
  updateGoal: (id: string, input: GoalInput) => Promise<void>;
  deleteGoal: (id: string) => Promise<void>;
  /** Reads the goals of every month but `month`, which `refresh` does not load. */
  loadEarlierGoals: (month: string) => Promise<EarlierGoals>;
}

/** What the goal editor holds while it is typed. */
export interface GoalDraft {
  title: string;
  description: string;
  category: string;
  targetType: string;
  /** As typed. */
  target: string;
}

type GoalState = GoalFields & GoalActions;

/** The store as the goal actions use it: their own group and the shell's. */
type GoalStore = GoalState & ShellFields & ShellActions;

/** The goal editor's draft: of a new goal, or of the goal `id`'s changes. */
export const goalDraftKey = (id: string | null) => `goal:${id ?? 'new'}`;

/**
 * The goals of every month but `month`, with the continuations of all months: one select, like
 * each of `refresh`'s loads.
 */
export async function loadEarlierGoals(db: LocalDb, month: string): Promise<EarlierGoals> {
  const read = await selectParts(db, {
    goals: otherMonthsGoalsPart(month),
    lists: allDecisionListsPart(),
  });
  return { month, goals: read.goals, continuations: continuationsOf(read.lists) };
}

/*
 * The monthly goals with the month-end prompt, and their actions. Not through `runAction`: the
 * goal editor shows a refusal or a failure itself, so an error reaches the caller and skips the
 * refresh. Writes of one goal join the page's write queue under the goal. What the editor holds
 * is a form's draft in the store's book until the goal is saved. The earlier months' goals are
 * the Goals page's own read: `refresh` loads only the goals its pages name.
 */
export const createGoalSlice =
  (scope: PageScope, drafts: DraftBook): StateCreator<GoalStore, [], [], GoalState> =>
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
