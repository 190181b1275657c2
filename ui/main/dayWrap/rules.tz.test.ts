// When the Day Wrap is due, in every test zone: from 21:00 until the day ends at 04:00 local
// time, also across the nights of a clock change; never during a session or once decided.
import { describe, expect, it } from 'vitest';
import { addDays, dayWindow } from '../../shared/dates';
import type { Reflection, ReflectionStatus } from './records';
import { isReflectionDue } from './rules';

const reflection = (status: ReflectionStatus): Reflection => ({
  id: 'r',
  localDate: '2026-06-10',
  status,
  energy: null,
  note: null,
  honestyAnswers: [],
  taskActions: [],
  metricsVersion: null,
  openedAt: 'x',
  completedAt: null,
  skippedAt: null,
  createdAt: 'x',
  updatedAt: 'x',
});

/** Local wall-clock time on the calendar date of `day` plus `days`. */
function at(day: string, days: number, h: number, m = 0): Date {
  const [y, mo, d] = addDays(day, days).split('-').map(Number) as [number, number, number];
  return new Date(y, mo - 1, d, h, m);
}

/** The days of 2026 with a clock change inside their 04:00-to-04:00 span, and a plain day. */
function daysToCheck(): string[] {
  const days = ['2026-06-10'];
  for (let day = '2026-01-01'; day < '2027-01-01'; day = addDays(day, 1)) {
    const { startIso, endIso } = dayWindow(day);
    if (Date.parse(endIso) - Date.parse(startIso) !== 86_400_000) days.push(day);
  }
  return days;
}

describe('isReflectionDue', () => {
  describe.each(daysToCheck())('for %s', (day) => {
    it.each<[string, number, number, number, boolean]>([
      ['20:59', 0, 20, 59, false],
      ['21:00', 0, 21, 0, true],
      ['23:30', 0, 23, 30, true],
      ['03:59 the next morning', 1, 3, 59, true],
      ['04:00 the next morning', 1, 4, 0, false],
      ['noon', 0, 12, 0, false],
    ])('at %s: %s', (_name, days, h, m, due) => {
      expect(isReflectionDue(null, day, at(day, days, h, m), false)).toBe(due);
    });
  });

  it.each<[string, Reflection | null, boolean, boolean]>([
    ['no row', null, false, true],
    ['a draft', reflection('draft'), false, true],
    ['a session in progress', null, true, false],
    ['a skipped day', reflection('skipped'), false, false],
    ['a wrapped day', reflection('completed'), false, false],
  ])('at 23:00 with %s', (_name, row, session, due) => {
    expect(isReflectionDue(row, '2026-06-10', at('2026-06-10', 0, 23), session)).toBe(due);
  });
});
