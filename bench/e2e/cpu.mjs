// The CPU figures of the app at rest, side by side in one run: all app processes (the host, its
// web processes and the network process) over a still minute in each scene, against the bare
// WebKitGTK program (bench/startup/bare_webview.cpp) idle on the same kind of desktop.
//
//   node bench/e2e/cpu.mjs [--rounds 1] [--seconds 60]
//
// Each round launches the app and the bare program, each on a fresh private desktop (Xvfb,
// openbox and xcompmgr, as a user's desktop with a compositing manager), alternating which goes
// first. The app's scenes, one after the other in one launch, the pointer parked in a corner:
// - sign-in gate, idle;
// - Today, no session (a planned mission), Zuki shown on the desktop;
// - Zuki on the desktop, shown and still, the main window minimised;
// - Zuki hidden, the main window minimised;
// - Today with a running session, the main window shown, Zuki shown.
// The bare program is measured idle with both its windows as it opens them. The environment is
// passed on to both programs, so the drawing mode can be forced for a comparison.

import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import {
  BUILD,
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
  },
});
const ROUNDS = Number(opts.rounds);
const SECONDS = Number(opts.seconds);
const DESKTOP = { windowManager: 'openbox', compositor: ['xcompmgr'] };

// Settles for 3 s with the pointer away from both windows, then counts.
async function still(desktop, pid) {
  spawnSync('xdotool', ['mousemove', '1595', '995'], { env: desktop.env });
  await sleep(3000);
  return cpuOver(pid, SECONDS);
}

async function measureApp(report) {
  const desktop = await startDesktop(DESKTOP);
  const accounts = await startAccountService(desktop);
  const app = await launchApp(desktop, { env: accounts.env });
  const pid = app.app.pid;
  try {
    const page = mainPage(app);
    await app.window('TAVRIN');
    await page.shows('Continue with Google', 30000);
    report('sign-in gate, idle', await still(desktop, pid));

    await page.click('Continue with Google');
    await page.shows("Today's Focus Deck", 30000);
    await waitFor('Zuki on screen', () => xWindow(desktop, 'Zuki'), 20000);
    await page.planMission();
    await app.driver.executeScript('document.activeElement?.blur()');
    report('Today, no session', await still(desktop, pid));

    await app.invoke('TAVRIN', 'window:minimize');
    report('Zuki shown and still, main window minimised', await still(desktop, pid));

    await app.invoke('TAVRIN', 'set_zuki_visible', { visible: false });
    await waitFor('Zuki hidden', () => xWindow(desktop, 'Zuki') === null);
    report('Zuki hidden, main window minimised', await still(desktop, pid));
    await app.invoke('TAVRIN', 'set_zuki_visible', { visible: true });
    await waitFor('Zuki shown', () => xWindow(desktop, 'Zuki'));

    await app.invoke('TAVRIN', 'show_main_window');
    await waitFor('the main window shown', () => xWindow(desktop, 'TAVRIN'));
    await app.window('TAVRIN');
    await page.click('START FOCUS SESSION');
    await page.shows('Space to pause');
    await app.driver.executeScript('document.activeElement?.blur()');
    // The card the new state opened in the companion window closes after 6 s.
    await sleep(7000);
    report('running session on Today', await still(desktop, pid));
  } finally {
    await app.stop();
    accounts.stop();
    await desktop.stop();
  }
}

async function measureBare(report) {
  const desktop = await startDesktop(DESKTOP);
  const bare = await launchApp(desktop, {
    binary: join(BUILD, 'bench', 'startup', 'quillet_bare_webview'),
  });
  try {
    await bare.window('TAVRIN');
    await waitFor('the bare page', () =>
      bare.driver.executeScript(`return document.readyState === 'complete'`),
    );
    report('bare WebKitGTK program, idle', await still(desktop, bare.app.pid));
  } finally {
    await bare.stop();
    await desktop.stop();
  }
}

const results = new Map();
const record = (round) => (scene, r) => {
  if (!results.has(scene)) results.set(scene, []);
  results.get(scene).push(r.percent);
  console.error(
    `round ${round + 1}, ${scene}: ${r.percent.toFixed(2)} % of a core over ${r.wall.toFixed(1)} s (${r.byProcess})`,
  );
};

for (let round = 0; round < ROUNDS; round++) {
  const order = round % 2 === 0 ? [measureApp, measureBare] : [measureBare, measureApp];
  for (const measure of order) await measure(record(round));
}

const bare = results.get('bare WebKitGTK program, idle') ?? [];
// The app decides its drawing mode itself (TAVRIN_COMPOSITING forces one); WebKit's own switch
// turns compositing off in both programs.
const forced = [
  process.env.TAVRIN_COMPOSITING && `TAVRIN_COMPOSITING=${process.env.TAVRIN_COMPOSITING}`,
  process.env.WEBKIT_DISABLE_COMPOSITING_MODE === '1' && 'WEBKIT_DISABLE_COMPOSITING_MODE=1',
].filter(Boolean);
const mode = forced.length > 0 ? `, ${forced.join(', ')}` : '';
console.log(`\n${ROUNDS} round(s) of ${SECONDS} s, build ${BUILD}${mode}; % of one core`);
for (const [scene, figures] of results) {
  let line = `${scene}: ${figures.map((f) => f.toFixed(2)).join(', ')}`;
  if (scene === 'sign-in gate, idle' && bare.length === figures.length) {
    line += ` (${figures.map((f, i) => (f / bare[i]).toFixed(1)).join(', ')}× the bare program)`;
  }
  console.log(line);
}
