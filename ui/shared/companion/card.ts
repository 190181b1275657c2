/*
 * What the companion window's focus card, timer pill and state chip show for a snapshot at a
 * moment: the session clock, which session buttons fit, and the snooze menu's entries. Pure: the
 * views in ui/companion draw these and send the commands named here.
 */
import { formatClock } from '../dates';
import {
  isPlannedReached,
  sessionElapsedSeconds,
  sessionProgress,
  sessionRemainingSeconds,
} from '../session/model';
import type { CompanionCommand } from '../host';
import type { SnoozeOption } from './settings';
import type { CompanionSnapshot } from './snapshot';
import { SNOOZE_OPTION_LABELS } from './snooze';
import { RECOVERY_STATES, companionStateLabels } from './state';
import type { CompanionState } from './state';

export interface TimerInfo {
  /** h:mm:ss from an hour up, else mm:ss. */
  text: string;
  /** Counting down toward the planned end; false for an open session and past the plan. */
  counting: boolean;
  /** Share of the plan done, null for an open session. */
  progress: number | null;
  /** Seconds left while counting, else 0. */
  remainingSeconds: number;
}

/** The session clock: down until the planned length is reached, then up; an open one up. */
export function timerInfo(
  snapshot: Pick<CompanionSnapshot, 'session'> | null,
  nowMs: number,
): TimerInfo | null {
  const session = snapshot?.session;
  if (!session) return null;
  const counting = session.plannedDurationSeconds !== null && !isPlannedReached(session, nowMs);
  const remaining = counting ? (sessionRemainingSeconds(session, nowMs) ?? 0) : 0;
  const seconds = counting ? remaining : sessionElapsedSeconds(session, nowMs);
  return {
    text: formatClock(seconds),
    counting,
    progress: sessionProgress(session, nowMs),
    remainingSeconds: remaining,
  };
}

/** The pill's clock: whole minutes left ("25m") when compact and counting. */
export function pillClock(info: TimerInfo, compact: boolean): string {
  return compact && info.counting ? `${Math.ceil(info.remainingSeconds / 60)}m` : info.text;
}

export type ChipTone = 'recovery' | 'muted' | 'focus';

export function stateTone(state: CompanionState): ChipTone {
  if (RECOVERY_STATES.has(state)) return 'recovery';
  return state === 'IDLE' ? 'muted' : 'focus';
}

/** The chip's text before it is set in capitals: "Focusing · 24:50 left". */
export function chipText(state: CompanionState, info: TimerInfo | null): string {
  const label = companionStateLabels[state];
  if (!info) return label;
  return `${label} · ${info.text}${info.counting ? ' left' : ''}`;
}

/** "Zuki", or "Zuki · ↩ 3" after returns. */
export function cardTitle(returns: number): string {
  return returns > 0 ? `Zuki · ↩ ${returns}` : 'Zuki';
}

export type CardTone = 'primary' | 'recovery' | 'neutral';
export type CardIcon = 'app-window' | 'play' | 'coffee' | 'pause' | 'check' | 'rotate-ccw' | 'moon';

export interface SessionButton {
  text: string;
  icon: CardIcon;
  /** Tooltip and accessible name. */
  label: string;
  tone: CardTone;
  command: CompanionCommand;
}

type SessionCommand = Exclude<CompanionCommand['type'], 'snooze' | 'nudge'>;

const button = (
  text: string,
  icon: CardIcon,
  label: string,
  tone: CardTone,
  type: SessionCommand,
): SessionButton => ({ text, icon, label, tone, command: { type } });

const complete = (tone: CardTone) =>
  button('Complete', 'check', 'Complete this session', tone, 'complete');

/** The controls that fit the moment; the first rule that matches decides. */
export function sessionButtons(
  snapshot: Pick<
    CompanionSnapshot,
    'prompt' | 'session' | 'reflectionDue' | 'missionTitle' | 'state'
  >,
): SessionButton[] {
  const { prompt, session } = snapshot;
  if (prompt === 'away') {
    return [
      button('Log time away', 'app-window', 'Open TAVRIN to log the time away', 'primary', 'open'),
    ];
  }
  if (prompt === 'distraction') {
    return [
      button('Resume', 'play', 'Back to your task', 'primary', 'resume'),
      button('Break', 'coffee', 'Take a break', 'neutral', 'break'),
    ];
  }
  if (session?.status === 'running') {
    return [
      button('Pause', 'pause', 'Pause focus', 'neutral', 'pause'),
      complete('primary'),
      button(
        'I got distracted',
        'rotate-ccw',
        'I got distracted. No judgement: returning is the skill.',
        'recovery',
        'distracted',
      ),
    ];
  }
  if (session?.status === 'paused') {
    return session.pauseReason === 'break'
      ? [button('Back', 'play', 'Back to focus', 'primary', 'resume'), complete('neutral')]
      : [button('Resume', 'play', 'Resume focus', 'primary', 'resume'), complete('neutral')];
  }
  if (snapshot.reflectionDue) {
    return [button('Wrap up', 'moon', 'Wrap up the day', 'primary', 'reflect')];
  }
  // The logical state: a session that just completed offers no new start.
  if (snapshot.missionTitle !== null && snapshot.state !== 'COMPLETED') {
    return [button('Start', 'play', 'Start focus', 'primary', 'start')];
  }
  return [];
}

export const SNOOZE_MENU_HINTS: Readonly<Record<SnoozeOption, string>> = {
  '15m': 'Quick meeting / standup',
  '1h': 'Deep off-screen reading',
  tomorrow: 'Wrap up for today',
};

export interface SnoozeMenuItem {
  option: SnoozeOption;
  label: string;
  hint: string;
  /** The user's default: highlighted and focused when the menu opens. */
  preferred: boolean;
}

export function snoozeMenuItems(preferred: SnoozeOption): SnoozeMenuItem[] {
  return (['15m', '1h', 'tomorrow'] as const).map((option) => ({
    option,
    label: SNOOZE_OPTION_LABELS[option],
    hint: SNOOZE_MENU_HINTS[option],
    preferred: option === preferred,
  }));
}
