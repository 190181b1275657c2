// The day-rollover watch on fake timers: one second after each 04:00, and on focus and visibility.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { watchDayRollover } from './dayRollover';

const local = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0) =>
  new Date(y, mo - 1, d, h, mi, s);
const SECOND = 1000;
const HOUR = 3_600_000;

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('watchDayRollover', () => {
  it.each([
    ['in the evening', local(2026, 3, 1, 22), 6 * HOUR + SECOND],
    ['after midnight', local(2026, 3, 2, 2, 30), 1.5 * HOUR + SECOND],
    ['at 04:00 exactly', local(2026, 3, 2, 4), 24 * HOUR + SECOND],
    // Europe/Berlin (this project's zone) skips 02:00 to 03:00 that night: 2 h, not 3 h.
    ['before the clocks go forward', local(2026, 3, 29, 1), 2 * HOUR + SECOND],
    // ... and repeats 02:00 to 03:00 in October: 4 h, not 3 h.
    ['before the clocks go back', local(2026, 10, 25, 1), 4 * HOUR + SECOND],
  ])('%s checks one second after the next 04:00', async (_what, start, delay) => {
    vi.setSystemTime(start);
    const check = vi.fn();
    const stop = watchDayRollover({ check });

    await vi.advanceTimersByTimeAsync(delay - 1);
    expect(check).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(check).toHaveBeenCalledTimes(1);

    // Re-armed for the boundary after.
    await vi.advanceTimersByTimeAsync(24 * HOUR + 2 * HOUR);
    expect(check).toHaveBeenCalledTimes(2);
    stop();
  });

  it('checks and re-arms when the window gains focus or visibility changes', async () => {
    vi.setSystemTime(local(2026, 3, 1, 22));
    const check = vi.fn();
    const stop = watchDayRollover({ check });

    window.dispatchEvent(new Event('focus'));
    document.dispatchEvent(new Event('visibilitychange'));
    expect(check).toHaveBeenCalledTimes(2);

    // Only one timer is armed after the wake-ups.
    await vi.advanceTimersByTimeAsync(6 * HOUR + SECOND);
    expect(check).toHaveBeenCalledTimes(3);
    stop();
  });

  it('does nothing once stopped', async () => {
    vi.setSystemTime(local(2026, 3, 1, 22));
    const check = vi.fn();
    watchDayRollover({ check })();
    window.dispatchEvent(new Event('focus'));
    document.dispatchEvent(new Event('visibilitychange'));
    await vi.advanceTimersByTimeAsync(48 * HOUR);
    expect(check).not.toHaveBeenCalled();
  });

  it('uses the clock it is given and survives a failing check', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    let now = local(2026, 3, 1, 3, 59, 59).getTime();
    const check = vi.fn(() => Promise.reject(new Error('reload failed')));
    const stop = watchDayRollover({ check, now: () => now });

    await vi.advanceTimersByTimeAsync(2 * SECOND);
    expect(check).toHaveBeenCalledTimes(1);
    expect(errors).toHaveBeenCalledWith('[app] day check', new Error('reload failed'));

    now = local(2026, 3, 2, 3, 0).getTime();
    window.dispatchEvent(new Event('focus'));
    await vi.advanceTimersByTimeAsync(HOUR + SECOND);
    expect(check).toHaveBeenCalledTimes(3);
    stop();
  });
});
