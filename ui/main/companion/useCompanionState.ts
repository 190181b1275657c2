import {
  applyCompanionTransients,
  deriveCompanionState,
  speechLineFor,
} from '../../shared/companion/derive';
import type { CompanionState } from '../../shared/companion/state';
import { useNow } from '../../shared/hooks/useNow';
import { isPlannedReached } from '../../shared/session/model';
import { useAppStore } from '../store/appStore';

export interface CompanionView {
  state: CompanionState;
  line: string;
}

const parse = (iso: string | null | undefined) => (iso ? Date.parse(iso) : null);

/**
 * The companion's state and line for the main window's views: they follow the focus session,
 * with a welcome after each return and a moment when the day is wrapped. The clock ticks only
 * while a session runs or the day was just wrapped.
 */
export function useCompanionState(): CompanionView {
  const activeSession = useAppStore((s) => s.activeSession);
  const completed = useAppStore((s) => s.completed);
  const hasMission = useAppStore((s) => s.mission !== null);
  const sessionContext = useAppStore((s) => s.sessionContext);
  const reflectionDue = useAppStore((s) => s.reflectionDue);
  const dayCompletedAt = useAppStore((s) => s.dayCompletedAt);
  const dayWrapFresh = useAppStore((s) => s.dayWrapFresh);
  const now = useNow(activeSession?.status === 'running' || dayWrapFresh);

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
  return { state, line };
}
