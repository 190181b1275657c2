// The ten pattern rules at the edges of their thresholds, the ranking of matched rules and the
// texts a pattern shows. Beside the hand-picked edges, the thresholds on ratios of ratios are
// checked over every small count against the same condition in integers: in floating point an
// exact tie (33 planned over 21 days against 22 done) can land a last bit below the threshold.
import { describe, expect, it } from 'vitest';
import { addDays } from '../../shared/dates';
import { describePattern, hourWords, numbersLine } from './patternText';
import { EMPTY_PATTERN_INPUTS, evaluatePatterns, evaluateRule } from './patterns';
import type { PatternGoal, PatternInputs, PatternSession, RuleId, RuleStatus } from './patterns';
import { dayRange } from './periods';
import { makeDayRow } from './testing';

const inputs = (overrides: Partial<PatternInputs>): PatternInputs => ({
  ...EMPTY_PATTERN_INPUTS,
  ...overrides,
});

const evaluation = (given: Partial<PatternInputs>, ruleId: RuleId) =>
  evaluatePatterns(inputs(given)).evaluations.find((e) => e.ruleId === ruleId)!;

const planned = (day: string, planned: number, done: number) =>
  makeDayRow(day, {
    tasks: { planned, done, partial: 0, carried: 0, dropped: 0, open: planned - done },
    active: done > 0,
  });

const sessions = (n: number, seconds: number, taskDone: boolean | null, startHour = 10) =>
  Array.from({ length: n }, (): PatternSession => ({ seconds, startHour, taskDone }));

const goal = (
  goalId: string,
  current: [number, number | null],
  previous: [number, number | null] | null,
  status: PatternGoal['status'] = 'active',
  activeSince = 0,
): PatternGoal => ({
  goalId,
  status,
  current: { periodDays: 7, activeDays: current[0], consistency: current[1] },
  previous: previous && { periodDays: 7, activeDays: previous[0], consistency: previous[1] },
  activeSince,
});

const MONDAY = '2026-03-02';

/** Short sessions end done 75 % of the time, long ones 60 %: exactly 15 points apart. */
const FIFTEEN_POINTS = [
  ...sessions(3, 1500, true),
  ...sessions(1, 1500, false),
  ...sessions(3, 2700, true),
  ...sessions(2, 2700, false),
];
const FIFTEEN_POINTS_DATA = {
  sessions: 9,
  shortSessions: 4,
  longSessions: 5,
  shortCompletionPct: 75,
  longCompletionPct: 60,
};

interface Case {
  name: string;
  rule: RuleId;
  given: Partial<PatternInputs>;
  status: RuleStatus;
  data?: Record<string, number | string>;
  strength?: number;
}

const CASES: Case[] = [
  {
    name: '4 planned days are not enough',
    rule: 'P_OVERPLAN',
    given: { days: dayRange(MONDAY, 4).map((d) => planned(d, 3, 0)) },
    status: 'insufficient_data',
    data: { plannedDays: 4 },
  },
  {
    name: '5 planned days with nothing done match with avgPlanned + 1 and suggest 1–2',
    rule: 'P_OVERPLAN',
    given: { days: dayRange(MONDAY, 5).map((d) => planned(d, 3, 0)) },
    status: 'matched',
    data: { plannedDays: 5, avgPlanned: 3, avgDone: 0, suggestLow: 1, suggestHigh: 2 },
    strength: 4,
  },
  {
    name: 'planning 1.5× what gets done is exactly the threshold',
    rule: 'P_OVERPLAN',
    given: { days: dayRange(MONDAY, 5).map((d) => planned(d, 3, 2)) },
    status: 'matched',
    data: { plannedDays: 5, avgPlanned: 3, avgDone: 2, suggestLow: 2, suggestHigh: 3 },
    strength: 1,
  },
  {
    name: '7 counted sessions: 59 s, 2000 s and sessions without a task do not make 8',
    rule: 'P_SHORT_WORKS',
    given: {
      sessions: [
        ...sessions(3, 1500, true),
        ...sessions(3, 2700, false),
        ...sessions(1, 2000, true),
        ...sessions(1, 59, true),
        ...sessions(2, 1500, null),
      ],
    },
    status: 'insufficient_data',
    data: { sessions: 7, shortSessions: 3, longSessions: 3 },
  },
  {
    name: 'a difference of exactly 15 points matches',
    rule: 'P_SHORT_WORKS',
    given: { sessions: FIFTEEN_POINTS },
    status: 'matched',
    data: { ...FIFTEEN_POINTS_DATA, differencePts: 15 },
    strength: 1,
  },
  {
    name: 'the same sessions do not favour longer ones',
    rule: 'P_LONG_WORKS',
    given: { sessions: FIFTEEN_POINTS },
    status: 'not_matched',
    data: { ...FIFTEEN_POINTS_DATA, differencePts: -15 },
  },
  {
    name: '7 of 10 returns is exactly 70 %',
    rule: 'P_RESILIENT',
    given: { interruptions: { total: 10, returnedWithinWindow: 7, returnRate: 7 / 10 } },
    status: 'matched',
    data: { interruptions: 10, returned: 7, returnRatePct: 70 },
    strength: 1,
  },
  {
    name: '699 of 1000 returns stays below 70 % though it rounds to 70',
    rule: 'P_RESILIENT',
    given: { interruptions: { total: 1000, returnedWithinWindow: 699, returnRate: 0.699 } },
    status: 'not_matched',
    data: { interruptions: 1000, returned: 699, returnRatePct: 70 },
  },
  {
    name: 'a share of exactly 0.4 matches; short sessions add their seconds',
    rule: 'P_TIME_OF_DAY',
    given: {
      sessions: [
        ...sessions(2, 180, true, 21),
        ...sessions(1, 40, true, 23),
        ...[0, 3, 9, 15].flatMap((hour) => sessions(1, 150, false, hour)),
      ],
    },
    status: 'matched',
    data: { sessions: 6, startHour: 21, endHour: 24, sharePct: 40 },
    strength: 1,
  },
  {
    name: 'a 59-second session does not make the sixth',
    rule: 'P_TIME_OF_DAY',
    given: { sessions: [...sessions(5, 600, true, 9), ...sessions(1, 59, true, 9)] },
    status: 'insufficient_data',
    data: { sessions: 5 },
  },
  {
    name: 'carried twice is not a loop',
    rule: 'P_CARRY_LOOP',
    given: { carriedTasks: [{ taskId: 'b', carryCount: 2 }] },
    status: 'not_matched',
    data: { chains: 1, taskId: 'b', carryCount: 2 },
  },
  {
    name: 'carried three times is; ties go to the lowest task id',
    rule: 'P_CARRY_LOOP',
    given: {
      carriedTasks: [
        { taskId: 'c', carryCount: 3 },
        { taskId: 'a', carryCount: 3 },
        { taskId: 'b', carryCount: 1 },
      ],
    },
    status: 'matched',
    data: { chains: 3, taskId: 'a', carryCount: 3 },
    strength: 1,
  },
  {
    name: 'consistency of 0.8 two weeks running is steady',
    rule: 'P_GOAL_STRONG',
    given: { goals: [goal('g2', [4, 0.8], [4, 0.8]), goal('g1', [5, 1], [2, 0.4])] },
    status: 'matched',
    data: { goals: 2, goalId: 'g2', thisWeekPct: 80, lastWeekPct: 80 },
    strength: 1,
  },
  {
    name: 'a goal with days only in the week before is not usable',
    rule: 'P_GOAL_STRONG',
    given: { goals: [goal('g1', [5, 1], null)] },
    status: 'insufficient_data',
    data: { goals: 0 },
  },
  {
    name: 'an active goal with no day this week after some the week before is quiet',
    rule: 'P_GOAL_QUIET',
    given: { goals: [goal('g1', [0, 0], [2, 0.4]), goal('g0', [0, 0], [3, 0.6])] },
    status: 'matched',
    data: { goals: 2, goalId: 'g0', thisWeekActiveDays: 0, lastWeekActiveDays: 3 },
    strength: 1,
  },
  {
    // The running week's page shows the goal's row active on those days.
    name: 'a goal active in the shown period after the measured week is not quiet',
    rule: 'P_GOAL_QUIET',
    given: { goals: [goal('g0', [0, 0], [3, 0.6], 'active', 1), goal('g1', [0, 0], [2, 0.4])] },
    status: 'matched',
    data: { goals: 2, goalId: 'g1', thisWeekActiveDays: 0, lastWeekActiveDays: 2 },
    strength: 1,
  },
  {
    name: 'a goal just completed or let go is not quiet',
    rule: 'P_GOAL_QUIET',
    given: {
      goals: [goal('g1', [0, 0], [2, 0.4], 'completed'), goal('g2', [0, 0], [4, 0.8], 'abandoned')],
    },
    status: 'not_matched',
    data: { goals: 2 },
  },
];

/** 21 days from a Monday with a focused Monday each week; `weeks` of them have activity. */
function weekdayDays(weeks: number) {
  return dayRange(MONDAY, 21).map((d, i) =>
    makeDayRow(d, {
      focusSeconds: i % 7 === 0 && i < weeks * 7 ? 3600 : 0,
      active: i % 7 === 0 && i < weeks * 7,
      tasks: { planned: 1, done: 0, partial: 0, carried: 0, dropped: 0, open: 1 },
    }),
  );
}

CASES.push(
  {
    name: '21 data days with activity in 2 weeks are not enough',
    rule: 'P_WEEKDAY',
    given: { days: weekdayDays(2) },
    status: 'insufficient_data',
    data: { daysOfData: 21, weeksWithActivity: 2 },
  },
  {
    name: '21 data days over 3 weeks find the strongest weekday',
    rule: 'P_WEEKDAY',
    given: { days: weekdayDays(3) },
    status: 'matched',
    data: {
      daysOfData: 21,
      weeksWithActivity: 3,
      weekday: 1,
      weekdayAvgSeconds: 3600,
      overallAvgSeconds: 514,
      ratio: 7,
      daysWithFocus: 3,
    },
    strength: 4.667,
  },
  {
    name: 'data days start at the first active or planned day',
    rule: 'P_WEEKDAY',
    given: { days: [makeDayRow(addDays(MONDAY, -1)), ...weekdayDays(3).slice(0, 20)] },
    status: 'insufficient_data',
    data: { daysOfData: 20, weeksWithActivity: 3 },
  },
);

describe('pattern rules', () => {
  it.each(CASES)('$rule: $name', ({ rule, given, status, data, strength }) => {
    const result = evaluation(given, rule);
    expect(result.status).toBe(status);
    if (data) expect(result.data).toEqual(data);
    const shown = evaluatePatterns(inputs(given)).patterns.find((p) => p.ruleId === rule);
    expect(shown?.strength).toBe(strength);
  });

  it('with no data every rule waits, and P_MIN_VERSION is never available', () => {
    const report = evaluatePatterns(EMPTY_PATTERN_INPUTS);
    expect(report.window).toEqual({ first: null, last: null, days: 0, activeDays: 0 });
    expect(report.patterns).toEqual([]);
    expect(report.evaluations.map((e) => [e.ruleId, e.status])).toEqual([
      ['P_OVERPLAN', 'insufficient_data'],
      ['P_SHORT_WORKS', 'insufficient_data'],
      ['P_LONG_WORKS', 'insufficient_data'],
      ['P_RESILIENT', 'insufficient_data'],
      ['P_TIME_OF_DAY', 'insufficient_data'],
      ['P_MIN_VERSION', 'unavailable'],
      ['P_CARRY_LOOP', 'insufficient_data'],
      ['P_GOAL_STRONG', 'insufficient_data'],
      ['P_GOAL_QUIET', 'insufficient_data'],
      ['P_WEEKDAY', 'insufficient_data'],
    ]);
    expect(report.evaluations[5]!.data).toEqual({ reason: 'minimum_version_not_recorded' });
  });

  it('four matches of equal strength: the first three in rule order are shown', () => {
    const report = evaluatePatterns(
      inputs({
        days: dayRange(MONDAY, 5).map((d) => planned(d, 3, 2)),
        interruptions: { total: 10, returnedWithinWindow: 7, returnRate: 0.7 },
        carriedTasks: [{ taskId: 't', carryCount: 3 }],
        goals: [goal('g', [4, 0.8], [4, 0.8])],
      }),
    );
    expect(report.patterns.map((p) => [p.ruleId, p.strength])).toEqual([
      ['P_OVERPLAN', 1],
      ['P_RESILIENT', 1],
      ['P_CARRY_LOOP', 1],
    ]);
    expect(report.evaluations.find((e) => e.ruleId === 'P_GOAL_STRONG')!.status).toBe('matched');
    expect(report.window).toMatchObject({
      first: MONDAY,
      last: '2026-03-06',
      days: 5,
      activeDays: 5,
    });
  });

  it('a stronger later rule comes first', () => {
    const report = evaluatePatterns(
      inputs({
        days: dayRange(MONDAY, 5).map((d) => planned(d, 3, 2)),
        carriedTasks: [{ taskId: 't', carryCount: 6 }],
      }),
    );
    expect(report.patterns.map((p) => [p.ruleId, p.strength])).toEqual([
      ['P_CARRY_LOOP', 2],
      ['P_OVERPLAN', 1],
    ]);
  });
});

/** `total` spread over `n` parts as evenly as possible, larger parts first. */
const spread = (total: number, n: number) =>
  Array.from({ length: n }, (_, i) => Math.floor(total / n) + (i < total % n ? 1 : 0));

/** The 28 days of a window from a Monday as empty rows, made once: the tables build many inputs. */
const WINDOW = dayRange(MONDAY, 28).map((day) => makeDayRow(day));

/** `n` planned days holding `plannedTasks` in all, `done` of them done. */
function plannedDays(n: number, plannedTasks: number, done: number) {
  const p = spread(plannedTasks, n);
  const d = spread(done, n);
  return WINDOW.slice(0, n).map((row, i) => ({
    ...row,
    tasks: { planned: p[i]!, done: d[i]!, partial: 0, carried: 0, dropped: 0, open: 0 },
  }));
}

/** Each verdict of `rule` over `cases` that differs from `wanted`, named by `name`. */
function misses<C>(
  cases: Iterable<C>,
  rule: RuleId,
  given: (c: C) => Partial<PatternInputs>,
  wanted: (c: C) => boolean,
  name: (c: C) => string,
): string[] {
  const missed: string[] = [];
  for (const c of cases) {
    const { status } = evaluateRule(rule, inputs(given(c)));
    if ((status === 'matched') !== wanted(c)) missed.push(`${name(c)}: ${status}`);
  }
  return missed;
}

function* overplanCases() {
  for (let days = 5; days <= 28; days += 1) {
    for (let plannedTasks = days; plannedTasks <= 40; plannedTasks += 1) {
      for (let done = 0; done <= plannedTasks; done += 1) yield { days, plannedTasks, done };
    }
  }
}

const groups = new Map<string, PatternSession[]>();
/** `n` sessions of `seconds`, the first `done` of them with their task done; each made once. */
function sessionGroup(n: number, seconds: number, done: number): PatternSession[] {
  const key = `${n} ${seconds} ${done}`;
  let group = groups.get(key);
  if (!group) {
    group = [...sessions(done, seconds, true), ...sessions(n - done, seconds, false)];
    groups.set(key, group);
  }
  return group;
}

/** a of b short sessions and c of d long ones ended with the task done. */
function* sessionCases() {
  for (let b = 3; b <= 20; b += 1) {
    for (let d = 3; d <= 20; d += 1) {
      if (b + d < 8) continue;
      for (let a = 0; a <= b; a += 1) for (let c = 0; c <= d; c += 1) yield { a, b, c, d };
    }
  }
}

/**
 * Data days from the window's day `lead` to its end (`n` of them, all active), the `mondays`
 * among them holding `top` seconds of focus and the `others` holding `rest`, each spread evenly.
 */
interface WeekdayCase {
  lead: number;
  n: number;
  mondays: number;
  others: number;
  top: number;
  rest: number;
}

/** Only cases where Monday's average is the highest, so Monday is the weekday measured. */
function* weekdayCases(): Generator<WeekdayCase> {
  for (let lead = 0; lead <= 7; lead += 1) {
    const days = WINDOW.slice(lead);
    const mondays = days.filter((d) => d.weekday === 1).length;
    const others = days.length - mondays;
    for (let rest = 0; rest <= 56; rest += 1) {
      for (let top = 2; top <= 24; top += 1) {
        if (top <= mondays * Math.ceil(rest / others)) continue;
        yield { lead, n: days.length, mondays, others, top, rest };
      }
    }
  }
}

function weekdayDaysOf({ lead, mondays, others, top, rest }: WeekdayCase) {
  const onMondays = spread(top, mondays);
  const onOthers = spread(rest, others);
  let m = 0;
  let o = 0;
  return WINDOW.map((row, i) =>
    i < lead
      ? row
      : {
          ...row,
          active: true,
          focusSeconds: row.weekday === 1 ? onMondays[m++]! : onOthers[o++]!,
        },
  );
}

describe('exact ratios against integer arithmetic', () => {
  it('over-planning matches whenever 2 · planned ≥ 3 · done (5–28 planned days, counts up to 40)', () => {
    const missed = misses(
      overplanCases(),
      'P_OVERPLAN',
      (c) => ({ days: plannedDays(c.days, c.plannedTasks, c.done) }),
      (c) => 2 * c.plannedTasks >= 3 * c.done,
      (c) => `${c.plannedTasks} planned, ${c.done} done over ${c.days} days`,
    );
    expect(missed).toEqual([]);
  });

  it.each<[RuleId, 1 | -1]>([
    ['P_SHORT_WORKS', 1],
    ['P_LONG_WORKS', -1],
  ])(
    '%s matches exactly when the difference is 15 points or more (3–20 sessions of each length)',
    (rule, sign) => {
      const missed = misses(
        sessionCases(),
        rule,
        ({ a, b, c, d }) => ({
          sessions: [...sessionGroup(b, 1500, a), ...sessionGroup(d, 2700, c)],
        }),
        // 100·a/b − 100·c/d ≥ 15 (or the other way round), multiplied by 20·b·d / 100.
        ({ a, b, c, d }) => 20 * sign * (a * d - c * b) >= 3 * b * d,
        ({ a, b, c, d }) => `short ${a}/${b}, long ${c}/${d}`,
      );
      expect(missed).toEqual([]);
    },
  );

  it('the strongest weekday matches whenever its average is 1.5 × the overall one (21–28 data days)', () => {
    const missed = misses(
      weekdayCases(),
      'P_WEEKDAY',
      (c) => ({ days: weekdayDaysOf(c) }),
      // (top / mondays) / ((top + rest) / n) ≥ 1.5; at least two Mondays have focus (top ≥ 2).
      (c) => 2 * c.top * c.n >= 3 * (c.top + c.rest) * c.mondays,
      (c) => `${c.top} s over ${c.mondays} Mondays, ${c.rest} s over ${c.others} other days`,
    );
    expect(missed).toEqual([]);
  });
});

describe('pattern texts', () => {
  it.each([
    [0, 'midnight'],
    [3, '3 AM'],
    [12, 'noon'],
    [15, '3 PM'],
    [21, '9 PM'],
    [24, 'midnight'],
  ])('hour %i reads "%s"', (hour, words) => {
    expect(hourWords(hour)).toBe(words);
  });

  it.each<{ ruleId: RuleId; data: Record<string, number | string>; text: string }>([
    {
      ruleId: 'P_OVERPLAN',
      data: { plannedDays: 6, avgPlanned: 4.5, avgDone: 1.4, suggestLow: 1, suggestHigh: 2 },
      text: 'You planned about 5 tasks a day and finished about 1. Plans may be more ambitious than your usual capacity — try planning 1–2.',
    },
    {
      ruleId: 'P_OVERPLAN',
      data: { plannedDays: 6, avgPlanned: 1, avgDone: 0, suggestLow: 1, suggestHigh: 2 },
      text: 'You planned about 1 task a day and finished about 0. Plans may be more ambitious than your usual capacity — try planning 1–2.',
    },
    {
      ruleId: 'P_TIME_OF_DAY',
      data: { sessions: 6, startHour: 21, endHour: 24, sharePct: 40 },
      text: 'Most of your focus happens between 9 PM and midnight.',
    },
    {
      ruleId: 'P_CARRY_LOOP',
      data: { chains: 4, taskId: 't', carryCount: 3 },
      text: 'One task has moved 3 times. Want to break it into a smaller first step?',
    },
    {
      ruleId: 'P_GOAL_QUIET',
      data: { goals: 1, goalId: 'g1', thisWeekActiveDays: 0, lastWeekActiveDays: 2 },
      text: 'Thesis was quiet this week. Want to plan one session for tomorrow?',
    },
    {
      ruleId: 'P_GOAL_STRONG',
      data: { goals: 1, goalId: 'unknown', thisWeekPct: 90, lastWeekPct: 80 },
      text: 'This goal has been steady for two weeks.',
    },
    {
      ruleId: 'P_WEEKDAY',
      data: { daysOfData: 28, weeksWithActivity: 4, weekday: 2, ratio: 1.6 },
      text: 'Tuesdays are consistently your strongest day.',
    },
  ])('$ruleId reads "$text"', ({ ruleId, data, text }) => {
    const goal = (id: string) => (id === 'g1' ? 'Thesis' : null);
    expect(describePattern({ ruleId, data }, { goal }).explanation).toBe(text);
  });

  // The averages beside the sentence in the numbers line: whole numbers where they differ, one
  // decimal where whole numbers would read the same.
  it.each<[string, number, number, number, string]>([
    [
      'whole numbers that differ',
      5,
      17,
      6,
      'You planned about 3 tasks a day and finished about 1.',
    ],
    [
      'averages that round to the same whole number',
      10,
      13,
      5,
      'You planned about 1.3 tasks a day and finished about 0.5.',
    ],
    [
      'averages that round to the same whole number, above 1',
      10,
      24,
      15,
      'You planned about 2.4 tasks a day and finished about 1.5.',
    ],
    ['one task a day', 5, 5, 0, 'You planned about 1 task a day and finished about 0.'],
  ])('over-planning, %s: %i days, %i planned, %i done', (_name, days, total, done, sentence) => {
    const report = evaluatePatterns(inputs({ days: plannedDays(days, total, done) }));
    const pattern = report.patterns.find((p) => p.ruleId === 'P_OVERPLAN');
    expect(pattern, 'the rule matches').toBeDefined();
    // The message names the figures shown beside the sentence.
    expect(describePattern(pattern!).explanation, numbersLine(pattern!.data)).toContain(sentence);
  });

  it('the numbers line leaves identifiers out and spells the keys', () => {
    expect(numbersLine({ chains: 4, taskId: 't', carryCount: 3 })).toBe(
      'chains: 4 · carry count: 3',
    );
    expect(
      numbersLine({ interruptions: 10, returned: 7, returnRatePct: 70, weekdayAvgSeconds: 2.5 }),
    ).toBe('interruptions: 10 · returned: 7 · return rate %: 70 · weekday avg seconds: 2.5');
    expect(describePattern({ ruleId: 'P_RESILIENT', data: {} })).toMatchObject({
      title: 'Resilient recovery',
      icon: 'refresh',
      tone: 'focus',
      condition:
        '5 or more interruptions, with at least 70% followed by a return within 30 minutes.',
    });
  });
});
