/*
 * The snooze: when each option ends and what it is called. "tomorrow" (and anything unknown,
 * such as a command that lost its option) runs to the next day boundary at 04:00.
 */
import { nextRollover } from '../dates';
import type { SnoozeOption } from './settings';

export const SNOOZE_OPTION_LABELS: Readonly<Record<SnoozeOption, string>> = {
  '15m': '15 minutes',
  '1h': '1 hour',
  tomorrow: 'Until tomorrow morning',
};

const MINUTE = 60_000;

/** The end of a snooze chosen at `now`. */
export function snoozeEndFor(option: unknown, now: Date | number = Date.now()): Date {
  const at = new Date(now);
  if (option === '15m') return new Date(at.getTime() + 15 * MINUTE);
  if (option === '1h') return new Date(at.getTime() + 60 * MINUTE);
  return nextRollover(at);
}
