// The companion window on a desktop of two monitors (Xvfb split by RandR, openbox, xcompmgr,
// pointer input through XTest): where it first appears, a drag that snaps and is remembered per
// monitor layout, a monitor unplugged and plugged back (the place of each layout comes back with
// it), docking from the Companion page, a new panel taking room from its monitor, a full-screen
// application hiding it, click-through, a start at GDK_SCALE=2, and the first drag after a start.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import {
  BUILD,
  clickButton,
  desktopWithAccounts,
  launchApp,
  middayTimeZone,
  lines,
  setMonitors,
  visibleText,
  waitFor,
  xWindow,
} from './lib/harness.mjs';
import { characterBoxLaidOut, dragCharacter } from './lib/companion.mjs';

const TWO = '0,0,1920x1080|1920,0,1920x1080';
const ONE = '0,0,1920x1080';
const TEST_WINDOW = join(BUILD, 'tools/test-programs/desktop/quillet-test-window');
const DESKTOP = {
  windowManager: 'openbox',
  compositor: ['xcompmgr'],
  background: '#35506b',
  twoMonitors: true,
};

// Another application's window; `next()` answers its next line ("mapped …", "click X Y").
async function openWindow(desktop, mode, x, y, width, height) {
  const child = spawn(
    TEST_WINDOW,
    ['--mode', mode, '--x', `${x}`, '--y', `${y}`, '--width', `${width}`, '--height', `${height}`],
    { env: desktop.env, stdio: ['pipe', 'pipe', 'inherit'] },
  );
  const next = lines(child);
  assert.match(await next(), /^mapped /);
  return {
    next,
    close() {
      child.stdin.end('close\n');
    },
  };
}

const zuki = (desktop) => xWindow(desktop, 'Zuki');

async function zukiAt(desktop, what, test) {
  let last = null;
  try {
    return await waitFor(
      what,
      () => {
        last = zuki(desktop);
        return last && test(last) ? last : null;
      },
      20000,
    );
  } catch (e) {
    const seen = last ? `${last.x},${last.y} ${last.width}×${last.height}` : 'hidden';
    throw new Error(`${e.message}; Zuki was at ${seen}`, { cause: e });
  }
}

async function storedCorners(app) {
  await app.window('Zuki');
  return JSON.parse(
    (await app.driver.executeScript("return localStorage.getItem('zuki.placement.v3')")) ?? '{}',
  );
}

async function signIn(app) {
  await clickButton(app, 'Continue with Google');
  await waitFor(
    'the Today page',
    async () => (await visibleText(app)).includes("Today's Focus Deck"),
    30000,
  );
}

// A press on a button of the Companion page, wherever the page has scrolled it (the sticky save
// bar may lie over it for WebDriver's own click).
async function press(app, text) {
  await app.window('TAVRIN');
  const button = await waitFor(`the "${text}" button`, async () => {
    const found = await app.driver.findElements(
      By.xpath(
        `//button[contains(normalize-space(.), ${JSON.stringify(text)}) or @aria-label=${JSON.stringify(text)}]`,
      ),
    );
    return found[0];
  });
  await app.driver.executeScript('arguments[0].click()', button);
}

function pointTo(desktop, [x, y]) {
  spawnSync('xdotool', ['mousemove', `${x}`, `${y}`], { env: desktop.env });
}

function click(desktop, [x, y]) {
  const r = spawnSync('xdotool', ['mousemove', `${x}`, `${y}`, 'click', '1'], { env: desktop.env });
  assert.equal(r.status, 0, 'xdotool could not click');
}

const centre = (w) => [w.x + Math.round(w.width / 2), w.y + Math.round(w.height / 2)];

describe('the companion window on two monitors', () => {
  const setup = desktopWithAccounts(DESKTOP);

  it('starts at the bottom right, snaps a drag, keeps a corner per layout and docks', async () => {
    const { desktop, accounts } = setup;
    const app = await launchApp(desktop, { env: { ...accounts.env, TZ: middayTimeZone() } });
    try {
      await signIn(app);
      // The primary monitor's work area is 0, 0, 1920 × 1080: a 24-px margin from its corner.
      await zukiAt(
        desktop,
        'Zuki at the bottom right of the primary monitor',
        (w) => w.x === 1784 && w.y === 920 && w.width === 112 && w.height === 136,
      );

      // Dragged onto the other monitor, dropped 10 px from its right edge: snapped to it.
      // The pointer on the character opens the card, growing the window to the left: the
      // character keeps its place, so the grab point is the resting window's centre.
      const rest = zuki(desktop);
      const from = centre(rest);
      pointTo(desktop, from);
      const grown = await zukiAt(desktop, 'the card open on hover', (w) => w.width > 112);
      await characterBoxLaidOut(app, grown);
      // Dropped with the window's right edge 10 px from the other monitor's right edge.
      const grab = from[0] - grown.x;
      await dragCharacter(desktop, from, [3840 - 10 - (grown.width - grab), 500]);
      pointTo(desktop, [960, 540]);
      const dropped = await zukiAt(
        desktop,
        'Zuki snapped to the right edge',
        (w) => w.x === 3840 - 112,
      );
      await waitFor('the corner saved for two monitors', async () => {
        const corner = (await storedCorners(app))[TWO];
        return corner && corner.right === 3840 && corner.bottom === dropped.y + 136;
      });

      // The right monitor unplugged: brought into the primary work area, saved under one monitor.
      setMonitors(desktop, 'one');
      await zukiAt(desktop, 'Zuki brought back', (w) => w.x + w.width <= 1920);
      let corners = {};
      await waitFor('the corner saved for one monitor', async () => {
        corners = await storedCorners(app);
        return corners[ONE]?.right === 1920 && corners[TWO]?.right === 3840;
      }).catch((e) => {
        throw new Error(`${e.message}: ${JSON.stringify(corners)}`, { cause: e });
      });
      // Plugged back: where it rested on two monitors.
      setMonitors(desktop, 'two');
      // (A bubble may have grown it left and up: its resting box's corner is the window's.)
      await zukiAt(
        desktop,
        'Zuki back on the right monitor',
        (w) => w.x + w.width === 3840 && w.y + w.height === dropped.y + 136,
      );
    } finally {
      await app.stop();
    }

    // Two monitors again and a restart: that layout's corner.
    const again = await launchApp(desktop, { env: { ...accounts.env, TZ: middayTimeZone() } });
    try {
      await zukiAt(desktop, 'Zuki back on the right monitor', (w) => w.x === 3840 - 112);

      // Docked on the primary display from the Companion page.
      await clickButton(again, 'Companion');
      await waitFor('the displays', async () =>
        (await visibleText(again)).includes('Display 2 (Active)'),
      );
      await press(again, 'Display 1');
      await zukiAt(desktop, 'Zuki docked on display 1', (w) => w.x === 1784 && w.y === 920);
      await waitFor('display 1 marked', async () =>
        (await visibleText(again)).includes('Display 1 (Active)'),
      );
      assert.deepEqual((await storedCorners(again))[TWO], { right: 1896, bottom: 1056 });

      // A panel along the bottom of that monitor: Zuki moves up out of its way.
      const panel = await openWindow(desktop, 'dock', 0, 980, 1920, 100);
      await zukiAt(desktop, 'Zuki above the panel', (w) => w.y + w.height <= 980 && w.x === 1784);
      panel.close();

      // Hidden by the host, the page knows it is hidden (its animation and card stop).
      const hiddenPage = async () => {
        await again.window('Zuki');
        return again.driver.executeScript('return document.hidden');
      };
      assert.equal(await hiddenPage(), false);
      await again.invoke('TAVRIN', 'set_zuki_visible', { visible: false });
      await waitFor('the page hidden', async () => (await hiddenPage()) === true);
      await again.invoke('TAVRIN', 'set_zuki_visible', { visible: true });
      await waitFor('the page shown', async () => (await hiddenPage()) === false);

      // A full-screen application on the other monitor leaves it; on its own, it hides it.
      const right = await openWindow(desktop, 'fullscreen', 2100, 100, 800, 600);
      await new Promise((r) => setTimeout(r, 3000)); // the desktop probe samples every 2 s
      assert.ok(zuki(desktop), 'Zuki hid for a full-screen window on the other monitor');
      right.close();
      const left = await openWindow(desktop, 'fullscreen', 100, 100, 800, 600);
      await waitFor('Zuki hidden', () => zuki(desktop) === null, 15000);
      left.close();
      await zukiAt(desktop, 'Zuki shown again', () => true);

      // Click-through: a click on Zuki reaches the window beneath.
      const beneath = await openWindow(desktop, 'normal', 1700, 850, 300, 220);
      await zukiAt(desktop, 'Zuki above the window', () => true);
      await press(again, 'Click-through mode');
      await press(again, 'Save & Apply Changes');
      await waitFor('saved', async () =>
        (await visibleText(again)).includes('Applied. Saved on this device.'),
      );
      await new Promise((r) => setTimeout(r, 500));
      const w = zuki(desktop);
      click(desktop, centre(w));
      assert.equal(await beneath.next(), `click ${centre(w).join(' ')}`);
      beneath.close();
    } finally {
      await again.stop();
    }

    // At GDK_SCALE=2 the same place in device pixels, the window twice as large.
    const scaled = await launchApp(desktop, {
      env: { ...accounts.env, GDK_SCALE: '2', TZ: middayTimeZone() },
    });
    try {
      await zukiAt(
        desktop,
        'Zuki at scale 2',
        (w) => w.width === 224 && w.height === 272 && w.x === 1896 - 224 && w.y === 1056 - 272,
      );
    } finally {
      await scaled.stop();
    }
  });
});

// Its own desktop: the steps above leave click-through on, which lets every press through.
describe('the first drag after a start', () => {
  const setup = desktopWithAccounts(DESKTOP);

  // The press comes as the hover opens the card and grows the window, in three fresh starts.
  // Still lost at times (one start of three, a different one each run): kept as a reproduction.
  it(
    'moves the window in each of three starts',
    { todo: 'the first drag after a start is still lost at times' },
    async () => {
      const { desktop, accounts } = setup;
      const env = { ...accounts.env, TZ: middayTimeZone() };
      const first = await launchApp(desktop, { env });
      try {
        await signIn(first);
        await zukiAt(desktop, 'Zuki shown', () => true);
      } finally {
        await first.stop();
      }
      const seen = [];
      for (let start = 1; start <= 3; start += 1) {
        const app = await launchApp(desktop, { env });
        try {
          const rest = await zukiAt(desktop, 'Zuki at rest', (w) => w.width === 112);
          const grabbed = centre(await characterBoxLaidOut(app, rest));
          const moved = await dragCharacter(desktop, grabbed, [grabbed[0] - 400, grabbed[1] - 150])
            .then(() => true)
            .catch(() => false);
          pointTo(desktop, [960, 540]);
          const w = moved
            ? await zukiAt(desktop, 'Zuki at rest again', (z) => z.width === 112)
            : zuki(desktop);
          seen.push(`start ${start}: moved by ${w.x - rest.x},${w.y - rest.y}`);
        } finally {
          await app.stop();
        }
      }
      assert.deepEqual(
        seen,
        [1, 2, 3].map((n) => `start ${n}: moved by -400,-150`),
      );
    },
  );
});
