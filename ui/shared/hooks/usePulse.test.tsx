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
  it('falls to half and back once a second, each dot in a frame apart from the clocks and the other dots', async () => {
    const clock = renderHook(() => useNow(true, 1000));
    const first = renderHook(() => usePulseLevel(true));
    const second = renderHook(() => usePulseLevel(true));
    await act(() => vi.advanceTimersByTimeAsync(100));
    const seen: string[] = [];
    let last = [clock.result.current, first.result.current, second.result.current];
    for (let ms = 150; ms <= 2100; ms += 50) {
      await act(() => vi.advanceTimersByTimeAsync(50));
      const now = [clock.result.current, first.result.current, second.result.current];
      ['clock', 'first dot', 'second dot'].forEach((who, i) => {
        const value = now[i] ?? 0;
        if (value !== last[i]) seen.push(`${ms} ${who} ${i === 0 ? value - T0 : value}`);
      });
      last = now;
    }
    expect(seen).toEqual([
      '250 first dot 0.5',
      '500 second dot 0.5',
      '1000 clock 1000',
      '1250 first dot 1',
      '1500 second dot 1',
      '2000 clock 2000',
    ]);
    first.unmount();
    second.unmount();
    // A dot that starts later takes the phase a stopped one left.
    const third = renderHook(() => usePulseLevel(true));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(third.result.current).toBe(0.5);
    expect(Date.now() - T0).toBe(3100);
  });

  it('moves a dot beside its window’s clock on the clock’s own tick, leaving the phases to the others', async () => {
    const clock = renderHook(() => useNow(true, 1000));
    const beside = renderHook(() => usePulseLevel(true, true));
    const apart = renderHook(() => usePulseLevel(true));
    await act(() => vi.advanceTimersByTimeAsync(999));
    expect([beside.result.current, apart.result.current]).toEqual([1, 0.5]);
    expect(clock.result.current).toBe(T0);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect([clock.result.current - T0, beside.result.current]).toEqual([1000, 0.5]);
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect([clock.result.current - T0, beside.result.current]).toEqual([2000, 1]);
    // The phased dot took the first phase: the dot beside the clock held none.
    apart.unmount();
    const next = renderHook(() => usePulseLevel(true));
    await act(() => vi.advanceTimersByTimeAsync(250));
    expect(next.result.current).toBe(0.5);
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
