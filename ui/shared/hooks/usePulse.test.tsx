import { act, render, renderHook } from '@testing-library/react';
import { Profiler } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PulseDot } from '../PulseDot';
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

function renderDot(pulsing = true) {
  const commits: string[] = [];
  const view = render(
    <Profiler id="dot" onRender={(_id, phase) => commits.push(phase)}>
      <PulseDot pulsing={pulsing} tone="focus" className="dot" />
    </Profiler>,
  );
  const dot = view.container.querySelector('.dot') as HTMLElement;
  const fill = () => (dot.classList.contains('bg-focus/50') ? 0.5 : 1);
  return { ...view, commits, fill };
}

describe('PulseDot', () => {
  it('falls to half and back on the clocks’ ticks, in their task, without rendering', async () => {
    const clock = renderHook(() => useNow(true, 1000));
    const first = renderDot();
    await act(() => vi.advanceTimersByTimeAsync(300));
    const second = renderDot();
    const seen: string[] = [];
    let last = [clock.result.current, first.fill(), second.fill()];
    for (let ms = 350; ms <= 2100; ms += 50) {
      await act(() => vi.advanceTimersByTimeAsync(50));
      const now = [clock.result.current, first.fill(), second.fill()];
      ['clock', 'first dot', 'second dot'].forEach((who, i) => {
        const value = now[i] ?? 0;
        if (value !== last[i]) seen.push(`${ms} ${who} ${i === 0 ? value - T0 : value}`);
      });
      last = now;
    }
    expect(seen).toEqual([
      '1000 clock 1000',
      '1000 first dot 0.5',
      '1000 second dot 0.5',
      '2000 clock 2000',
      '2000 first dot 1',
      '2000 second dot 1',
    ]);
    expect([...first.commits, ...second.commits]).toEqual(['mount', 'mount']);
    expect(vi.getTimerCount()).toBe(1);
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
    const dot = renderDot(pulsing);
    await act(() => vi.advanceTimersByTimeAsync(3000));
    expect(dot.fill()).toBe(1);
    expect(vi.getTimerCount()).toBe(0);
  });

  it('stops full when the page is hidden and moves again when it is shown', async () => {
    let hidden = false;
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
    const dot = renderDot();
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(dot.fill()).toBe(0.5);

    hidden = true;
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    expect(dot.fill()).toBe(1);
    expect(vi.getTimerCount()).toBe(0);

    hidden = false;
    act(() => void document.dispatchEvent(new Event('visibilitychange')));
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(dot.fill()).toBe(0.5);
  });
});
