import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { clockPacedTimers, joinTicker, tickCount, useNow } from './useNow';

const T0 = Date.UTC(2026, 2, 1, 9, 0, 0);

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(T0);
});
afterEach(() => vi.useRealTimers());

describe('useNow', () => {
  it('reads the time at once, every period and on focus or visibility changes', async () => {
    const { result } = renderHook(() => useNow(true, 1000));
    vi.setSystemTime(T0 + 10);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current).toBe(T0 + 10);

    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(result.current).toBe(T0 + 1010);

    vi.setSystemTime(T0 + 5000);
    act(() => void window.dispatchEvent(new Event('focus')));
    expect(result.current).toBe(T0 + 5000);
    vi.setSystemTime(T0 + 6000);
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    expect(result.current).toBe(T0 + 6000);
  });

  it('keeps its last value while disabled and starts anew when enabled', async () => {
    const { result, rerender } = renderHook(({ on }) => useNow(on, 30_000), {
      initialProps: { on: true },
    });
    await act(() => vi.advanceTimersByTimeAsync(30_000));
    const last = result.current;

    rerender({ on: false });
    await act(() => vi.advanceTimersByTimeAsync(120_000));
    act(() => void window.dispatchEvent(new Event('focus')));
    expect(result.current).toBe(last);

    rerender({ on: true });
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(result.current).toBe(Date.now());
  });

  it('stops while the page is hidden and reads the time at once when it is shown', async () => {
    let hidden = false;
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
    try {
      const { result } = renderHook(() => useNow(true, 1000));
      await act(() => vi.advanceTimersByTimeAsync(1000));
      expect(result.current).toBe(T0 + 1000);

      hidden = true;
      act(() => void document.dispatchEvent(new Event('visibilitychange')));
      await act(() => vi.advanceTimersByTimeAsync(5000));
      expect(result.current).toBe(T0 + 1000);
      expect(vi.getTimerCount()).toBe(0);

      hidden = false;
      act(() => void document.dispatchEvent(new Event('visibilitychange')));
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(result.current).toBe(T0 + 6000);
    } finally {
      Reflect.deleteProperty(document, 'hidden');
    }
  });

  it('ticks every clock of one period in the same task, on one timer', async () => {
    const first = renderHook(() => useNow(true, 1000));
    await act(() => vi.advanceTimersByTimeAsync(300));
    const second = renderHook(() => useNow(true, 1000));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(second.result.current).toBe(T0 + 300);

    await act(() => vi.advanceTimersByTimeAsync(700));
    // The second clock moves with the first, not 1000 ms after it started.
    expect(first.result.current).toBe(T0 + 1000);
    expect(second.result.current).toBe(T0 + 1000);
    expect(vi.getTimerCount()).toBe(1);

    first.unmount();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(second.result.current).toBe(T0 + 2000);
    second.unmount();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('joinTicker', () => {
  it('counts the ticks of a period until its last listener leaves', () => {
    const calls: string[] = [];
    const leaveA = joinTicker(500, () => calls.push('a'));
    const leaveB = joinTicker(500, () => calls.push('b'));
    // Another period runs on its own timer.
    const leaveC = joinTicker(2000, () => calls.push('c'));
    vi.advanceTimersByTime(1000);
    expect(calls).toEqual(['a', 'b', 'a', 'b']);
    expect(tickCount(500)).toBe(2);

    leaveA();
    vi.advanceTimersByTime(1000);
    expect(calls.slice(4)).toEqual(['b', 'b', 'c']);
    expect(tickCount(500)).toBe(4);

    leaveB();
    leaveC();
    expect(tickCount(500)).toBe(0);
    expect(vi.getTimerCount()).toBe(0);
    // A listener that leaves twice does not stop the timer of a later one.
    leaveB();
    const leaveD = joinTicker(500, () => calls.push('d'));
    leaveB();
    vi.advanceTimersByTime(500);
    expect(calls.slice(-1)).toEqual(['d']);
    leaveD();
  });
});

describe('clockPacedTimers', () => {
  it.each<[string, boolean, number, string[]]>([
    ['due with no clock running, when due', false, 300, ['300 frame']],
    [
      'due while the clocks tick, on their next tick after the clock',
      true,
      300,
      ['1000 clock', '1000 frame'],
    ],
    ['due on a tick, on that tick', true, 1000, ['1000 clock', '1000 frame']],
    ['due just after a tick, on that tick', true, 1050, ['1000 clock', '1000 frame']],
    [
      'due well after a tick, on the next one',
      true,
      1200,
      ['1000 clock', '2000 clock', '2000 frame'],
    ],
  ])('fires a timer %s', (_name, clock, ms, seen) => {
    const calls: string[] = [];
    const at = (what: string) => () => calls.push(`${Date.now() - T0} ${what}`);
    const leave = clock ? joinTicker(1000, at('clock')) : () => {};
    clockPacedTimers.set(at('frame'), ms);
    vi.advanceTimersByTime(2500);
    expect(
      calls.filter((c) => Number(c.split(' ')[0]) <= Number(seen.at(-1)?.split(' ')[0])),
    ).toEqual(seen);
    leave();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('clears a timer before it is due and while it waits for the tick', () => {
    const fired = vi.fn();
    const leave = joinTicker(1000, () => {});
    clockPacedTimers.clear(clockPacedTimers.set(fired, 300));
    const waiting = clockPacedTimers.set(fired, 200);
    vi.advanceTimersByTime(500);
    clockPacedTimers.clear(waiting);
    vi.advanceTimersByTime(2000);
    expect(fired).not.toHaveBeenCalled();
    leave();
    expect(vi.getTimerCount()).toBe(0);
  });
});
