import { useCallback, useSyncExternalStore } from 'react';
import {
  applyCompanionTransients,
  deriveCompanionState,
  speechLineFor,
} from '../../shared/companion/derive';
import type { CompanionState } from '../../shared/companion/state';
import { isPlannedReached } from '../../shared/session/model';
import { useAppStore } from '../store/appStore';

export interface CompanionView {
  state: CompanionState;
  line: string;
}

const parse = (iso: string | null | undefined) => (iso ? Date.parse(iso) : null);

/** Calls back every second, and when the window regains focus or visibility, while enabled. */
function clockSubscription(enabled: boolean) {
  return (onTick: () => void) => {
    if (!enabled) return () => {};
    const interval = setInterval(onTick, 1000);
    window.addEventListener('focus', onTick);
    document.addEventListener('visibilitychange', onTick);
    return () => {
      clearInterval(interval);
      window.removeEventListener('focus', onTick);
      document.removeEventListener('visibilitychange', onTick);
    };
  };
}

/**
 * The companion's state and line for the main window's views: they follow the focus session,
 * with a welcome after each return and a moment when the day is wrapped. While a session runs
 * (or the day was just wrapped) they are worked out every second, but the caller re-renders only
 * when one of them changes: the root view holds this hook, and a re-render there each second
 * would redraw every page.
 */
export function useCompanionState(): CompanionView {
  const activeSession = useAppStore((s) => s.activeSession);
  const completed = useAppStore((s) => s.completed);
  const hasMission = useAppStore((s) => s.mission !== null);
  const sessionContext = useAppStore((s) => s.sessionContext);
  const reflectionDue = useAppStore((s) => s.reflectionDue);
  const dayCompletedAt = useAppStore((s) => s.dayCompletedAt);
  const dayWrapFresh = useAppStore((s) => s.dayWrapFresh);
  const ticking = activeSession?.status === 'running' || dayWrapFresh;
  const subscribe = useCallback(
    (onTick: () => void) => clockSubscription(ticking)(onTick),
    [ticking],
  );

  const viewAt = (now: number): string => {
    const base = deriveCompanionState({ activeSession, justCompleted: completed !== null });
    const state = applyCompanionTransients(
      base,
      activeSession ? parse(sessionContext?.lastReturnAt) : null,
      now,
      parse(dayCompletedAt),
    );
    const line = speechLineFor({
      state,
      hasMission,
      plannedReached: activeSession !== null && isPlannedReached(activeSession, now),
      focusedMinutes:
        base === 'COMPLETED' && completed
          ? Math.floor(completed.session.elapsedSeconds / 60)
          : undefined,
      awayPending: activeSession !== null && sessionContext?.pendingGap != null,
      reflectionDue: activeSession === null && reflectionDue,
    });
    // One text, so that an unchanged view compares equal and renders nothing.
    return `${state}\n${line}`;
  };

  const view = useSyncExternalStore(subscribe, () => viewAt(Date.now()));
  const [state, line] = view.split('\n') as [CompanionState, string];
  return { state, line };
}
