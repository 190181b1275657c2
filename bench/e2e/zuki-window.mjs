// The companion window in the real app: CPU of all app processes (the host and the WebKit
// processes) over a still minute with the main window minimised and the pointer away, with the
// companion shown and idle, hidden, and shown during a running focus session; then the frame
// pacing of its sprite.
//
//   node bench/e2e/zuki-window.mjs      (QUILLET_BENCH_IDLE_SECONDS: each CPU run, default 60;
//                                        QUILLET_BENCH_PACING_SECONDS: the pacing run, default 120)
//
// The desktop is Xvfb with openbox and xcompmgr, so that the transparent window is shown as on a
// user's desktop.

import { spawnSync } from 'node:child_process';
import { By, Key } from 'selenium-webdriver';
import {
  clickButton,
  launchApp,
  sleep,
  startAccountService,
  startDesktop,
  visibleText,
  waitFor,
  xWindow,
} from '../../tests/e2e/lib/harness.mjs';
import { REPORT, quantile, watchDraws } from './pacing.mjs';
import { cpuOver } from './processes.mjs';

const IDLE_SECONDS = Number(process.env.QUILLET_BENCH_IDLE_SECONDS ?? 60);
const PACING_SECONDS = Number(process.env.QUILLET_BENCH_PACING_SECONDS ?? 120);

const desktop = await startDesktop({ windowManager: 'openbox', compositor: ['xcompmgr'] });
const accounts = await startAccountService(desktop);
const app = await launchApp(desktop, { env: accounts.env });

async function still(what) {
  await app.invoke('TAVRIN', 'window:minimize');
  spawnSync('xdotool', ['mousemove', '5', '5'], { env: desktop.env });
  await sleep(3000);
  const { wall, cpu, percent, byProcess } = await cpuOver(app.app.pid, IDLE_SECONDS);
  await app.window('Zuki');
  const animations = await app.driver.executeScript(
    "return document.getAnimations().filter((a) => a.playState === 'running').length",
  );
  console.log(
    `${what}: CPU over ${wall.toFixed(1)} s ${cpu.toFixed(2)} s = ${percent.toFixed(2)} % of one core (${byProcess}); CSS animations running in the companion window: ${animations}`,
  );
}

try {
  await clickButton(app, 'Continue with Google');
  await waitFor(
    'the Today page',
    async () => (await visibleText(app)).includes("Today's Focus Deck"),
    30000,
  );
  await waitFor('Zuki on screen', () => xWindow(desktop, 'Zuki'), 20000);

  await still('companion shown, idle');

  await app.invoke('TAVRIN', 'set_zuki_visible', { visible: false });
  await waitFor('Zuki hidden', () => xWindow(desktop, 'Zuki') === null);
  await still('companion hidden');
  await app.invoke('TAVRIN', 'set_zuki_visible', { visible: true });
  await waitFor('Zuki shown', () => xWindow(desktop, 'Zuki'));

  await app.window('TAVRIN');
  const field = await app.driver.findElement(By.css('input[aria-label="New task title"]'));
  await field.sendKeys('Write the report', Key.ENTER);
  await clickButton(app, 'Make it my mission');
  await clickButton(app, 'START FOCUS SESSION');
  await waitFor('a running session', async () =>
    (await visibleText(app)).includes('Space to pause'),
  );
  // The card the new state opened closes after 6 s.
  await sleep(7000);
  await still('companion shown, session running (its pill ticks each second)');

  await app.window('Zuki');
  await app.driver.executeScript(watchDraws('*'));
  await sleep(PACING_SECONDS * 1000);
  await app.window('Zuki');
  const { late, untimed, drawMs } = await app.driver.executeScript(REPORT);
  const sorted = [...late].sort((a, b) => a - b);
  console.log(
    `sprite draws over ${PACING_SECONDS} s: ${late.length} by a timer, ${untimed} by a render; lateness median ${quantile(sorted, 0.5)?.toFixed(1)} ms, p99 ${quantile(sorted, 0.99)?.toFixed(1)} ms, max ${sorted.at(-1)?.toFixed(1)} ms; draw ${drawMs?.toFixed(4)} ms`,
  );
} finally {
  await app.stop();
  accounts.stop();
  await desktop.stop();
}
