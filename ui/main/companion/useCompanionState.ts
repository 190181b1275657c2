import { useCallback, useMemo, useSyncExternalStore } from 'react';
import {
  buildCompanionSnapshot,
  companionLineAt,
  companionStateAt,
} from '../../shared/companion/snapshot';
import type { CompanionSnapshot } from '../../shared/companion/snapshot';
import type { CompanionState } from '../../shared/companion/state';
import { watchClock } from '../../shared/hooks/useNow';
import { useAppStore } from '../store/appStore';

export interface CompanionView {
  state: CompanionState;
  line: string;
}

/** The companion's state and line at `now`, read as the companion window reads them. */
function viewAt(snapshot: CompanionSnapshot, now: number): CompanionView {
  return { state: companionStateAt(snapshot, now), line: companionLineAt(snapshot, now) };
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
  // Built when the fields change; each tick only reads it at the new time.
  const companion = useMemo(
    () =>
      buildCompanionSnapshot({
        activeSession,
        completed,
        mission,
        sessionContext,
        reflectionDue,
        dayCompletedAt,
      }),
    [activeSession, completed, mission, sessionContext, reflectionDue, dayCompletedAt],
  );
  // One text, so that an unchanged view compares equal and renders nothing.
  const snapshot = () => {
    const { state, line } = viewAt(companion, Date.now());
    return `${state}\n${line}`;
  };
  // The build renders the first screen ahead (no session then), and the page hydrates it.
  const view = useSyncExternalStore(subscribe, snapshot, snapshot);
  const [state, line] = view.split('\n') as [CompanionState, string];
  return { state, line };
}
