// The saver behind autosaving editors, on fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createDebouncedSaver } from './debouncedSaver';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('createDebouncedSaver', () => {
  it('saves once, with the last patch, after the delay', async () => {
    const save = vi.fn(() => Promise.resolve());
    const saver = createDebouncedSaver<{ text: string }>({ save, delayMs: 700 });
    saver.schedule({ text: 'a' });
    await vi.advanceTimersByTimeAsync(500);
    saver.schedule({ text: 'ab' });
    await vi.advanceTimersByTimeAsync(500);
    saver.schedule({ text: 'abc' });
    expect(saver.pending).toBe(true);

    await vi.advanceTimersByTimeAsync(699);
    expect(save).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(save).toHaveBeenCalledExactlyOnceWith({ text: 'abc' });
    expect(saver.pending).toBe(false);
  });

  it('saves at once on flush, and not again when the timer would have fired', async () => {
    const save = vi.fn(() => Promise.resolve());
    const saver = createDebouncedSaver({ save, delayMs: 700 });
    saver.schedule(1);
    await saver.flush();
    await saver.flush();
    await vi.advanceTimersByTimeAsync(1000);
    expect(save).toHaveBeenCalledExactlyOnceWith(1);
  });

  it('drops the patch on cancel, so a flush after it saves nothing', async () => {
    const save = vi.fn(() => Promise.resolve());
    const saver = createDebouncedSaver({ save, delayMs: 700 });
    saver.schedule(1);
    saver.cancel();
    expect(saver.pending).toBe(false);
    await saver.flush();
    await vi.advanceTimersByTimeAsync(1000);
    expect(save).not.toHaveBeenCalled();
  });

  it('hands a failed save to onError without rethrowing', async () => {
    const failure = new Error('STALE: statement 0 affected 0 rows, expected 1');
    const onError = vi.fn();
    const saver = createDebouncedSaver({
      save: () => Promise.reject(failure),
      delayMs: 700,
      onError,
    });
    saver.schedule('x');
    await expect(saver.flush()).resolves.toBeUndefined();
    expect(onError).toHaveBeenCalledExactlyOnceWith(failure);

    const silent = createDebouncedSaver({ save: () => Promise.reject(failure), delayMs: 700 });
    silent.schedule('x');
    await expect(silent.flush()).resolves.toBeUndefined();
  });
});
