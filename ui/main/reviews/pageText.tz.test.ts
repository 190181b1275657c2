// The texts the review pages work out, in every test zone: the zone offset of the daily
// breakdown, the comparison lines with their minus sign, week spans, the timeline's labels and
// the transition summary.
import { describe, expect, it } from 'vitest';
import { timelineLabels } from './charts';
import type { PeriodComparison, PeriodReview } from './engine';
import {
  monthComparison,
  offsetText,
  progressText,
  transitionSummary,
  weekComparison,
  weekSpanText,
} from './pageText';

const zone = process.env.TZ ?? '';

const OFFSETS: Record<string, string> = {
  UTC: 'UTC',
  'Europe/Berlin': '+01:00',
  'America/New_York': '−05:00',
  'America/Santiago': '−03:00',
  'Asia/Beirut': '+02:00',
  'Pacific/Auckland': '+13:00',
};

const figures = (focusSeconds: number) => ({
  focusSeconds,
  sessions: 0,
  completionRate: null,
  returnRate: null,
  activeDays: 0,
});

function review(
  state: PeriodReview['state'],
  kind: 'week' | 'month',
  [now, before]: [number, number] | [],
  days = 3,
): PeriodReview {
  const comparison: PeriodComparison | null =
    now === undefined
      ? null
      : {
          previousKey: kind === 'week' ? '2026-02-23' : '2026-02',
          days,
          previousDays: days,
          current: figures(now),
          previous: figures(before!),
        };
  return {
    state,
    kind,
    key: kind === 'week' ? '2026-03-02' : '2026-03',
    comparison,
  } as PeriodReview;
}

describe(`review page texts in ${zone}`, () => {
  it('the offset reads "UTC" at zero, else signed hours and minutes', () => {
    expect(offsetText('2026-03-02')).toBe(OFFSETS[zone]);
  });

  it.each([
    ['current', [5400, 3600], 3, '+50% vs same 3 days last week', 'rise'],
    ['current', [1800, 3600], 1, '−50% vs same 1 day last week', 'fall'],
    ['past', [3600, 3600], 7, '+0% vs prev week', 'rise'],
    ['current', [600, 0], 1, 'No focus in the same 1 day last week', 'none'],
    ['past', [0, 0], 7, '—', 'none'],
    ['current', [], 1, '—', 'none'],
  ] as const)('week %s %j over %i days: %s', (state, pair, days, text, tone) => {
    expect(
      weekComparison(review(state, 'week', [...pair] as [number, number], days)),
    ).toMatchObject({ text, tone });
  });

  it.each([
    ['current', [3000, 6000], 1, '−50% vs first 1 day of February (1h 40m)'],
    ['past', [6600, 6000], 31, '+10% vs February (1h 40m)'],
    ['current', [60, 0], 2, 'No focus in first 2 days of February'],
  ] as const)('month %s %j over %i days: %s', (state, pair, days, text) => {
    expect(monthComparison(review(state, 'month', [...pair] as [number, number], days)).text).toBe(
      text,
    );
  });

  it.each([
    [['2026-03-30', '2026-03-31'], 'Mar 30–31'],
    [['2026-06-01', '2026-06-02', '2026-06-07'], 'Jun 1–7'],
    [['2026-03-01'], 'Mar 1'],
  ])('week span %j reads %s', (days, text) => {
    expect(weekSpanText(days)).toBe(text);
  });

  it.each([
    [31, null, [0, 4, 9, 14, 19, 24, 30]],
    [31, 2, [9, 14, 19, 24, 30]],
    [28, 26, [0, 4, 9, 14, 19]],
    [30, 12, [0, 4, 9, 19, 24, 29]],
  ])('a %i-day timeline with its peak at %s labels %j', (count, peak, labels) => {
    expect(timelineLabels(count, peak)).toEqual(labels);
  });

  it('the transition summary counts every decision and says when all are carried out', () => {
    const goals = [{ goalId: 'a' }, { goalId: 'b' }, { goalId: 'c' }] as unknown as Parameters<
      typeof transitionSummary
    >[0];
    expect(transitionSummary(goals, [{ goalId: 'a', decision: 'modify' }])).toBe(
      '0 continuing · 1 modified · 0 completed · 0 let go · 2 undecided',
    );
    const at = '2026-03-01T09:00:00.000Z';
    expect(
      transitionSummary(goals, [
        { goalId: 'a', decision: 'continue', appliedAt: at },
        { goalId: 'b', decision: 'let_go', appliedAt: at },
        { goalId: 'c', decision: 'complete', appliedAt: at },
      ]),
    ).toBe('1 continuing · 0 modified · 1 completed · 1 let go · carried out');
    expect(transitionSummary([], [])).toBe('No goals to carry over');
  });

  it.each([
    ['DAYS_ACTIVE', { current: 8, target: 20, ratio: 0.4 }, '8 / 20 active days (40%)'],
    ['FOCUS_MINUTES', { current: 90, target: 600, ratio: 0.15 }, '1h 30m / 10h focus (15%)'],
    ['NONE', { tasksDone: 2, tasksTotal: 3 }, '2 of 3 linked tasks done'],
    ['NONE', { tasksDone: 1, tasksTotal: 1 }, '1 of 1 linked task done'],
    ['NONE', { tasksDone: 0, tasksTotal: 0 }, 'No linked tasks yet'],
  ] as const)('%s progress reads %s', (targetType, progress, text) => {
    const goal = { targetType, progress: { ratio: null, ...progress } };
    expect(progressText(goal as unknown as Parameters<typeof progressText>[0])).toBe(text);
  });
});
