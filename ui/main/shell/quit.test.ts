// Saving before quit, read back from the stored rows of the real data store: what is typed is
// stored before the page quits; what cannot be stored (a write refused on command, a write that
// hangs past 1500 ms, a finish cut by the exit) goes to the host, and the next start puts it back
// where it was typed and says so. A quit request before the data is loaded quits at once.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../../shared/host/testing';
import type { KeptDraft } from '../../shared/host';
import type { LocalDb } from '../data';
import { contentOf, emptyReflection } from '../dayWrap/records';
import { createAppStore } from '../store/appStore';
import { dayWrapDraftKey } from '../store/dayWrapSlice';
import { notesKey } from '../store/reviewSlice';
import type { AppStore } from '../store/appStore';
import { deferred } from '../testing/builders';
import { openWorkDb, refuseWrites } from '../testing/workDb';
import type { WorkDb } from '../testing/workDb';
import { flushAndQuit, watchQuitWhileNotReady } from './quit';

let w: WorkDb;
let app: AppStore;

/** A page load on the harness: a new store, opened on the same database and host. */
async function pageLoad(db: LocalDb = w.db): Promise<AppStore> {
  const store = createAppStore();
  await store.getState().init(() => Promise.resolve(db));
  expect(store.getState().status).toBe('ready');
  return store;
}

// What the host held when it was told to quit: a hand-over after that would be lost with the exit.
let heldAtQuit: KeptDraft[] | undefined;

beforeEach(async () => {
  w = await openWorkDb();
  heldAtQuit = undefined;
  w.host.setCommand('quit_app', () => {
    heldAtQuit = keptByHost();
    return null;
  });
  app = await pageLoad();
});
afterEach(async () => {
  vi.useRealTimers();
  await w.stop();
});

/** What the host was last handed to keep. */
const keptByHost = () => (w.host.calls('keep_drafts').at(-1)?.drafts ?? []) as KeptDraft[];
const quitCalls = () => w.host.calls('quit_app').length;

const firstRow = async <T>(sql: string, values: unknown[]) =>
  (await w.db.select<T>(sql, values))[0];

/** The editors whose drafts save themselves, each with its stored place. */
const EDITORS = [
  {
    name: 'a Day Wrap note',
    table: 'reflections',
    key: (s: AppStore) => dayWrapDraftKey(s.getState().today),
    stored: (s: AppStore) => contentOf(emptyReflection(s.getState().today)),
    field: 'note',
    read: async (s: AppStore) =>
      (
        await firstRow<{ note: string | null }>(
          'SELECT note FROM reflections WHERE local_date = ?',
          [s.getState().today],
        )
      )?.note ?? null,
  },
  {
    name: "a week's notes",
    table: 'weekly_reviews',
    key: () => notesKey({ kind: 'week', key: '2026-03-02' }),
    stored: () => ({}),
    field: 'wentWell',
    read: async () => {
      const row = await firstRow<{ notes: string }>(
        'SELECT notes FROM weekly_reviews WHERE week_start_date = ?',
        ['2026-03-02'],
      );
      return row ? ((JSON.parse(row.notes) as Record<string, string>).wentWell ?? null) : null;
    },
  },
  {
    name: "a month's notes",
    table: 'monthly_reviews',
    key: () => notesKey({ kind: 'month', key: '2026-02' }),
    stored: () => ({}),
    field: 'worked',
    read: async () => {
      const row = await firstRow<{ notes: string }>(
        'SELECT notes FROM monthly_reviews WHERE month = ?',
        ['2026-02'],
      );
      return row ? ((JSON.parse(row.notes) as Record<string, string>).worked ?? null) : null;
    },
  },
];

const type = (s: AppStore, editor: (typeof EDITORS)[number], text: string) =>
  s.getState().editDraft(editor.key(s), editor.stored(s), (c) => ({
    ...c,
    [editor.field]: text,
  }));

describe('saving before quit', () => {
  it('quits at once when nothing is pending', async () => {
    await flushAndQuit(app);
    expect(quitCalls()).toBe(1);
    expect(heldAtQuit).toEqual([]);
  });

  it.each(EDITORS)('stores $name typed just before the quit', async (editor) => {
    const text = `Typed as the app closed: ${editor.name}`;
    type(app, editor, text);
    await flushAndQuit(app);
    expect(await editor.read(app)).toBe(text);
    expect(quitCalls()).toBe(1);
    expect(heldAtQuit, 'nothing is left for the host to keep').toEqual([]);
  });

  it.each(EDITORS)(
    'hands the host $name whose write is refused, and the next start stores it',
    async (editor) => {
      const text = `Refused, then kept: ${editor.name}`;
      const allow = await refuseWrites(w.db, editor.table);
      vi.spyOn(console, 'error').mockImplementation(() => {});
      type(app, editor, text);
      await flushAndQuit(app);
      expect(await editor.read(app)).not.toBe(text);
      expect(heldAtQuit).toMatchObject([
        { key: editor.key(app), content: { [editor.field]: text } },
      ]);
      expect(quitCalls()).toBe(1);

      await allow();
      const next = await pageLoad();
      await vi.waitFor(async () => expect(await editor.read(next)).toBe(text));
      expect(next.getState().notice).toContain('Kept from when the app last closed');
      await vi.waitFor(() => expect(keptByHost()).toEqual([]));
    },
  );

  it('quits after 1500 ms while a write hangs, handing the host what it held', async () => {
    const held = deferred();
    const hanging: LocalDb = {
      ...w.db,
      async execute(sql, params) {
        if (sql.includes('reflections')) await held.promise;
        return w.db.execute(sql, params);
      },
    };
    const page = await pageLoad(hanging);
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    type(page, EDITORS[0]!, 'Still on its way');
    const quitting = flushAndQuit(page);
    await vi.advanceTimersByTimeAsync(1499);
    expect(quitCalls()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    await quitting;
    expect(quitCalls()).toBe(1);
    expect(heldAtQuit).toMatchObject([
      { key: dayWrapDraftKey(page.getState().today), content: { note: 'Still on its way' } },
    ]);
    held.resolve();
  });

  it('tells the next start of a finish that the exit cut, with the form as it was', async () => {
    const day = app.getState().today;
    // The finish's batch has been sent, and the host does not get to it before the exit.
    const sent = deferred();
    w.host.setCommand('db_transaction', () => {
      sent.resolve();
      return new Promise(() => {});
    });
    const form = { ...contentOf(emptyReflection(day)), energy: 4, note: 'A good close' };
    void app
      .getState()
      .finishDay(day, form)
      .catch(() => {});
    await sent.promise;
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const quitting = flushAndQuit(app);
    await vi.advanceTimersByTimeAsync(1500);
    await quitting;
    expect(heldAtQuit).toMatchObject([{ key: `finish:${day}`, content: form }]);
    vi.useRealTimers();

    w.host.setCommand('db_transaction', (args) => w.harness.call('db_transaction', args));
    const next = await pageLoad();
    expect(next.getState().notice).toMatch(/wasn't finished before the app closed/);
    expect(next.getState().drafts[dayWrapDraftKey(day)]?.content).toMatchObject({
      note: 'A good close',
    });
    // The form is saved again as the day's draft.
    await vi.waitFor(async () =>
      expect(
        await firstRow('SELECT status, note FROM reflections WHERE local_date = ?', [day]),
      ).toMatchObject({ status: 'draft', note: 'A good close' }),
    );
  });
});

describe('a quit request while the data is not ready', () => {
  it('quits at once', async () => {
    const host = installFakeHost({ commands: { quit_app: () => null } });
    try {
      vi.useFakeTimers();
      const stop = watchQuitWhileNotReady();
      await vi.advanceTimersByTimeAsync(0);
      host.emitHostEvent('app://quit-requested', null);
      await vi.advanceTimersByTimeAsync(0);
      expect(host.calls('quit_app')).toHaveLength(1);

      stop();
      host.emitHostEvent('app://quit-requested', null);
      await vi.advanceTimersByTimeAsync(0);
      expect(host.calls('quit_app')).toHaveLength(1);
    } finally {
      host.uninstall();
    }
  });
});
