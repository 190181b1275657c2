/*
 * The nudge engine as scenarios: each step is one call at a moment, and the memory is threaded
 * from step to step through `rememberNudge`, as the bridge does.
 */
import { afterEach, describe, expect, it } from 'vitest';
import {
  loadNudgeMemory,
  NUDGE_MEMORY_KEY,
  parseNudgeMemory,
  saveNudgeMemory,
} from './nudgeMemory';
import {
  CHECK_IN_LINES,
  emptyNudgeMemory,
  isNudgeLive,
  nextCheckInAt,
  nextNudge,
  nudgeStillValid,
  rememberNudge,
} from './nudges';
import type { Nudge, NudgeInput, NudgeMemory, NudgeSession } from './nudges';
import { DEFAULT_COMPANION_SETTINGS } from './settings';
import type { CompanionSettings } from './settings';
import { setStorageUser } from './storageUser';

const MIN = 60_000;
/** Noon on a weekday: outside the default quiet hours. */
const NOON = new Date(2026, 2, 4, 12).getTime();
const at = (minutes: number) => NOON + minutes * MIN;

type Step = Partial<Omit<NudgeInput, 'prefs'>> & { prefs?: Partial<CompanionSettings> };

function inputOf(step: Step): NudgeInput {
  return {
    nowMs: NOON,
    snoozed: false,
    fullscreen: false,
    hasMission: false,
    session: null,
    idleSinceMs: null,
    breakStartedAtMs: null,
    reflectionDue: false,
    today: '2026-03-04',
    companion: null,
    companionHidden: false,
    ...step,
    prefs: { ...DEFAULT_COMPANION_SETTINGS, ...step.prefs },
  };
}

/** The kind shown at each step (null for none), with the memory threaded through. */
function run(steps: readonly Step[], start: NudgeMemory = emptyNudgeMemory()) {
  let memory = start;
  const shown: Array<string | null> = [];
  for (const step of steps) {
    const input = inputOf(step);
    const nudge = nextNudge(input, memory);
    if (nudge) memory = rememberNudge(memory, nudge, input);
    shown.push(nudge?.type ?? null);
  }
  return { shown, memory };
}

const running = (overrides: Partial<NudgeSession> = {}): NudgeSession => ({
  id: 's1',
  status: 'running',
  pauseReason: null,
  plannedReached: false,
  focusedMs: 0,
  ...overrides,
});
const onBreak = (id = 's1'): NudgeSession => ({
  ...running({ id }),
  status: 'paused',
  pauseReason: 'break',
});
const idle = (minutes: number, extra: Step = {}): Step => ({
  nowMs: at(minutes),
  hasMission: true,
  idleSinceMs: at(0),
  ...extra,
});
const focusing = (sinceMs: number, nowMs: number, extra: Step = {}): Step => ({
  nowMs,
  session: running(),
  companion: { state: 'FOCUSING', line: "Heads down. I'm right here with you.", sinceMs },
  ...extra,
});

describe('regular kinds and their limits', () => {
  it.each<[string, Step[], Array<string | null>]>([
    [
      'mission reminder at 45 min idle, then every 45 min',
      [idle(44), idle(45), idle(89), idle(90)],
      [null, 'mission_reminder', null, 'mission_reminder'],
    ],
    [
      'level 2 stretches the idle threshold to 180 min',
      [
        idle(179, { prefs: { lessOften: { mission_reminder: 2 } } }),
        idle(180, { prefs: { lessOften: { mission_reminder: 2 } } }),
      ],
      [null, 'mission_reminder'],
    ],
    [
      'cadence normal reminds after 30 min',
      [idle(30, { prefs: { nudgeCadence: 'normal' } })],
      ['mission_reminder'],
    ],
    [
      'cadence off keeps all but the reflection away',
      [
        idle(300, { prefs: { nudgeCadence: 'off' } }),
        focusing(at(0), at(10), {
          prefs: { nudgeCadence: 'off' },
          session: running({ plannedReached: true }),
        }),
        { nowMs: at(20), prefs: { nudgeCadence: 'off' }, reflectionDue: true },
      ],
      [null, null, 'reflection_time'],
    ],
    [
      'planned end once per session, also after a pause and resume',
      [
        { nowMs: at(0), session: running({ plannedReached: true }) },
        { nowMs: at(30), session: running({ plannedReached: true }) },
        { nowMs: at(60), session: running({ id: 's2', plannedReached: true }) },
      ],
      ['planned_end', null, 'planned_end'],
    ],
    [
      'break over at 5 min, once per break, the next not within 20 min of the last',
      [
        { nowMs: at(4.99), session: onBreak(), breakStartedAtMs: at(0) },
        { nowMs: at(5), session: onBreak(), breakStartedAtMs: at(0) },
        { nowMs: at(9), session: onBreak(), breakStartedAtMs: at(0) },
        { nowMs: at(15), session: onBreak(), breakStartedAtMs: at(10) },
        { nowMs: at(25), session: onBreak(), breakStartedAtMs: at(10) },
      ],
      [null, 'break_over', null, null, 'break_over'],
    ],
    [
      'spacing doubles with the level: 40 min at level 1',
      [
        {
          nowMs: at(5),
          session: onBreak(),
          breakStartedAtMs: at(0),
          prefs: { lessOften: { break_over: 1 } },
        },
        {
          nowMs: at(44),
          session: onBreak(),
          breakStartedAtMs: at(30),
          prefs: { lessOften: { break_over: 1 } },
        },
        {
          nowMs: at(45),
          session: onBreak(),
          breakStartedAtMs: at(30),
          prefs: { lessOften: { break_over: 1 } },
        },
      ],
      ['break_over', null, 'break_over'],
    ],
    [
      'the reflection comes once a day, in quiet hours too, but not while snoozed or full screen',
      [
        { nowMs: new Date(2026, 2, 4, 23, 30).getTime(), reflectionDue: true, snoozed: true },
        { nowMs: new Date(2026, 2, 4, 23, 31).getTime(), reflectionDue: true, fullscreen: true },
        { nowMs: new Date(2026, 2, 4, 23, 32).getTime(), reflectionDue: true },
        { nowMs: new Date(2026, 2, 5, 0, 40).getTime(), reflectionDue: true },
        { nowMs: new Date(2026, 2, 5, 21, 0).getTime(), reflectionDue: true, today: '2026-03-05' },
      ],
      [null, null, 'reflection_time', null, 'reflection_time'],
    ],
    [
      'quiet hours across midnight keep the reminder away until they end',
      [
        idle(0, {
          nowMs: new Date(2026, 2, 4, 23, 30).getTime(),
          idleSinceMs: NOON,
          prefs: { quietStart: '22:00', quietEnd: '06:00' },
        }),
        idle(0, {
          nowMs: new Date(2026, 2, 5, 5, 59).getTime(),
          idleSinceMs: NOON,
          prefs: { quietStart: '22:00', quietEnd: '06:00' },
        }),
        idle(0, {
          nowMs: new Date(2026, 2, 5, 6, 0).getTime(),
          idleSinceMs: NOON,
          prefs: { quietStart: '22:00', quietEnd: '06:00' },
        }),
      ],
      [null, null, 'mission_reminder'],
    ],
  ])('%s', (_what, steps, shown) => {
    expect(run(steps).shown).toEqual(shown);
  });

  it.each<[string, number, boolean]>([
    ['refused while the oldest of four is 59:59.999 old', 60 * MIN - 1, false],
    ['allowed once the oldest of four is exactly 60 min old', 60 * MIN, true],
  ])('the hourly cap: %s', (_what, age, allowed) => {
    const memory = { ...emptyNudgeMemory(), recent: [at(100) - age, at(90), at(95), at(99)] };
    const { shown } = run([idle(100)], memory);
    expect(shown).toEqual([allowed ? 'mission_reminder' : null]);
  });

  it('when the first kind that holds is refused, no lower kind comes; a due check-in may', () => {
    // The reflection is due but was shown 10 minutes ago (yesterday's): its spacing refuses it.
    const memory = {
      ...emptyNudgeMemory(),
      lastShown: { reflection_time: at(50) },
      reflectionDay: '2026-03-03',
    };
    expect(run([idle(60, { reflectionDue: true })], memory).shown).toEqual([null]);
    const companion = { state: 'IDLE' as const, line: 'Ready to wrap up the day?', sinceMs: at(0) };
    expect(run([idle(60, { reflectionDue: true, companion })], memory).shown).toEqual([
      'focus_check_in',
    ]);
  });

  it('check-ins neither count towards the cap nor are refused by it', () => {
    const memory = { ...emptyNudgeMemory(), recent: [at(1), at(2), at(3), at(4)] };
    const { shown, memory: after } = run([focusing(at(4), at(5))], memory);
    expect(shown).toEqual(['focus_check_in']);
    expect(after.recent).toEqual(memory.recent);
  });

  it('makes the nudge of the kind table', () => {
    const nudge = nextNudge(
      inputOf({ nowMs: at(5), session: onBreak(), breakStartedAtMs: at(0) }),
      emptyNudgeMemory(),
    );
    expect(nudge).toEqual({
      id: `break_over-${at(5)}`,
      type: 'break_over',
      text: "Break's done. Ready to get back to it?",
      primary: 'Back to focus',
      secondary: 'Dismiss',
      lessOften: true,
      shownAtMs: at(5),
      expiresAtMs: at(5) + 8000,
    });
    const reflection = nextNudge(inputOf({ reflectionDue: true }), emptyNudgeMemory());
    expect(reflection).toMatchObject({
      primary: 'Wrap up',
      secondary: 'Later',
      lessOften: false,
      expiresAtMs: null,
    });
  });
});

describe('check-ins', () => {
  it('fall due 30 s into a stretch, then 60 s after each; lines follow the focused minutes', () => {
    const S = at(0);
    const steps = [29_999, 30_000, 89_999, 90_000, 150_000, 210_000, 270_000].map((t) =>
      focusing(S, S + t, { session: running({ focusedMs: t }) }),
    );
    let memory = emptyNudgeMemory();
    const texts: Array<string | null> = [];
    for (const step of steps) {
      const input = inputOf(step);
      const nudge = nextNudge(input, memory);
      if (nudge) memory = rememberNudge(memory, nudge, input);
      texts.push(nudge?.text ?? null);
    }
    expect(texts).toEqual([
      null,
      CHECK_IN_LINES[0],
      null,
      CHECK_IN_LINES[1],
      CHECK_IN_LINES[2],
      CHECK_IN_LINES[3],
      CHECK_IN_LINES[0],
    ]);
  });

  it('level 4 makes the intervals 8 and 16 minutes', () => {
    const prefs = { lessOften: { focus_check_in: 4 } };
    const first = inputOf(focusing(at(0), at(0), { prefs }));
    expect(nextCheckInAt(first, emptyNudgeMemory())).toBe(at(8));
    const memory = { ...emptyNudgeMemory(), lastShown: { focus_check_in: at(8) } };
    expect(nextCheckInAt(inputOf(focusing(at(0), at(8), { prefs })), memory)).toBe(at(24));
  });

  it.each<[string, 'FOCUSING' | 'ENCOURAGEMENT' | 'PAUSED', string, string]>([
    ['focusing', 'FOCUSING', CHECK_IN_LINES[0]!, 'Keep going'],
    ['the welcome back', 'ENCOURAGEMENT', 'Welcome back. Returning is the skill.', 'Keep going'],
    ['paused', 'PAUSED', "Paused. Come back whenever you're ready.", 'Got it'],
  ])('while %s they say the line with its label', (_what, state, text, primary) => {
    const line = state === 'FOCUSING' ? 'ignored' : text;
    const nudge = nextNudge(
      inputOf({ nowMs: at(1), session: running(), companion: { state, line, sinceMs: at(0) } }),
      emptyNudgeMemory(),
    );
    expect(nudge).toMatchObject({
      type: 'focus_check_in',
      text,
      primary,
      secondary: null,
      forState: state,
    });
  });

  it.each<[string, Step]>([
    ['no companion', { companion: null }],
    ['the companion hidden', { companionHidden: true }],
    ['cadence off', { prefs: { nudgeCadence: 'off' } }],
    ['snoozed', { snoozed: true }],
    ['full screen', { fullscreen: true }],
    [
      'quiet hours on a break',
      { nowMs: new Date(2026, 2, 4, 23, 30).getTime(), session: onBreak() },
    ],
  ])('stop with %s', (_what, extra) => {
    const step = { ...focusing(at(0), at(10)), ...extra };
    expect(run([step]).shown).toEqual([null]);
  });

  it('keep coming in quiet hours while the session holds attention', () => {
    const night = new Date(2026, 2, 4, 23, 30).getTime();
    const distracted = { ...running(), status: 'paused' as const, pauseReason: 'distraction' };
    expect(run([focusing(night - MIN, night)]).shown).toEqual(['focus_check_in']);
    expect(run([focusing(night - MIN, night, { session: distracted })]).shown).toEqual([
      'focus_check_in',
    ]);
  });
});

describe('withdrawal', () => {
  const made = (type: Nudge['type'], extra: Partial<Nudge> = {}): Nudge => ({
    id: `${type}-0`,
    type,
    text: '',
    primary: '',
    secondary: null,
    lessOften: true,
    shownAtMs: at(0),
    expiresAtMs: null,
    ...extra,
  });
  it.each<[string, Nudge, Step, boolean]>([
    [
      'expired',
      made('mission_reminder', { expiresAtMs: at(1) }),
      { nowMs: at(1), hasMission: true },
      false,
    ],
    [
      'not yet expired',
      made('mission_reminder', { expiresAtMs: at(1) }),
      { nowMs: at(1) - 1, hasMission: true },
      true,
    ],
    [
      'a reminder once a session starts',
      made('mission_reminder'),
      { hasMission: true, session: running() },
      false,
    ],
    ['a reminder once the mission is cleared', made('mission_reminder'), {}, false],
    ['the planned end while paused', made('planned_end'), { session: onBreak() }, false],
    ['the planned end while running', made('planned_end'), { session: running() }, true],
    ['break over after the break', made('break_over'), { session: running() }, false],
    [
      'the reflection once a session starts',
      made('reflection_time'),
      { reflectionDue: true, session: running() },
      false,
    ],
    ['the reflection while due', made('reflection_time'), { reflectionDue: true }, true],
    [
      'a check-in when the moment ends',
      made('focus_check_in', { forState: 'ENCOURAGEMENT' }),
      focusing(at(0), at(0)),
      false,
    ],
    [
      'a check-in in its state',
      made('focus_check_in', { forState: 'FOCUSING' }),
      focusing(at(0), at(0)),
      true,
    ],
    ['an unknown kind', made('hourly' as Nudge['type']), {}, false],
    [
      'not for snooze, full screen or a hidden companion',
      made('reflection_time'),
      { reflectionDue: true, snoozed: true, fullscreen: true, companionHidden: true },
      true,
    ],
  ])('%s', (_what, nudge, step, valid) => {
    expect(nudgeStillValid(nudge, inputOf(step))).toBe(valid);
  });

  it('a nudge is live until it expires; a persistent one always', () => {
    expect(isNudgeLive(null, 0)).toBe(false);
    expect(isNudgeLive(made('planned_end', { expiresAtMs: 10 }), 9)).toBe(true);
    expect(isNudgeLive(made('planned_end', { expiresAtMs: 10 }), 10)).toBe(false);
    expect(isNudgeLive(made('reflection_time'), Number.MAX_SAFE_INTEGER)).toBe(true);
  });
});

describe('the memory', () => {
  const USER = '0f2c6a1e-8b3d-4c5e-9f7a-1b2c3d4e5f60';
  afterEach(() => {
    setStorageUser(null);
    localStorage.clear();
  });

  it.each<[string, string | null, NudgeMemory]>([
    ['missing', null, emptyNudgeMemory()],
    ['not JSON', '{', emptyNudgeMemory()],
    ['a list', '[1]', emptyNudgeMemory()],
    [
      'malformed field by field',
      JSON.stringify({
        lastShown: { mission_reminder: 'soon', planned_end: 5, hourly: 7, break_over: null },
        recent: [1, 'x', 2, null],
        plannedEndSession: 7,
        breakKey: 'k',
        reflectionDay: '2026-03-04',
      }),
      {
        ...emptyNudgeMemory(),
        lastShown: { planned_end: 5 },
        recent: [1, 2],
        reflectionDay: '2026-03-04',
      },
    ],
  ])('reads %s', (_what, text, memory) => {
    expect(parseNudgeMemory(text)).toEqual(memory);
  });

  it('a stored text as the last reminder does not silence the reminder', () => {
    const memory = parseNudgeMemory(JSON.stringify({ lastShown: { mission_reminder: 'x' } }));
    expect(run([idle(45)], memory).shown).toEqual(['mission_reminder']);
  });

  it('times after now (a clock set back) count as not remembered', () => {
    const future = at(24 * 60);
    const memory: NudgeMemory = {
      ...emptyNudgeMemory(),
      lastShown: { mission_reminder: future, break_over: future, focus_check_in: future },
      recent: [future, future, future, future],
    };
    const { shown, memory: after } = run(
      [idle(45), { nowMs: at(50), session: onBreak(), breakStartedAtMs: at(45) }],
      memory,
    );
    expect(shown).toEqual(['mission_reminder', 'break_over']);
    expect(after.recent).toEqual([at(45), at(50)]);
    expect(nextCheckInAt(inputOf(focusing(at(0), at(1))), memory)).toBe(at(0) + 30_000);
  });

  it('is kept per user and skipped without one', () => {
    const memory = { ...emptyNudgeMemory(), reflectionDay: '2026-03-04' };
    saveNudgeMemory(memory);
    expect(localStorage.length).toBe(0);
    expect(loadNudgeMemory()).toEqual(emptyNudgeMemory());
    setStorageUser(USER);
    saveNudgeMemory(memory);
    expect(localStorage.getItem(`${NUDGE_MEMORY_KEY}:${USER}`)).toBe(JSON.stringify(memory));
    expect(loadNudgeMemory()).toEqual(memory);
    setStorageUser('a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d');
    expect(loadNudgeMemory()).toEqual(emptyNudgeMemory());
  });
});
