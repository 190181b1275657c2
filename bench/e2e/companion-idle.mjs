// The sidebar's Zuki in the real app while nothing else moves: CPU of all app processes, then
// the sprite's frame pacing and draw time.
//
//   node bench/e2e/companion-idle.mjs      (QUILLET_BENCH_IDLE_SECONDS: the CPU run, default 60;
//                                           QUILLET_BENCH_PACING_SECONDS: the pacing run,
//                                           default 600; QUILLET_BENCH_NO_SPRITE=1 hides the
//                                           sprite's canvas, for the cost of everything else)
//
// Starts the executable under a private Xvfb as the end-to-end tests do, signs in and opens the
// Goals page (no goals yet), where only the sidebar's sprite (IDLE, with its blinks and looks)
// moves. First the CPU time of the app and every process it started over the idle run, with the
// count of running CSS animations; then the sprite's frame pacing and draw time (pacing.mjs).

import { By } from 'selenium-webdriver';
import {
  clickButton,
  launchApp,
  sleep,
  startAccountService,
  startDesktop,
  visibleText,
  waitFor,
} from '../../tests/e2e/lib/harness.mjs';
import { cpuOver } from './processes.mjs';
import { REPORT, quantile, watchDraws } from './pacing.mjs';

const IDLE_SECONDS = Number(process.env.QUILLET_BENCH_IDLE_SECONDS ?? 60);
const PACING_SECONDS = Number(process.env.QUILLET_BENCH_PACING_SECONDS ?? 600);

const desktop = await startDesktop();
const accounts = await startAccountService(desktop);
const app = await launchApp(desktop, { env: accounts.env });
try {
  await clickButton(app, 'Continue with Google');
  await waitFor('the Today page', async () => (await visibleText(app)).includes('Today'), 30000);
  await app.driver.findElement(By.css('nav button[aria-label="Goals"]')).click();
  await waitFor(
    'the Goals page',
    async () =>
      (await app.driver.findElements(By.css('nav button[aria-current="page"][aria-label="Goals"]')))
        .length === 1,
  );
  await app.driver.executeScript('document.activeElement?.blur()');
  if (process.env.QUILLET_BENCH_NO_SPRITE === '1') {
    await app.driver.executeScript(`
      const style = document.createElement('style');
      style.textContent = 'aside canvas { visibility: hidden !important; }';
      document.head.append(style);
    `);
  }
  await sleep(3000);

  const { processes, wall, cpu, percent, byProcess } = await cpuOver(app.app.pid, IDLE_SECONDS);
  const animations = await app.driver.executeScript(
    "return document.getAnimations().filter((a) => a.playState === 'running').length",
  );
  console.log(`processes: ${processes} (the app and the processes it started)`);
  console.log(
    `CPU over ${wall.toFixed(1)} s: ${cpu.toFixed(2)} s = ${percent.toFixed(2)} % of one core`,
  );
  console.log(`by process: ${byProcess}`);
  console.log(`running CSS animations while still: ${animations}`);

  await app.driver.executeScript(watchDraws('aside'));
  await sleep(PACING_SECONDS * 1000);
  const { late, untimed, drawMs } = await app.driver.executeScript(REPORT);
  const sorted = [...late].sort((a, b) => a - b);
  console.log(
    `sprite draws over ${PACING_SECONDS} s: ${late.length} by a timer, ${untimed} by a render`,
  );
  console.log(
    `lateness: median ${quantile(sorted, 0.5)?.toFixed(1)} ms, p99 ${quantile(sorted, 0.99)?.toFixed(1)} ms, max ${sorted.at(-1)?.toFixed(1)} ms`,
  );
  console.log(`draw time per frame (clear + blit, mean of 2000): ${drawMs?.toFixed(4)} ms`);
} finally {
  await app.stop();
  accounts.stop();
  await desktop.stop();
}
