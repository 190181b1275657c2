/*
 * Runs once per time zone of the vitest projects (TZ is set per run). Cases written in local
 * wall-clock terms hold in every zone; each zone adds the instants and clock changes of its own.
 */
import { describe, expect, it } from 'vitest';
import {
  addDays,
  calendarDayKey,
  carryTargetDay,
  dayKey,
  daysInMonth,
  daysLeftInMonth,
  dayWindow,
  formatClock,
  formatDayKeyLong,
  formatDuration,
  formatLongDate,
  formatMonthLabel,
  formatShortDay,
  formatSpokenDuration,
  formatTimeOfDay,
  mondayOf,
  monthKey,
  monthOfDay,
  nextRollover,
  nowIso,
  relativeDayLabel,
  todayKey,
  weekdayOf,
} from './dates';

const zone = process.env.TZ ?? '';
const HOUR = 3_600_000;

/** A local wall-clock time; months are 1-based here, unlike Date's. */
const local = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0, ms = 0) =>
  new Date(y, mo - 1, d, h, mi, s, ms);

interface ZoneCases {
  /** An instant text and its day key under the 04:00 rule in this zone. */
  instants: Array<[string, string]>;
  /** Days whose 04:00-to-04:00 span holds a clock change, with their exact bounds. */
  changeDays: Array<{ day: string; startIso: string; endIso: string; hours: number }>;
}

const ZONES: Record<string, ZoneCases> = {
  UTC: {
    instants: [
      ['2026-03-01T03:59:59.999Z', '2026-02-28'],
      ['2026-03-01T04:00:00.000Z', '2026-03-01'],
      ['2026-03-01T05:30:00.000+05:30', '2026-02-28'],
    ],
    changeDays: [],
  },
  'Europe/Berlin': {
    instants: [
      ['2026-03-01T02:59:59.999Z', '2026-02-28'],
      ['2026-03-01T03:00:00.000Z', '2026-03-01'],
      ['2026-07-01T01:59:59.999Z', '2026-06-30'], // 03:59 summer time
      ['2026-07-01T02:00:00.000Z', '2026-07-01'],
      ['2026-03-01T04:00:00.000-05:00', '2026-03-01'], // 10:00 local
    ],
    // Clocks go 02:00 -> 03:00 on 29 March and 03:00 -> 02:00 on 25 October.
    changeDays: [
      {
        day: '2026-03-28',
        startIso: '2026-03-28T03:00:00.000Z',
        endIso: '2026-03-29T02:00:00.000Z',
        hours: 23,
      },
      {
        day: '2026-10-24',
        startIso: '2026-10-24T02:00:00.000Z',
        endIso: '2026-10-25T03:00:00.000Z',
        hours: 25,
      },
    ],
  },
  'America/New_York': {
    instants: [
      ['2026-03-01T08:59:59.999Z', '2026-02-28'],
      ['2026-03-01T09:00:00.000Z', '2026-03-01'],
      ['2026-03-01T02:30:00.000Z', '2026-02-28'], // 21:30 the evening before
      ['2026-07-04T07:59:59.999Z', '2026-07-03'],
      ['2026-07-04T08:00:00.000Z', '2026-07-04'],
    ],
    // 02:00 -> 03:00 on 8 March, 02:00 -> 01:00 on 1 November.
    changeDays: [
      {
        day: '2026-03-07',
        startIso: '2026-03-07T09:00:00.000Z',
        endIso: '2026-03-08T08:00:00.000Z',
        hours: 23,
      },
      {
        day: '2026-10-31',
        startIso: '2026-10-31T08:00:00.000Z',
        endIso: '2026-11-01T09:00:00.000Z',
        hours: 25,
      },
    ],
  },
  'America/Santiago': {
    instants: [
      ['2026-03-01T06:59:59.999Z', '2026-02-28'], // summer time, UTC-3
      ['2026-03-01T07:00:00.000Z', '2026-03-01'],
      ['2026-07-01T07:59:59.999Z', '2026-06-30'], // winter time, UTC-4
      ['2026-07-01T08:00:00.000Z', '2026-07-01'],
      // At midnight starting 5 April clocks go back to 23:00 on the 4th: both 23:30s are the 4th.
      ['2026-04-05T02:30:00.000Z', '2026-04-04'],
      ['2026-04-05T03:30:00.000Z', '2026-04-04'],
      // At midnight starting 6 September clocks skip to 01:00: 01:30 is still the 5th.
      ['2026-09-06T04:30:00.000Z', '2026-09-05'],
    ],
    changeDays: [
      {
        day: '2026-04-04',
        startIso: '2026-04-04T07:00:00.000Z',
        endIso: '2026-04-05T08:00:00.000Z',
        hours: 25,
      },
      {
        day: '2026-09-05',
        startIso: '2026-09-05T08:00:00.000Z',
        endIso: '2026-09-06T07:00:00.000Z',
        hours: 23,
      },
    ],
  },
  'Asia/Beirut': {
    instants: [
      ['2026-03-01T01:59:59.999Z', '2026-02-28'],
      ['2026-03-01T02:00:00.000Z', '2026-03-01'],
      // Midnight starting 29 March skips to 01:00; midnight starting 25 October repeats 23:00.
      ['2026-03-28T22:30:00.000Z', '2026-03-28'],
      ['2026-10-24T20:30:00.000Z', '2026-10-24'],
      ['2026-10-24T21:30:00.000Z', '2026-10-24'],
    ],
    changeDays: [
      {
        day: '2026-03-28',
        startIso: '2026-03-28T02:00:00.000Z',
        endIso: '2026-03-29T01:00:00.000Z',
        hours: 23,
      },
      {
        day: '2026-10-24',
        startIso: '2026-10-24T01:00:00.000Z',
        endIso: '2026-10-25T02:00:00.000Z',
        hours: 25,
      },
    ],
  },
  'Pacific/Auckland': {
    instants: [
      ['2026-01-15T14:59:59.999Z', '2026-01-15'], // 03:59 on the 16th, UTC+13
      ['2026-01-15T15:00:00.000Z', '2026-01-16'],
      ['2026-03-01T02:30:00.000Z', '2026-03-01'], // already 15:30 on 1 March
    ],
    // 03:00 -> 02:00 on 5 April, 02:00 -> 03:00 on 27 September.
    changeDays: [
      {
        day: '2026-04-04',
        startIso: '2026-04-03T15:00:00.000Z',
        endIso: '2026-04-04T16:00:00.000Z',
        hours: 25,
      },
      {
        day: '2026-09-26',
        startIso: '2026-09-25T16:00:00.000Z',
        endIso: '2026-09-26T15:00:00.000Z',
        hours: 23,
      },
    ],
  },
};

const cases = ZONES[zone];

describe(`day and time helpers in ${zone}`, () => {
  it('runs in the zone its project asked for', () => {
    expect(cases, `no cases for TZ=${zone}`).toBeDefined();
    expect(Intl.DateTimeFormat().resolvedOptions().timeZone).toBe(zone);
  });

  describe('the 04:00 day', () => {
    it.each([
      ['03:59:59.999 on 1 March', '2026-02-28', local(2026, 3, 1, 3, 59, 59, 999)],
      ['04:00:00.000 on 1 March', '2026-03-01', local(2026, 3, 1, 4)],
      ['midnight on 1 March', '2026-02-28', local(2026, 3, 1, 0)],
      ['23:59 on 28 February', '2026-02-28', local(2026, 2, 28, 23, 59)],
      ['01:00 on 1 January', '2025-12-31', local(2026, 1, 1, 1)],
      ['02:00 on 1 March of a leap year', '2024-02-29', local(2024, 3, 1, 2)],
      ['noon on 31 December', '2026-12-31', local(2026, 12, 31, 12)],
    ])('%s belongs to %s', (_what, expected, date) => {
      expect(dayKey(date)).toBe(expected);
      expect(dayKey(date.getTime())).toBe(expected);
      expect(dayKey(date.toISOString())).toBe(expected);
      expect(todayKey(date)).toBe(expected);
    });

    it('leaves the date it was given alone', () => {
      const date = local(2026, 3, 1, 2);
      dayKey(date);
      expect(date.getTime()).toBe(local(2026, 3, 1, 2).getTime());
    });

    it('takes calendarDayKey and monthKey without the 04:00 rule', () => {
      expect(calendarDayKey(local(2026, 3, 1, 0, 30))).toBe('2026-03-01');
      expect(monthKey(local(2026, 3, 1, 0, 30))).toBe('2026-03');
      expect(monthKey(local(2026, 12, 31, 23))).toBe('2026-12');
    });

    it.each(cases?.instants ?? [])('instant text %s is on %s here', (text, expected) => {
      expect(dayKey(text)).toBe(expected);
    });

    it.each([
      ['a bare day key', '2026-03-01'],
      ['an unparsable text', 'yesterday'],
      ['NaN', Number.NaN],
      ['an invalid date', new Date(Number.NaN)],
    ])('refuses %s as an instant', (_what, value) => {
      expect(() => dayKey(value)).toThrow(RangeError);
    });
  });

  describe('day windows', () => {
    it('runs from 04:00 local to 04:00 local the next date', () => {
      const { startIso, endIso } = dayWindow('2026-03-01');
      expect(startIso).toBe(local(2026, 3, 1, 4).toISOString());
      expect(endIso).toBe(local(2026, 3, 2, 4).toISOString());
      expect(dayKey(startIso)).toBe('2026-03-01');
      expect(dayKey(new Date(Date.parse(endIso) - 1))).toBe('2026-03-01');
      expect(dayKey(endIso)).toBe('2026-03-02');
    });

    it.each(cases?.changeDays ?? [])(
      '$day holds a clock change and lasts $hours hours',
      ({ day, startIso, endIso, hours }) => {
        expect(dayWindow(day)).toEqual({ startIso, endIso });
        expect((Date.parse(endIso) - Date.parse(startIso)) / HOUR).toBe(hours);
        expect(dayKey(startIso)).toBe(day);
        expect(dayKey(Date.parse(endIso) - 1)).toBe(day);
        expect(dayKey(endIso)).toBe(addDays(day, 1));
        expect(nextRollover(new Date(startIso)).toISOString()).toBe(endIso);
        expect(nextRollover(new Date(Date.parse(endIso) - 1)).toISOString()).toBe(endIso);
      },
    );

    it('each day of a year starts where the one before ended', () => {
      let day = '2026-01-01';
      for (let i = 0; i < 365; i += 1) {
        const next = addDays(day, 1);
        expect(dayWindow(day).endIso, day).toBe(dayWindow(next).startIso);
        day = next;
      }
      expect(day).toBe('2027-01-01');
    });
  });

  describe('next rollover', () => {
    it.each([
      ['02:30 on 2 March', local(2026, 3, 2, 2, 30), local(2026, 3, 2, 4)],
      ['04:00 exactly', local(2026, 3, 2, 4), local(2026, 3, 3, 4)],
      ['23:59 on 2 March', local(2026, 3, 2, 23, 59), local(2026, 3, 3, 4)],
      ['03:00 on 1 January', local(2026, 1, 1, 3), local(2026, 1, 1, 4)],
      ['noon on 31 December', local(2026, 12, 31, 12), local(2027, 1, 1, 4)],
    ])('at %s', (_what, now, expected) => {
      expect(nextRollover(now).getTime()).toBe(expected.getTime());
    });
  });

  describe('calendar arithmetic on day keys', () => {
    it.each([
      ['2026-02-28', 1, '2026-03-01'],
      ['2024-02-28', 1, '2024-02-29'],
      ['2026-01-01', -1, '2025-12-31'],
      ['2026-03-01', -1, '2026-02-28'],
      ['2026-12-31', 1, '2027-01-01'],
      ['2026-03-01', 0, '2026-03-01'],
      ['2026-01-31', 365, '2027-01-31'],
      // Across every clock change of the zones under test.
      ['2026-03-07', 1, '2026-03-08'],
      ['2026-03-28', 1, '2026-03-29'],
      ['2026-03-29', 1, '2026-03-30'],
      ['2026-04-04', 1, '2026-04-05'],
      ['2026-04-05', -1, '2026-04-04'],
      ['2026-09-05', 1, '2026-09-06'],
      ['2026-09-06', -1, '2026-09-05'],
      ['2026-09-26', 1, '2026-09-27'],
      ['2026-10-24', 1, '2026-10-25'],
      ['2026-10-25', -1, '2026-10-24'],
      ['2026-10-31', 1, '2026-11-01'],
      ['2026-11-01', -1, '2026-10-31'],
    ])('addDays(%s, %i) is %s', (day, n, expected) => {
      expect(addDays(day, n)).toBe(expected);
    });

    it('walks a whole year one day at a time without skipping or repeating a date', () => {
      const seen = new Set<string>();
      let day = '2025-12-31';
      for (let i = 0; i < 365; i += 1) {
        day = addDays(day, 1);
        seen.add(day);
      }
      expect(seen.size).toBe(365);
      expect(day).toBe('2026-12-31');
      expect(addDays(day, -365)).toBe('2025-12-31');
    });

    it.each([
      ['today moves to tomorrow', '2026-03-01', '2026-03-01', '2026-03-02'],
      ['a past day moves to today', '2026-02-20', '2026-03-01', '2026-03-01'],
      ['a future day moves one day on', '2026-03-05', '2026-03-01', '2026-03-06'],
    ])('carryTargetDay: %s', (_what, day, today, expected) => {
      expect(carryTargetDay(day, today)).toBe(expected);
    });

    it('names the month of a day', () => {
      expect(monthOfDay('2026-03-01')).toBe('2026-03');
    });

    it.each([
      ['2026-03-02', 1, '2026-03-02'], // Monday
      ['2026-03-08', 0, '2026-03-02'], // Sunday closes the week
      ['2026-03-07', 6, '2026-03-02'],
      ['2026-03-04', 3, '2026-03-02'],
      ['2026-01-01', 4, '2025-12-29'], // the week crosses the year
      ['2024-03-01', 5, '2024-02-26'],
      ['2026-03-29', 0, '2026-03-23'], // clock change in Europe
      ['2026-09-06', 0, '2026-08-31'], // clock change at midnight in Chile
    ])('the week of %s (weekday %i) starts on Monday %s', (day, weekday, monday) => {
      expect(weekdayOf(day)).toBe(weekday);
      expect(mondayOf(day)).toBe(monday);
    });

    it.each([['2026-3-1'], ['2026-02-30'], ['2026-13-01'], ['2026-03-01T00:00:00Z'], ['']])(
      'refuses %j as a day key',
      (day) => {
        expect(() => addDays(day, 1)).toThrow(RangeError);
        expect(() => dayWindow(day)).toThrow(RangeError);
        expect(() => formatShortDay(day)).toThrow(RangeError);
      },
    );

    it('refuses a fractional number of days', () => {
      expect(() => addDays('2026-03-01', 0.5)).toThrow(RangeError);
    });
  });

  describe('months', () => {
    it.each([
      ['2026-01', 31],
      ['2026-02', 28],
      ['2024-02', 29],
      ['2100-02', 28],
      ['2000-02', 29],
      ['2026-04', 30],
      ['2026-12', 31],
    ])('%s has %i days', (month, days) => {
      expect(daysInMonth(month)).toBe(days);
    });

    it.each([
      ['the current month on its last day', '2026-02', local(2026, 2, 28, 0, 30), 1],
      ['the current month late on its last day', '2026-02', local(2026, 2, 28, 23, 59), 1],
      ['a past month', '2026-01', local(2026, 2, 28, 12), 0],
      ['a future month', '2026-04', local(2026, 2, 28, 12), 30],
      ['the current month on its first day', '2026-03', local(2026, 3, 1, 1), 31],
    ])('days left: %s', (_what, month, now, expected) => {
      expect(daysLeftInMonth(month, now)).toBe(expected);
    });

    it.each([
      ['2026-01', 'January 2026'],
      ['2026-02', 'February 2026'],
      ['2026-03', 'March 2026'],
      ['2026-09', 'September 2026'],
      ['2026-12', 'December 2026'],
    ])('%s is labelled %s', (month, label) => {
      expect(formatMonthLabel(month)).toBe(label);
    });

    it.each([['2026-13'], ['2026-00'], ['26-01'], ['2026-1']])('refuses %j', (month) => {
      expect(() => daysInMonth(month)).toThrow(RangeError);
      expect(() => formatMonthLabel(month)).toThrow(RangeError);
    });
  });

  describe('locale texts (en-US)', () => {
    it('formats dates and day keys', () => {
      expect(formatLongDate(local(2026, 3, 1, 9))).toBe('Sunday, Mar 1');
      expect(formatDayKeyLong('2026-03-01')).toBe('Sunday, Mar 1');
      expect(formatShortDay('2026-03-01')).toBe('Mar 1');
      // Midnight does not exist on this date in Santiago; it is still 6 September.
      expect(formatShortDay('2026-09-06')).toBe('Sep 6');
      expect(formatDayKeyLong('2026-10-25')).toBe('Sunday, Oct 25');
      expect(formatTimeOfDay(local(2026, 3, 1, 9, 5))).toBe('9:05 AM');
      expect(formatTimeOfDay(local(2026, 3, 1, 21, 30))).toBe('9:30 PM');
    });

    it.each([
      ['2026-03-01', '2026-03-01', 'Today'],
      ['2026-02-28', '2026-03-01', 'Yesterday'],
      ['2025-12-31', '2026-01-01', 'Yesterday'],
      ['2026-02-27', '2026-03-01', 'Friday'],
      ['2026-03-02', '2026-03-01', 'Monday'],
      ['2026-09-05', '2026-09-06', 'Yesterday'],
      ['2026-09-06', '2026-09-08', 'Sunday'],
    ])('relativeDayLabel(%s, today %s) is %s', (day, today, label) => {
      expect(relativeDayLabel(day, today)).toBe(label);
    });
  });

  it('writes instants as UTC text with milliseconds', () => {
    expect(nowIso(new Date(Date.UTC(2026, 2, 1, 9, 5)))).toBe('2026-03-01T09:05:00.000Z');
  });
});

describe('durations', () => {
  it.each([
    [0, '00:00', '0m', '0 s'],
    [-5, '00:00', '0m', '0 s'],
    [0.4, '00:00', '0m', '0 s'],
    [59, '00:59', '0m', '59 s'],
    [60, '01:00', '1m', '1 min'],
    [65.9, '01:05', '1m', '1 min 6 s'],
    [89.6, '01:29', '1m', '1 min 30 s'],
    [1500, '25:00', '25m', '25 min'],
    [3599.5, '59:59', '59m', '1 h'],
    [3600, '1:00:00', '1h', '1 h'],
    [3725, '1:02:05', '1h 2m', '1 h 2 min 5 s'],
    [5400, '1:30:00', '1h 30m', '1 h 30 min'],
    [36000 + 1, '10:00:01', '10h', '10 h 1 s'],
  ])('%d seconds: clock %s, duration %s, spoken %s', (seconds, clock, duration, spoken) => {
    expect(formatClock(seconds)).toBe(clock);
    expect(formatDuration(seconds)).toBe(duration);
    expect(formatSpokenDuration(seconds)).toBe(spoken);
  });
});
