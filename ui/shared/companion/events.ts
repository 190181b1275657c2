/*
 * The events between the main window, the companion window and the host on the companion's
 * account, and the commands that reach the main window.
 */
import type { SnoozeOption } from './settings';

export const COMPANION_EVENTS = {
  /** Main window to all windows: the `CompanionSnapshot`. */
  snapshot: 'companion://snapshot',
  /** Companion window to the main window: send the snapshot again. */
  request: 'companion://request',
  /** Tray, shortcut and companion window to the main window: a `CompanionCommand`. */
  command: 'companion://command',
  /** Host to all windows: the companion window's shown flag. */
  visibility: 'zuki://visibility',
  /** Host to the companion window: a user's data is open. */
  domain: 'zuki://domain',
  /** Main window to all windows: pin the focus card open. */
  openCard: 'zuki://open-card',
  /** Main window to all windows: {monitor}. */
  dock: 'zuki://dock',
  /** Companion window to all windows: the focus card is open. */
  card: 'zuki://card',
} as const;

/** Companion window to all windows, after it placed itself: {monitor}, the monitor's name or null. */
export const PLACEMENT_EVENT = 'zuki://placement';

export type NudgeAction = 'primary' | 'secondary' | 'dismiss' | 'lessOften';

/**
 * The payload of "companion://command". It comes from other windows and the host, so the router
 * treats every field as unchecked input.
 */
export type CompanionCommand =
  | {
      type:
        | 'start'
        | 'pause'
        | 'resume'
        | 'distracted'
        | 'break'
        | 'open'
        | 'reflect'
        | 'complete'
        | 'wake'
        | 'clickThroughOff'
        | 'shortcut';
    }
  | { type: 'snooze'; option?: SnoozeOption }
  | { type: 'nudge'; id?: string; action?: NudgeAction };
