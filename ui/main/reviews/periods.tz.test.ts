// Review periods in every test zone: the weeks of fixture months, ISO week numbers and the
// neighbours of weeks and months across year ends; no clock change may shift a day key.
import { describe, expect, it } from 'vitest';
import {
  elapsedDays,
  isoWeekNumber,
  monthPeriod,
  monthWeeks,
  nextPeriod,
  periodState,
  previousPeriod,
  weekPeriod,
} from './periods';

describe(`review periods in ${process.env.TZ}`, () => {
  it.each([
    {
      name: 'February 2021 starts on a Monday: four whole weeks',
      month: '2021-02',
      mondays: ['2021-02-01', '2021-02-08', '2021-02-15', '2021-02-22'],
      inMonth: [7, 7, 7, 7],
    },
    {
      name: 'February 2024 has 29 days from a Thursday',
      month: '2024-02',
      mondays: ['2024-01-29', '2024-02-05', '2024-02-12', '2024-02-19', '2024-02-26'],
      inMonth: [4, 7, 7, 7, 4],
    },
    {
      name: 'a 30-day month from a Saturday (June 2024)',
      month: '2024-06',
      mondays: ['2024-05-27', '2024-06-03', '2024-06-10', '2024-06-17', '2024-06-24'],
      inMonth: [2, 7, 7, 7, 7],
    },
    {
      name: 'a 31-day month from a Saturday (March 2025) has six weeks',
      month: '2025-03',
      mondays: ['2025-02-24', '2025-03-03', '2025-03-10', '2025-03-17', '2025-03-24', '2025-03-31'],
      inMonth: [2, 7, 7, 7, 7, 1],
    },
  ])('monthWeeks: $name', ({ month, mondays, inMonth }) => {
    const weeks = monthWeeks(month);
    expect(weeks.map((w) => w.key)).toEqual(mondays);
    expect(weeks.map((w) => w.daysInMonth.length)).toEqual(inMonth);
    expect(weeks.flatMap((w) => w.daysInMonth)).toEqual(monthPeriod(month).days);
    for (const week of weeks) expect(week.days).toEqual(weekPeriod(week.key).days);
  });

  it.each([
    ['2021-01-01', 53],
    ['2021-01-03', 53],
    ['2021-01-04', 1],
    ['2020-12-31', 53],
    ['2024-12-30', 1],
    ['2026-01-01', 1],
    ['2026-03-29', 13],
    ['2026-12-31', 53],
    ['2027-01-04', 1],
  ])('isoWeekNumber(%s) is %i', (day, week) => {
    expect(isoWeekNumber(day)).toBe(week);
  });

  it('weeks and months step across a year end and a clock change', () => {
    const week = weekPeriod('2026-01-01');
    expect(week).toMatchObject({
      kind: 'week',
      key: '2025-12-29',
      first: '2025-12-29',
      last: '2026-01-04',
    });
    expect(previousPeriod(week).key).toBe('2025-12-22');
    expect(nextPeriod(weekPeriod('2026-03-29')).days).toEqual([
      '2026-03-30',
      '2026-03-31',
      '2026-04-01',
      '2026-04-02',
      '2026-04-03',
      '2026-04-04',
      '2026-04-05',
    ]);
    expect(previousPeriod(monthPeriod('2026-01'))).toMatchObject({
      key: '2025-12',
      last: '2025-12-31',
    });
    expect(nextPeriod(monthPeriod('2024-12')).key).toBe('2025-01');
    expect(monthPeriod('2024-02').days).toHaveLength(29);
  });

  it('periodState and the elapsed days follow today', () => {
    const march = monthPeriod('2026-03');
    expect(periodState(march, '2026-04-01')).toBe('past');
    expect(periodState(march, '2026-03-31')).toBe('current');
    expect(periodState(march, '2026-02-28')).toBe('future');
    expect(elapsedDays(march, '2026-03-03')).toEqual(['2026-03-01', '2026-03-02', '2026-03-03']);
    expect(elapsedDays(march, '2026-02-28')).toEqual([]);
  });
});
