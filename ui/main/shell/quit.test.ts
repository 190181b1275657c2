// Saving before quit: the editors flush, quitting waits for the store's pending writes (at most
// 1500 ms), and a quit request before the data is loaded quits at once.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../../shared/host/testing';
import type { FakeHost } from '../../shared/host/testing';
import { createAppStore, createPageScope } from '../store';
import type { AppStore, PageScope } from '../store';
import { deferred } from '../testing/builders';
import { FLUSH_DRAFTS_EVENT, flushAndQuit, watchQuitWhileNotReady } from './quit';

let app: AppStore;
let scope: PageScope;
let host: FakeHost;

beforeEach(() => {
  scope = createPageScope();
  app = createAppStore({ scope });
  host = installFakeHost({ commands: { quit_app: () => null } });
});

afterEach(() => {
  host.uninstall();
  vi.useRealTimers();
});

describe('saving before quit', () => {
  beforeEach(() => vi.useFakeTimers());

  const quitCalls = () => host.calls('quit_app').length;

  it('quits at once when nothing is pending', async () => {
    await flushAndQuit(app);
    expect(quitCalls()).toBe(1);
  });

  it('waits for queued and tracked writes, then quits', async () => {
    const draft = deferred();
    const note = deferred();
    void scope.queueDayWrite('2026-03-01', () => draft.promise);
    void scope.trackWrite(note.promise).catch(() => {});

    const quitting = flushAndQuit(app);
    await vi.advanceTimersByTimeAsync(300);
    draft.resolve();
    await vi.advanceTimersByTimeAsync(100);
    expect(quitCalls()).toBe(0);
    note.reject(new Error('note failed'));
    await vi.advanceTimersByTimeAsync(0);
    await quitting;
    expect(quitCalls()).toBe(1);
  });

  it('waits for what the editors save when asked to flush', async () => {
    const save = deferred();
    const onFlush = () => void scope.trackWrite(save.promise);
    window.addEventListener(FLUSH_DRAFTS_EVENT, onFlush);
    try {
      const quitting = flushAndQuit(app);
      await vi.advanceTimersByTimeAsync(1000);
      expect(quitCalls()).toBe(0);
      save.resolve();
      await quitting;
      expect(quitCalls()).toBe(1);
    } finally {
      window.removeEventListener(FLUSH_DRAFTS_EVENT, onFlush);
    }
  });

  it('quits after 1500 ms while a write hangs', async () => {
    void scope.queueDayWrite('2026-03-01', () => new Promise(() => {}));
    const quitting = flushAndQuit(app);
    await vi.advanceTimersByTimeAsync(1499);
    expect(quitCalls()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    await quitting;
    expect(quitCalls()).toBe(1);
  });

  it('quits at once on a quit request while the data is not ready', async () => {
    const stop = watchQuitWhileNotReady();
    await vi.advanceTimersByTimeAsync(0);
    host.emitHostEvent('app://quit-requested', null);
    await vi.advanceTimersByTimeAsync(0);
    expect(quitCalls()).toBe(1);

    stop();
    host.emitHostEvent('app://quit-requested', null);
    await vi.advanceTimersByTimeAsync(0);
    expect(quitCalls()).toBe(1);
  });
});
