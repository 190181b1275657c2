// The review pages' notes autosave: one save of the whole notes 700 ms after the last edit, each
// section's state, failures in their user text, and saving at once on a quit request or unmount.
import { act, renderHook } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../testing/builders';
import { FLUSH_DRAFTS_EVENT } from '../shell/quit';
import { useNotesAutosave } from './useNotesAutosave';
import type { Notes } from './useNotesAutosave';

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
});
afterEach(() => vi.useRealTimers());

function mount(
  save: (notes: Notes) => Promise<unknown>,
  register?: (f: () => Promise<void>) => void,
) {
  return renderHook(() => useNotesAutosave({ wentWell: 'Shipped', inTheWay: '' }, save, register));
}

describe('useNotesAutosave', () => {
  it('saves the whole notes once, 700 ms after the last edit, section by section', async () => {
    const write = deferred();
    const save = vi.fn(() => write.promise);
    const { result } = mount(save);
    expect([result.current.status('wentWell'), result.current.status('inTheWay')]).toEqual([
      'Saved',
      '',
    ]);
    act(() => result.current.edit('inTheWay', 'Meet'));
    await act(() => vi.advanceTimersByTimeAsync(500));
    act(() => result.current.edit('inTheWay', 'Meetings'));
    expect(result.current.status('inTheWay')).toBe('Editing…');
    await act(() => vi.advanceTimersByTimeAsync(699));
    expect(save).not.toHaveBeenCalled();
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(save).toHaveBeenCalledExactlyOnceWith({ wentWell: 'Shipped', inTheWay: 'Meetings' });
    expect(result.current.status('inTheWay')).toBe('Saving…');
    await act(async () => {
      write.resolve();
      await write.promise;
    });
    expect(result.current.status('inTheWay')).toBe('Saved');
    expect(result.current.notes.inTheWay).toBe('Meetings');
  });

  it('a failed save marks its sections and shows the user text; the next save clears it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const save = vi
      .fn<(notes: Notes) => Promise<unknown>>()
      .mockRejectedValueOnce(new Error('error returned from database: disk full'))
      .mockResolvedValue(null);
    const { result } = mount(save);
    act(() => result.current.edit('wentWell', 'Shipped it'));
    await act(() => vi.advanceTimersByTimeAsync(700));
    expect(result.current.failed('wentWell')).toBe(true);
    expect(result.current.status('wentWell')).toBe('Not saved');
    expect(result.current.error).toBe(
      'Something went wrong — nothing was changed. Please try again.',
    );
    act(() => result.current.edit('wentWell', 'Shipped it!'));
    await act(() => vi.advanceTimersByTimeAsync(700));
    expect(result.current.failed('wentWell')).toBe(false);
    expect(result.current.error).toBeNull();
  });

  it.each([
    ['a quit request', () => window.dispatchEvent(new Event(FLUSH_DRAFTS_EVENT))],
    ['leaving the editor', (unmount: () => void) => unmount()],
  ])('%s saves a pending edit at once', (_name, trigger) => {
    const save = vi.fn(() => Promise.resolve());
    const { result, unmount } = mount(save);
    act(() => result.current.edit('inTheWay', 'Noise'));
    act(() => trigger(unmount));
    expect(save).toHaveBeenCalledExactlyOnceWith({ wentWell: 'Shipped', inTheWay: 'Noise' });
  });

  it('hands its flush to the page', () => {
    const save = vi.fn(() => Promise.resolve());
    let flush: (() => Promise<void>) | null = null;
    const { result } = mount(save, (f) => {
      flush = f;
    });
    act(() => result.current.edit('wentWell', 'More'));
    act(() => void flush?.());
    expect(save).toHaveBeenCalledTimes(1);
  });
});
