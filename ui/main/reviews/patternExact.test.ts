// The pattern rules' thresholds on exact ratios, checked against integer arithmetic over every
// small count, and the over-planning sentence against the figures it is shown beside.
//
// Each threshold compares a ratio of whole counts; in floating point an exact tie (33 planned over
// 21 days against 22 done) can land a last bit below the threshold. The tables below generate
// every case of small counts and compare each rule's verdict with the same condition in integers.
import { describe, expect, it } from 'vitest';
import { describePattern, numbersLine } from './patternText';
import { EMPTY_PATTERN_INPUTS, evaluatePatterns } from './patterns';
import type { PatternInputs, PatternSession, RuleId } from './patterns';
import { dayRange } from './periods';
import { makeDayRow } from './testing';

const MONDAY = '2026-03-02';

const statusOf = (given: Partial<PatternInputs>, ruleId: RuleId) =>
  evaluatePatterns({ ...EMPTY_PATTERN_INPUTS, ...given }).evaluations.find(
    (e) => e.ruleId === ruleId,
  )!.status;

/** `total` spread over `n` parts as evenly as possible, larger parts first. */
const spread = (total: number, n: number) =>
  Array.from({ length: n }, (_, i) => Math.floor(total / n) + (i < total % n ? 1 : 0));

/** The pattern window's days as empty rows, made once: the tables below build many inputs. */
const EMPTY_DAYS = dayRange(MONDAY, 28).map((day) => makeDayRow(day));

/** `n` planned days holding `planned` tasks in all, `done` of them done (no focus: the rule
 * reads only the task counts). */
function plannedDays(n: number, planned: number, done: number) {
  const p = spread(planned, n);
  const d = spread(done, n);
  return EMPTY_DAYS.slice(0, n).map((row, i) => ({
    ...row,
    tasks: { planned: p[i]!, done: d[i]!, partial: 0, carried: 0, dropped: 0, open: 0 },
  }));
}

const sessions = (n: number, seconds: number, done: number): PatternSession[] =>
  Array.from({ length: n }, (_, i) => ({ seconds, startHour: 10, taskDone: i < done }));

describe('exact ratios against integer arithmetic', () => {
  it(
    'over-planning matches whenever 2 · planned ≥ 3 · done (5–28 planned days, counts up to 40)',
    { timeout: 60_000 },
    () => {
      const missed: string[] = [];
      for (let days = 5; days <= 28; days += 1) {
        for (let planned = days; planned <= 40; planned += 1) {
          for (let done = 0; done <= planned; done += 1) {
            const wanted = 2 * planned >= 3 * done ? 'matched' : 'not_matched';
            const got = statusOf({ days: plannedDays(days, planned, done) }, 'P_OVERPLAN');
            if (got !== wanted) {
              missed.push(`${planned} planned, ${done} done over ${days} days: ${got}`);
            }
          }
        }
      }
      expect(missed).toEqual([]);
    },
  );

  it(
    'the session-length rules match exactly when the difference is 15 points or more (3–20 sessions of each length)',
    { timeout: 60_000 },
    () => {
      const missed: string[] = [];
      for (let b = 3; b <= 20; b += 1) {
        for (let d = 3; d <= 20; d += 1) {
          if (b + d < 8) continue;
          for (let a = 0; a <= b; a += 1) {
            for (let c = 0; c <= d; c += 1) {
              // a of b short sessions and c of d long ones ended with the task done.
              const wanted = {
                P_SHORT_WORKS: 20 * (a * d - c * b) >= 3 * b * d,
                P_LONG_WORKS: 20 * (c * b - a * d) >= 3 * b * d,
              };
              const { evaluations } = evaluatePatterns({
                ...EMPTY_PATTERN_INPUTS,
                sessions: [...sessions(b, 1500, a), ...sessions(d, 2700, c)],
              });
              for (const e of evaluations) {
                if (e.ruleId !== 'P_SHORT_WORKS' && e.ruleId !== 'P_LONG_WORKS') continue;
                if ((e.status === 'matched') !== wanted[e.ruleId]) {
                  missed.push(`${e.ruleId} short ${a}/${b}, long ${c}/${d}: ${e.status}`);
                }
              }
            }
          }
        }
      }
      expect(missed).toEqual([]);
    },
  );
});

describe('the over-planning sentence beside its figures', () => {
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
  ])('%s: %i days, %i planned, %i done', (_name, days, planned, done, sentence) => {
    const report = evaluatePatterns({
      ...EMPTY_PATTERN_INPUTS,
      days: plannedDays(days, planned, done),
    });
    const pattern = report.patterns.find((p) => p.ruleId === 'P_OVERPLAN');
    expect(pattern, 'the rule matches').toBeDefined();
    // The message names the figures shown beside the sentence.
    expect(describePattern(pattern!).explanation, numbersLine(pattern!.data)).toContain(sentence);
  });
});
