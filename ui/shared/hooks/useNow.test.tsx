import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useNow } from './useNow';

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
});
