import { useCallback, useSyncExternalStore } from 'react';
import {
  applyCompanionTransients,
  deriveCompanionState,
  speechLineFor,
} from '../../shared/companion/derive';
import { isoMs } from '../../shared/companion/snapshot';
import type { CompanionState } from '../../shared/companion/state';
import { watchClock } from '../../shared/hooks/useNow';
import { isPlannedReached } from '../../shared/session/model';
import { useAppStore } from '../store/appStore';
import type { AppState } from '../store/types';

export interface CompanionView {
  state: CompanionState;
  line: string;
}

/** The store fields the companion's state and line follow. */
export type CompanionViewFields = Pick<
  AppState,
  'activeSession' | 'completed' | 'mission' | 'sessionContext' | 'reflectionDue' | 'dayCompletedAt'
>;

/** The companion's state and line for the store fields at `now`. */
export function companionViewAt(fields: CompanionViewFields, now: number): CompanionView {
  const { activeSession, completed, sessionContext } = fields;
  const base = deriveCompanionState({ activeSession, justCompleted: completed !== null });
  const state = applyCompanionTransients(
    base,
    activeSession ? isoMs(sessionContext?.lastReturnAt) : null,
    now,
    isoMs(fields.dayCompletedAt),
  );
  const line = speechLineFor({
    state,
    hasMission: fields.mission !== null,
    plannedReached: activeSession !== null && isPlannedReached(activeSession, now),
    focusedMinutes:
      base === 'COMPLETED' && completed
        ? Math.floor(completed.session.elapsedSeconds / 60)
        : undefined,
    awayPending: activeSession !== null && sessionContext?.pendingGap != null,
    reflectionDue: activeSession === null && fields.reflectionDue,
  });
  return { state, line };
}

/**
 * The companion's state and line for the main window's views. The clock runs only while a
 * session runs or the day was just wrapped; it is read each second then, but the caller renders
 * again only when the state or the line changes: the root view holds this hook, and rendering it
 * every second would redraw every page.
 */
export function useCompanionState(): CompanionView {
  const activeSession = useAppStore((s) => s.activeSession);
  const completed = useAppStore((s) => s.completed);
  const mission = useAppStore((s) => s.mission);
  const sessionContext = useAppStore((s) => s.sessionContext);
  const reflectionDue = useAppStore((s) => s.reflectionDue);
  const dayCompletedAt = useAppStore((s) => s.dayCompletedAt);
  const dayWrapFresh = useAppStore((s) => s.dayWrapFresh);
  const ticking = activeSession?.status === 'running' || dayWrapFresh;
  const subscribe = useCallback(
    (onTick: () => void) => (ticking ? watchClock(1000, onTick) : () => {}),
    [ticking],
  );
  const fields = {
    activeSession,
    completed,
    mission,
    sessionContext,
    reflectionDue,
    dayCompletedAt,
  };
  // One text, so that an unchanged view compares equal and renders nothing.
  const snapshot = () => {
    const { state, line } = companionViewAt(fields, Date.now());
    return `${state}\n${line}`;
  };
  // The build renders the first screen ahead (no session then), and the page hydrates it.
  const view = useSyncExternalStore(subscribe, snapshot, snapshot);
  const [state, line] = view.split('\n') as [CompanionState, string];
  return { state, line };
}
