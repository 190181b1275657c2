// Screenshots of the main window's preview in WebKitGTK, the engine the app runs on, in both of
// its drawing modes: WebKit's default (accelerated compositing) into the out-dir, and without
// compositing (as the app draws where no GPU is found) into build/screenshots/non-composited.
// Each pair is then compared (tools/compare-shots): the script ends non-zero when a screen does
// not read the same in both, with an image of where it differs in build/screenshots/differences.
//
//   npx vite build --config tests/ui-preview/vite.config.ts
//   node tests/ui-preview/shoot.mjs [out-dir] [scene...]
//
// MiniBrowser runs on a private Xvfb through WebKitWebDriver, which sizes its window so that the
// page's viewport is exactly the app window's size. Needs Xvfb, MiniBrowser and WebKitWebDriver.

import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join, normalize, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Builder, Key } from 'selenium-webdriver';
import { allTheSame, compareFolders, report } from '../../tools/compare-shots/compare-shots.mjs';
import { startWebDriver, startXvfb } from '../e2e/lib/harness.mjs';

const ROOT = resolve(import.meta.dirname, '..', '..');
const DIST = join(ROOT, 'build', 'ui-preview');
const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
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
  'failure-clock',
  'failure-disk',
  'shell',
  'offline-clock',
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
  'daywrap-notsaved',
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
  'reviews-week-broken',
  'reviews-month',
  'reviews-month-timeline',
  'reviews-month-weeks',
  'reviews-month-modify',
  'reviews-month-invalid',
  'reviews-month-done',
  'reviews-month-empty',
  'reviews-month-toast',
  'reviews-month-late',
  'reviews-month-error',
];

// The Companion page's live preview shows the sprite large: its scenes are shot with reduced
// motion asked for (`&still`), so both modes' shots hold the same frame.
// Real key presses after a scene has settled: the focus ring shows as a keyboard user sees it.
const KEYS = {
  'dialog-focus': [Key.TAB, Key.TAB, Key.TAB],
  'buttons-focus': [Key.TAB, Key.TAB, Key.TAB],
};

const [outArg, ...sceneArgs] = process.argv.slice(2);
const outDir = resolve(outArg ?? join(ROOT, 'build', 'screenshots'));
const scenes = sceneArgs.length > 0 ? sceneArgs : ALL_SCENES;
const OTHER_MODE_DIR = join(ROOT, 'build', 'screenshots', 'non-composited');
const DIFF_DIR = join(ROOT, 'build', 'screenshots', 'differences');
// WebKit's own switch: the whole browser draws without compositing, as the app's views do when
// their hardware-acceleration policy is "never".
const MODES = [
  { name: 'WebKit default', dir: outDir, env: {} },
  { name: 'non-composited', dir: OTHER_MODE_DIR, env: { WEBKIT_DISABLE_COMPOSITING_MODE: '1' } },
];
for (const { dir } of MODES) mkdirSync(dir, { recursive: true });
const SHOTS = scenes.flatMap((scene) =>
  (SCENE_SIZES[scene] ?? SIZES).map(([width, height]) => ({ scene, width, height })),
);
const fileName = ({ scene, width, height }) => `${scene}-${width}x${height}.png`;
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

/**
 * The page's screenshot once it is at rest: past its start ("Starting…"), its fonts loaded and
 * two shots in a row the same. A loaded machine takes longer than any fixed wait to get there.
 */
async function shotAtRest(driver) {
  const deadline = Date.now() + 30_000;
  const started = () =>
    driver.executeScript(
      "return !document.body.innerText.includes('Starting…') && document.fonts.status === 'loaded'",
    );
  while (!(await started()) && Date.now() < deadline) await sleep(200);
  let last = await driver.takeScreenshot();
  while (Date.now() < deadline) {
    await sleep(400);
    const next = await driver.takeScreenshot();
    if (next === last) return next;
    last = next;
  }
  return last;
}

const stop = (child) => {
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
};

// A WebDriver command that has not answered in this long never will: the browser is started
// again and the shot counts as not taken.
const COMMAND_LIMIT_MS = 60_000;
const withinLimit = (promise, what) =>
  new Promise((resolve, reject) => {
    const timer = setTimeout(
      () => reject(new Error(`${what}: no answer in ${COMMAND_LIMIT_MS / 1000} s`)),
      COMMAND_LIMIT_MS,
    );
    promise.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });

// WebKitWebDriver's screenshot of a page drawn without compositing waits for the page's next
// paint, and a page at rest never paints: a small box under the page's opaque background
// changes colour ten times a second, so a paint comes and nothing shows.
const REPAINT_UNDER_THE_PAGE = `
  const box = document.createElement('div');
  box.style.cssText = 'position:fixed;left:0;top:0;width:4px;height:4px;z-index:-1;pointer-events:none';
  document.body.append(box);
  let on = false;
  setInterval(() => {
    on = !on;
    box.style.backgroundColor = on ? 'red' : 'blue';
  }, 100);
`;

// MiniBrowser under WebDriver: no window manager is needed to size its window.
async function shootOne(driver, mode, { scene, width, height }) {
  const url = `${base}?scene=${scene}${scene.startsWith('companion-') ? '&still' : ''}`;
  await driver.get(url);
  await fitViewport(driver, width, height);
  await driver.get(url);
  await sleep(Number(process.env.SHOOT_SETTLE_MS ?? 1500));
  for (const key of KEYS[scene] ?? []) {
    await driver.actions().sendKeys(key).perform();
    await sleep(200);
  }
  if (KEYS[scene]) await sleep(800);
  await driver.executeScript(REPAINT_UNDER_THE_PAGE);
  const file = join(mode.dir, fileName({ scene, width, height }));
  writeFileSync(file, Buffer.from(await shotAtRest(driver), 'base64'));
  console.log(file);
}

// Shoots `shots` in `mode` with one browser; answers the shots left when a command hung (the
// first of them not taken), none when all were taken.
async function shootSome(mode, shots) {
  const { process: xvfb, display } = await startXvfb([
    '-screen',
    '0',
    '2400x1400x24',
    '-nolisten',
    'tcp',
  ]);
  const { process: webdriver, port: driverPort } = await startWebDriver(
    { ...process.env, ...mode.env, DISPLAY: display, GDK_BACKEND: 'x11', NO_AT_BRIDGE: '1' },
    [],
    // Its own process group, so that the browser it started ends with it.
    { detached: true },
  );
  try {
    const driver = await new Builder()
      .usingServer(`http://127.0.0.1:${driverPort}`)
      .withCapabilities({
        browserName: 'MiniBrowser',
        'webkitgtk:browserOptions': { binary: MINIBROWSER, args: ['--automation'] },
      })
      .build();
    for (const [i, shot] of shots.entries()) {
      try {
        await withinLimit(shootOne(driver, mode, shot), fileName(shot));
      } catch (error) {
        console.error(`${mode.name}: ${error.message}`);
        return shots.slice(i);
      }
    }
    await driver.quit();
    return [];
  } finally {
    // A hung browser does not answer quit: the driver's group, the browser with it, is ended.
    if (webdriver.exitCode === null && webdriver.signalCode === null) {
      process.kill(-webdriver.pid, 'SIGTERM');
    }
    stop(xvfb);
    await sleep(500);
  }
}

// A shot whose browser hung is tried once more with a new one before it counts as not taken.
const notTaken = [];
async function shootAll(mode) {
  let left = SHOTS;
  const tried = new Set();
  while (left.length > 0) {
    left = await shootSome(mode, left);
    if (left.length === 0) break;
    const name = fileName(left[0]);
    if (tried.has(name)) {
      notTaken.push(`${mode.name}: ${name}`);
      left.shift();
    }
    tried.add(name);
  }
}

try {
  for (const mode of MODES) await shootAll(mode);
} finally {
  server.close();
}

const entries = compareFolders(outDir, OTHER_MODE_DIR, {
  names: SHOTS.map(fileName).filter((name) => !notTaken.some((line) => line.endsWith(`: ${name}`))),
  diffDir: DIFF_DIR,
});
for (const line of report(entries)) console.log(line);
for (const line of notTaken) console.error(`not taken (the browser hung): ${line}`);
if (notTaken.length > 0) process.exitCode = 1;
if (!allTheSame(entries)) {
  console.error(`some screens differ between the drawing modes; see ${DIFF_DIR}`);
  process.exitCode = 1;
}
