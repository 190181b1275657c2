// What the real app repaints while nothing on its windows changes but the clocks and Zuki: for
// each still scene, the rectangles each window draws over a while (the X server's Damage reports)
// and the parts of the page at their centres.
//
//   node bench/e2e/redraw.mjs    (QUILLET_BENCH_WATCH_SECONDS: each watch, default 10)
//
// The scenes: the sign-in gate; Today without a session; Today with a running session; the same
// with the main window minimised; Zuki on the desktop, shown and still. The desktop is Xvfb with
// openbox and xcompmgr, as the companion window's benchmark has it. The environment is passed on,
// so TAVRIN_COMPOSITING=on or off (or WebKit's WEBKIT_DISABLE_COMPOSITING_MODE=1) picks the
// drawing mode.

import { spawnSync } from 'node:child_process';
import {
  launchApp,
  mainPage,
  sleep,
  startAccountService,
  startDesktop,
  waitFor,
  xWindow,
} from '../../tests/e2e/lib/harness.mjs';
import { area, describe, pageOffset, tally, watchDamage } from '../../tests/e2e/lib/damage.mjs';

const SECONDS = Number(process.env.QUILLET_BENCH_WATCH_SECONDS ?? 10);

const desktop = await startDesktop({ windowManager: 'openbox', compositor: ['xcompmgr'] });
const accounts = await startAccountService(desktop);
const app = await launchApp(desktop, { env: accounts.env });

async function watch(scene, title) {
  const win = await waitFor(`the ${title} window`, () => xWindow(desktop, title), 10000).catch(
    () => null,
  );
  if (!win) {
    console.log(`${scene}, ${title}: not shown`);
    return;
  }
  const rects = await watchDamage(desktop, win.id, SECONDS);
  const places = tally(rects).slice(0, 8);
  await app.window(title);
  const names = await describe(app.driver, places, await pageOffset(app.driver, win));
  const perSecond = area(rects) / SECONDS;
  console.log(
    `${scene}, ${title} (${win.width}×${win.height}): ${rects.length} rectangles, ${Math.round(perSecond)} px a second (${((100 * perSecond) / (win.width * win.height)).toFixed(1)} % of the window)`,
  );
  places.forEach((p, i) =>
    console.log(`  ${p.count}× ${p.width}×${p.height} at ${p.x},${p.y}: ${names[i]}`),
  );
}

try {
  const page = mainPage(app);
  await app.window('TAVRIN');
  await sleep(3000);
  await watch('sign-in gate', 'TAVRIN');

  await page.click('Continue with Google');
  await page.shows("Today's Focus Deck", 30000);
  await app.driver.executeScript('document.activeElement?.blur()');
  spawnSync('xdotool', ['mousemove', '1590', '990'], { env: desktop.env });
  await sleep(3000);
  await watch('Today, no session', 'TAVRIN');

  await page.planMission();
  await page.click('START FOCUS SESSION');
  await page.shows('Space to pause');
  await app.driver.executeScript('document.activeElement?.blur()');
  // The card the new state opened in the companion window closes after 6 s.
  await sleep(7000);
  await watch('Today, running session', 'TAVRIN');
  await watch('Today, running session', 'Zuki');

  await app.invoke('TAVRIN', 'window:minimize');
  await sleep(2000);
  await watch('main window minimised, running session', 'Zuki');
} finally {
  await app.stop();
  accounts.stop();
  await desktop.stop();
}
