import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  availableMonitors,
  currentMonitor,
  currentWindow,
  primaryMonitor,
  sqlExecute,
  sqlSelect,
} from './index';
import type { Monitor } from './index';
import { installFakeHost } from './testing';
import type { FakeHost } from './testing';

let host: FakeHost | undefined;
afterEach(() => {
  host?.uninstall();
  host = undefined;
});

const monitor: Monitor = {
  name: 'DP-1',
  scaleFactor: 1.5,
  position: { x: -1920, y: 0 },
  size: { width: 2880, height: 1620 },
  workArea: { position: { x: -1920, y: 0 }, size: { width: 2880, height: 1572 } },
};

describe('window operations', () => {
  it.each([
    ['close', () => currentWindow.close(), 'window:close', {}],
    ['minimize', () => currentWindow.minimize(), 'window:minimize', {}],
    ['toggleMaximize', () => currentWindow.toggleMaximize(), 'window:toggle_maximize', {}],
    ['startDragging', () => currentWindow.startDragging(), 'window:start_dragging', {}],
    ['setFocus', () => currentWindow.setFocus(), 'window:set_focus', {}],
    [
      'setIgnoreCursorEvents',
      () => currentWindow.setIgnoreCursorEvents(true),
      'window:set_ignore_cursor_events',
      { ignore: true },
    ],
    [
      'setPosition',
      () => currentWindow.setPosition({ x: -40, y: 900 }),
      'window:set_position',
      { x: -40, y: 900 },
    ],
    [
      'setSize',
      () => currentWindow.setSize({ width: 112, height: 136 }),
      'window:set_size',
      { width: 112, height: 136 },
    ],
    [
      'moveResize',
      () => currentWindow.moveResize({ x: 1540, y: -3 }, { width: 380, height: 177 }),
      'window:move_resize',
      { x: 1540, y: -3, width: 380, height: 177 },
    ],
    [
      'setShape',
      () =>
        currentWindow.setShape(
          [{ x: 8, y: 8, width: 96, height: 96 }],
          [{ x: 40, y: 10, width: 30, height: 90 }],
          { width: 112, height: 136 },
        ),
      'window:set_shape',
      {
        rects: [{ x: 8, y: 8, width: 96, height: 96 }],
        exact: [{ x: 40, y: 10, width: 30, height: 90 }],
        page: { width: 112, height: 136 },
      },
    ],
  ])('%s sends %s', async (_name, call, cmd, args) => {
    host = installFakeHost({ label: 'zuki', commands: { [cmd]: () => null } });
    await call();
    expect(host.invocations).toEqual([{ cmd, args }]);
  });

  it('passes a refusal on as its text and code', async () => {
    host = installFakeHost();
    host.failCommand('window:set_position', 'not allowed: window:set_position', 'not_allowed');
    await expect(currentWindow.setPosition({ x: 0, y: 0 })).rejects.toMatchObject({
      message: 'not allowed: window:set_position',
      code: 'not_allowed',
    });
  });

  const queries: Array<[string, () => Promise<unknown>, string, unknown]> = [
    ['isMaximized', () => currentWindow.isMaximized(), 'window:is_maximized', false],
    ['isVisible', () => currentWindow.isVisible(), 'window:is_visible', true],
    [
      'outerPosition',
      () => currentWindow.outerPosition(),
      'window:outer_position',
      { x: -3, y: 5 },
    ],
    [
      'outerSize',
      () => currentWindow.outerSize(),
      'window:outer_size',
      { width: 168, height: 204 },
    ],
    ['scaleFactor', () => currentWindow.scaleFactor(), 'window:scale_factor', 1.25],
    ['currentMonitor', () => currentMonitor(), 'window:current_monitor', monitor],
    ['currentMonitor (none)', () => currentMonitor(), 'window:current_monitor', null],
    [
      'primaryMonitor (unnamed)',
      () => primaryMonitor(),
      'window:primary_monitor',
      { ...monitor, name: null },
    ],
    ['availableMonitors', () => availableMonitors(), 'window:available_monitors', [monitor]],
    ['availableMonitors (none)', () => availableMonitors(), 'window:available_monitors', []],
  ];

  it.each(queries)('%s answers the host value', async (_name, call, cmd, value) => {
    host = installFakeHost({ commands: { [cmd]: () => value } });
    await expect(call()).resolves.toEqual(value);
  });

  it.each([
    ['isMaximized', () => currentWindow.isMaximized(), 'window:is_maximized', 'yes'],
    ['isVisible', () => currentWindow.isVisible(), 'window:is_visible', 1],
    ['outerPosition', () => currentWindow.outerPosition(), 'window:outer_position', { x: 1 }],
    [
      'outerSize',
      () => currentWindow.outerSize(),
      'window:outer_size',
      { width: '168', height: 204 },
    ],
    ['scaleFactor', () => currentWindow.scaleFactor(), 'window:scale_factor', 0],
    ['scaleFactor', () => currentWindow.scaleFactor(), 'window:scale_factor', null],
    [
      'currentMonitor',
      () => currentMonitor(),
      'window:current_monitor',
      { ...monitor, workArea: { position: { x: 0, y: 0 } } },
    ],
    ['primaryMonitor', () => primaryMonitor(), 'window:primary_monitor', { ...monitor, name: 7 }],
    [
      'availableMonitors',
      () => availableMonitors(),
      'window:available_monitors',
      [monitor, { ...monitor, scaleFactor: -1 }],
    ],
  ])('%s refuses the malformed answer %j', async (_name, call, cmd, value) => {
    host = installFakeHost({ commands: { [cmd]: () => value } });
    await expect(call()).rejects.toBe(`unexpected answer to ${cmd}: ${JSON.stringify(value)}`);
  });

  it('hands moves and resizes to their handlers and drops malformed ones', async () => {
    host = installFakeHost({ label: 'zuki' });
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const moves = vi.fn();
    const sizes = vi.fn();
    const stopMoves = await currentWindow.onMoved(moves);
    await currentWindow.onResized(sizes);
    host.emitHostEvent('window://moved', { x: 10, y: 20 });
    host.emitHostEvent('window://moved', { x: 'left' });
    host.emitHostEvent('window://resized', { width: 300, height: 200 });
    stopMoves();
    host.emitHostEvent('window://moved', { x: 11, y: 21 });
    expect(moves.mock.calls).toEqual([[{ x: 10, y: 20 }]]);
    expect(sizes.mock.calls).toEqual([[{ width: 300, height: 200 }]]);
    expect(logged).toHaveBeenCalledTimes(1);
  });
});

describe('SQL', () => {
  const db = 'sqlite:tavrin-active-user';

  it('selects rows with the values in order', async () => {
    const rows = [{ id: 'a', title: 'Write' }];
    host = installFakeHost({ commands: { 'sql:select': () => rows } });
    await expect(
      sqlSelect(db, 'SELECT id, title FROM daily_tasks WHERE day = ? ORDER BY id', ['2025-01-02']),
    ).resolves.toEqual(rows);
    expect(host.calls('sql:select')).toEqual([
      {
        db,
        query: 'SELECT id, title FROM daily_tasks WHERE day = ? ORDER BY id',
        values: ['2025-01-02'],
      },
    ]);
  });

  it('executes and answers what changed', async () => {
    host = installFakeHost({
      commands: { 'sql:execute': () => ({ rowsAffected: 2, lastInsertId: 9 }) },
    });
    await expect(sqlExecute(db, 'PRAGMA journal_mode = WAL')).resolves.toEqual({
      rowsAffected: 2,
      lastInsertId: 9,
    });
    expect(host.calls('sql:execute')).toEqual([
      { db, query: 'PRAGMA journal_mode = WAL', values: [] },
    ]);
  });

  it.each([
    ['sql:select', () => sqlSelect(db, 'SELECT 1'), { rows: [] }],
    ['sql:execute', () => sqlExecute(db, 'DELETE FROM t'), { rowsAffected: 1 }],
  ])('%s refuses a malformed answer', async (cmd, call, value) => {
    host = installFakeHost({ commands: { [cmd]: () => value } });
    await expect(call()).rejects.toBe(`unexpected answer to ${cmd}: ${JSON.stringify(value)}`);
  });

  it('passes a database failure on unchanged, text and code', async () => {
    const text = 'error returned from database: (code: 1) no such table: nope';
    host = installFakeHost();
    host.failCommand('sql:select', text, 'failed');
    await expect(sqlSelect(db, 'SELECT * FROM nope')).rejects.toMatchObject({
      message: text,
      code: 'failed',
    });
  });
});
