import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { usePulseLevel } from './usePulse';
import { useNow } from './useNow';

const T0 = Date.UTC(2026, 2, 1, 9, 0, 0);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
});
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  Reflect.deleteProperty(document, 'hidden');
});

describe('usePulseLevel', () => {
  it('falls to half and back, one level a second, in the same tick as the clocks', async () => {
    const clock = renderHook(() => useNow(true, 1000));
    await act(() => vi.advanceTimersByTimeAsync(300));
    const pulse = renderHook(() => usePulseLevel(true));
    const seen: Array<[number, number]> = [];
    for (let second = 1; second <= 4; second += 1) {
      await act(() => vi.advanceTimersByTimeAsync(second === 1 ? 700 : 1000));
      seen.push([clock.result.current - T0, pulse.result.current]);
    }
    expect(seen).toEqual([
      [1000, 0.5],
      [2000, 1],
      [3000, 0.5],
      [4000, 1],
    ]);
  });

  it.each([
    ['not pulsing', false, () => {}],
    [
      'in reduced motion',
      true,
      () =>
        vi.stubGlobal('matchMedia', (query: string) => ({
          matches: query === '(prefers-reduced-motion: reduce)',
          addEventListener: () => {},
          removeEventListener: () => {},
        })),
    ],
    [
      'while the page is hidden',
      true,
      () => Object.defineProperty(document, 'hidden', { configurable: true, get: () => true }),
    ],
  ])('stays full and runs no timer %s', async (_, pulsing, arrange) => {
    arrange();
    const pulse = renderHook(() => usePulseLevel(pulsing));
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(pulse.result.current).toBe(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('stops when the page is hidden and moves again when it is shown', async () => {
    let hidden = false;
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
    const pulse = renderHook(() => usePulseLevel(true));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(pulse.result.current).toBe(0.5);

    hidden = true;
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    expect(pulse.result.current).toBe(1);
    expect(vi.getTimerCount()).toBe(0);

    hidden = false;
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(pulse.result.current).toBe(0.5);
  });
});
