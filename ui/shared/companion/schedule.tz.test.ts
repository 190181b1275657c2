/*
 * Quiet hours and snooze ends in local wall-clock terms; runs once per time zone of the vitest
 * projects, so the same local times hold in every zone.
 */
import { describe, expect, it } from 'vitest';
import { isInQuietHours, nextQuietEdge } from './quietHours';
import { SNOOZE_OPTION_LABELS, snoozeEndFor } from './snooze';

const local = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0) =>
  new Date(y, mo - 1, d, h, mi, s);

describe('quiet hours', () => {
  it.each<[string, string, string, [number, number, number?], boolean]>([
    ['across midnight, the minute before the end', '22:00', '06:00', [5, 59, 59], true],
    ['across midnight, at the start', '22:00', '06:00', [22, 0], true],
    ['across midnight, at midnight', '22:00', '06:00', [0, 0], true],
    ['across midnight, at the end', '22:00', '06:00', [6, 0], false],
    ['across midnight, the minute before the start', '22:00', '06:00', [21, 59], false],
    ['in the day, inside', '09:00', '17:00', [12, 0], true],
    ['in the day, at the end', '09:00', '17:00', [17, 0], false],
    ['the defaults, at 06:59', '23:00', '07:00', [6, 59], true],
    ['the defaults, at 07:00', '23:00', '07:00', [7, 0], false],
    ['equal ends mean never', '08:00', '08:00', [8, 0], false],
    ['a malformed start means never', '7:00', '09:00', [8, 0], false],
  ])('%s', (_what, start, end, [h, m, s], quiet) => {
    expect(isInQuietHours(local(2026, 3, 4, h, m, s ?? 0), start, end)).toBe(quiet);
  });
});

describe('the next edge of the quiet hours', () => {
  const at = local(2026, 3, 4, 21, 44, 30);
  it.each<[string, string, string, Date, Date | null]>([
    ['the start later today', '21:45', '06:00', at, local(2026, 3, 4, 21, 45)],
    ['the end later today', '09:00', '21:45', at, local(2026, 3, 4, 21, 45)],
    ['the end tomorrow, inside a span past midnight', '21:00', '06:00', at, local(2026, 3, 5, 6)],
    ['the start tomorrow, both edges passed today', '08:00', '09:00', at, local(2026, 3, 5, 8)],
    ['at an edge: the other one', '21:00', '22:00', local(2026, 3, 4, 21), local(2026, 3, 4, 22)],
    [
      'a second after an edge: the other one',
      '21:00',
      '22:00',
      local(2026, 3, 4, 21, 0, 1),
      local(2026, 3, 4, 22),
    ],
    [
      'across the end of a month',
      '23:00',
      '00:30',
      local(2026, 3, 31, 23, 59),
      local(2026, 4, 1, 0, 30),
    ],
    ['equal ends: none', '08:00', '08:00', at, null],
    ['a malformed end: none', '08:00', '9:00', at, null],
  ])('%s', (_what, start, end, now, edge) => {
    const next = nextQuietEdge(now.getTime(), start, end);
    expect(next === null ? null : new Date(next)).toEqual(edge);
    // Just before the edge, the quiet hours still say what they said at `now`.
    if (next !== null) {
      expect(isInQuietHours(next - 1, start, end)).toBe(isInQuietHours(now, start, end));
    }
  });
});

describe('snooze ends', () => {
  it.each<[string, Date, Date]>([
    [
      'tomorrow at 02:30 ends at 04:00 the same date',
      local(2026, 3, 5, 2, 30),
      local(2026, 3, 5, 4),
    ],
    ['tomorrow at 04:00 ends at 04:00 the next date', local(2026, 3, 5, 4), local(2026, 3, 6, 4)],
    ['tomorrow at 23:00 ends at 04:00 the next date', local(2026, 3, 5, 23), local(2026, 3, 6, 4)],
    ['tomorrow at the end of a month', local(2026, 3, 31, 23), local(2026, 4, 1, 4)],
  ])('%s', (_what, now, end) => {
    expect(snoozeEndFor('tomorrow', now)).toEqual(end);
  });

  it('runs 15 minutes, an hour, or to the next morning for anything else', () => {
    const now = local(2026, 3, 5, 10);
    expect(snoozeEndFor('15m', now).getTime() - now.getTime()).toBe(900_000);
    expect(snoozeEndFor('1h', now).getTime() - now.getTime()).toBe(3_600_000);
    expect(snoozeEndFor(undefined, now)).toEqual(local(2026, 3, 6, 4));
    expect(snoozeEndFor('2h', now)).toEqual(local(2026, 3, 6, 4));
    expect(SNOOZE_OPTION_LABELS).toEqual({
      '15m': '15 minutes',
      '1h': '1 hour',
      tomorrow: 'Until tomorrow morning',
    });
  });
});
