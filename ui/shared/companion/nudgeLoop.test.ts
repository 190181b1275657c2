/*
 * The nudge loop as a table: what the main window shows, time passing on both clocks or on the
 * wall clock alone, and the looks the loop takes (at every second here, as if its timers fired
 * on time); each row lists what the loop did, at the seconds it did it.
 */
import { describe, expect, it } from 'vitest';
import { emptyNudgeMemory } from './nudges';
import type { Nudge } from './nudges';
import { initialNudgeLoop, stepNudges } from './nudgeLoop';
import type { NudgeView } from './nudgeLoop';
import { DEFAULT_COMPANION_SETTINGS } from './settings';

/** Noon on a weekday: outside the default quiet hours. */
const NOON = new Date(2026, 2, 4, 12).getTime();

const focusing: Partial<NudgeView> = {
  hasMission: true,
  session: {
    id: 's1',
    status: 'running',
    pauseReason: null,
    plannedReached: false,
    focusedMs: 0,
  },
  companion: { state: 'FOCUSING', line: 'Focusing.' },
  stateKey: 'FOCUSING',
};

const onBreak = (startMs: number): Partial<NudgeView> => ({
  hasMission: true,
  session: {
    id: 's1',
    status: 'paused',
    pauseReason: 'break',
    plannedReached: false,
    focusedMs: 0,
  },
  breakStartedAtMs: startMs,
  companion: { state: 'BREAK', line: 'On a break.' },
  stateKey: 'BREAK',
  // No check-ins in between: the break's own nudge is what these rows are about.
  companionHidden: true,
});

type Step =
  | ['view', Partial<NudgeView>] // the main window shows this from now
  | ['pass', number] // seconds pass on both clocks, with a look at every second
  | ['wall', number]; // the wall clock alone is set, then one look

interface Case {
  name: string;
  steps: Step[];
  /** "<second> show <kind>", "<second> withdraw", "<second> toast <kind>", "<second> moved <s>". */
  log: string[];
}

function view(shown: Nudge | null, parts: Partial<NudgeView>): NudgeView {
  return {
    prefs: { ...DEFAULT_COMPANION_SETTINGS, nudgeCadence: 'normal' },
    snoozed: false,
    fullscreen: false,
    hasMission: false,
    session: null,
    breakStartedAtMs: null,
    reflectionDue: false,
    today: '2026-03-04',
    companion: { state: 'IDLE', line: 'Hi.' },
    companionHidden: false,
    stateKey: 'IDLE',
    cardOpen: false,
    toasts: new Set(['break_over']),
    ...parts,
    shown,
  };
}

function run({ steps }: Case): string[] {
  let wall = NOON;
  let mono = 0;
  let second = 0;
  let parts: Partial<NudgeView> = {};
  let shown: Nudge | null = null;
  let state = initialNudgeLoop(emptyNudgeMemory(), { wallMs: wall, monoMs: mono });
  const log: string[] = [];
  const look = () => {
    const step = stepNudges(state, view(shown, parts), { wallMs: wall, monoMs: mono });
    state = step.state;
    if (step.show === null) log.push(`${second} withdraw`);
    else if (step.show && step.show.id === shown?.id) {
      log.push(`${second} moved ${(step.show.shownAtMs - shown.shownAtMs) / 1000}`);
    } else if (step.show) log.push(`${second} show ${step.show.type}`);
    if (step.toast) log.push(`${second} toast ${step.toast}`);
    if (step.show !== undefined) shown = step.show;
  };
  for (const s of steps) {
    if (s[0] === 'view') {
      parts = s[1];
      look();
    } else if (s[0] === 'pass') {
      for (let i = 0; i < s[1]; i++) {
        wall += 1000;
        mono += 1000;
        second += 1;
        look();
      }
    } else {
      wall += s[1] * 1000;
      look();
    }
  }
  return log;
}

describe('the nudge loop against the clocks', () => {
  it.each<Case>([
    {
      name: 'a check-in 30 s into focusing lives 8 s; the next comes a minute after it',
      steps: [
        ['view', focusing],
        ['pass', 95],
      ],
      log: ['30 show focus_check_in', '38 withdraw', '90 show focus_check_in'],
    },
    {
      name: 'a check-in shown when the clock is set back still lives 8 s and blocks nothing',
      steps: [
        ['view', focusing],
        ['pass', 32],
        ['wall', -100],
        ['pass', 63],
      ],
      log: ['30 show focus_check_in', '32 moved -100', '38 withdraw', '90 show focus_check_in'],
    },
    {
      name: 'a check-in shown when the clock is set forward still lives 8 s',
      steps: [
        ['view', focusing],
        ['pass', 32],
        ['wall', 3600],
        ['pass', 10],
      ],
      log: ['30 show focus_check_in', '32 moved 3600', '38 withdraw'],
    },
    {
      name: 'an hour set forward 35 s into a break: "Break\'s done" at five minutes',
      steps: [
        ['view', onBreak(NOON)],
        ['pass', 35],
        ['wall', 3600],
        ['pass', 270],
      ],
      log: ['300 show break_over', '300 toast break_over'],
    },
    {
      name: 'a break already four minutes old at the first look is done a minute later',
      steps: [
        ['view', onBreak(NOON - 240_000)],
        ['pass', 61],
      ],
      log: ['60 show break_over', '60 toast break_over'],
    },
  ])('$name', (c) => {
    expect(run(c)).toEqual(c.log);
  });
});
