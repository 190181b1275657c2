// The CPU figures of the app's still scenes against their floor, side by side in the same seconds:
// all app processes (the host, its web processes and the network process) over a still minute in
// each scene, and over the same minute the bare WebKitGTK program (bench/startup/bare_webview.cpp)
// showing that scene's visible change and nothing else (bench/floor/: the same sprites, dots and
// clocks at the same places and the same pace, done as plainly as a page can).
//
//   node bench/e2e/cpu.mjs [--rounds 1] [--seconds 60] [--zuki] [--app EXECUTABLE]
//
// Each round starts the app and the floor program, each on a private desktop of its own (Xvfb,
// openbox and xcompmgr, as a user's desktop with a compositing manager); for each scene the app
// is brought to it, the floor program opens its page, both settle for 3 s with the pointer in a
// corner, then both are counted over the same seconds. The scenes, one after the other in one
// launch of each, Zuki hidden (the goals' scenes):
// - the sign-in gate (floor: one sprite);
// - Today at rest, a planned mission, from 35 s after planning it, once the companion's first
//   speech bubble has come and gone (floor: the sidebar's and the card's sprites);
// - Today with a running session (floor: the clocks' box, two dots, two sprites, one frame a
//   second);
// - the same with only the clocks visible: the sprites and the dots hidden by a style sheet
//   (floor: the clocks' box alone).
// With --zuki the app is also counted with Zuki shown on the desktop: at rest after planning
// (its first bubble included, the first 30 s) and with the running session; these have no floor.
// --app measures another build's executable (the floor and the tools stay this build's).
// The floor draws without WebKit's compositing, as the app does where no GPU is found
// (TAVRIN_COMPOSITING=on in the environment gives both WebKit's default).

import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import {
  APP,
  BUILD,
  ROOT,
  launchApp,
  mainPage,
  sleep,
  startAccountService,
  startDesktop,
  waitFor,
  xWindow,
} from '../../tests/e2e/lib/harness.mjs';
import { cpuOver } from './processes.mjs';

const { values: opts } = parseArgs({
  options: {
    rounds: { type: 'string', default: '1' },
    seconds: { type: 'string', default: '60' },
    zuki: { type: 'boolean', default: false },
    app: { type: 'string' },
  },
});
const ROUNDS = Number(opts.rounds);
const SECONDS = Number(opts.seconds);
const DESKTOP = { windowManager: 'openbox', compositor: ['xcompmgr'] };
const FLOOR_PAGES = join(ROOT, 'bench', 'floor');
const COMPOSITED = process.env.TAVRIN_COMPOSITING === 'on';

// The goals: the app's CPU at most this many times its floor's.
const GOALS = {
  'sign-in gate': 1.2,
  'Today at rest, Zuki hidden': 1.2,
  'running session, Zuki hidden': 1.3,
  'running session, only the clocks visible': 1.5,
};

const parkPointer = (desktop) =>
  spawnSync('xdotool', ['mousemove', '1595', '995'], { env: desktop.env });

async function startApp() {
  const desktop = await startDesktop(DESKTOP);
  const accounts = await startAccountService(desktop);
  const app = await launchApp(desktop, { env: accounts.env, binary: opts.app ?? APP });
  return {
    desktop,
    app,
    page: mainPage(app),
    stop: async () => {
      await app.stop();
      accounts.stop();
      await desktop.stop();
    },
  };
}

async function startFloor() {
  const desktop = await startDesktop(DESKTOP);
  const floor = await launchApp(desktop, {
    binary: join(BUILD, 'bench', 'startup', 'quillet_bare_webview'),
    args: ['--pages', FLOOR_PAGES],
    env: COMPOSITED ? {} : { WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
  });
  await floor.window('TAVRIN');
  return {
    desktop,
    floor,
    show: async (scene) => {
      await floor.window('TAVRIN');
      await floor.driver.get(`bare://localhost/index.html?${scene}`);
    },
    stop: async () => {
      await floor.stop();
      await desktop.stop();
    },
  };
}

// Both settle for 3 s with the pointer away, then both are counted over the same seconds.
async function sideBySide(app, floor) {
  parkPointer(app.desktop);
  if (floor) parkPointer(floor.desktop);
  await sleep(3000);
  const [a, f] = await Promise.all([
    cpuOver(app.app.app.pid, SECONDS),
    floor ? cpuOver(floor.floor.app.pid, SECONDS) : null,
  ]);
  return { app: a, floor: f };
}

async function round(report) {
  const [app, floor] = await Promise.all([startApp(), startFloor()]);
  try {
    const { page } = app;
    await app.app.window('TAVRIN');
    await page.shows('Continue with Google', 30000);
    await floor.show('gate');
    report('sign-in gate', await sideBySide(app, floor));

    await page.click('Continue with Google');
    await page.shows("Today's Focus Deck", 30000);
    await waitFor('Zuki on screen', () => xWindow(app.desktop, 'Zuki'), 20000);
    await page.planMission();
    const planned = Date.now();
    await app.app.driver.executeScript('document.activeElement?.blur()');
    if (opts.zuki) report('Today at rest, Zuki shown, first 30 s', await sideBySide(app, null));
    await app.app.invoke('TAVRIN', 'set_zuki_visible', { visible: false });
    await waitFor('Zuki hidden', () => xWindow(app.desktop, 'Zuki') === null);
    await floor.show('rest');
    await sleep(Math.max(0, planned + 35_000 - Date.now()));
    report('Today at rest, Zuki hidden', await sideBySide(app, floor));

    await app.app.window('TAVRIN');
    await page.click('START FOCUS SESSION');
    await page.shows('Space to pause');
    await app.app.driver.executeScript('document.activeElement?.blur()');
    await floor.show('session');
    report('running session, Zuki hidden', await sideBySide(app, floor));

    await app.app.window('TAVRIN');
    await app.app.driver.executeScript(`
      const style = document.createElement('style');
      style.textContent =
        'canvas, span[aria-hidden].rounded-full { visibility: hidden !important; }';
      document.head.append(style);`);
    await floor.show('clock');
    report('running session, only the clocks visible', await sideBySide(app, floor));

    if (opts.zuki) {
      await app.app.invoke('TAVRIN', 'set_zuki_visible', { visible: true });
      await waitFor('Zuki shown', () => xWindow(app.desktop, 'Zuki'));
      // The card the shown companion opens closes after 6 s.
      await sleep(7000);
      report('running session, Zuki shown, clocks only', await sideBySide(app, null));
    }
  } finally {
    await Promise.all([app.stop(), floor.stop()]);
  }
}

const results = new Map();
const record =
  (n) =>
  (scene, { app, floor }) => {
    if (!results.has(scene)) results.set(scene, []);
    results.get(scene).push({ app: app.percent, floor: floor?.percent ?? null });
    const against = floor
      ? `\n  floor ${floor.percent.toFixed(2)} % (${floor.byProcess}), ` +
        `${(app.percent / floor.percent).toFixed(2)}×\n  floor's threads: ${floor.byThread}`
      : '';
    console.error(
      `round ${n + 1}, ${scene}: app ${app.percent.toFixed(2)} % of a core over ` +
        `${app.wall.toFixed(1)} s (${app.byProcess})\n  app's threads: ${app.byThread}${against}`,
    );
  };

for (let n = 0; n < ROUNDS; n++) await round(record(n));

const mode = COMPOSITED ? ', TAVRIN_COMPOSITING=on' : '';
console.log(`\n${ROUNDS} round(s) of ${SECONDS} s, app ${opts.app ?? APP}${mode}; % of one core`);
for (const [scene, figures] of results) {
  const app = figures.map((f) => f.app.toFixed(2)).join(', ');
  if (figures[0].floor === null) {
    console.log(`${scene}: app ${app}`);
    continue;
  }
  const floor = figures.map((f) => f.floor.toFixed(2)).join(', ');
  const ratios = figures.map((f) => f.app / f.floor);
  const goal = GOALS[scene];
  const met = ratios.every((r) => r <= goal) ? 'met' : 'not met';
  console.log(
    `${scene}: app ${app}; floor ${floor}; ${ratios.map((r) => r.toFixed(2)).join(', ')}× (goal ≤ ${goal}×: ${met})`,
  );
}
