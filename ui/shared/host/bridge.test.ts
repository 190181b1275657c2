// The raw channel beneath the host contract: replies and their checks, the queue of early
// events, handlers that fail or unlisten, and the globals the end-to-end tests use.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { BRIDGE_UNAVAILABLE, currentLabel, invoke, listen } from './bridge';
import type { TavrinBridge } from './bridge';
import { HostError } from './hostError';
import './index';
import { installFakeHost } from './testing';
import type { FakeHost } from './testing';

let host: FakeHost | undefined;
afterEach(() => {
  host?.uninstall();
  host = undefined;
  delete window.__tavrinBridge;
});

/** A bridge whose channel answers every command with `reply` (or with what `reply` throws). */
function installRawBridge(reply: () => Promise<unknown>): TavrinBridge {
  const bridge = {
    label: 'main',
    post: reply as () => Promise<string>,
    onEvent: null,
    queued: [],
  };
  window.__tavrinBridge = bridge;
  return bridge;
}

describe('invoke', () => {
  it('sends the command and its arguments and resolves with the value', async () => {
    host = installFakeHost({ commands: { auth_status: () => ({ state: 'signed_out' }) } });
    await expect(invoke('auth_status', { verbose: true })).resolves.toEqual({
      state: 'signed_out',
    });
    expect(host.invocations).toEqual([{ cmd: 'auth_status', args: { verbose: true } }]);
  });

  it('sends an empty argument object when none is given', async () => {
    host = installFakeHost({ commands: { quit_app: () => null } });
    await expect(invoke('quit_app')).resolves.toBeNull();
    expect(host.calls('quit_app')).toEqual([{}]);
  });

  it.each([
    [
      'a failed command',
      (h: FakeHost) => h.failCommand('open_user_database', 'not_signed_in', 'not_signed_in'),
      'not_signed_in',
    ],
    [
      'an async handler that rejects with a host failure',
      (h: FakeHost) =>
        h.setCommand('open_user_database', () =>
          Promise.reject(new HostError('not_signed_in', 'not_signed_in')),
        ),
      'not_signed_in',
    ],
    [
      'an async handler that rejects with another error',
      (h: FakeHost) =>
        h.setCommand('open_user_database', () => Promise.reject(new Error('not_signed_in'))),
      'failed',
    ],
  ])('rejects with the host text and its code for %s', async (_name, arrange, code) => {
    host = installFakeHost();
    arrange(host);
    const failure: unknown = await invoke('open_user_database').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(HostError);
    expect(failure).toMatchObject({ message: 'not_signed_in', code });
    // Where a page or a test turns it into text, it reads as the host's text.
    expect(String(failure)).toBe('not_signed_in');
  });

  it.each([
    ['a known code', '{"ok":false,"error":"database is locked","code":"busy"}', 'busy'],
    ['no code', '{"ok":false,"error":"database is locked"}', 'failed'],
    ['a code this page does not know', '{"ok":false,"error":"x","code":"brand_new"}', 'failed'],
    ['a code that is no text', '{"ok":false,"error":"x","code":13}', 'failed'],
  ])('reads the code of a reply with %s', async (_name, reply, code) => {
    installRawBridge(() => Promise.resolve(reply));
    const failure: unknown = await invoke('auth_status').catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(HostError);
    expect((failure as HostError).code).toBe(code);
  });

  it('rejects an unknown command with the host error text', async () => {
    host = installFakeHost();
    await expect(invoke('no_such_command')).rejects.toMatchObject({
      message: 'unknown command: no_such_command',
      code: 'unknown_command',
    });
  });

  it.each([
    ['not JSON', '{"ok":tru', 'not JSON'],
    ['an array', '[]', 'no "ok" flag'],
    ['JSON null', 'null', 'no "ok" flag'],
    ['a non-boolean flag', '{"ok":"yes","value":1}', 'no "ok" flag'],
    ['success without a value', '{"ok":true}', 'no "value"'],
    ['failure without a text', '{"ok":false}', 'no error text'],
    ['failure with a non-text error', '{"ok":false,"error":{"code":3}}', 'no error text'],
    ['a reply that is no text', 42, 'not text'],
  ])('rejects a reply that is %s with a clear error', async (_name, reply, why) => {
    installRawBridge(() => Promise.resolve(reply));
    await expect(invoke('auth_status')).rejects.toBe(`malformed host reply to auth_status: ${why}`);
  });

  it('rejects with a text when the channel itself breaks', async () => {
    installRawBridge(() => Promise.reject(new Error('web view destroyed')));
    await expect(invoke('auth_status')).rejects.toBe(
      'host channel failed during auth_status: web view destroyed',
    );
  });

  it('rejects arguments that cannot be sent without calling the host', async () => {
    const post = vi.fn(() => Promise.resolve('{"ok":true,"value":null}'));
    installRawBridge(post);
    await expect(invoke('sql:execute', { values: [1n] })).rejects.toMatch(
      /^cannot send sql:execute: /,
    );
    expect(post).not.toHaveBeenCalled();
  });

  it('rejects, and listen and currentLabel fail, when the page has no host', async () => {
    await expect(invoke('auth_status')).rejects.toBe(BRIDGE_UNAVAILABLE);
    await expect(listen('x', () => {})).rejects.toBe(BRIDGE_UNAVAILABLE);
    expect(() => currentLabel()).toThrow(BRIDGE_UNAVAILABLE);
  });
});

describe('listen', () => {
  it('hands out events queued before the first listener, in order, then live ones', async () => {
    host = installFakeHost();
    host.emitHostEvent('a', 1);
    host.emitHostEvent('b', 'two');
    host.emitHostEvent('a', 3);
    const seen: Array<[string, unknown]> = [];
    // Both listeners register in the same turn, so both receive the queue.
    await Promise.all([
      listen('a', (p) => seen.push(['a', p])),
      listen('b', (p) => seen.push(['b', p])),
    ]);
    host.emitHostEvent('a', 4);
    expect(seen).toEqual([
      ['a', 1],
      ['b', 'two'],
      ['a', 3],
      ['a', 4],
    ]);
    expect(host.bridge.queued).toEqual([]);
  });

  it('keeps order when a handler causes a new event while the queue drains', async () => {
    host = installFakeHost();
    host.emitHostEvent('first', null);
    host.emitHostEvent('second', null);
    const seen: string[] = [];
    await Promise.all([
      listen('first', () => {
        seen.push('first');
        host?.emitHostEvent('caused', null);
      }),
      listen('second', () => seen.push('second')),
      listen('caused', () => seen.push('caused')),
    ]);
    // "caused" arrived after "second" was queued, so it must not overtake it.
    expect(seen).toEqual(['first', 'second', 'caused']);
  });

  it('stops calling a handler once unlistened and leaves the others', async () => {
    host = installFakeHost();
    const kept = vi.fn();
    const dropped = vi.fn();
    await listen('tick', kept);
    const unlisten = await listen('tick', dropped);
    host.emitHostEvent('tick', 1);
    unlisten();
    unlisten();
    host.emitHostEvent('tick', 2);
    expect(kept.mock.calls).toEqual([[1], [2]]);
    expect(dropped.mock.calls).toEqual([[1]]);
  });

  it('does not call a handler that an earlier handler unlistened during the same event', async () => {
    host = installFakeHost();
    const later = vi.fn();
    let unlistenLater: () => void = () => {};
    await listen('tick', () => unlistenLater());
    unlistenLater = await listen('tick', later);
    host.emitHostEvent('tick', 1);
    expect(later).not.toHaveBeenCalled();
  });

  it('survives a malformed payload and a throwing handler', async () => {
    host = installFakeHost();
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const after = vi.fn();
    await listen('tick', () => {
      throw new Error('handler bug');
    });
    await listen('tick', after);
    host.emitRawHostEvent('tick', '{"half":');
    host.emitHostEvent('tick', 7);
    expect(after.mock.calls).toEqual([[7]]);
    expect(logged.mock.calls.map((c: unknown[]) => c[0])).toEqual([
      '[host] event',
      '[host] event handler',
    ]);
  });

  it('starts afresh on a new bridge', async () => {
    host = installFakeHost();
    const old = vi.fn();
    await listen('tick', old);
    host.uninstall();
    host = installFakeHost();
    host.emitHostEvent('tick', 1);
    const fresh = vi.fn();
    await listen('tick', fresh);
    expect(fresh.mock.calls).toEqual([[1]]);
    expect(old).not.toHaveBeenCalled();
  });
});

describe('page globals', () => {
  afterEach(() => {
    delete window.__host;
  });

  it('knows its window', () => {
    host = installFakeHost({ label: 'zuki' });
    expect(currentLabel()).toBe('zuki');
  });

  // The page's start, as it loads in a window the host has prepared.
  it.each([
    ['under automation', true, true],
    ['without automation', false, false],
    ['from a host that does not say', undefined, false],
  ])('hands invoke and listen to end-to-end tests only %s', async (_what, automation, handed) => {
    host = installFakeHost({ label: 'zuki', automation });
    vi.resetModules();
    await import('./index');
    const bridge = await import('./bridge');
    expect(window.__host).toEqual(
      handed ? { invoke: bridge.invoke, listen: bridge.listen } : undefined,
    );
  });
});
