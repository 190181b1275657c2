// The review pages' notes editor over the store's notes draft: one save of the whole notes 700 ms
// after the last edit, each section's state, failures in their user text, saving at once on a
// quit request or when the editor goes, and typed text that outlives its editor.
import { act } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HostError } from '../../shared/host';
import { flushAndQuit } from '../shell/quit';
import { createAppStore } from '../store/appStore';
import type { AppState } from '../store/types';
import type { AppStore } from '../store/appStore';
import { deferred } from '../testing/builders';
import { renderHookOn } from '../testing/storeTree';
import { useNotesAutosave } from './useNotesAutosave';
import type { Notes } from './useNotesAutosave';

const WEEK = { kind: 'week', key: '2026-03-02' } as const;
const LOADED: Notes = { wentWell: 'Shipped', inTheWay: '' };

let app: AppStore;
let save: ReturnType<typeof vi.fn<AppState['saveWeeklyReviewNotes']>>;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  app = createAppStore();
  save = vi.fn(() => Promise.resolve({}));
  app.setState({ saveWeeklyReviewNotes: save });
});
afterEach(() => vi.useRealTimers());

const mount = (loaded: Notes = LOADED) => renderHookOn(app, () => useNotesAutosave(WEEK, loaded));

describe('useNotesAutosave', () => {
  it('saves the whole notes once, 700 ms after the last edit, section by section', async () => {
    const write = deferred<Notes>();
    save.mockReturnValueOnce(write.promise);
    const { result } = mount();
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
    expect(save).toHaveBeenCalledExactlyOnceWith('2026-03-02', {
      wentWell: 'Shipped',
      inTheWay: 'Meetings',
    });
    expect(result.current.status('inTheWay')).toBe('Saving…');
    await act(async () => {
      write.resolve({});
      await write.promise;
    });
    expect(result.current.status('inTheWay')).toBe('Saved');
    expect(result.current.notes.inTheWay).toBe('Meetings');
  });

  it('a failed save marks its sections and shows the user text; the next save clears it', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    save.mockRejectedValueOnce(new HostError('error returned from database: disk I/O error', 'io'));
    const { result } = mount();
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
    ['a quit request', () => void flushAndQuit(app)],
    ['leaving the editor', (unmount: () => void) => unmount()],
  ])('%s saves a pending edit at once', (_name, trigger) => {
    const { result, unmount } = mount();
    act(() => result.current.edit('inTheWay', 'Noise'));
    act(() => trigger(unmount));
    expect(save).toHaveBeenCalledExactlyOnceWith('2026-03-02', {
      wentWell: 'Shipped',
      inTheWay: 'Noise',
    });
  });

  it('hands its flush to the page: it answers whether the notes are stored', async () => {
    save.mockRejectedValueOnce(
      new HostError('error returned from database: (code: 13) full', 'disk_full'),
    );
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const { result } = mount();
    act(() => result.current.edit('wentWell', 'More'));
    await act(async () => expect(await result.current.flush()).toBe(false));
    await act(async () => expect(await result.current.flush()).toBe(true));
    expect(save).toHaveBeenCalledTimes(2);
  });

  it('text whose save failed outlives its editor: the next one opens it, not the load, and saves it again', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    save.mockRejectedValue(
      new HostError('error returned from database: (code: 13) full', 'disk_full'),
    );
    const first = mount();
    act(() => first.result.current.edit('inTheWay', 'Chat pings'));
    first.unmount();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(app.getState().notice).toMatch(/^Your notes on the week of .* wasn't saved: Your disk/);

    expect(save).toHaveBeenCalledTimes(1);
    const next = mount({ wentWell: 'Shipped' });
    expect(next.result.current.notes.inTheWay).toBe('Chat pings');
    expect(next.result.current.status('inTheWay')).toBe('Saving…');
    expect(save).toHaveBeenCalledTimes(2);
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(next.result.current.status('inTheWay')).toBe('Not saved');
  });
});
