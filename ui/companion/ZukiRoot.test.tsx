import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { COMPANION_EVENTS } from '../shared/host';
import { createPlacement } from '../shared/companion/placement';
import { fakeMonitor, installFakeDesktop } from '../shared/companion/placementTesting';
import type { FakeDesktop } from '../shared/companion/placementTesting';
import type { CompanionSnapshot } from '../shared/companion/snapshot';
import { makeNudge, makeSnapshot, makeSnapshotSession } from '../shared/companion/snapshotTesting';
import { ZukiRoot } from './ZukiRoot';

// jsdom has neither pointer events nor resize observers; the window's code needs both.
class TestPointerEvent extends MouseEvent {
  readonly pointerId: number;
  constructor(type: string, init: PointerEventInit = {}) {
    super(type, init);
    this.pointerId = init.pointerId ?? 1;
  }
}
class TestResizeObserver {
  constructor(private readonly callback: () => void) {}
  observe() {
    this.callback();
  }
  disconnect() {}
  unobserve() {}
}

const T0 = Date.parse('2026-03-10T09:00:00.000Z');
const LAPTOP = fakeMonitor('LAPTOP', 0, 0, 1920, 1080, 40);

let desktop: FakeDesktop;

beforeEach(() => {
  vi.useFakeTimers({ now: T0 });
  vi.stubGlobal('PointerEvent', TestPointerEvent);
  vi.stubGlobal('ResizeObserver', TestResizeObserver);
  localStorage.clear();
  desktop = installFakeDesktop({ monitors: [LAPTOP] });
  const ok = () => null;
  for (const cmd of [
    'set_zuki_suppressed',
    'set_zuki_always_on_top',
    'window:set_ignore_cursor_events',
    'window:set_focus',
    'window:start_dragging',
  ] as const) {
    desktop.host.setCommand(cmd, ok);
  }
  desktop.host.setCommand('get_desktop_state', () => ({
    fullscreen: { fullscreen: false, monitor: null },
    batterySaver: false,
  }));
});

afterEach(() => {
  desktop.uninstall();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

/** Lets promises and timers due by then run. */
const advance = (ms = 0) => act(() => vi.advanceTimersByTimeAsync(ms));

async function start() {
  const view = render(<ZukiRoot placement={createPlacement()} />);
  await advance();
  return view;
}

const send = async (snapshot: unknown) => {
  desktop.host.emitHostEvent(COMPANION_EVENTS.snapshot, snapshot);
  await advance();
};

const emitted = (event: string) =>
  desktop.host
    .calls('event:emit')
    .filter((a) => a.event === event)
    .map((a) => a.payload);
const cardShown = () => screen.queryByRole('button', { name: 'Open TAVRIN' }) !== null;
const character = () => screen.getByRole('button', { name: /^Zuki, / });
const lastCardReport = () => emitted(COMPANION_EVENTS.card).at(-1);

describe('ZukiRoot at start', () => {
  it('asks for a snapshot once it listens, and keeps the window hidden until one came', async () => {
    // The main window answers the request at once: the answer must not be lost.
    desktop.host.setCommand('event:emit', (args) => {
      if (args.event === COMPANION_EVENTS.request) {
        desktop.host.emitHostEvent(
          COMPANION_EVENTS.snapshot,
          makeSnapshot({ prompt: 'away', state: 'PAUSED' }),
        );
      }
      return null;
    });
    await start();
    await advance(10);

    const cmds = desktop.host.invocations.map((i) => i.cmd);
    const suppress = cmds.indexOf('set_zuki_suppressed');
    expect(desktop.host.calls('set_zuki_suppressed')[0]).toEqual({ suppressed: true });
    expect(suppress).toBeLessThan(cmds.indexOf('set_zuki_visible'));
    expect(emitted(COMPANION_EVENTS.card)[0]).toBe(false);
    expect(cardShown()).toBe(true);
    expect(desktop.host.calls('set_zuki_suppressed').at(-1)).toEqual({ suppressed: false });
  });

  it('places the window at the bottom right and asks for the resting size', async () => {
    await start();
    await advance(10);
    expect(desktop.position).toEqual({ x: 1784, y: 880 });
    expect(desktop.size).toEqual({ width: 112, height: 136 });
  });
});

describe('snapshots', () => {
  it.each([
    ['version 3', { ...makeSnapshot({ prompt: 'away' }), version: 3 }],
    ['version 5', { ...makeSnapshot({ prompt: 'away' }), version: 5 }],
    ['not an object', 'hello'],
    ['without settings', { version: 4, state: 'IDLE' }],
  ])('ignores a snapshot of %s', async (_, payload) => {
    await start();
    await send(payload);
    expect(cardShown()).toBe(false);
    expect(desktop.host.calls('set_zuki_suppressed').at(-1)).toEqual({ suppressed: true });
  });

  it('opens the card for a first prompt, not for the same state sent again', async () => {
    await start();
    const away = makeSnapshot({ prompt: 'away', state: 'PAUSED' });
    await send(away);
    expect(cardShown()).toBe(true);
    expect(lastCardReport()).toBe(true);
    await advance(6000);
    expect(cardShown()).toBe(false);
    await send(away);
    expect(cardShown()).toBe(false);
  });

  it('celebrates a day completion only after the first snapshot', async () => {
    await start();
    await send(makeSnapshot({ dayCompletedAtMs: T0 - 60_000 }));
    expect(cardShown()).toBe(false);
    await send(makeSnapshot({ dayCompletedAtMs: T0 + 5 }));
    expect(cardShown()).toBe(true);
  });

  it.each([
    [true, true],
    [false, false],
  ])('opens the card on a state change when showFocusCard is %s: %s', async (setting, opens) => {
    await start();
    await send(makeSnapshot({ settings: { showFocusCard: setting } }));
    await send(
      makeSnapshot({
        state: 'FOCUSING',
        session: makeSnapshotSession(T0),
        settings: { showFocusCard: setting },
      }),
    );
    expect(cardShown()).toBe(opens);
  });

  it('forgets the snapshot when the data closes, and takes the next one as a first', async () => {
    await start();
    await send(makeSnapshot({ prompt: 'distraction', state: 'DISTRACTED' }));
    expect(cardShown()).toBe(true);
    desktop.host.emitHostEvent(COMPANION_EVENTS.domain, false);
    await advance();
    expect(cardShown()).toBe(false);
    expect(desktop.host.calls('set_zuki_suppressed').at(-1)).toEqual({ suppressed: true });
    await send(makeSnapshot({ prompt: 'distraction', state: 'DISTRACTED' }));
    expect(cardShown()).toBe(false);

    const requests = emitted(COMPANION_EVENTS.request).length;
    desktop.host.emitHostEvent(COMPANION_EVENTS.domain, true);
    await advance();
    expect(emitted(COMPANION_EVENTS.request)).toHaveLength(requests + 1);
    await send(makeSnapshot({ state: 'IDLE' }));
    expect(cardShown()).toBe(false);
    await send(makeSnapshot({ prompt: 'distraction', state: 'DISTRACTED' }));
    expect(cardShown()).toBe(true);
  });
});

describe('the card', () => {
  async function openWithPrompt() {
    await start();
    await send(makeSnapshot({ prompt: 'away', state: 'PAUSED' }));
    expect(cardShown()).toBe(true);
  }
  const root = () => character().closest('.h-screen') as HTMLElement;

  it('closes 6000 ms after opening while the pointer is outside', async () => {
    await openWithPrompt();
    await advance(5999);
    expect(cardShown()).toBe(true);
    await advance(1);
    expect(cardShown()).toBe(false);
    expect(lastCardReport()).toBe(false);
  });

  it('lives 10000 ms after the last pointer activity inside, 1200 ms after leaving', async () => {
    await openWithPrompt();
    fireEvent.pointerEnter(root());
    await advance(9999);
    expect(cardShown()).toBe(true);
    await advance(1);
    expect(cardShown()).toBe(false);

    await send(makeSnapshot({ prompt: 'distraction', state: 'DISTRACTED' }));
    fireEvent.pointerLeave(root());
    await advance(1199);
    expect(cardShown()).toBe(true);
    await advance(1);
    expect(cardShown()).toBe(false);
  });

  it('refreshes its life on pointer moves at most once a second', async () => {
    await openWithPrompt();
    fireEvent.pointerEnter(root()); // t = 0
    for (let i = 0; i < 4; i += 1) {
      await advance(500);
      fireEvent.pointerMove(root()); // 500 skipped, 1000 counts, 1500 skipped, 2000 counts
    }
    await advance(9999); // 2000 + 9999
    expect(cardShown()).toBe(true);
    await advance(1);
    expect(cardShown()).toBe(false);
  });

  // After a window manager's move the view never saw the button's release: its next press comes
  // as a mousedown alone, and must act as any other.
  it.each([
    [4, 'toggles the pin', false, 'pointerdown'],
    [5, 'drags the window', true, 'pointerdown'],
    [4, 'toggles the pin', false, 'mousedown alone'],
    [5, 'drags the window', true, 'mousedown alone'],
  ])('a press moved %i px %s (%s)', async (travel, _, drags, down) => {
    await start();
    await send(makeSnapshot({ settings: { showFocusCard: false } }));
    const c = character();
    const press = { button: 0, buttons: 1, screenX: 100, screenY: 100 };
    if (down === 'pointerdown') fireEvent.pointerDown(c, press);
    fireEvent.mouseDown(c, press);
    fireEvent.pointerMove(c, { buttons: 1, screenX: 100 + travel - 2, screenY: 102 });
    fireEvent.pointerUp(c, { button: 0, screenX: 100 + travel - 2, screenY: 102 });
    await advance();
    expect(desktop.host.calls('window:start_dragging')).toHaveLength(drags ? 1 : 0);
    expect(cardShown()).toBe(!drags);
  });

  it('pins an auto card on a click and closes it on the second', async () => {
    await openWithPrompt();
    const click = () => {
      fireEvent.pointerDown(character(), { button: 0, buttons: 1, screenX: 5, screenY: 5 });
      fireEvent.pointerUp(character(), { button: 0, screenX: 5, screenY: 5 });
    };
    click();
    await advance();
    expect(cardShown()).toBe(true);
    click();
    await advance();
    expect(cardShown()).toBe(false);
  });

  it('hides card and bubble under click-through and shows the badge', async () => {
    await start();
    await send(makeSnapshot({ settings: { clickThrough: true } }));
    desktop.host.emitHostEvent(COMPANION_EVENTS.openCard, null);
    await advance();
    expect(cardShown()).toBe(false);
    expect(
      screen.getByTitle('Click-through is on. Use the tray icon to turn it off.'),
    ).toBeTruthy();
    expect(desktop.host.calls('window:set_ignore_cursor_events').at(-1)).toEqual({ ignore: true });
    await send(makeSnapshot({ settings: { clickThrough: false } }));
    expect(cardShown()).toBe(true);
  });
});

describe('the idle clock', () => {
  const hhmm = (ms: number) => {
    const d = new Date(ms);
    return `${String(d.getHours()).padStart(2, '0')}:${String(d.getMinutes()).padStart(2, '0')}`;
  };
  const label = () => character().getAttribute('aria-label') ?? '';

  it('falls asleep when quiet hours begin and wakes when they end, with no session', async () => {
    await start();
    await advance(30_000);
    // Quiet from the next minute for two minutes; no other snapshot comes meanwhile.
    await send(
      makeSnapshot({ settings: { quietStart: hhmm(T0 + 60_000), quietEnd: hhmm(T0 + 180_000) } }),
    );
    expect(label()).toMatch(/^Zuki, Idle\./);
    await advance(29_999);
    expect(label()).toMatch(/^Zuki, Idle\./);
    await advance(1);
    expect(label()).toMatch(/^Zuki, resting\./);
    await advance(120_000);
    expect(label()).toMatch(/^Zuki, Idle\./);
  });

  it('reads the clock when a snapshot arrives', async () => {
    await start();
    await send(makeSnapshot());
    await advance(90_000);
    // Quiet hours that began half a minute ago, sent now.
    await send(
      makeSnapshot({ settings: { quietStart: hhmm(T0 + 60_000), quietEnd: hhmm(T0 + 600_000) } }),
    );
    expect(label()).toMatch(/^Zuki, resting\./);
  });
});

describe('while the window is hidden', () => {
  const setHidden = (hidden: boolean) => {
    Object.defineProperty(document, 'hidden', { configurable: true, get: () => hidden });
    document.dispatchEvent(new Event('visibilitychange'));
  };
  afterEach(() => {
    delete (document as { hidden?: boolean }).hidden;
  });
  // The pill's clock text, "24:58 left" and the like.
  const pill = () => screen.getByText(/^\d+:\d\d$/).textContent;

  it('renders nothing each second through a session, and reads the clock once shown', async () => {
    await start();
    await send(makeSnapshot({ state: 'FOCUSING', session: makeSnapshotSession(T0) }));
    await advance(2_000);
    const shown = pill();
    await advance(1_000);
    expect(pill()).not.toBe(shown);

    act(() => setHidden(true));
    const atHide = pill();
    await advance(5_000);
    expect(pill()).toBe(atHide);

    act(() => setHidden(false));
    await advance();
    expect(pill()).toBe('24:52');
  });
});

describe('full-screen suppression', () => {
  // The window rests at 1784, 880 (112 × 136) on the laptop.
  it.each([
    ['a monitor that only touches the window', { x: 1896, y: 0, width: 1920, height: 1080 }, false],
    ["the window's monitor", { x: 0, y: 0, width: 1920, height: 1080 }, true],
    ['a monitor the host cannot name', null, true],
  ])('a full-screen application on %s: suppressed %s', async (_, monitor, suppressed) => {
    await start();
    await send(makeSnapshot());
    await advance(10);
    desktop.host.emitHostEvent('desktop://fullscreen', { fullscreen: true, monitor });
    await advance();
    expect(desktop.host.calls('set_zuki_suppressed').at(-1)).toEqual({ suppressed });
  });

  it('does not hide with auto-hide off', async () => {
    await start();
    await send(makeSnapshot({ settings: { autoHideFullscreen: false } }));
    desktop.host.emitHostEvent('desktop://fullscreen', { fullscreen: true, monitor: null });
    await advance();
    expect(desktop.host.calls('set_zuki_suppressed').at(-1)).toEqual({ suppressed: false });
  });
});

describe('the bubble', () => {
  const withNudge = (nudge = makeNudge({ shownAtMs: T0 })): CompanionSnapshot =>
    makeSnapshot({ missionTitle: 'Write', nudge });

  it('is gone at once when answered, and a new nudge shows again', async () => {
    await start();
    await send(withNudge());
    expect(screen.getByRole('status')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Later' }));
    await advance();
    expect(screen.queryByRole('status')).toBeNull();
    expect(emitted(COMPANION_EVENTS.command).at(-1)).toEqual({
      type: 'nudge',
      id: `mission_reminder-${T0}`,
      action: 'dismiss',
    });
    await send(withNudge());
    expect(screen.queryByRole('status')).toBeNull();
    await send(withNudge(makeNudge({ shownAtMs: T0 + 1 })));
    expect(screen.getByRole('status')).toBeTruthy();
  });

  it('runs its bar down and goes when the nudge expires', async () => {
    await start();
    await send(withNudge());
    await advance(6000);
    expect(screen.getByTestId('bubble-bar').style.width).toBe('25%');
    await advance(2000);
    expect(screen.queryByRole('status')).toBeNull();
  });
});

describe('growing for the card', () => {
  // The resting box's corner stored for the laptop's layout (work area 0, 0, 1920 × 1040).
  const restingAt = (x: number, y: number) =>
    localStorage.setItem(
      'zuki.placement.v3',
      JSON.stringify({ '0,0,1920x1040': { right: x + 112, bottom: y + 136 } }),
    );
  const row = () => character().closest('.gap-2') as HTMLElement;

  it.each([
    // Room on the left and above: the window grows left and up, keeping its bottom-right corner.
    ['with room on the left', 1000, 600, { x: 1000 + 112 - 380, right: 1000 + 112 }, 'flex-row'],
    // Too near the left edge for the card: it opens on the right, the left edge stays put.
    ['100 px from the left edge', 100, 600, { x: 100, right: 100 + 380 }, 'flex-row-reverse'],
    ['at the left edge', 0, 600, { x: 0, right: 380 }, 'flex-row-reverse'],
  ])('%s: the character stays where the window rested', async (_, x, y, grown, order) => {
    restingAt(x, y);
    await start();
    await advance(10);
    expect(desktop.position).toEqual({ x, y });
    await send(makeSnapshot({ prompt: 'away', state: 'PAUSED' }));
    await advance(10);
    expect(cardShown()).toBe(true);
    expect({ x: desktop.position.x, right: desktop.position.x + desktop.size.width }).toEqual(
      grown,
    );
    expect(row().classList.contains(order)).toBe(true);
    // Closed, the window rests where it was.
    desktop.host.emitHostEvent(COMPANION_EVENTS.visibility, false);
    await advance(10);
    expect({ ...desktop.position, ...desktop.size }).toEqual({ x, y, width: 112, height: 136 });
  });

  it('near the top edge it grows downward and opens the snooze menu under the card', async () => {
    restingAt(1000, 20);
    await start();
    await send(makeSnapshot({ prompt: 'away', state: 'PAUSED' }));
    await advance(10);
    expect(desktop.position.y).toBe(20);
    fireEvent.click(screen.getByRole('button', { name: 'Snooze Zuki' }));
    await advance(10);
    expect(screen.getByRole('menu', { name: 'Snooze Zuki' }).classList.contains('top-full')).toBe(
      true,
    );
  });
});

describe('a drag', () => {
  const press = (x = 100) =>
    fireEvent.pointerDown(character(), { button: 0, buttons: 1, screenX: x, screenY: 100 });
  const moveBy = (dx: number) =>
    fireEvent.pointerMove(character(), { buttons: 1, screenX: 100 + dx, screenY: 100 });
  const sizeNow = () => ({ ...desktop.size });

  it('freezes the card and the window size while it holds the window, 14 s long', async () => {
    await start();
    await send(makeSnapshot({ prompt: 'away', state: 'PAUSED' }));
    await advance(10);
    const grown = sizeNow();
    expect(grown.width).toBe(380);
    press();
    moveBy(6);
    await advance();
    expect(desktop.host.calls('window:start_dragging')).toHaveLength(1);
    // Moved for 2 s, then held still with the button down for 12 s more.
    const sizes = new Set<string>();
    for (let t = 0; t < 14_000; t += 200) {
      if (t < 2000) desktop.drag({ x: desktop.position.x - 5, y: desktop.position.y - 2 });
      await advance(200);
      sizes.add(JSON.stringify(sizeNow()));
      expect(cardShown()).toBe(true);
    }
    expect([...sizes]).toEqual([JSON.stringify(grown)]);
    // The shell hands the page the release the window manager took.
    fireEvent.pointerUp(window);
    // Resting from here (400 ms after the release), the card lives on for the rest of its
    // time: 10 s from the press, the last pointer activity in the window, less the drag.
    await advance(9000);
    expect(cardShown()).toBe(true);
    await advance(2000);
    expect(cardShown()).toBe(false);
    await advance(10);
    expect(sizeNow()).toEqual({ width: 112, height: 136 });
  });

  it('pressed as the pointer arrives, leaves the window as it was until the drop', async () => {
    await start();
    await send(makeSnapshot());
    await advance(10);
    expect(cardShown()).toBe(false);
    // The hover opens the card and the press follows before its resize could run.
    fireEvent.pointerEnter(character());
    press();
    moveBy(6);
    expect(cardShown()).toBe(true);
    for (let t = 0; t < 2000; t += 200) {
      desktop.drag({ x: desktop.position.x - 20, y: desktop.position.y - 10 });
      await advance(200);
      expect(sizeNow()).toEqual({ width: 112, height: 136 });
    }
    const dropped = { ...desktop.position };
    // Held still with the button down, nothing changes; released, the size catches up, toward
    // the room at the place of the drop.
    await advance(3000);
    expect(sizeNow()).toEqual({ width: 112, height: 136 });
    fireEvent.pointerUp(window);
    await advance(1000);
    expect(sizeNow().width).toBe(380);
    expect({
      right: desktop.position.x + desktop.size.width,
      bottom: desktop.position.y + desktop.size.height,
    }).toEqual({ right: dropped.x + 112, bottom: dropped.y + 136 });
  });
});
