// Screenshots of the real app's frameless main window on two desktops, signed in as the
// development user:
//   frame-shadow-1100x720.png           xfwm4, which composites and takes client-side frames:
//                                       GTK draws the shadow, the edges lie in it
//   frame-shadow-resized.png            the same window after a drag on its right edge
//   frame-openbox-xcompmgr-1100x720.png openbox with xcompmgr's shadows: GTK keeps its thin
//                                       frame for the edges, the compositor casts the shadow
//
// Each is taken in both of WebKit's drawing modes: WebKit's default into the out-dir, without
// compositing into build/screenshots/non-composited; the pairs are compared (tools/compare-shots)
// and the script ends non-zero when one does not read the same.
//
//   node tests/e2e/shoot-frame.mjs [out-dir]     (default: docs/screenshots; build the app first)

import { join, resolve } from 'node:path';
import { By } from 'selenium-webdriver';
import {
  ROOT,
  drawingModes,
  dragPointer,
  launchApp,
  screenshot,
  sleep,
  startAccountService,
  startDesktop,
  waitFor,
  xWindow,
} from './lib/harness.mjs';
import { allTheSame, compareFolders, report } from '../../tools/compare-shots/compare-shots.mjs';

const outDir = resolve(process.argv[2] ?? join(ROOT, 'docs', 'screenshots'));
const { modes: MODES, diffDir: DIFF_DIR } = drawingModes(outDir);
const NAMES = [
  'frame-shadow-1100x720.png',
  'frame-shadow-resized.png',
  'frame-openbox-xcompmgr-1100x720.png',
];
const BACKGROUND = '#7d8796';

async function signedInApp(desktop, accounts, mode) {
  const app = await launchApp(desktop, { env: { ...accounts.env, ...mode.env } });
  await app.window('TAVRIN');
  const button = await waitFor('the sign-in button', async () => {
    const found = await app.driver.findElements(
      By.xpath('//button[contains(normalize-space(.), "Continue with Google")]'),
    );
    return found[0];
  });
  await button.click();
  await waitFor(
    'the shell',
    async () => {
      const text = await app.driver.executeScript('return document.body.innerText');
      return text.includes('Today') && !text.includes('Sign in to continue');
    },
    30000,
  );
  // Fonts and the first paint after the data arrived.
  await sleep(1500);
  return app;
}

async function scene(mode, options, shots) {
  const desktop = await startDesktop({ background: BACKGROUND, ...options });
  const accounts = await startAccountService(desktop);
  let app;
  try {
    app = await signedInApp(desktop, accounts, mode);
    await shots(desktop, app);
  } finally {
    await app?.stop();
    accounts.stop();
    await desktop.stop();
  }
}

for (const mode of MODES) {
  await scene(mode, { windowManager: 'xfwm4' }, async (desktop) => {
    screenshot(desktop, join(mode.dir, 'frame-shadow-1100x720.png'));
    const w = xWindow(desktop, 'TAVRIN');
    const right = w.frameExtents?.[1] ?? 0;
    const edge = [w.x + w.width - right + 4, w.y + Math.round(w.height / 2)];
    dragPointer(desktop, edge, [edge[0] + 160, edge[1]]);
    await waitFor('the wider window', () => xWindow(desktop, 'TAVRIN').width >= w.width + 140);
    await sleep(800);
    screenshot(desktop, join(mode.dir, 'frame-shadow-resized.png'));
  });

  await scene(
    mode,
    { windowManager: 'openbox', compositor: ['xcompmgr', '-c'] },
    async (desktop) => {
      screenshot(desktop, join(mode.dir, 'frame-openbox-xcompmgr-1100x720.png'));
    },
  );
}

const entries = compareFolders(MODES[0].dir, MODES[1].dir, { names: NAMES, diffDir: DIFF_DIR });
for (const line of report(entries)) console.log(line);
if (!allTheSame(entries)) {
  console.error(`some shots differ between the drawing modes; see ${DIFF_DIR}`);
  process.exitCode = 1;
}
console.log(`screenshots in ${outDir}`);
