/*
 * How the companion's state and line follow the focus session: the base state from the session,
 * the two short moments laid over it (a welcome after a return, the wrapped day) and the line it
 * says. Pure, shared by both windows, so that they always agree.
 */
import type { FocusSession } from '../session/records';
import type { CompanionState } from './state';

export const RETURN_MOMENT_MS = 2000;
export const dayCompletedWindowMs = 4000;

export function deriveCompanionState(input: {
  activeSession: FocusSession | null;
  justCompleted: boolean;
}): CompanionState {
  const session = input.activeSession;
  if (session?.status === 'running') return 'FOCUSING';
  if (session?.status === 'paused') {
    if (session.pauseReason === 'distraction') return 'DISTRACTED';
    if (session.pauseReason === 'break') return 'BREAK';
    return 'PAUSED';
  }
  return input.justCompleted ? 'COMPLETED' : 'IDLE';
}

export function applyCompanionTransients(
  state: CompanionState,
  lastReturnAtMs: number | null,
  nowMs: number,
  dayCompletedAtMs: number | null = null,
): CompanionState {
  const within = (from: number | null, span: number) =>
    from !== null && nowMs - from >= 0 && nowMs - from < span;
  if (state === 'FOCUSING' && within(lastReturnAtMs, RETURN_MOMENT_MS)) return 'ENCOURAGEMENT';
  if (
    (state === 'IDLE' || state === 'COMPLETED') &&
    within(dayCompletedAtMs, dayCompletedWindowMs)
  ) {
    return 'DAY_COMPLETED';
  }
  return state;
}

export interface LineInput {
  state: CompanionState;
  hasMission: boolean;
  plannedReached: boolean;
  focusedMinutes?: number;
  awayPending: boolean;
  reflectionDue: boolean;
}

export function speechLineFor(input: LineInput): string {
  switch (input.state) {
    case 'FOCUSING':
      return input.plannedReached
        ? "Time's up. Keep going, or wrap up?"
        : "Heads down. I'm right here with you.";
    case 'PAUSED':
      return input.awayPending
        ? 'Welcome back. How should we count the time away?'
        : "Paused. Come back whenever you're ready.";
    case 'DISTRACTED':
      return "That's okay. Ready to get back to your task?";
    case 'BREAK':
      return "Enjoy the break. I'll be right here.";
    case 'ENCOURAGEMENT':
      return 'Welcome back. Returning is the skill.';
    case 'COMPLETED': {
      const n = input.focusedMinutes;
      if (n !== undefined && n > 0)
        return `${n} ${n === 1 ? 'minute' : 'minutes'} of real focus. Nice work.`;
      return 'Session wrapped. Showing up is what counts.';
    }
    case 'DAY_COMPLETED':
      return 'Day wrapped. Rest well.';
    case 'IDLE':
      if (input.reflectionDue) return 'Ready to wrap up the day?';
      return input.hasMission
        ? 'Ready when you are. Pick a length and begin.'
        : "Pick one thing to focus on. I'll keep you company.";
  }
}
