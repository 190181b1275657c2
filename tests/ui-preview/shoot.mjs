// Screenshots of the main window's preview in WebKitGTK, the engine the app runs on.
//
//   npx vite build --config tests/ui-preview/vite.config.ts
//   node tests/ui-preview/shoot.mjs [out-dir] [scene...]
//
// MiniBrowser runs on a private Xvfb through WebKitWebDriver, which sizes its window so that the
// page's viewport is exactly the app window's size. Needs Xvfb, MiniBrowser and WebKitWebDriver.

import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Builder, Key } from 'selenium-webdriver';

const ROOT = resolve(import.meta.dirname, '..', '..');
const DIST = join(ROOT, 'build', 'ui-preview');
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const DISPLAY = `:${70 + (process.pid % 20)}`;
const SIZES = [
  [1100, 720],
  [900, 600],
];
// Scenes of their own size; the others are shot at both window sizes.
const SCENE_SIZES = {
  'sprite-frames': [[2208, 920]],
  'sprite-states': [[1360, 720]],
};
const ALL_SCENES = [
  'gate',
  'pending',
  'failure',
  'shell',
  'account',
  'signout',
  'notice',
  'error',
  'error-settings',
  'focus',
  'dialog-focus',
  'buttons-focus',
  'sprite-frames',
  'sprite-states',
  'sidebar-states',
  'today-empty',
  'today-suggestions',
  'today-start',
  'today-custom',
  'today-running',
  'today-reached',
  'today-paused',
  'today-checkin',
  'today-break',
  'today-away',
  'today-complete',
  'today-leftovers',
  'today-caughtup',
  'today-notice',
  'companion-saved',
  'companion-unsaved',
  'companion-applied',
  'companion-failed',
  'goals-empty',
  'goals-cards',
  'goals-long',
  'goals-many',
  'goals-earlier',
  'goals-next-month',
  'goals-editor',
  'goals-delete',
  'daywrap-new',
  'daywrap-draft',
  'daywrap-failed',
  'daywrap-wrapped',
  'daywrap-conflict',
  'daywrap-quiet',
  'daywrap-error',
  'reviews-week',
  'reviews-week-chart',
  'reviews-week-table',
  'reviews-week-past',
  'reviews-week-empty',
  'reviews-week-months',
  'reviews-week-why',
  'reviews-week-notsaved',
  'reviews-week-loading',
  'reviews-week-error',
  'reviews-month',
  'reviews-month-timeline',
  'reviews-month-weeks',
  'reviews-month-modify',
  'reviews-month-done',
  'reviews-month-empty',
  'reviews-month-toast',
  'reviews-month-late',
  'reviews-month-error',
];

// Real key presses after a scene has settled: the focus ring shows as a keyboard user sees it.
const KEYS = {
  'dialog-focus': [Key.TAB, Key.TAB, Key.TAB],
  'buttons-focus': [Key.TAB, Key.TAB, Key.TAB],
};

const [outArg, ...sceneArgs] = process.argv.slice(2);
const outDir = resolve(outArg ?? join(ROOT, 'build', 'screenshots'));
const scenes = sceneArgs.length > 0 ? sceneArgs : ALL_SCENES;
mkdirSync(outDir, { recursive: true });
if (!existsSync(join(DIST, 'index.html'))) throw new Error(`build the preview first: ${DIST}`);

const TYPES = {
  '.html': 'text/html',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.woff2': 'font/woff2',
  '.png': 'image/png',
};
const server = createServer((req, res) => {
  const path = normalize(decodeURIComponent(new URL(req.url, 'http://x').pathname));
  const file = join(DIST, path === '/' ? 'index.html' : path);
  if (!file.startsWith(DIST) || !existsSync(file)) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'content-type': TYPES[extname(file)] ?? 'application/octet-stream' });
  res.end(readFileSync(file));
});
await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
const base = `http://127.0.0.1:${server.address().port}/`;

/** Sizes the window so that the page's viewport is exactly width × height. */
async function fitViewport(driver, width, height) {
  for (let i = 0; i < 3; i += 1) {
    const [w, h] = await driver.executeScript('return [window.innerWidth, window.innerHeight]');
    if (w === width && h === height) return;
    const rect = await driver.manage().window().getRect();
    await driver
      .manage()
      .window()
      .setRect({
        width: rect.width + width - w,
        height: rect.height + height - h,
      });
    await sleep(300);
  }
  throw new Error(`could not size the viewport to ${width}x${height}`);
}

const stop = (child) => {
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
};

// MiniBrowser under WebDriver: no window manager is needed to size its window.
const xvfb = spawn('Xvfb', [DISPLAY, '-screen', '0', '2400x1400x24', '-nolisten', 'tcp'], {
  stdio: 'ignore',
});
const driverPort = 4444 + (process.pid % 1000);
const webdriver = spawn('WebKitWebDriver', [`--port=${driverPort}`], {
  env: { ...process.env, DISPLAY, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' },
  stdio: 'ignore',
});
await sleep(1000);

try {
  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${driverPort}`)
    .withCapabilities({
      browserName: 'MiniBrowser',
      'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] },
    })
    .build();
  try {
    const shots = scenes.flatMap((scene) =>
      (SCENE_SIZES[scene] ?? SIZES).map(([width, height]) => ({ scene, width, height })),
    );
    for (const { scene, width, height } of shots) {
      await driver.get(`${base}?scene=${scene}`);
      await fitViewport(driver, width, height);
      await driver.get(`${base}?scene=${scene}`);
      await sleep(1500);
      for (const key of KEYS[scene] ?? []) {
        await driver.actions().sendKeys(key).perform();
        await sleep(200);
      }
      if (KEYS[scene]) await sleep(800);
      const file = join(outDir, `${scene}-${width}x${height}.png`);
      writeFileSync(file, Buffer.from(await driver.takeScreenshot(), 'base64'));
      console.log(file);
    }
  } finally {
    await driver.quit();
  }
} finally {
  server.close();
  stop(webdriver);
  stop(xvfb);
}
