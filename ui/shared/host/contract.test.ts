/*
 * The host contract: one decoder per shape, used for a command's answer and for the event that
 * carries the same value; the batch refusals read from the host's error texts; typed events; and
 * that no page module but the contract spells a command name.
 */
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { COMMAND_NAMES } from './contract';
import { HostError, emit, emitTo, hostCommands, hostErrorCodeOf, listen } from './index';
import type { EventName } from './index';
import { installFakeHost } from './testing';
import type { FakeHost } from './testing';

let host: FakeHost | undefined;
afterEach(() => {
  host?.uninstall();
  host = undefined;
});

/** What a listener of `event` receives for `payload`: the decoded value, or nothing (logged). */
async function received(event: EventName, payload: unknown) {
  const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
  const got: unknown[] = [];
  const unlisten = await listen(event, (value) => got.push(value));
  host!.emitHostEvent(event, payload);
  unlisten();
  return { got, logged: logged.mock.calls.length };
}

describe('the authentication state', () => {
  const user = { id: 'u', email: null, displayName: 'M' };
  it.each<[string, unknown, unknown]>([
    [
      'a known status, the error missing',
      { state: 'signed_in', user },
      { state: 'signed_in', user, error: null },
    ],
    [
      'a user without an id as none',
      { state: 'signed_out', user: { email: 'a@b.c' }, error: 'timeout' },
      { state: 'signed_out', user: null, error: 'timeout' },
    ],
    ['an unknown status', { state: 'signed_in_twice', user: null, error: null }, null],
    ['a bare text', 'signed_in', null],
  ])('reads %s the same in the answer and in the event', async (_what, value, decoded) => {
    host = installFakeHost({ commands: { auth_status: () => value } });
    const answer = hostCommands.authStatus();
    if (decoded === null) {
      await expect(answer).rejects.toBe(
        `unexpected answer to auth_status: ${JSON.stringify(value)}`,
      );
    } else {
      await expect(answer).resolves.toEqual(decoded);
    }
    const event = await received('auth://state', value);
    expect(event).toEqual(
      decoded === null ? { got: [], logged: 1 } : { got: [decoded], logged: 0 },
    );
  });
});

describe('the desktop state', () => {
  const rect = { x: -1920, y: 0, width: 1920, height: 1080 };
  it.each<[string, unknown, boolean]>([
    ['no monitor', { fullscreen: false, monitor: null }, true],
    ['a monitor', { fullscreen: true, monitor: rect }, true],
    [
      'a monitor without a height',
      { fullscreen: true, monitor: { ...rect, height: undefined } },
      false,
    ],
    ['a monitor with a text', { fullscreen: true, monitor: { ...rect, x: '0' } }, false],
    ['a missing monitor', { fullscreen: true }, false],
    ['a flag that is no boolean', { fullscreen: 1, monitor: null }, false],
  ])(
    'reads full screen with %s the same in the answer and in the event',
    async (_what, fullscreen, ok) => {
      const answer = { fullscreen, batterySaver: true, lockedSinceMs: null };
      host = installFakeHost({ commands: { get_desktop_state: () => answer } });
      const desktop = hostCommands.getDesktopState();
      if (ok) await expect(desktop).resolves.toEqual(answer);
      else {
        await expect(desktop).rejects.toBe(
          `unexpected answer to get_desktop_state: ${JSON.stringify(answer)}`,
        );
      }
      const event = await received('desktop://fullscreen', fullscreen);
      expect(event).toEqual(ok ? { got: [fullscreen], logged: 0 } : { got: [], logged: 1 });
    },
  );

  it.each([
    ['a lock time', 1_770_000_000_000, 1_770_000_000_000],
    ['no lock', null, null],
    ['a host that does not say', undefined, null],
    ['a lock time as text', '1770000000000', 'refused'],
  ])('reads the lock state with %s', async (_what, lockedSinceMs, expected) => {
    const fullscreen = { fullscreen: false, monitor: null };
    host = installFakeHost({
      commands: {
        get_desktop_state: () => ({ fullscreen, batterySaver: false, lockedSinceMs }),
      },
    });
    const desktop = hostCommands.getDesktopState();
    if (expected === 'refused') await expect(desktop).rejects.toMatch(/^unexpected answer/);
    else await expect(desktop).resolves.toMatchObject({ lockedSinceMs: expected });
  });

  it('refuses an answer without the battery-saver flag', async () => {
    host = installFakeHost({
      commands: { get_desktop_state: () => ({ fullscreen: { fullscreen: false, monitor: null } }) },
    });
    await expect(hostCommands.getDesktopState()).rejects.toMatch(
      /^unexpected answer to get_desktop_state: /,
    );
  });
});

describe('host failure codes', () => {
  const stale = new HostError('STALE: statement 0 affected 0 rows, expected 1', 'stale');
  it.each<[string, unknown, string | null]>([
    ['a host failure', stale, 'stale'],
    ['an error made from one', new Error('saving', { cause: stale }), 'stale'],
    ['two steps from one', new Error('a', { cause: new Error('b', { cause: stale }) }), 'stale'],
    ['a text that looks like one', 'STALE: statement 0 affected 0 rows, expected 1', null],
    ['an error without a host cause', new Error('x', { cause: 'STALE:' }), null],
    ['nothing', undefined, null],
  ])('%s carries %s', (_name, failure, code) => {
    expect(hostErrorCodeOf(failure)).toBe(code);
  });

  it('stops at a cycle of causes', () => {
    const a = new Error('a');
    const b = new Error('b', { cause: a });
    Object.defineProperty(a, 'cause', { value: b });
    expect(hostErrorCodeOf(a)).toBeNull();
  });
});

describe('events', () => {
  it('sends to every window, this one included', async () => {
    host = installFakeHost();
    const got = vi.fn();
    await listen('zuki://dock', got);
    await emit('zuki://dock', { monitor: 'DP-1' });
    await emit('zuki://dock', { monitor: null });
    await emit('companion://request');
    expect(host.calls('event:emit')).toEqual([
      { event: 'zuki://dock', payload: { monitor: 'DP-1' } },
      { event: 'zuki://dock', payload: { monitor: null } },
      { event: 'companion://request', payload: null },
    ]);
    expect(got.mock.calls).toEqual([[{ monitor: 'DP-1' }], [{ monitor: null }]]);
  });

  it('sends to one window by label', async () => {
    host = installFakeHost({ label: 'zuki' });
    const got = vi.fn();
    await listen('zuki://card', got);
    await emitTo('main', 'zuki://card', true);
    await emitTo('zuki', 'zuki://card', false);
    expect(host.calls('event:emit_to')).toEqual([
      { target: 'main', event: 'zuki://card', payload: true },
      { target: 'zuki', event: 'zuki://card', payload: false },
    ]);
    expect(got.mock.calls).toEqual([[false]]);
  });

  it('passes the host error text on', async () => {
    host = installFakeHost();
    host.failCommand('event:emit_to', 'window not found: zuki');
    await expect(emitTo('zuki', 'zuki://open-card')).rejects.toMatchObject({
      message: 'window not found: zuki',
    });
  });
});

describe('command names', () => {
  const HERE = dirname(fileURLToPath(import.meta.url));
  const UI = join(HERE, '..', '..');
  const CONTRACT = join(HERE, 'contract.ts');

  /** The page's own modules: no tests and no test support (testing/, testing.ts, *Testing.ts). */
  function pageModules(dir: string): string[] {
    return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
      const path = join(dir, entry.name);
      if (entry.isDirectory()) return entry.name === 'testing' ? [] : pageModules(path);
      if (!/\.tsx?$/.test(entry.name) || /\.test\.tsx?$/.test(entry.name)) return [];
      return /^testing\.ts$|Testing\.tsx?$/.test(entry.name) || path === CONTRACT ? [] : [path];
    });
  }

  // A string literal, in either quote; comments name commands in backquotes.
  it('are spelled in the contract only', () => {
    const spelled = pageModules(UI).flatMap((path) => {
      const text = readFileSync(path, 'utf8');
      return COMMAND_NAMES.filter((name) =>
        ["'", '"'].some((quote) => text.includes(`${quote}${name}${quote}`)),
      ).map((name) => `${relative(UI, path)}: ${name}`);
    });
    expect(spelled).toEqual([]);
  });

  /** The names of a table's rows in a host source file, sorted. */
  function hostTable(file: string, row: RegExp): string[] {
    const text = readFileSync(join(UI, '..', 'src', file), 'utf8');
    return [...text.matchAll(row)].map((m) => m[1] ?? '').sort();
  }

  /** The contract's names, sorted: those with `prefix`, or with no prefix at all. */
  function contractNames(prefix: string | null): string[] {
    const names = COMMAND_NAMES.filter((name) =>
      prefix === null ? !name.includes(':') : name.startsWith(prefix),
    );
    return [...names].sort();
  }

  it("name the host's own command table, no more and no fewer", () => {
    // The shell's operations (window:, sql:, event:) are not in it: the router serves them.
    const hostNames = hostTable('app/commands.cpp', /^\s*\{"(\w+)", (?:true|false), cmd_\w+\},$/gm);
    expect(hostNames).toHaveLength(20);
    expect(contractNames(null)).toEqual(hostNames);
  });

  it("name the shell's window operations and their grants, no more and no fewer", () => {
    const operations = hostTable(
      'shell/window_operations.cpp',
      /^\s*\{"(window:\w+)", op_\w+\},$/gm,
    );
    expect(operations.length).toBeGreaterThan(0);
    expect(contractNames('window:')).toEqual(operations);
    // Every operation is granted to some window, and no grant names one the shell lacks.
    const config = JSON.parse(
      readFileSync(join(UI, '..', 'config', 'tavrin.conf.json'), 'utf8'),
    ) as { grants: Record<string, string[]> };
    const granted = Object.keys(config.grants).filter((name) => name.startsWith('window:'));
    expect(granted.sort()).toEqual(operations);
  });
});
