// The main window's wiring to the host over the fake host with fake timers: the desktop flags
// from the host's answer and its events, the minute tick, saving before quit, and the stop.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../../shared/host/testing';
import type { FakeHost } from '../../shared/host/testing';
import { createAppStore } from '../store/appStore';
import type { AppState } from '../store/types';
import type { AppStore } from '../store/appStore';
import { SHELL_TICK_MS, startHostWiring } from './hostWiring';

let app: AppStore;
let host: FakeHost;
let stop: (() => void) | null = null;
const store = () => app.getState();
const set = (fields: Partial<AppState>) => app.setState(fields);
const settle = () => vi.advanceTimersByTimeAsync(0);

function start() {
  stop = startHostWiring(app);
  return settle();
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(new Date(2026, 2, 2, 12));
  app = createAppStore();
  set({ status: 'ready', refresh: () => Promise.resolve() });
  host = installFakeHost({
    commands: {
      get_desktop_state: () => ({
        fullscreen: { fullscreen: false, monitor: null },
        batterySaver: false,
      }),
      quit_app: () => null,
    },
  });
});

afterEach(() => {
  stop?.();
  stop = null;
  host.uninstall();
  vi.useRealTimers();
});

describe('start and stop', () => {
  it('asks the host for the desktop state once at start', async () => {
    await start();
    expect(host.invocations.map((i) => i.cmd)).toEqual(['get_desktop_state']);
    expect(store()).toMatchObject({ fullscreen: false, batterySaver: false });
  });

  it('takes the desktop flags from the host, then from its events', async () => {
    host.setCommand('get_desktop_state', () => ({
      fullscreen: { fullscreen: true, monitor: { x: 0, y: 0, width: 10, height: 10 } },
      batterySaver: true,
    }));
    await start();
    expect(store()).toMatchObject({ fullscreen: true, batterySaver: true });
    host.emitHostEvent('desktop://fullscreen', { fullscreen: false, monitor: null });
    host.emitHostEvent('desktop://battery-saver', false);
    expect(store()).toMatchObject({ fullscreen: false, batterySaver: false });
  });

  it('logs a desktop state it cannot read and keeps the flags', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.setCommand('get_desktop_state', () => ({ fullscreen: true, batterySaver: 'on' }));
    await start();
    expect(store()).toMatchObject({ fullscreen: false, batterySaver: false });
    expect(errors).toHaveBeenCalledWith(
      '[app] desktop state',
      'unexpected answer to get_desktop_state: {"fullscreen":true,"batterySaver":"on"}',
    );
  });

  it('leaves nothing running once stopped', async () => {
    const checkDay = vi.fn(() => Promise.resolve());
    set({ checkDay });
    await start();
    stop!();
    stop = null;
    expect(vi.getTimerCount()).toBe(0);
    const before = host.invocations.length;
    host.emitHostEvent('app://quit-requested', null);
    host.emitHostEvent('desktop://battery-saver', true);
    await vi.advanceTimersByTimeAsync(2 * SHELL_TICK_MS);
    expect(host.invocations.length).toBe(before);
    expect(checkDay).not.toHaveBeenCalled();
    expect(store().batterySaver).toBe(false);
  });

  it('runs the minute tick and saves before quitting', async () => {
    const updateReflectionDue = vi.fn();
    const expireSnooze = vi.fn();
    const checkDay = vi.fn(() => Promise.resolve());
    set({ updateReflectionDue, expireSnooze, checkDay });
    await start();
    await vi.advanceTimersByTimeAsync(SHELL_TICK_MS);
    expect(updateReflectionDue).toHaveBeenCalledTimes(1);
    expect(expireSnooze.mock.invocationCallOrder[0]).toBeGreaterThan(
      updateReflectionDue.mock.invocationCallOrder[0]!,
    );
    expect(checkDay.mock.invocationCallOrder[0]).toBeGreaterThan(
      expireSnooze.mock.invocationCallOrder[0]!,
    );
    host.emitHostEvent('app://quit-requested', null);
    await settle();
    expect(host.calls('quit_app')).toHaveLength(1);
  });

  it('logs a failed day check of the tick', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    set({ checkDay: () => Promise.reject(new Error('reload failed')) });
    await start();
    await vi.advanceTimersByTimeAsync(SHELL_TICK_MS);
    expect(errors).toHaveBeenCalledWith('[app] day check', new Error('reload failed'));
  });
});
