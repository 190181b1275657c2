import type { CompanionState } from '../../shared/companion/state';
import { useAppStore } from '../store/appStore';

export interface CompanionView {
  state: CompanionState;
  line: string;
}

/**
 * The companion's state and line for the main window's views. No focus session exists yet, so
 * the companion rests; its line follows the mission and the Day Wrap.
 */
export function useCompanionState(): CompanionView {
  const hasMission = useAppStore((s) => s.mission !== null);
  const reflectionDue = useAppStore((s) => s.reflectionDue);
  const line = reflectionDue
    ? 'Ready to wrap up the day?'
    : hasMission
      ? 'Ready when you are. Pick a length and begin.'
      : "Pick one thing to focus on. I'll keep you company.";
  return { state: 'IDLE', line };
}
