/*
 * The speech bubble's rules: how much of a nudge's life is left, which secondary answer only
 * dismisses, where the tail points, and each kind's look. Pure; ui/companion draws the bubble.
 */
import type { NudgeAction } from '../host';
import { NUDGE_LIFETIME_MS } from './nudges';
import type { Nudge } from './nudges';
import type { NudgeKind } from './settings';

export type BubbleTone = 'focus' | 'recovery' | 'plan';
export type BubbleIcon = 'sprout' | 'moon' | 'coffee' | 'book-open';

export const BUBBLE_KINDS: Readonly<
  Record<NudgeKind, { icon: BubbleIcon; tone: BubbleTone; note: string }>
> = {
  mission_reminder: { icon: 'sprout', tone: 'focus', note: 'Auto-dismiss in 8s' },
  planned_end: { icon: 'moon', tone: 'recovery', note: 'Gentle fade out' },
  break_over: { icon: 'coffee', tone: 'recovery', note: 'Gentle fade out' },
  reflection_time: { icon: 'book-open', tone: 'plan', note: 'Persistent until clicked' },
  focus_check_in: { icon: 'sprout', tone: 'focus', note: 'Auto-dismiss in 8s' },
};

/** The share of the nudge's life left, 0..1; a nudge that stays until answered keeps 1. */
export function remainingFraction(nudge: Pick<Nudge, 'expiresAtMs'>, nowMs: number): number {
  if (nudge.expiresAtMs === null) return 1;
  return Math.min(1, Math.max(0, (nudge.expiresAtMs - nowMs) / NUDGE_LIFETIME_MS));
}

/** "Dismiss" and "Later" only put the nudge away. */
export function isDismissLike(secondary: string | null): boolean {
  return secondary === 'Dismiss' || secondary === 'Later';
}

/** What the secondary button answers. */
export function secondaryAction(secondary: string): NudgeAction {
  return isDismissLike(secondary) ? 'dismiss' : 'secondary';
}

/** The close button is drawn unless the secondary already dismisses. */
export function hasCloseButton(nudge: Pick<Nudge, 'secondary'>): boolean {
  return !isDismissLike(nudge.secondary);
}

const TAIL_SIDE = 12;
const TAIL_MIN_CENTRE = 14;

/** The tail's outer side from the bubble's edge on the character's side: its centre lies over
 *  the character column's middle, never nearer the corner than 14 px. */
export function tailOffset(tailCentre: number): number {
  return Math.max(TAIL_MIN_CENTRE, tailCentre) - TAIL_SIDE / 2;
}
