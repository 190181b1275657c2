// CPU of the real app while a focus session runs on the Today page, and what re-renders.
//
//   node bench/e2e/today-idle.mjs            (QUILLET_BENCH_IDLE_SECONDS shortens the 60 s;
//                                             QUILLET_BENCH_NO_ANIMATION=1 turns CSS motion off;
//                                             QUILLET_BENCH_SESSION=0 measures without a session)
//
// Starts the executable under a private Xvfb as the end-to-end tests do, signs in, plans one
// task, makes it the mission and starts a session; then, for the measured time, adds up the CPU
// time of the app and every process it started (web and network processes) from /proc, and
// records in the page which parts of the document changed.

import {
  launchApp,
  mainPage,
  sleep,
  startAccountService,
  startDesktop,
} from '../../tests/e2e/lib/harness.mjs';
import { cpuOver } from './processes.mjs';

const SECONDS = Number(process.env.QUILLET_BENCH_IDLE_SECONDS ?? 60);

const desktop = await startDesktop();
const accounts = await startAccountService(desktop);
const app = await launchApp(desktop, { env: accounts.env });
try {
  const page = mainPage(app);
  await page.click('Continue with Google');
  await page.shows("Today's Focus Deck", 30000);
  await page.planMission();
  if (process.env.QUILLET_BENCH_SESSION !== '0') {
    await page.click('START FOCUS SESSION');
    await page.shows('Space to pause');
  }
  await app.driver.executeScript('document.activeElement?.blur()');
  if (process.env.QUILLET_BENCH_NO_ANIMATION === '1') {
    // For comparison: the same page with CSS animations and transitions off.
    await app.driver.executeScript(`
      const style = document.createElement('style');
      style.textContent = '*, *::before, *::after { animation: none !important; transition: none !important; }';
      document.head.append(style);
    `);
  }
  await sleep(3000);

  // Which parts of the page change: each mutation counted under its nearest labelled ancestor.
  await app.driver.executeScript(`
    window.__changes = {};
    const name = (node) => {
      for (let n = node.nodeType === 1 ? node : node.parentElement; n; n = n.parentElement) {
        // The role first: the clock's label is its own text and changes every second.
        const label = n.getAttribute('role') || n.getAttribute('aria-label');
        if (label) return label;
        if (n.tagName === 'HEADER') return 'title bar';
      }
      return 'document';
    };
    new MutationObserver((records) => {
      for (const r of records) window.__changes[name(r.target)] = (window.__changes[name(r.target)] || 0) + 1;
    }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
  `);
  const { processes, wall, cpu, percent, byProcess } = await cpuOver(app.app.pid, SECONDS);
  const changes = await app.driver.executeScript('return window.__changes');
  const animations = await app.driver.executeScript(
    "return document.getAnimations().filter((a) => a.playState === 'running').length",
  );
  console.log(`processes: ${processes} (the app and the processes it started)`);
  console.log(
    `CPU over ${wall.toFixed(1)} s: ${cpu.toFixed(2)} s = ${percent.toFixed(2)} % of one core`,
  );
  console.log(`by process: ${byProcess}`);
  console.log(`running CSS animations: ${animations}`);
  console.log('changed parts of the page (mutations):', JSON.stringify(changes));
} finally {
  await app.stop();
  accounts.stop();
  await desktop.stop();
}
