// The sidebar's Zuki in the real app while nothing else moves: CPU of all app processes, then
// the sprite's frame pacing and draw time.
//
//   node bench/e2e/companion-idle.mjs      (QUILLET_BENCH_IDLE_SECONDS: the CPU run, default 60;
//                                           QUILLET_BENCH_PACING_SECONDS: the pacing run,
//                                           default 600; QUILLET_BENCH_NO_SPRITE=1 hides the
//                                           sprite's canvas, for the cost of everything else)
//
// Starts the executable under a private Xvfb as the end-to-end tests do, signs in and opens the
// Goals page (empty so far), where only the sidebar's sprite (IDLE, with its blinks and looks)
// moves. First
// the CPU time of the app and every process it started over the idle run, with the count of
// running CSS animations. Then the page's timers and canvas draws are watched: the sprite draws
// its frame inside the animator's timer, so a draw's lateness is its time minus the time that
// timer was due. Draw time is the mean of 2000 repeats of the
// sprite's own blit on its own canvas, timed as one group (the page's clock counts whole
// milliseconds only).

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
import { cpuTicks, processTicks, TICKS, tree } from './processes.mjs';

const IDLE_SECONDS = Number(process.env.QUILLET_BENCH_IDLE_SECONDS ?? 60);
const PACING_SECONDS = Number(process.env.QUILLET_BENCH_PACING_SECONDS ?? 600);

const WATCH = `
  const seen = (window.__pacing = { late: [], untimed: 0, last: null, due: null });
  const setTimer = window.setTimeout.bind(window);
  window.setTimeout = (callback, ms = 0, ...rest) => {
    const due = performance.now() + Math.max(0, Number(ms) || 0);
    return setTimer(() => {
      seen.due = due;
      try {
        callback(...rest);
      } finally {
        seen.due = null;
      }
    }, ms);
  };
  const draw = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function (...args) {
    if (this.canvas.closest('aside')) {
      if (seen.due === null) seen.untimed += 1;
      else seen.late.push(performance.now() - seen.due);
      seen.last = { context: this, args };
    }
    return draw.apply(this, args);
  };
`;

// The lateness of each draw made by a timer, and the sprite's own blit repeated as one group.
const REPORT = `
  const { late, untimed, last } = window.__pacing;
  let drawMs = null;
  if (last) {
    const { context, args } = last;
    const t0 = performance.now();
    for (let n = 0; n < 2000; n += 1) {
      context.clearRect(0, 0, context.canvas.width, context.canvas.height);
      context.drawImage(...args);
    }
    drawMs = (performance.now() - t0) / 2000;
  }
  return { late, untimed, drawMs };
`;

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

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

  const pids = tree(app.app.pid);
  const t0 = Date.now();
  const c0 = cpuTicks(pids);
  const each0 = pids.map(processTicks);
  await sleep(IDLE_SECONDS * 1000);
  const cpuSeconds = (cpuTicks(pids) - c0) / TICKS;
  const each = pids.map((pid, i) => {
    const { name, ticks } = processTicks(pid);
    return `${name} ${((ticks - each0[i].ticks) / TICKS).toFixed(2)} s`;
  });
  const wall = (Date.now() - t0) / 1000;
  const animations = await app.driver.executeScript(
    "return document.getAnimations().filter((a) => a.playState === 'running').length",
  );
  console.log(`processes: ${pids.length} (the app and the processes it started)`);
  console.log(
    `CPU over ${wall.toFixed(1)} s: ${cpuSeconds.toFixed(2)} s = ${((100 * cpuSeconds) / wall).toFixed(2)} % of one core`,
  );
  console.log(`by process: ${each.join(', ')}`);
  console.log(`running CSS animations while still: ${animations}`);

  await app.driver.executeScript(WATCH);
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
