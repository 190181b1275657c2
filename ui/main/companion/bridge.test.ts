/*
 * The companion bridge over the fake host with fake timers: what it sends and when, the router's
 * preconditions, the answers to nudges and the nudge loop. The store's session actions are spies
 * here; their own behaviour is tested with the store. The shell's own wiring (minute tick, quit,
 * desktop flags) is tested in ui/main/shell/hostWiring.test.ts.
 */
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { NUDGE_MEMORY_KEY } from '../../shared/companion/nudgeMemory';
import type { Nudge } from '../../shared/companion/nudges';
import { DEFAULT_COMPANION_SETTINGS } from '../../shared/companion/settings';
import type { CompanionSettings } from '../../shared/companion/settings';
import { setStorageUser } from '../../shared/companion/storageUser';
import type { CompanionSnapshot } from '../../shared/companion/snapshot';
import { installFakeHost } from '../../shared/host/testing';
import type { FakeHost } from '../../shared/host/testing';
import { USER_A } from '../data/testing/harness';
import { makeMission, makeSession, makeSessionContext } from '../testing/builders';
import { createAppStore } from '../store/appStore';
import type { AppStore } from '../store/appStore';
import type { AppState } from '../store/types';
import {
  answerNudge,
  NUDGE_TICK_MS,
  routeCompanionCommand,
  SHORTCUT_TAKEN_TEXT,
  startCompanionBridge,
} from './bridge';

/** Noon: outside the default quiet hours. */
const NOON = new Date(2026, 2, 2, 12).getTime();

let app: AppStore;
let host: FakeHost;
let stop: (() => void) | null = null;
const store = () => app.getState();
const set = (fields: Partial<AppState>) => app.setState(fields);

/** Every session action as a spy that resolves. */
function spyActions() {
  const names = [
    'startFocus',
    'pauseFocus',
    'resumeFocus',
    'reportDistraction',
    'takeBreak',
    'breakFromFocus',
    'finishFocus',
    'setClickThrough',
    'lessOftenNudge',
    'snoozeCompanion',
    'wakeCompanion',
    'openDayWrap',
  ] as const;
  const spies = Object.fromEntries(names.map((n) => [n, vi.fn(() => Promise.resolve())])) as Record<
    (typeof names)[number],
    ReturnType<typeof vi.fn>
  >;
  set(spies as unknown as Partial<AppState>);
  return spies;
}

const settle = () => vi.advanceTimersByTimeAsync(0);

const snapshots = () =>
  host
    .calls('event:emit')
    .filter((a) => a.event === 'companion://snapshot')
    .map((a) => a.payload as CompanionSnapshot);

function start() {
  stop = startCompanionBridge(app);
  return settle();
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOON);
  app = createAppStore();
  set({ status: 'ready', refresh: () => Promise.resolve() });
  host = installFakeHost({
    commands: {
      get_zuki_visible: () => true,
      get_desktop_state: () => ({
        fullscreen: { fullscreen: false, monitor: null },
        batterySaver: false,
      }),
      update_tray: () => null,
      set_companion_shortcut: () => null,
      show_nudge_toast: () => null,
      set_zuki_visible: () => null,
      show_main_window: () => null,
      quit_app: () => null,
    },
  });
});

afterEach(() => {
  stop?.();
  stop = null;
  host.uninstall();
  setStorageUser(null);
  localStorage.clear();
  vi.useRealTimers();
});

describe('start and stop', () => {
  it('asks the host, tells it the shortcut and sends both states once at start', async () => {
    await start();
    expect(host.invocations.map((i) => i.cmd)).toEqual([
      'get_zuki_visible',
      'set_companion_shortcut',
      'event:emit',
      'update_tray',
    ]);
    expect(host.calls('set_companion_shortcut')).toEqual([{ enabled: false }]);
    expect(snapshots()).toHaveLength(1);
    expect(host.calls('update_tray')).toEqual([
      {
        state: {
          session: 'none',
          hasMission: false,
          reflectionDue: false,
          missionTitle: null,
          snoozed: false,
          clickThrough: false,
        },
      },
    ]);
    expect(store().zukiVisible).toBe(true);
  });

  it("follows the companion window's events", async () => {
    await start();
    host.emitHostEvent('zuki://card', true);
    host.emitHostEvent('zuki://placement', { monitor: 'HDMI-1' });
    host.emitHostEvent('zuki://visibility', false);
    expect(store()).toMatchObject({
      zukiCardOpen: true,
      zukiMonitor: 'HDMI-1',
      zukiVisible: false,
    });
  });

  it('leaves nothing running once stopped', async () => {
    await start();
    stop!();
    stop = null;
    expect(vi.getTimerCount()).toBe(0);
    const before = host.invocations.length;
    host.emitHostEvent('companion://request', null);
    host.emitHostEvent('zuki://visibility', false);
    set({ mission: makeMission() });
    await vi.advanceTimersByTimeAsync(2 * NUDGE_TICK_MS);
    expect(host.invocations.length).toBe(before);
    expect(store().zukiVisible).toBe(true);
  });
});

describe('publishing', () => {
  it('an unchanged store sends nothing; a request re-sends the snapshot only', async () => {
    await start();
    const sent = host.invocations.length;
    set({ notice: 'Something went wrong' });
    set({ mission: null });
    await settle();
    expect(host.invocations.length).toBe(sent);

    host.emitHostEvent('companion://request', null);
    await settle();
    expect(snapshots()).toHaveLength(2);
    expect(host.calls('update_tray')).toHaveLength(1);

    set({ activeSession: makeSession() });
    await settle();
    expect(snapshots().at(-1)!.state).toBe('FOCUSING');
    expect(host.calls('update_tray').at(-1)!.state).toMatchObject({ session: 'running' });
  });

  it('a nested change never lets an older snapshot follow the newer one', async () => {
    // A subscriber older than the bridge that answers the session by setting the nudge, as the
    // nudge loop does: the bridge hears the outer change only after the nested one.
    const nudge = { id: 'n-1', type: 'planned_end', expiresAtMs: null } as Nudge;
    const unsubscribe = app.subscribe((next, prev) => {
      if (next.activeSession !== prev.activeSession) set({ nudge });
    });
    await start();
    set({ activeSession: makeSession({ segmentStartedAt: new Date(NOON).toISOString() }) });
    unsubscribe();
    await settle();
    expect(snapshots().map((s) => [s.state, s.nudge?.id ?? null])).toEqual([
      ['IDLE', null],
      ['FOCUSING', 'n-1'],
    ]);
  });

  it('registers the shortcut when the setting changes; a refusal shows its text', async () => {
    await start();
    host.failCommand('set_companion_shortcut', 'the keys are grabbed by another client');
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    const withShortcut = (on: boolean): CompanionSettings => ({
      ...DEFAULT_COMPANION_SETTINGS,
      shortcutEnabled: on,
    });
    set({ companionSettings: withShortcut(true) });
    await settle();
    expect(store().shortcutError).toBe(SHORTCUT_TAKEN_TEXT);
    expect(errors).toHaveBeenCalledWith(
      '[companion] shortcut',
      expect.objectContaining({ message: 'the keys are grabbed by another client' }),
    );
    // Not tried again until the setting changes.
    set({ companionSettings: withShortcut(true), notice: 'x' });
    host.setCommand('set_companion_shortcut', () => null);
    set({ companionSettings: withShortcut(false) });
    await settle();
    expect(host.calls('set_companion_shortcut')).toEqual([
      { enabled: false },
      { enabled: true },
      { enabled: false },
    ]);
    expect(store().shortcutError).toBeNull();
  });
});

describe('the router', () => {
  const running = () => makeSession();
  const paused = (pauseReason: 'manual' | 'distraction' | 'break' | 'away') =>
    makeSession({ status: 'paused', pauseReason, segmentStartedAt: null });

  it.each<[string, ReturnType<typeof makeSession> | null, string | null]>([
    ['start', null, 'startFocus'],
    ['start', running(), null],
    ['pause', running(), 'pauseFocus'],
    ['pause', paused('manual'), null],
    ['resume', paused('away'), 'resumeFocus'],
    ['resume', running(), null],
    ['distracted', running(), 'reportDistraction'],
    ['distracted', paused('manual'), null],
    ['break', paused('distraction'), 'takeBreak'],
    ['break', paused('manual'), null],
    ['break', running(), null],
    ['complete', paused('break'), 'finishFocus'],
    ['complete', null, null],
    ['clickThroughOff', null, 'setClickThrough'],
    ['wake', null, 'wakeCompanion'],
    ['hourly', running(), null],
  ])('"%s" with session %o calls %s', async (type, session, action) => {
    const spies = spyActions();
    set({ activeSession: session });
    await routeCompanionCommand(app, { type });
    const called = Object.entries(spies).filter(([, spy]) => spy.mock.calls.length > 0);
    expect(called.map(([name]) => name)).toEqual(action ? [action] : []);
  });

  it('ignores payloads that are not commands', async () => {
    const spies = spyActions();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await start();
    for (const payload of [null, 'start', ['start'], { type: 7 }]) {
      host.emitHostEvent('companion://command', payload);
    }
    await settle();
    expect(Object.values(spies).every((spy) => spy.mock.calls.length === 0)).toBe(true);
  });

  it('"reflect" opens the Day Wrap and shows the window; "open" shows it', async () => {
    const spies = spyActions();
    await routeCompanionCommand(app, { type: 'reflect' });
    expect(spies.openDayWrap).toHaveBeenCalledTimes(1);
    await routeCompanionCommand(app, { type: 'open' });
    expect(host.calls('show_main_window')).toHaveLength(2);
  });

  it('"snooze" passes its option on unchecked; an unknown one snoozes to the morning', async () => {
    await routeCompanionCommand(app, { type: 'snooze', option: '15m' });
    expect(store().snoozedUntil).toBe(new Date(NOON + 900_000).toISOString());
    await routeCompanionCommand(app, { type: 'snooze', option: 'forever' });
    expect(store().snoozedUntil).toBe(new Date(2026, 2, 3, 4).toISOString());
  });

  it('a failed refresh after an action is logged, never thrown at the sender', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    set({ startFocus: () => Promise.reject(new Error('reload failed')) });
    await expect(routeCompanionCommand(app, { type: 'start' })).resolves.toBeUndefined();
    expect(errors).toHaveBeenCalledWith('[companion] command', new Error('reload failed'));
  });

  it('"shortcut" turns click-through off, shows the companion, then opens the card', async () => {
    const order: string[] = [];
    set({
      zukiVisible: false,
      setClickThrough: (on: boolean) => {
        order.push(`clickThrough ${on}`);
        return Promise.resolve();
      },
    });
    host.setCommand('set_zuki_visible', (args) => {
      order.push(`visible ${String(args.visible)}`);
      return null;
    });
    host.setCommand('event:emit', (args) => {
      order.push(String(args.event));
      return null;
    });
    await routeCompanionCommand(app, { type: 'shortcut' });
    expect(order).toEqual(['clickThrough false', 'visible true', 'zuki://open-card']);

    // Shown already: no show; a failed show stops the command before the card.
    order.length = 0;
    set({ zukiVisible: true });
    await routeCompanionCommand(app, { type: 'shortcut' });
    expect(order).toEqual(['clickThrough false', 'zuki://open-card']);
    order.length = 0;
    set({ zukiVisible: false });
    host.failCommand('set_zuki_visible', 'no window');
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    await routeCompanionCommand(app, { type: 'shortcut' });
    expect(order).toEqual(['clickThrough false']);
    expect(errors).toHaveBeenCalledWith('[companion] command', expect.anything());
  });
});

describe('answers to nudges', () => {
  const nudgeOf = (type: Nudge['type']): Nudge => ({
    id: `${type}-1`,
    type,
    text: '',
    primary: '',
    secondary: null,
    lessOften: true,
    shownAtMs: 1,
    expiresAtMs: null,
  });

  it.each<[Nudge['type'], string, Partial<AppState>, string[]]>([
    ['mission_reminder', 'primary', { mission: makeMission() }, ['startFocus']],
    ['mission_reminder', 'primary', {}, []],
    ['mission_reminder', 'secondary', { mission: makeMission() }, []],
    ['planned_end', 'primary', { activeSession: makeSession() }, ['breakFromFocus']],
    ['planned_end', 'secondary', { activeSession: makeSession() }, ['finishFocus']],
    // An answer this window does not know must not end the session.
    ['planned_end', 'later', { activeSession: makeSession() }, []],
    ['planned_end', 'dismiss', { activeSession: makeSession() }, []],
    [
      'break_over',
      'primary',
      { activeSession: makeSession({ status: 'paused', pauseReason: 'break' }) },
      ['resumeFocus'],
    ],
    ['break_over', 'primary', { activeSession: makeSession() }, []],
    ['reflection_time', 'primary', {}, ['openDayWrap']],
    ['reflection_time', 'secondary', {}, []],
    ['focus_check_in', 'primary', { activeSession: makeSession() }, []],
    ['focus_check_in', 'lessOften', {}, ['lessOftenNudge']],
  ])('%s answered "%s"', async (type, action, fields, actions) => {
    const spies = spyActions();
    const nudge = nudgeOf(type);
    set({ ...fields, nudge });
    await answerNudge(app, nudge.id, action);
    expect(store().nudge).toBeNull();
    const called = Object.entries(spies).filter(([, spy]) => spy.mock.calls.length > 0);
    expect(called.map(([name]) => name)).toEqual(actions);
    if (action === 'lessOften') expect(spies.lessOftenNudge).toHaveBeenCalledWith(type);
  });

  it('an answer to a nudge that was replaced does nothing', async () => {
    const spies = spyActions();
    const current = nudgeOf('mission_reminder');
    set({ nudge: current, mission: makeMission() });
    await answerNudge(app, 'mission_reminder-0', 'primary');
    expect(store().nudge).toBe(current);
    expect(spies.startFocus).not.toHaveBeenCalled();
  });
});

describe('the nudge loop', () => {
  const focusing = () => ({
    activeSession: makeSession({ segmentStartedAt: new Date(NOON).toISOString() }),
    mission: makeMission(),
  });

  it('picks a check-in 30 s into focusing and sends it in the snapshot', async () => {
    await start();
    set(focusing());
    await vi.advanceTimersByTimeAsync(29_999);
    expect(store().nudge).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(store().nudge).toMatchObject({ type: 'focus_check_in', forState: 'FOCUSING' });
    expect(snapshots().at(-1)!.nudge).toEqual(store().nudge);
    // It expires and is withdrawn by the next pass.
    await vi.advanceTimersByTimeAsync(NUDGE_TICK_MS);
    expect(store().nudge).toBeNull();
  });

  // The stretch a check-in counts from is time that passed, whatever the wall clock says.
  it.each([
    ['set back ten minutes', -600_000],
    ['set forward ten minutes', 600_000],
  ])('a check-in comes 30 s into focusing with the clock %s on the way', async (_what, move) => {
    await start();
    set(focusing());
    await vi.advanceTimersByTimeAsync(10_000);
    vi.setSystemTime(Date.now() + move);
    await vi.advanceTimersByTimeAsync(19_999);
    expect(store().nudge).toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(store().nudge).toMatchObject({ type: 'focus_check_in', forState: 'FOCUSING' });
  });

  it('a mission reminder is not put off by a clock set back', async () => {
    host.setCommand('get_zuki_visible', () => false);
    set({ mission: makeMission() });
    await start();
    await vi.advanceTimersByTimeAsync(NUDGE_TICK_MS);
    vi.setSystemTime(Date.now() - 10 * 60_000);
    await vi.advanceTimersByTimeAsync(45 * 60_000);
    expect(store().nudge).toMatchObject({ type: 'mission_reminder' });
  });

  // A nudge lives 8 s and a break is over after five minutes of time that passed, whatever the
  // wall clock says meanwhile.
  it('a check-in shown as the clock is set back goes after its 8 s and blocks no other', async () => {
    await start();
    set(focusing());
    await vi.advanceTimersByTimeAsync(30_000);
    expect(store().nudge?.type).toBe('focus_check_in');
    vi.setSystemTime(Date.now() - 100_000);
    // A look in between (any change the loop follows) moves the shown check-in with the clock.
    await vi.advanceTimersByTimeAsync(2_000);
    set({ mission: makeMission() });
    expect(store().nudge?.type).toBe('focus_check_in');
    await vi.advanceTimersByTimeAsync(6_000);
    expect(store().nudge).toBeNull();
    await vi.advanceTimersByTimeAsync(52_000);
    expect(store().nudge?.type).toBe('focus_check_in');
  });

  it.each([
    ['set forward an hour', 3_600_000],
    ['set back an hour', -3_600_000],
  ])('"Break\'s done" comes five minutes into a break with the clock %s', async (_w, move) => {
    host.setCommand('get_zuki_visible', () => false);
    await start();
    set({
      activeSession: makeSession({
        status: 'paused',
        pauseReason: 'break',
        segmentStartedAt: null,
      }),
      sessionContext: makeSessionContext({ breakStartedAt: new Date(NOON).toISOString() }),
    });
    await vi.advanceTimersByTimeAsync(35_000);
    vi.setSystemTime(Date.now() + move);
    await vi.advanceTimersByTimeAsync(4 * 60_000);
    expect(store().nudge).toBeNull();
    await vi.advanceTimersByTimeAsync(25_000);
    expect(store().nudge?.type).toBe('break_over');
  });

  it('picks nothing until the host says the companion is shown', async () => {
    host.setCommand('get_zuki_visible', () => false);
    await start();
    set(focusing());
    await vi.advanceTimersByTimeAsync(5 * 60_000);
    expect(store().nudge).toBeNull();
  });

  it('does nothing while the store is not ready, not even count idle time', async () => {
    // Hidden, so that no check-in comes in between.
    host.setCommand('get_zuki_visible', () => false);
    set({ status: 'loading', mission: makeMission() });
    await start();
    await vi.advanceTimersByTimeAsync(60 * 60_000);
    set({ status: 'ready' });
    // Idleness counts from the first pass after that, one interval later.
    await vi.advanceTimersByTimeAsync(45 * 60_000);
    expect(store().nudge).toBeNull();
    await vi.advanceTimersByTimeAsync(NUDGE_TICK_MS);
    expect(store().nudge).toMatchObject({ type: 'mission_reminder' });
  });

  it('an open card takes the last check-in back, so the next is due as before', async () => {
    setStorageUser(USER_A);
    await start();
    set(focusing());
    await vi.advanceTimersByTimeAsync(30_000);
    expect(store().nudge?.type).toBe('focus_check_in');
    set({ zukiCardOpen: true });
    expect(store().nudge).toBeNull();
    const memory = JSON.parse(localStorage.getItem(`${NUDGE_MEMORY_KEY}:${USER_A}`)!) as {
      lastShown: Record<string, number>;
    };
    expect(memory.lastShown.focus_check_in).toBeUndefined();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(store().nudge).toBeNull();
    set({ zukiCardOpen: false });
    expect(store().nudge?.type).toBe('focus_check_in');
  });

  const breakOfFiveMinutes = () => ({
    activeSession: makeSession({ status: 'paused', pauseReason: 'break', segmentStartedAt: null }),
    sessionContext: makeSessionContext({ breakStartedAt: new Date(NOON - 300_000).toISOString() }),
  });

  it('an open card leaves a regular nudge shown', async () => {
    await start();
    set({
      ...breakOfFiveMinutes(),
      zukiCardOpen: false,
    });
    expect(store().nudge?.type).toBe('break_over');
    set({ zukiCardOpen: true });
    expect(store().nudge?.type).toBe('break_over');
  });

  it.each<[string, Partial<CompanionSettings>, boolean]>([
    ['break over with its toast on', {}, true],
    ['break over with its toast off', { breakOverToast: false }, false],
  ])('%s', async (_what, settings, toast) => {
    await start();
    set({
      companionSettings: { ...DEFAULT_COMPANION_SETTINGS, ...settings },
      ...breakOfFiveMinutes(),
    });
    await settle();
    expect(store().nudge?.type).toBe('break_over');
    expect(host.calls('show_nudge_toast')).toEqual(toast ? [{ kind: 'break_over' }] : []);
  });

  it('the reflection sends its toast; a failed toast is logged and the nudge stays', async () => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    host.failCommand('show_nudge_toast', 'no notification daemon');
    await start();
    set({ reflectionDue: true });
    await settle();
    expect(store().nudge?.type).toBe('reflection_time');
    expect(host.calls('show_nudge_toast')).toEqual([{ kind: 'reflection_time' }]);
    expect(errors).toHaveBeenCalledWith('[companion] toast', expect.anything());
  });

  it('reminders send no toast', async () => {
    host.setCommand('get_zuki_visible', () => false);
    await start();
    set({ mission: makeMission() });
    await vi.advanceTimersByTimeAsync(45 * 60_000);
    expect(store().nudge?.type).toBe('mission_reminder');
    expect(host.calls('show_nudge_toast')).toEqual([]);
  });
});
