// Screenshots of the real app's Companion page, every screenful from the top to the end, at both
// window sizes (the page 1100 × 720 and 900 × 600), on openbox, signed in as the development
// user. Files: companion-page-<width>x<height>-<n>.png, n from 1 at the top; the last one is the
// page scrolled to its end.
//
//   node tests/e2e/shoot-companion-page.mjs out-dir     (build the app first)

import { mkdirSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { launchApp, middayTimeZone, startAccountService, startDesktop } from './lib/harness.mjs';
import {
  mainPageOrigin,
  mainPageSized,
  openCompanionPage,
  scrollMainPage,
  settledShot,
  signIn,
} from './lib/companion.mjs';

if (!process.argv[2]) throw new Error('usage: node tests/e2e/shoot-companion-page.mjs out-dir');
const outDir = resolve(process.argv[2]);
mkdirSync(outDir, { recursive: true });

const desktop = await startDesktop({ windowManager: 'openbox', background: '#7d8796' });
const accounts = await startAccountService(desktop);
let app;
try {
  app = await launchApp(desktop, { env: { ...accounts.env, TZ: middayTimeZone() } });
  await signIn(app);
  await openCompanionPage(app);
  for (const size of [
    [1100, 720],
    [900, 600],
  ]) {
    await mainPageSized(app, desktop, size);
    for (let n = 1, top = 0; ; n += 1) {
      const at = await scrollMainPage(app, top);
      const { w } = await mainPageOrigin(app, desktop);
      const file = join(outDir, `companion-page-${size.join('x')}-${n}.png`);
      await settledShot(desktop, file, { x: w.x, y: w.y, width: w.width, height: w.height });
      console.log(file);
      if (at.top + at.height >= at.end) break;
      top = at.top + at.height - 60;
    }
  }
} finally {
  await app?.stop();
  accounts.stop();
  await desktop.stop();
}
