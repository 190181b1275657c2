// The sidebar's Zuki in the real app while nothing else moves: CPU of all app processes, then
// the sprite's frame pacing and draw time.
//
//   node bench/e2e/companion-idle.mjs      (QUILLET_BENCH_IDLE_SECONDS: the CPU run, default 60;
//                                           QUILLET_BENCH_PACING_SECONDS: the pacing run,
//                                           default 600)
//
// Starts the executable under a private Xvfb as the end-to-end tests do, signs in and opens the
// Settings page, where only the sidebar's sprite (IDLE, with its blinks and looks) moves. First
// the CPU time of the app and every process it started over the idle run, with the count of
// running CSS animations. Then the page's timers and canvas draws are watched: each draw of the
// sprite's canvas is matched to the timer that fired last before it, and its lateness is the
// draw's time minus the time that timer was due. Draw time is the mean of 2000 repeats of the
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
import { cpuTicks, TICKS, tree } from './processes.mjs';

const IDLE_SECONDS = Number(process.env.QUILLET_BENCH_IDLE_SECONDS ?? 60);
const PACING_SECONDS = Number(process.env.QUILLET_BENCH_PACING_SECONDS ?? 600);

const WATCH = `
  const seen = (window.__pacing = { fired: [], draws: [], last: null });
  const setTimer = window.setTimeout.bind(window);
  window.setTimeout = (callback, ms = 0, ...rest) => {
    const due = performance.now() + Math.max(0, Number(ms) || 0);
    return setTimer(() => {
      seen.fired.push(due);
      callback(...rest);
    }, ms);
  };
  const draw = CanvasRenderingContext2D.prototype.drawImage;
  CanvasRenderingContext2D.prototype.drawImage = function (...args) {
    if (this.canvas.closest('aside')) {
      seen.draws.push(performance.now());
      seen.last = { context: this, args };
    }
    return draw.apply(this, args);
  };
`;

// Lateness of each draw against the due time of the timer that fired last before it.
const REPORT = `
  const { fired, draws, last } = window.__pacing;
  const late = [];
  let i = 0;
  for (const at of draws) {
    while (i + 1 < fired.length && fired[i + 1] <= at) i += 1;
    if (fired[i] !== undefined && fired[i] <= at) late.push(at - fired[i]);
  }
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
  return { late, draws: draws.length, drawMs };
`;

const quantile = (sorted, q) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];

const desktop = await startDesktop();
const accounts = await startAccountService(desktop);
const app = await launchApp(desktop, { env: accounts.env });
try {
  await clickButton(app, 'Continue with Google');
  await waitFor('the Today page', async () => (await visibleText(app)).includes('Today'), 30000);
  await app.driver.findElement(By.css('nav button[aria-label="Settings"]')).click();
  await waitFor('the Settings page', async () =>
    (await visibleText(app)).includes('Sign out of Tavrin'),
  );
  await app.driver.executeScript('document.activeElement?.blur()');
  await sleep(3000);

  const pids = tree(app.app.pid);
  const t0 = Date.now();
  const c0 = cpuTicks(pids);
  await sleep(IDLE_SECONDS * 1000);
  const cpuSeconds = (cpuTicks(pids) - c0) / TICKS;
  const wall = (Date.now() - t0) / 1000;
  const animations = await app.driver.executeScript(
    "return document.getAnimations().filter((a) => a.playState === 'running').length",
  );
  console.log(`processes: ${pids.length} (the app and the processes it started)`);
  console.log(
    `CPU over ${wall.toFixed(1)} s: ${cpuSeconds.toFixed(2)} s = ${((100 * cpuSeconds) / wall).toFixed(2)} % of one core`,
  );
  console.log(`running CSS animations while still: ${animations}`);

  await app.driver.executeScript(WATCH);
  await sleep(PACING_SECONDS * 1000);
  const { late, draws, drawMs } = await app.driver.executeScript(REPORT);
  const sorted = [...late].sort((a, b) => a - b);
  console.log(
    `sprite draws over ${PACING_SECONDS} s: ${draws} (${late.length} matched to a timer)`,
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
