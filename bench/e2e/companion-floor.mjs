// The companion window's cost beside its floor, in the same seconds: the app (all its processes)
// on one private desktop and the bare WebKitGTK program (bench/startup/bare_webview.cpp
// --companion MODE) on another, both Xvfb with openbox and xcompmgr, measured at the same time.
//
//   node bench/e2e/companion-floor.mjs [--seconds 40] [--rounds 2]
//
// QUILLET_BUILD_DIR picks the app's build as for the end-to-end tests; QUILLET_BENCH_BARE the
// floor program (default: that build's bench/startup/quillet_bare_webview), so that an older
// app can be set beside the same floor.
//
// The floor shows the same visible change in a transparent window of its own and nothing else: a
// 96-px sprite at the companion's frame rate, a ticking pill, a bubble of the same size whose bar
// runs down. A scene's added cost is the CPU with the companion shown less the CPU of the same
// program with it hidden (the main window minimised, the pointer away); the ratio is the app's
// added cost over the floor's, each pair measured side by side. Scenes, in this order in one
// launch of the app:
// - hidden: Zuki hidden (the app's own figure, goal ≤ 0.5 % of a core) against the floor "off";
// - rest: Today at rest, Zuki shown (goal ≤ 1.3×) against the floor "idle";
// - bubble: a nudge's bubble opening and open, its bar running down (goal ≤ 1.5×) against
//   the floor "bubble";
// - session hidden: a running session with Zuki hidden, against the floor "off";
// - session: Zuki shown through a running session (goal ≤ 1.3×) against the floor "session".

import { spawn, spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { By, Key } from 'selenium-webdriver';
import {
  BUILD,
  clickButton,
  launchApp,
  sleep,
  startAccountService,
  startDesktop,
  visibleText,
  waitFor,
  xWindow,
} from '../../tests/e2e/lib/harness.mjs';
import { cpuOver } from './processes.mjs';

const { values: opts } = parseArgs({
  options: {
    rounds: { type: 'string', default: '2' },
    seconds: { type: 'string', default: '40' },
  },
});
const ROUNDS = Number(opts.rounds);
const SECONDS = Number(opts.seconds);
const BARE = process.env.QUILLET_BENCH_BARE ?? join(BUILD, 'bench/startup/quillet_bare_webview');
const DESKTOP = { windowManager: 'openbox', compositor: ['xcompmgr'] };

// The floor in `mode` on its own desktop, once its companion window is shown (or, "off", once
// its main window is).
async function startFloor(desktop, mode) {
  const child = spawn(BARE, ['--companion', mode], { env: desktop.env, stdio: 'ignore' });
  await waitFor(`the floor (${mode})`, () => xWindow(desktop, mode === 'off' ? 'TAVRIN' : 'Zuki'));
  spawnSync('xdotool', ['search', '--name', '^TAVRIN$', 'windowminimize'], { env: desktop.env });
  return child;
}

function stopFloor(child) {
  child.kill('SIGTERM');
  return new Promise((done) => child.once('exit', done));
}

async function still(app, desktop) {
  await app.invoke('TAVRIN', 'window:minimize');
  spawnSync('xdotool', ['mousemove', '5', '5'], { env: desktop.env });
  await sleep(3000);
}

// The app and the floor measured over the same seconds.
async function side(app, floor, what) {
  const [a, f] = await Promise.all([cpuOver(app.app.pid, SECONDS), cpuOver(floor.pid, SECONDS)]);
  console.log(
    `  ${what}: app ${a.percent.toFixed(2)} % (${a.byProcess}); floor ${f.percent.toFixed(2)} %`,
  );
  console.log(`    app threads: ${a.byThread}`);
  console.log(`    floor threads: ${f.byThread}`);
  return { app: a.percent, floor: f.percent };
}

// Shows a nudge's bubble in the companion window: the main window's last snapshot with a nudge
// that lasts ten minutes, sent as the main window sends snapshots.
async function showBubble(app) {
  await app.window('Zuki');
  const snapshot = await app.driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    window.__host.listen('companion://snapshot', (s) => done(s));
    window.__host.invoke('event:emit', { event: 'companion://request', payload: null });`);
  const now = Date.now();
  snapshot.nudge = {
    id: `mission_reminder-${now}`,
    type: 'mission_reminder',
    text: 'Ready to return to your mission?',
    primary: 'Start',
    secondary: 'Later',
    lessOften: true,
    shownAtMs: now,
    expiresAtMs: now + 600000,
  };
  const sent = await app.invoke('TAVRIN', 'event:emit', {
    event: 'companion://snapshot',
    payload: snapshot,
  });
  if (!sent.ok) throw new Error(`the snapshot was not sent: ${sent.error}`);
}

const rows = [];
for (let round = 1; round <= ROUNDS; round += 1) {
  console.log(`round ${round}`);
  const appDesktop = await startDesktop(DESKTOP);
  const floorDesktop = await startDesktop(DESKTOP);
  const accounts = await startAccountService(appDesktop);
  const app = await launchApp(appDesktop, { env: accounts.env });
  let floor = null;
  try {
    await clickButton(app, 'Continue with Google');
    await waitFor(
      'the Today page',
      async () => (await visibleText(app)).includes("Today's Focus Deck"),
      60000,
    );
    await waitFor('Zuki on screen', () => xWindow(appDesktop, 'Zuki'), 30000);
    const scene = async (what, mode, setUp) => {
      floor = await startFloor(floorDesktop, mode);
      await setUp();
      await still(app, appDesktop);
      const r = await side(app, floor, what);
      await stopFloor(floor);
      floor = null;
      return r;
    };
    const visible = (on) => app.invoke('TAVRIN', 'set_zuki_visible', { visible: on });

    const hidden = await scene('hidden', 'off', () => visible(false));
    const rest = await scene('rest', 'idle', () => visible(true));
    const bubble = await scene('bubble', 'bubble', () => showBubble(app));

    await app.invoke('TAVRIN', 'show_main_window');
    await app.window('TAVRIN');
    const field = await app.driver.findElement(By.css('input[aria-label="New task title"]'));
    await field.sendKeys('Write the report', Key.ENTER);
    await clickButton(app, 'Make it my mission');
    await clickButton(app, 'START FOCUS SESSION');
    await waitFor('a running session', async () =>
      (await visibleText(app)).includes('Space to pause'),
    );
    const sessionHidden = await scene('session hidden', 'off', () => visible(false));
    // The card the new state opened closes after 6 s.
    const session = await scene('session', 'session', async () => {
      await visible(true);
      await sleep(7000);
    });

    const ratio = (shown, base) => (shown.app - base.app) / (shown.floor - base.floor);
    rows.push({
      hidden: hidden.app,
      rest: ratio(rest, hidden),
      bubble: ratio(bubble, hidden),
      session: ratio(session, sessionHidden),
      floors: { rest: rest.floor - hidden.floor, session: session.floor - sessionHidden.floor },
    });
    console.log(`  ${JSON.stringify(rows.at(-1))}`);
  } finally {
    if (floor) await stopFloor(floor);
    await app.stop();
    accounts.stop();
    await appDesktop.stop();
    await floorDesktop.stop();
  }
}

const fmt = (v) => (Number.isFinite(v) ? v.toFixed(2) : String(v));
console.log('\nround | hidden % | rest × | bubble × | session ×');
rows.forEach((r, i) =>
  console.log(
    `${i + 1} | ${fmt(r.hidden)} | ${fmt(r.rest)} | ${fmt(r.bubble)} | ${fmt(r.session)}`,
  ),
);
