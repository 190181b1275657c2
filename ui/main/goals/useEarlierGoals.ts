/*
 * The Goals page's earlier months: the goals of every other month with what they were continued
 * into. `refresh` loads only the goals that the Today page and the Day Wrap name, so the page
 * reads the rest itself, when it shows and again after each refresh (a changed goal or task may
 * be one of them). Until the read answers, the store's goals of other months stand in; after
 * it, the store's views of the goals it holds (fresher after a refresh) replace the read's.
 */
import { useEffect, useState } from 'react';
import { useAppStore } from '../store/appStore';
import type { EarlierGoals } from '../store/goalSlice';
import type { GoalView } from './records';

export interface EarlierMonths {
  /** The goals of every month but `month`, newest month first. */
  goals: readonly GoalView[];
  continuations: Readonly<Record<string, string>>;
}

export function useEarlierGoals(month: string): EarlierMonths {
  const goals = useAppStore((s) => s.goals);
  const continuations = useAppStore((s) => s.continuations);
  const ready = useAppStore((s) => s.status === 'ready');
  const load = useAppStore((s) => s.loadEarlierGoals);
  const [read, setRead] = useState<EarlierGoals | null>(null);

  useEffect(() => {
    if (!ready) return;
    let current = true;
    load(month).then(
      (answer) => {
        if (current) setRead(answer);
      },
      (failure: unknown) => console.error('[goals] earlier months', failure),
    );
    return () => {
      current = false;
    };
  }, [ready, load, month, goals]);

  const known = goals.filter((view) => view.goal.month !== month);
  if (read?.month !== month) return { goals: known, continuations };
  const fresh = new Map(known.map((view) => [view.goal.id, view]));
  return {
    goals: read.goals.map((view) => fresh.get(view.goal.id) ?? view),
    continuations: { ...read.continuations, ...continuations },
  };
}
