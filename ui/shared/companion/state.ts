/* The companion's logical states and their labels, shared by both windows. */

export type CompanionState =
  | 'IDLE'
  | 'FOCUSING'
  | 'PAUSED'
  | 'DISTRACTED'
  | 'BREAK'
  | 'COMPLETED'
  | 'ENCOURAGEMENT'
  | 'DAY_COMPLETED';

export const companionStateLabels: Readonly<Record<CompanionState, string>> = {
  IDLE: 'Idle',
  FOCUSING: 'Focusing',
  PAUSED: 'Paused',
  COMPLETED: 'Completed',
  DISTRACTED: 'Returning',
  BREAK: 'On a break',
  ENCOURAGEMENT: 'Welcome back',
  DAY_COMPLETED: 'Day wrapped',
};

/** The states of a paused session, drawn in the recovery colour. */
export const RECOVERY_STATES: ReadonlySet<CompanionState> = new Set<CompanionState>([
  'PAUSED',
  'DISTRACTED',
  'BREAK',
]);
