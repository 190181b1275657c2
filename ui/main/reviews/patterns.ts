/*
 * The ten pattern rules over the 28 days that end with a reviewed period, and their texts. Each
 * rule says whether it has enough data and, if so, whether its condition holds and how strongly;
 * the three strongest matches are shown. Rules compare unrounded values; rounded figures are only
 * what `data` records for display. A threshold on a ratio of ratios is decided on the counts
 * multiplied out, never on divided averages: an exact tie (33 planned against 22 done over 21
 * days) can land a last bit below the threshold in floating point. Framework-free: only
 * `loadPatternInputs` (loadPatterns.ts) reads the database.
 */
import { mondayOf } from '../../shared/dates';
import type { GoalStatus } from '../goals/records';
import type { DayRow } from './engine';

export const RULE_IDS = [
  'P_OVERPLAN',
  'P_SHORT_WORKS',
  'P_LONG_WORKS',
  'P_RESILIENT',
  'P_TIME_OF_DAY',
  'P_MIN_VERSION',
  'P_CARRY_LOOP',
  'P_GOAL_STRONG',
  'P_GOAL_QUIET',
  'P_WEEKDAY',
] as const;
export type RuleId = (typeof RULE_IDS)[number];

export type RuleStatus = 'insufficient_data' | 'not_matched' | 'matched' | 'unavailable';

/** A rule's numbers in their fixed order; keys ending in "Id" hold identifiers. */
export type PatternData = Record<string, number | string>;

/** A completed session of the window. */
export interface PatternSession {
  seconds: number;
  /** Local clock hour of its start, 0 to 23 (no 04:00 rule). */
  startHour: number;
  /** Whether its task is done now; null without a task. */
  taskDone: boolean | null;
}

export interface PatternGoalWeek {
  periodDays: number;
  activeDays: number;
  consistency: number | null;
}

export interface PatternGoal {
  goalId: string;
  status: GoalStatus;
  /** The last complete week. */
  current: PatternGoalWeek;
  /** The week before it; null when the goal has no days in that week. */
  previous: PatternGoalWeek | null;
  /** Active days in the shown period after the last complete week (its running days, today's). */
  activeSince: number;
}

export interface PatternInputs {
  /** The window's day rows, oldest first, all finished. */
  days: DayRow[];
  sessions: PatternSession[];
  interruptions: { total: number; returnedWithinWindow: number; returnRate: number | null };
  carriedTasks: Array<{ taskId: string; carryCount: number }>;
  goals: PatternGoal[];
}

export interface RuleEvaluation {
  ruleId: RuleId;
  status: RuleStatus;
  data: PatternData;
}

export interface Pattern {
  ruleId: RuleId;
  /** Rounded to 0.001. */
  strength: number;
  data: PatternData;
}

export interface PatternReport {
  window: { first: string | null; last: string | null; days: number; activeDays: number };
  /** At most three, strongest first. */
  patterns: Pattern[];
  /** All ten rules, in rule order. */
  evaluations: RuleEvaluation[];
}

export const EMPTY_PATTERN_INPUTS: PatternInputs = {
  days: [],
  sessions: [],
  interruptions: { total: 0, returnedWithinWindow: 0, returnRate: null },
  carriedTasks: [],
  goals: [],
};

/** Sessions from a minute count toward the length rules and the time-of-day threshold. */
const COUNTED_SECONDS = 60;
const SHORT_MAX_SECONDS = 1500;
const LONG_MIN_SECONDS = 2700;

interface Outcome {
  status: RuleStatus;
  data: PatternData;
  strength?: number;
}

const oneDecimal = (x: number) => Math.round(x * 10) / 10;
const insufficient = (data: PatternData): Outcome => ({ status: 'insufficient_data', data });
const decide = (data: PatternData, matched: boolean, strength: number): Outcome =>
  matched ? { status: 'matched', data, strength } : { status: 'not_matched', data };
const sum = <T>(items: readonly T[], value: (item: T) => number) =>
  items.reduce((total, item) => total + value(item), 0);
/** Ties of `better` go to the earlier item. */
function best<T>(items: readonly T[], better: (a: T, b: T) => boolean): T | undefined {
  let found: T | undefined;
  for (const item of items) if (found === undefined || better(item, found)) found = item;
  return found;
}

function overplan({ days }: PatternInputs): Outcome {
  const planned = days.filter((d) => d.tasks.planned > 0);
  const data: PatternData = { plannedDays: planned.length };
  if (planned.length < 5) return insufficient(data);
  const plannedTasks = sum(planned, (d) => d.tasks.planned);
  const doneTasks = sum(planned, (d) => d.tasks.done);
  const avgPlanned = plannedTasks / planned.length;
  const avgDone = doneTasks / planned.length;
  const low = Math.max(1, Math.round(avgDone));
  Object.assign(data, {
    avgPlanned: oneDecimal(avgPlanned),
    avgDone: oneDecimal(avgDone),
    suggestLow: low,
    suggestHigh: low + 1,
  });
  // avgPlanned ≥ 1.5 × avgDone over the same days: the day count cancels.
  return decide(
    data,
    plannedTasks > 0 && 2 * plannedTasks >= 3 * doneTasks,
    doneTasks === 0 ? avgPlanned + 1 : (2 * plannedTasks) / (3 * doneTasks),
  );
}

/** Short against long sessions by how often their task got done; `sign` picks the winner. */
function sessionLength({ sessions }: PatternInputs, sign: 1 | -1): Outcome {
  const counted = sessions.filter((s) => s.seconds >= COUNTED_SECONDS && s.taskDone !== null);
  const short = counted.filter((s) => s.seconds <= SHORT_MAX_SECONDS);
  const long = counted.filter((s) => s.seconds >= LONG_MIN_SECONDS);
  const data: PatternData = {
    sessions: counted.length,
    shortSessions: short.length,
    longSessions: long.length,
  };
  if (counted.length < 8 || short.length < 3 || long.length < 3) return insufficient(data);
  const shortDone = short.filter((s) => s.taskDone).length;
  const longDone = long.filter((s) => s.taskDone).length;
  const shortPct = (100 * shortDone) / short.length;
  const longPct = (100 * longDone) / long.length;
  const difference = sign * (shortPct - longPct);
  Object.assign(data, {
    shortCompletionPct: Math.round(shortPct),
    longCompletionPct: Math.round(longPct),
    differencePts: Math.round(difference),
  });
  // 100·a/b − 100·c/d ≥ 15, multiplied by 20·b·d / 100.
  const crossed = shortDone * long.length - longDone * short.length;
  return decide(data, 20 * sign * crossed >= 3 * short.length * long.length, difference / 15);
}

function resilient({ interruptions }: PatternInputs): Outcome {
  const data: PatternData = {
    interruptions: interruptions.total,
    returned: interruptions.returnedWithinWindow,
  };
  if (interruptions.total < 5) return insufficient(data);
  const rate = interruptions.returnRate ?? 0;
  data.returnRatePct = Math.round(rate * 100);
  return decide(data, rate >= 0.7, rate / 0.7);
}

function timeOfDay({ sessions }: PatternInputs): Outcome {
  const data: PatternData = {
    sessions: sessions.filter((s) => s.seconds >= COUNTED_SECONDS).length,
  };
  if ((data.sessions as number) < 6) return insufficient(data);
  // Eight 3-hour windows by start hour; short sessions add their seconds too.
  const windows = Array.from({ length: 8 }, () => 0);
  for (const s of sessions) windows[Math.floor(s.startHour / 3)]! += s.seconds;
  const total = sum(windows, (x) => x);
  const top = windows.indexOf(Math.max(...windows));
  const share = total === 0 ? 0 : windows[top]! / total;
  Object.assign(data, {
    startHour: 3 * top,
    endHour: 3 * top + 3,
    sharePct: Math.round(share * 100),
  });
  return decide(data, share >= 0.4, share / 0.4);
}

function carryLoop({ carriedTasks }: PatternInputs): Outcome {
  const data: PatternData = { chains: carriedTasks.length };
  const top = best(
    carriedTasks,
    (a, b) => a.carryCount > b.carryCount || (a.carryCount === b.carryCount && a.taskId < b.taskId),
  );
  if (!top) return insufficient(data);
  Object.assign(data, { taskId: top.taskId, carryCount: top.carryCount });
  return decide(data, top.carryCount >= 3, top.carryCount / 3);
}

const byGoalId =
  <T extends { goalId: string }>(better: (a: T, b: T) => number) =>
  (a: T, b: T) => {
    const d = better(a, b);
    return d > 0 || (d === 0 && a.goalId < b.goalId);
  };

function goalStrong({ goals }: PatternInputs): Outcome {
  const usable = goals.flatMap((g) =>
    g.previous && g.current.consistency !== null && g.previous.consistency !== null
      ? [{ goalId: g.goalId, now: g.current.consistency, before: g.previous.consistency }]
      : [],
  );
  const data: PatternData = { goals: usable.length };
  if (usable.length === 0) return insufficient(data);
  const smaller = (g: (typeof usable)[number]) => Math.min(g.now, g.before);
  const top = best(
    usable.filter((g) => g.now >= 0.8 && g.before >= 0.8),
    byGoalId((a, b) => smaller(a) - smaller(b)),
  );
  if (!top) return { status: 'not_matched', data };
  Object.assign(data, {
    goalId: top.goalId,
    thisWeekPct: Math.round(top.now * 100),
    lastWeekPct: Math.round(top.before * 100),
  });
  return decide(data, true, smaller(top) / 0.8);
}

function goalQuiet({ goals }: PatternInputs): Outcome {
  const usable = goals.flatMap((g) =>
    g.previous && g.current.periodDays > 0 && g.previous.periodDays > 0
      ? [
          {
            goalId: g.goalId,
            status: g.status,
            now: g.current.activeDays,
            before: g.previous.activeDays,
            since: g.activeSince,
          },
        ]
      : [],
  );
  const data: PatternData = { goals: usable.length };
  if (usable.length === 0) return insufficient(data);
  // A goal already completed or let go is not quiet: it is finished. Nor is one active since
  // the measured week: the page shows those days beside the sentence.
  const top = best(
    usable.filter((g) => g.status === 'active' && g.now === 0 && g.before >= 1 && g.since === 0),
    byGoalId((a, b) => a.before - b.before),
  );
  if (!top) return { status: 'not_matched', data };
  Object.assign(data, {
    goalId: top.goalId,
    thisWeekActiveDays: 0,
    lastWeekActiveDays: top.before,
  });
  return decide(data, true, 1);
}

function weekday({ days }: PatternInputs): Outcome {
  const from = days.findIndex((d) => d.active || d.tasks.planned > 0);
  const dataDays = from < 0 ? [] : days.slice(from);
  const weeks = new Set(dataDays.filter((d) => d.active).map((d) => mondayOf(d.day)));
  const data: PatternData = { daysOfData: dataDays.length, weeksWithActivity: weeks.size };
  if (dataDays.length < 21 || weeks.size < 3) return insufficient(data);
  const focusTotal = sum(dataDays, (d) => d.focusSeconds);
  const overall = focusTotal / dataDays.length;
  if (overall <= 0) return { status: 'not_matched', data };
  const ofWeekday = Array.from({ length: 7 }, (_, w) => dataDays.filter((d) => d.weekday === w));
  const sums = ofWeekday.map((group) => sum(group, (d) => d.focusSeconds));
  const averages = ofWeekday.map((group, w) => (group.length === 0 ? 0 : sums[w]! / group.length));
  const top = averages.indexOf(Math.max(...averages));
  const ratio = averages[top]! / overall;
  // (top sum / its days) / (all focus / data days) ≥ 1.5, multiplied out.
  const strong = 2 * sums[top]! * dataDays.length >= 3 * focusTotal * ofWeekday[top]!.length;
  const daysWithFocus = ofWeekday[top]!.filter((d) => d.focusSeconds > 0).length;
  Object.assign(data, {
    weekday: top,
    weekdayAvgSeconds: Math.round(averages[top]!),
    overallAvgSeconds: Math.round(overall),
    ratio: oneDecimal(ratio),
    daysWithFocus,
  });
  return decide(data, strong && daysWithFocus >= 2, ratio / 1.5);
}

const RULES: Record<RuleId, (inputs: PatternInputs) => Outcome> = {
  P_OVERPLAN: overplan,
  P_SHORT_WORKS: (inputs) => sessionLength(inputs, 1),
  P_LONG_WORKS: (inputs) => sessionLength(inputs, -1),
  P_RESILIENT: resilient,
  P_TIME_OF_DAY: timeOfDay,
  P_MIN_VERSION: () => ({
    status: 'unavailable',
    data: { reason: 'minimum_version_not_recorded' },
  }),
  P_CARRY_LOOP: carryLoop,
  P_GOAL_STRONG: goalStrong,
  P_GOAL_QUIET: goalQuiet,
  P_WEEKDAY: weekday,
};

/** One rule over the inputs, with its strength when matched. */
export function evaluateRule(
  ruleId: RuleId,
  inputs: PatternInputs,
): RuleEvaluation & { strength?: number } {
  return { ruleId, ...RULES[ruleId](inputs) };
}

export function evaluatePatterns(inputs: PatternInputs): PatternReport {
  const evaluations: RuleEvaluation[] = [];
  const matched: Pattern[] = [];
  for (const ruleId of RULE_IDS) {
    const { status, data, strength } = evaluateRule(ruleId, inputs);
    evaluations.push({ ruleId, status, data });
    if (status === 'matched' && strength !== undefined) {
      matched.push({ ruleId, strength: Math.round(strength * 1000) / 1000, data });
    }
  }
  // A stable sort: equal strengths keep the rule order.
  matched.sort((a, b) => b.strength - a.strength);
  const { days } = inputs;
  return {
    window: {
      first: days[0]?.day ?? null,
      last: days[days.length - 1]?.day ?? null,
      days: days.length,
      activeDays: days.filter((d) => d.active).length,
    },
    patterns: matched.slice(0, 3),
    evaluations,
  };
}
