import { describe, expect, it } from 'vitest';
import type { FocusSession } from '../session/records';
import { applyCompanionTransients, deriveCompanionState, speechLineFor } from './derive';
import type { LineInput } from './derive';

const session = (status: FocusSession['status'], pauseReason: FocusSession['pauseReason'] = null) =>
  ({ status, pauseReason }) as FocusSession;

describe('the companion follows the session', () => {
  it.each<[string, FocusSession | null, boolean, string]>([
    ['running', session('running'), false, 'FOCUSING'],
    ['paused by a distraction', session('paused', 'distraction'), false, 'DISTRACTED'],
    ['on a break', session('paused', 'break'), false, 'BREAK'],
    ['paused away', session('paused', 'away'), false, 'PAUSED'],
    ['paused by hand', session('paused', 'manual'), false, 'PAUSED'],
    ['a new session ignores the completed one', session('running'), true, 'FOCUSING'],
    ['just completed', null, true, 'COMPLETED'],
    ['nothing', null, false, 'IDLE'],
  ])('%s', (_name, active, justCompleted, state) => {
    expect(deriveCompanionState({ activeSession: active, justCompleted })).toBe(state);
  });

  it.each<[string, Parameters<typeof applyCompanionTransients>, string]>([
    ['1999 ms after a return', ['FOCUSING', 0, 1999, null], 'ENCOURAGEMENT'],
    ['2000 ms after a return', ['FOCUSING', 0, 2000, null], 'FOCUSING'],
    ['a return in the future', ['FOCUSING', 10, 0, null], 'FOCUSING'],
    ['3999 ms after the wrap', ['COMPLETED', null, 3999, 0], 'DAY_COMPLETED'],
    ['4000 ms after the wrap', ['IDLE', null, 4000, 0], 'IDLE'],
    ['a break is never wrapped', ['BREAK', null, 10, 0], 'BREAK'],
  ])('%s', (_name, args, state) => {
    expect(applyCompanionTransients(...args)).toBe(state);
  });
});

describe('the line', () => {
  const base: LineInput = {
    state: 'IDLE',
    hasMission: false,
    plannedReached: false,
    awayPending: false,
    reflectionDue: false,
  };
  it.each<[Partial<LineInput>, string]>([
    [{ state: 'PAUSED', awayPending: true }, 'Welcome back. How should we count the time away?'],
    [{ state: 'PAUSED' }, "Paused. Come back whenever you're ready."],
    [{ state: 'COMPLETED', focusedMinutes: 0 }, 'Session wrapped. Showing up is what counts.'],
    [{ state: 'COMPLETED', focusedMinutes: 1 }, '1 minute of real focus. Nice work.'],
    [{ state: 'COMPLETED', focusedMinutes: 2 }, '2 minutes of real focus. Nice work.'],
    [{ state: 'FOCUSING', plannedReached: true }, "Time's up. Keep going, or wrap up?"],
    [{ state: 'IDLE', reflectionDue: true, hasMission: true }, 'Ready to wrap up the day?'],
    [{ state: 'IDLE', hasMission: true }, 'Ready when you are. Pick a length and begin.'],
  ])('%o', (input, line) => {
    expect(speechLineFor({ ...base, ...input })).toBe(line);
  });
});
