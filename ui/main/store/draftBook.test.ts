// The book of typed drafts on fake timers, over a plain field: the debounce, flushing, failed
// saves that stay and are saved again, saves overtaken by newer edits, the editor's open and
// close, the failure nobody sees, and the content an operation takes.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { deferred } from '../testing/builders';
import { createDraftBook } from './draftBook';
import type { Draft, Drafts } from './draftBook';

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

type Text = { text: string };

function bookOn(save: (key: string, content: Text) => Promise<unknown>, delayMs: number | null) {
  let drafts: Drafts = {};
  const unseen = vi.fn<(text: string, key: string) => void>();
  const book = createDraftBook({
    read: () => drafts,
    write: (next) => {
      drafts = next;
    },
    userText: (failure) => (failure instanceof Error ? failure.message : String(failure)),
    unseenFailure: unseen,
  });
  book.kind<Text>('k', { save, delayMs, subject: (_key, { text }) => `Text "${text}"` });
  return { book, unseen, draft: (key = 'k') => drafts[key] as Draft<Text> | undefined };
}

const EMPTY = { text: '' };
const type = (text: string) => () => ({ text });

describe('saving', () => {
  it('saves once, with the last content, after the delay', async () => {
    const save = vi.fn(() => Promise.resolve());
    const { book, draft } = bookOn(save, 700);
    book.open('k', EMPTY);
    book.edit('k', EMPTY, type('a'));
    await vi.advanceTimersByTimeAsync(500);
    book.edit('k', EMPTY, type('ab'));
    await vi.advanceTimersByTimeAsync(500);
    book.edit('k', EMPTY, type('abc'));
    expect(draft()?.status).toBe('pending');

    await vi.advanceTimersByTimeAsync(699);
    expect(save).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(save).toHaveBeenCalledExactlyOnceWith('k', { text: 'abc' });
    expect(draft()).toMatchObject({ status: 'saved', stored: { text: 'abc' } });
  });

  it('saves at once on flush, and not again when the timer would have fired', async () => {
    const save = vi.fn(() => Promise.resolve());
    const { book } = bookOn(save, 700);
    book.edit('k', EMPTY, type('1'));
    await expect(book.flush('k')).resolves.toBe(true);
    await expect(book.flush('k')).resolves.toBe(true);
    await vi.advanceTimersByTimeAsync(1000);
    expect(save).toHaveBeenCalledExactlyOnceWith('k', { text: '1' });
  });

  it('without a delay saves only when flushed', async () => {
    const save = vi.fn(() => Promise.resolve());
    const { book } = bookOn(save, null);
    book.edit('k', EMPTY, type('Run more'));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(save).not.toHaveBeenCalled();
    await book.flushAll();
    expect(save).toHaveBeenCalledExactlyOnceWith('k', { text: 'Run more' });
  });

  it('drops the draft unsaved, so a flush after it saves nothing', async () => {
    const save = vi.fn(() => Promise.resolve());
    const { book, draft } = bookOn(save, 700);
    book.edit('k', EMPTY, type('x'));
    book.drop('k');
    expect(draft()).toBeUndefined();
    await book.flush('k');
    await vi.advanceTimersByTimeAsync(1000);
    expect(save).not.toHaveBeenCalled();
  });
});

describe('a failed save', () => {
  const full = new Error('Your disk is full — free some space, then try again.');

  // Each way the draft is saved again after its save failed, and what it then stores.
  it.each([
    ['the next edit', (b: ReturnType<typeof bookOn>['book']) => b.edit('k', EMPTY, type('ab'))],
    ['a flush ("Try again")', (b: ReturnType<typeof bookOn>['book']) => void b.flush('k')],
    ['quitting', (b: ReturnType<typeof bookOn>['book']) => void b.flushAll()],
  ])('stays, and is saved again on %s', async (_name, again) => {
    const save = vi
      .fn<(key: string, content: Text) => Promise<unknown>>()
      .mockRejectedValueOnce(full)
      .mockResolvedValue(null);
    const { book, draft } = bookOn(save, 700);
    book.open('k', EMPTY);
    book.edit('k', EMPTY, type('a'));
    await expect(book.flush('k')).resolves.toBe(false);
    expect(draft()).toMatchObject({ status: 'error', error: full.message, content: { text: 'a' } });

    again(book);
    await vi.advanceTimersByTimeAsync(700);
    expect(save).toHaveBeenCalledTimes(2);
    expect(draft()).toMatchObject({ status: 'saved', error: null });
    expect(draft()?.stored).toEqual(save.mock.calls[1]![1]);
  });

  it('is saved again when its editor closes; it goes once stored', async () => {
    const save = vi
      .fn<(key: string, content: Text) => Promise<unknown>>()
      .mockRejectedValueOnce(full)
      .mockResolvedValue(null);
    const { book, draft, unseen } = bookOn(save, 700);
    const close = book.open('k', EMPTY);
    book.edit('k', EMPTY, type('kept'));
    await vi.advanceTimersByTimeAsync(700);
    expect(draft()?.status).toBe('error');
    close();
    await vi.advanceTimersByTimeAsync(0);
    expect(save).toHaveBeenLastCalledWith('k', { text: 'kept' });
    expect(draft()).toBeUndefined();
    expect(unseen).not.toHaveBeenCalled();
  });

  it('that no editor shows is told, and the draft stays for the next editor', async () => {
    const save = vi.fn(() => Promise.reject(full));
    const { book, draft, unseen } = bookOn(save, 700);
    const close = book.open('k', EMPTY);
    book.edit('k', EMPTY, type('typed, then left'));
    close();
    await vi.advanceTimersByTimeAsync(0);
    expect(unseen).toHaveBeenCalledExactlyOnceWith(full.message, 'k');
    book.open('k', { text: 'an older load' });
    expect(draft()?.content).toEqual({ text: 'typed, then left' });
  });

  it('of content overtaken by a newer edit leaves the newer one pending', async () => {
    const first = deferred();
    const save = vi
      .fn<(key: string, content: Text) => Promise<unknown>>()
      .mockReturnValueOnce(first.promise)
      .mockResolvedValue(null);
    const { book, draft } = bookOn(save, 700);
    book.open('k', EMPTY);
    book.edit('k', EMPTY, type('a'));
    const saving = book.flush('k');
    book.edit('k', EMPTY, type('ab'));
    first.reject(full);
    await expect(saving).resolves.toBe(false);
    expect(draft()).toMatchObject({ status: 'pending', error: null });
    await vi.advanceTimersByTimeAsync(700);
    expect(draft()).toMatchObject({ status: 'saved', stored: { text: 'ab' } });
  });

  it('never rejects a flush', async () => {
    const { book } = bookOn(() => Promise.reject(full), 700);
    book.edit('k', EMPTY, type('x'));
    await expect(book.flush('k')).resolves.toBe(false);
    await expect(book.flushAll()).resolves.toBeUndefined();
  });
});

describe('an operation that takes the content', () => {
  it('keeps a later edit pending when it fails, and says so when it stored the content', async () => {
    const save = vi.fn(() => Promise.resolve());
    const { book, draft } = bookOn(save, 700);
    book.open('k', EMPTY);
    book.edit('k', EMPTY, type('at the click'));
    const taken = book.take('k')!;
    expect(taken.content).toEqual({ text: 'at the click' });
    await vi.advanceTimersByTimeAsync(1000);
    expect(save, 'the taken content is not saved as a draft meanwhile').not.toHaveBeenCalled();

    book.edit('k', EMPTY, type('at the click, and after'));
    expect(book.settle('k', taken, false)).toBe(true);
    await vi.advanceTimersByTimeAsync(700);
    expect(draft()).toMatchObject({ status: 'saved', stored: { text: 'at the click, and after' } });

    const again = book.take('k')!;
    expect(book.settle('k', again, true)).toBe(false);
    expect(draft()).toBeUndefined();
  });

  it('saves the taken content as a draft again when it failed; stored, it goes with no editor', async () => {
    const save = vi.fn(() => Promise.resolve());
    const { book, draft } = bookOn(save, 700);
    book.edit('k', EMPTY, type('unsaved'));
    const taken = book.take('k')!;
    book.settle('k', taken, false);
    await vi.advanceTimersByTimeAsync(699);
    expect(save).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(save).toHaveBeenCalledExactlyOnceWith('k', { text: 'unsaved' });
    expect(draft()).toBeUndefined();
  });
});

describe('going back to a draft whose save failed', () => {
  it('saves it again as soon as an editor shows it', async () => {
    const full = new Error('Your disk is full — free some space, then try again.');
    const save = vi
      .fn<(key: string, content: Text) => Promise<unknown>>()
      .mockRejectedValueOnce(full)
      .mockResolvedValue(null);
    const { book, draft } = bookOn(save, 700);
    const close = book.open('k', EMPTY);
    book.edit('k', EMPTY, type('typed on a full disk'));
    await vi.advanceTimersByTimeAsync(700);
    expect(draft()?.status).toBe('error');
    // Left while the failure stands: the close's retry fails too.
    save.mockRejectedValueOnce(full);
    close();
    await vi.advanceTimersByTimeAsync(0);
    expect(save).toHaveBeenCalledTimes(2);

    book.open('k', { text: 'an older load' });
    await vi.advanceTimersByTimeAsync(0);
    expect(save).toHaveBeenCalledTimes(3);
    expect(save).toHaveBeenLastCalledWith('k', { text: 'typed on a full disk' });
    expect(draft()).toMatchObject({ status: 'saved', content: { text: 'typed on a full disk' } });
  });
});

describe('what is not stored', () => {
  // Each kind of draft, and whether it is listed for the host to keep while unstored.
  it.each([
    { name: 'a form (no save)', save: undefined, listed: [['k', 'Text "half a title"']] },
    {
      name: 'an autosave that fails',
      save: () => Promise.reject(new Error('no')),
      listed: [['k', 'Text "half a title"']],
    },
    { name: 'an autosave that stores', save: () => Promise.resolve(), listed: [] },
  ])('$name', async ({ save, listed }) => {
    const { book } = bookOn(save as never, 700);
    book.open('k', EMPTY);
    book.edit('k', EMPTY, type('half a title'));
    await vi.advanceTimersByTimeAsync(700);
    await book.flushAll();
    expect(book.unstored().map((d) => [d.key, d.subject])).toEqual(listed);
  });

  it("keeps a form's draft until its form drops it; back to blank it holds nothing", async () => {
    let drafts: Drafts = {};
    const book = createDraftBook({
      read: () => drafts,
      write: (next) => {
        drafts = next;
      },
      userText: String,
      unseenFailure: () => {},
    });
    book.kind<Text>('task', { delayMs: null, subject: () => 'A new task' });
    const close = book.open('task:today', EMPTY);
    book.edit('task:today', EMPTY, type('Call'));
    await expect(book.flush('task:today')).resolves.toBe(false);
    close();
    expect(drafts['task:today']?.content).toEqual({ text: 'Call' });
    book.edit('task:today', EMPTY, type(''));
    expect(book.unstored()).toEqual([]);
  });

  it('puts back a kept draft marked unsaved, and saves an autosaving one at once', async () => {
    const save = vi.fn(() => Promise.resolve());
    const { book, draft } = bookOn(save, 700);
    book.restore('k', { text: 'from before the exit' }, 'It was not saved before the app closed');
    expect(save).toHaveBeenCalledExactlyOnceWith('k', { text: 'from before the exit' });
    await vi.advanceTimersByTimeAsync(0);
    expect(draft()).toBeUndefined();
  });
});
