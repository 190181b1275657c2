// What the host process does each second while the app is at rest: for each of its threads, how
// often it woke up and the CPU it took, over a still while on Today without a session and with a
// running session (Zuki shown). The threads are the host's own (the main loop, the desktop-state
// monitor) and WebKit's in the host (ReceiveQueue: the web processes' messages; VBlankMonitor:
// the display link that paces the pages' frames).
//
//   node bench/e2e/host-threads.mjs [--seconds 10]    (build first)
//
// The environment is passed on, so TAVRIN_COMPOSITING=on or off picks the drawing mode.

import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { parseArgs } from 'node:util';
import {
  launchApp,
  mainPage,
  sleep,
  startAccountService,
  startDesktop,
  waitFor,
  xWindow,
} from '../../tests/e2e/lib/harness.mjs';

const { values: opts } = parseArgs({ options: { seconds: { type: 'string', default: '10' } } });
const SECONDS = Number(opts.seconds);
const TICKS_PER_SECOND = 100;

/** Each thread of `pid`: its name, voluntary context switches and CPU ticks (user + system). */
function threads(pid) {
  const found = new Map();
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      const status = readFileSync(`/proc/${pid}/task/${tid}/status`, 'utf8');
      const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      found.set(tid, {
        name: /^Name:\s*(.*)$/m.exec(status)[1],
        wakeups: Number(/^voluntary_ctxt_switches:\s*(\d+)$/m.exec(status)[1]),
        ticks: Number(fields[11]) + Number(fields[12]),
      });
    } catch {
      // The thread ended meanwhile.
    }
  }
  return found;
}

async function measure(scene, desktop, pid) {
  spawnSync('xdotool', ['mousemove', '1595', '995'], { env: desktop.env });
  await sleep(3000);
  const before = threads(pid);
  await sleep(SECONDS * 1000);
  const after = threads(pid);
  let total = 0;
  console.log(`\n${scene}, ${SECONDS} s: thread, wake-ups a second, % of one core`);
  for (const [tid, now] of after) {
    const then = before.get(tid) ?? { wakeups: 0, ticks: 0 };
    const wakeups = (now.wakeups - then.wakeups) / SECONDS;
    const percent = ((now.ticks - then.ticks) / TICKS_PER_SECOND / SECONDS) * 100;
    total += percent;
    if (wakeups >= 0.5 || percent > 0) {
      console.log(`  ${now.name} (${tid}): ${wakeups.toFixed(1)}/s, ${percent.toFixed(1)} %`);
    }
  }
  console.log(`  host in all: ${total.toFixed(1)} %`);
}

const desktop = await startDesktop({ windowManager: 'openbox', compositor: ['xcompmgr'] });
const accounts = await startAccountService(desktop);
const app = await launchApp(desktop, { env: accounts.env });
try {
  const page = mainPage(app);
  await app.window('TAVRIN');
  await page.shows('Continue with Google', 30000);
  await page.click('Continue with Google');
  await page.shows("Today's Focus Deck", 30000);
  await waitFor('Zuki on screen', () => xWindow(desktop, 'Zuki'), 20000);
  await page.planMission();
  await app.driver.executeScript('document.activeElement?.blur()');
  await measure('Today, no session', desktop, app.app.pid);

  await page.click('START FOCUS SESSION');
  await page.shows('Space to pause');
  await app.driver.executeScript('document.activeElement?.blur()');
  // The card the new state opened in the companion window closes after 6 s.
  await sleep(7000);
  await measure('running session on Today', desktop, app.app.pid);
} finally {
  await app.stop();
  accounts.stop();
  await desktop.stop();
}
