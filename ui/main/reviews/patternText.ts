/*
 * What a detected pattern says on screen: its title, icon and tone, the sentence with its numbers
 * filled in, the rule's condition in words and the numbers line. Framework-free: the icon is a
 * name that the page turns into a drawing.
 */
import { countText } from '../dayWrap/texts';
import type { Pattern, PatternData, RuleId } from './patterns';

export type PatternTone = 'focus' | 'recovery' | 'plan';
export type PatternIcon =
  | 'sliders'
  | 'timer'
  | 'hourglass'
  | 'refresh'
  | 'clock'
  | 'forward'
  | 'repeat'
  | 'trend'
  | 'moon'
  | 'calendar';

export interface PatternText {
  title: string;
  icon: PatternIcon;
  tone: PatternTone;
  explanation: string;
  condition: string;
  numbers: string;
}

export interface DescribeOptions {
  /** The title of a goal by its id. */
  goal?: (goalId: string) => string | null | undefined;
}

const WEEKDAY_NAMES = [
  'Sunday',
  'Monday',
  'Tuesday',
  'Wednesday',
  'Thursday',
  'Friday',
  'Saturday',
] as const;

/** "midnight", "noon", "9 AM", "9 PM". */
export function hourWords(hour: number): string {
  if (hour === 0 || hour === 24) return 'midnight';
  if (hour === 12) return 'noon';
  return hour < 12 ? `${hour} AM` : `${hour - 12} PM`;
}

const num = (data: PatternData, key: string) => Number(data[key] ?? 0);

/**
 * Two one-decimal averages as the sentence names them: whole numbers, unless those would read
 * equal while the averages differ (1.3 and 0.5 are not "about 1 and about 1").
 */
function averagesText(a: number, b: number): [number, number] {
  const whole: [number, number] = [Math.round(a), Math.round(b)];
  return whole[0] === whole[1] && a !== b ? [a, b] : whole;
}

interface RuleText {
  title: string;
  icon: PatternIcon;
  tone: PatternTone;
  condition: string;
  sentence: (data: PatternData, goal: string) => string;
}

const RULE_TEXTS: Record<RuleId, RuleText> = {
  P_OVERPLAN: {
    title: 'Workload threshold',
    icon: 'sliders',
    tone: 'recovery',
    condition:
      'Average tasks planned per day is at least 1.5× average tasks completed, over 5 or more days with planned tasks.',
    sentence: (d) => {
      const [planned, done] = averagesText(num(d, 'avgPlanned'), num(d, 'avgDone'));
      return `You planned about ${countText(planned, 'task')} a day and finished about ${done}. Plans may be more ambitious than your usual capacity — try planning ${num(d, 'suggestLow')}–${num(d, 'suggestHigh')}.`;
    },
  },
  P_SHORT_WORKS: {
    title: 'Shorter sessions',
    icon: 'timer',
    tone: 'focus',
    condition:
      'Sessions of 25 minutes or less ended with the task done at least 15 points more often than sessions of 45 minutes or more (8+ sessions, 3+ of each).',
    sentence: () => 'Shorter sessions seem to work well for you.',
  },
  P_LONG_WORKS: {
    title: 'Longer sessions',
    icon: 'hourglass',
    tone: 'focus',
    condition:
      'Sessions of 45 minutes or more ended with the task done at least 15 points more often than sessions of 25 minutes or less (8+ sessions, 3+ of each).',
    sentence: () => 'Longer sessions tend to end with the task done.',
  },
  P_RESILIENT: {
    title: 'Resilient recovery',
    icon: 'refresh',
    tone: 'focus',
    condition: '5 or more interruptions, with at least 70% followed by a return within 30 minutes.',
    sentence: () =>
      'You were interrupted several times, but you consistently came back to your work.',
  },
  P_TIME_OF_DAY: {
    title: 'Focus window',
    icon: 'clock',
    tone: 'plan',
    condition: 'One 3-hour window holds at least 40% of focus time (6+ sessions).',
    sentence: (d) =>
      `Most of your focus happens between ${hourWords(num(d, 'startHour'))} and ${hourWords(num(d, 'endHour'))}.`,
  },
  P_MIN_VERSION: {
    title: 'Smaller versions',
    icon: 'forward',
    tone: 'focus',
    condition: '3 or more tasks completed via their minimum version.',
    sentence: () => 'Smaller versions got tasks moving that were stuck.',
  },
  P_CARRY_LOOP: {
    title: 'Carry loop',
    icon: 'repeat',
    tone: 'recovery',
    condition: 'A task has been carried forward 3 or more times.',
    sentence: (d) =>
      `One task has moved ${num(d, 'carryCount')} times. Want to break it into a smaller first step?`,
  },
  P_GOAL_STRONG: {
    title: 'Steady goal',
    icon: 'trend',
    tone: 'focus',
    condition: "A goal's weekly consistency was 80% or more two weeks in a row.",
    sentence: (_d, goal) => `${goal} has been steady for two weeks.`,
  },
  P_GOAL_QUIET: {
    title: 'Quiet goal',
    icon: 'moon',
    tone: 'plan',
    condition: 'A goal had no active days this week but had some the week before.',
    sentence: (_d, goal) => `${goal} was quiet this week. Want to plan one session for tomorrow?`,
  },
  P_WEEKDAY: {
    title: 'Strongest weekday',
    icon: 'calendar',
    tone: 'plan',
    condition:
      "One weekday's average focus is at least 1.5× the overall daily average, with focus on that weekday at least twice (3+ weeks of data).",
    sentence: (d) =>
      `${WEEKDAY_NAMES[num(d, 'weekday')] ?? 'Sunday'}s are consistently your strongest day.`,
  },
};

/** "returnRatePct" → "return rate %", "weekdayAvgSeconds" → "weekday avg seconds". */
function numberLabel(key: string): string {
  return key
    .replace(/Pct$/, ' %')
    .replace(/[A-Z]/g, (c) => ` ${c}`)
    .toLowerCase();
}

/** Every entry but the identifiers, as "label: value" joined by " · ". */
export function numbersLine(data: PatternData): string {
  return Object.entries(data)
    .filter(([key]) => !key.endsWith('Id'))
    .map(([key, value]) => `${numberLabel(key)}: ${value}`)
    .join(' · ');
}

export function describePattern(
  pattern: Pick<Pattern, 'ruleId' | 'data'>,
  options: DescribeOptions = {},
): PatternText {
  const text = RULE_TEXTS[pattern.ruleId];
  const goalId = pattern.data.goalId;
  const goal = (typeof goalId === 'string' && options.goal?.(goalId)) || 'This goal';
  return {
    title: text.title,
    icon: text.icon,
    tone: text.tone,
    explanation: text.sentence(pattern.data, goal),
    condition: text.condition,
    numbers: numbersLine(pattern.data),
  };
}
