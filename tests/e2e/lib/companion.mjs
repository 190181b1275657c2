// The companion window as its end-to-end tests see it on an X desktop: where it rests, where its
// character is drawn on the screen, its X shapes, a watch on the screen's pixels around the
// character, the press that clears a release the view missed, and the Companion page's controls
// and save.

import { spawn, spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { after, before } from 'node:test';
import { By } from 'selenium-webdriver';
import {
  BUILD,
  clickButton,
  launchApp,
  middayTimeZone,
  screenshot,
  sleep,
  startAccountService,
  startDesktop,
  visibleText,
  waitFor,
  xWindow,
} from './harness.mjs';

const WINDOW_SHAPE = join(BUILD, 'window_shape');
const WATCH_REGION = join(BUILD, 'watch_region');

/** The companion window's size while it shows the character alone, at scale 3 and GDK_SCALE 1. */
export const RESTING = { width: 112, height: 136 };

export async function signIn(app) {
  await clickButton(app, 'Continue with Google');
  await waitFor(
    'the Today page',
    async () => (await visibleText(app)).includes("Today's Focus Deck"),
    60000,
  );
}

// A private desktop (startDesktop's options), the development account service and the app
// signed in at midday, with nudges muted so that no bubble grows the companion window meanwhile,
// for the tests of the enclosing describe block; `env(desktop)` adds to the app's environment.
// Its fields are set once they run.
export function companionApp(desktopOptions, env = () => ({})) {
  const setup = { desktop: null, accounts: null, app: null };
  before(async () => {
    setup.desktop = await startDesktop(desktopOptions);
    setup.accounts = await startAccountService(setup.desktop);
    setup.app = await launchApp(setup.desktop, {
      env: { ...setup.accounts.env, TZ: middayTimeZone(), ...env(setup.desktop) },
    });
    await signIn(setup.app);
    await openCompanionPage(setup.app);
    await pressOnPage(setup.app, 'Off (Mute)');
    await saveCompanionPage(setup.app);
  });
  after(async () => {
    await setup.app?.stop();
    setup.accounts?.stop();
    await setup.desktop?.stop();
  });
  return setup;
}

/** The shown companion window, once it is `test`ed true; the error says where it was. */
export async function zukiWhen(desktop, what, test, timeoutMs = 30000, stepMs = 50) {
  let last = null;
  try {
    return await waitFor(
      what,
      () => {
        last = xWindow(desktop, 'Zuki');
        return last && test(last) ? last : null;
      },
      timeoutMs,
      stepMs,
    );
  } catch (e) {
    const seen = last ? `${last.x},${last.y} ${last.width}×${last.height}` : 'hidden';
    throw new Error(`${e.message}; Zuki was at ${seen}`, { cause: e });
  }
}

/** The window at rest: its resting size, in the same place over two readings a second apart. */
export function zukiAtRest(desktop, timeoutMs = 40000) {
  let before = '';
  return zukiWhen(
    desktop,
    'Zuki at rest',
    (w) => {
      const now = `${w.x},${w.y},${w.width},${w.height}`;
      const still = now === before;
      before = now;
      return still && w.width === RESTING.width && w.height === RESTING.height;
    },
    timeoutMs,
    1000,
  );
}

/** The corners the companion window saved, per monitor layout (its local storage). */
export async function storedCorners(app) {
  await app.window('Zuki');
  return JSON.parse(
    (await app.driver.executeScript("return localStorage.getItem('zuki.placement.v3')")) ?? '{}',
  );
}

/** A box of the companion page (CSS pixels, GDK_SCALE 1) on the screen, for the window `w`. */
async function pageBox(app, w, script) {
  await app.window('Zuki');
  const r = await app.driver.executeScript(script);
  if (!r) return null;
  return { x: w.x + Math.round(r.x), y: w.y + Math.round(r.y), width: r.width, height: r.height };
}

/** The character's box on the screen (the sprite the user presses), in the window `w`. */
export function characterBox(app, w) {
  return pageBox(
    app,
    w,
    `const e = document.querySelector('[role="button"][aria-label^="Zuki, "]');
     if (!e) return null;
     const b = e.getBoundingClientRect();
     return { x: b.left, y: b.top, width: Math.round(b.width), height: Math.round(b.height) };`,
  );
}

/**
 * The character's box on the screen once the page has laid itself out at the size of the window
 * `w` (a busy machine may take seconds after the window grew); a press before that lands on the
 * page's old layout.
 */
export async function characterBoxLaidOut(app, w) {
  return waitFor('the companion page laid out at the window size', async () => {
    await app.window('Zuki');
    const sized = await app.driver.executeScript(
      `return innerWidth === ${w.width} && innerHeight === ${w.height};`,
    );
    return sized ? characterBox(app, w) : null;
  });
}

/** The focus card's box on the screen, in the window `w`; null while it is closed. */
export function cardBox(app, w) {
  return pageBox(
    app,
    w,
    `const e = document.querySelector('button[aria-label="Open TAVRIN"]')?.closest('div.zuki-shadow');
     if (!e) return null;
     const b = e.getBoundingClientRect();
     return { x: b.left, y: b.top, width: Math.round(b.width), height: Math.round(b.height) };`,
  );
}

export const centreOf = (box) => [
  box.x + Math.floor(box.width / 2),
  box.y + Math.floor(box.height / 2),
];

export function pointTo(desktop, [x, y]) {
  spawnSync('xdotool', ['mousemove', `${x}`, `${y}`], { env: desktop.env });
}

export function clickAt(desktop, [x, y]) {
  const r = spawnSync('xdotool', ['mousemove', `${x}`, `${y}`, 'click', '1'], {
    env: desktop.env,
  });
  if (r.status !== 0) throw new Error('xdotool could not click');
}

// A click in the clear top-right corner of the window `w` (its padding, where nothing is drawn;
// the right, as a window dropped near the left edge may reach off the screen there).
// The view then has seen a release after any press it saw, whichever press it missed before;
// where the clear parts are not part of the window, the click goes to the desktop and does
// nothing. Each step that presses on the character starts from there.
export function pressClearCorner(desktop, w) {
  clickAt(desktop, [w.x + w.width - 3, w.y + 2]);
}

const xdotool = (desktop, args) => {
  const r = spawnSync('xdotool', args, { env: desktop.env });
  if (r.status !== 0) throw new Error(`xdotool ${args.join(' ')} failed`);
};

// Drags the character with the left button from `from` to `to` (screen points), as a user does
// who holds the button until the window follows: the page hands its drag to the window manager
// only once it has seen the press and a move, which on a busy machine may take seconds, so the
// pointer keeps nudging until the window moves, then goes to `to` and lets go once the window
// stops there. Throws (the button let go) when the window never follows.
//   pressAfter  seconds between the pointer's arrival and the press (0: at once)
//   holdMs      how long the button stays down on the way, the window held still
export async function dragCharacter(
  desktop,
  from,
  to,
  { timeoutMs = 20000, pressAfter = 0.1, holdMs = 0 } = {},
) {
  const start = xWindow(desktop, 'Zuki');
  xdotool(desktop, [
    'mousemove',
    `${from[0]}`,
    `${from[1]}`,
    ...(pressAfter > 0 ? ['sleep', `${pressAfter}`] : []),
    'mousedown',
    '1',
  ]);
  try {
    let nudge = 0;
    let pointer = from;
    const following = await waitFor(
      'the window following the pointer',
      () => {
        nudge += 1;
        pointer = [from[0] + 8 + (nudge % 2), from[1]];
        xdotool(desktop, ['mousemove', `${pointer[0]}`, `${pointer[1]}`]);
        const w = xWindow(desktop, 'Zuki');
        return w && (w.x !== start.x || w.y !== start.y) ? w : null;
      },
      timeoutMs,
      200,
    );
    for (let i = 1; i <= 4; i += 1) {
      const x = Math.round(from[0] + ((to[0] - from[0]) * i) / 4);
      const y = Math.round(from[1] + ((to[1] - from[1]) * i) / 4);
      xdotool(desktop, ['mousemove', `${x}`, `${y}`, 'sleep', '0.1']);
      if (i === 2 && holdMs > 0) await sleep(holdMs);
    }
    // The window has followed once it stands where the pointer took it (give or take the nudge
    // it was seen at); a loaded window manager may stop for a moment on the way. One that holds
    // it elsewhere (at an edge) leaves it still there for seconds.
    const expected = [following.x + to[0] - pointer[0], following.y + to[1] - pointer[1]];
    let last = '';
    let stillSince = Date.now();
    await waitFor(
      'the window at rest under the pointer',
      () => {
        const w = xWindow(desktop, 'Zuki');
        const now = w ? `${w.x},${w.y}` : '';
        if (now !== last) stillSince = Date.now();
        const still = now === last;
        last = now;
        const there = w && Math.abs(w.x - expected[0]) <= 2 && Math.abs(w.y - expected[1]) <= 2;
        return still && (there || Date.now() - stillSince >= 3000);
      },
      timeoutMs,
      250,
    );
  } finally {
    xdotool(desktop, ['mouseup', '1']);
  }
}

/** Moves the companion window to the bottom right of a monitor, as the Companion page docks it. */
export async function dock(app, monitor) {
  const sent = await app.invoke('TAVRIN', 'event:emit', {
    event: 'zuki://dock',
    payload: { monitor },
  });
  if (!sent.ok) throw new Error(`docking failed: ${sent.error}`);
}

/** The X shapes of a window: {width, height, bounding: [[x, y, w, h]…], input: […]}. */
export function windowShape(desktop, id) {
  const r = spawnSync(WINDOW_SHAPE, [id], { env: desktop.env, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`window_shape ${id}: ${r.stderr || `exit ${r.status}`}`);
  return JSON.parse(r.stdout);
}

/** Whether a point of the window (relative to its origin) lies in one of the rectangles. */
export const shapeHolds = (rects, [x, y]) =>
  rects.some(([rx, ry, rw, rh]) => rx <= x && x < rx + rw && ry <= y && y < ry + rh);

// Watches a box of the screen frame by frame until `stop()`, which answers each frame as
// {ms, count, black}: the count of pixels there that are not the desktop's colour, and of those
// that are black (what the X server shows of a transparent window's clear pixels where no
// compositor blends them away).
export async function watchBox(desktop, box, background) {
  const child = spawn(
    WATCH_REGION,
    [box.x, box.y, box.width, box.height].map(String).concat(background),
    { env: desktop.env, stdio: ['pipe', 'pipe', 'inherit'] },
  );
  const frames = [];
  const input = createInterface({ input: child.stdout });
  const closed = new Promise((done) => input.once('close', done));
  const ready = new Promise((ok, fail) => {
    input.on('line', (line) => {
      if (line === 'ready') return ok();
      const [ms, count, black] = line.split(' ').map(Number);
      frames.push({ ms, count, black });
    });
    closed.then(() => fail(new Error('watch_region ended before its first frame')));
  });
  await ready;
  return {
    frames,
    async stop() {
      child.stdin.end();
      await closed;
      return frames;
    },
  };
}

// ---- the Companion page --------------------------------------------------------------------

/** Opens the Companion page of the main window. */
export async function openCompanionPage(app) {
  await clickButton(app, 'Companion');
  await waitFor('the Companion page', async () =>
    (await visibleText(app)).includes('Save & Apply Changes'),
  );
}

// A press on a button of the Companion page by its text or accessible name, wherever the page
// has scrolled it (the sticky save bar may lie over it for WebDriver's own click).
export async function pressOnPage(app, text) {
  await app.window('TAVRIN');
  const quoted = JSON.stringify(text);
  const button = await waitFor(`the "${text}" button`, async () => {
    const found = await app.driver.findElements(
      By.xpath(`//button[contains(normalize-space(.), ${quoted}) or @aria-label=${quoted}]`),
    );
    return found[0];
  });
  await app.driver.executeScript('arguments[0].click()', button);
}

/** Saves the Companion page's draft and waits for it to be applied. */
export async function saveCompanionPage(app) {
  await pressOnPage(app, 'Save & Apply Changes');
  await waitFor('the settings applied', async () =>
    (await visibleText(app)).includes('Applied. Saved on this device.'),
  );
}

/** The window titled "TAVRIN"'s page on the screen: where its viewport's origin lies. */
export async function mainPageOrigin(app, desktop) {
  const w = xWindow(desktop, 'TAVRIN');
  await app.window('TAVRIN');
  const [width, height] = await app.driver.executeScript('return [innerWidth, innerHeight]');
  // The frame GTK draws around the page where the window manager takes none is even all round.
  return { w, x: w.x + (w.width - width) / 2, y: w.y + (w.height - height) / 2, width, height };
}

// A screenshot of a box once the screen there has settled: taken again until two in a row are
// the same (a page that has just scrolled or resized paints a moment later).
export async function settledShot(desktop, file, box) {
  let before = null;
  for (let i = 0; i < 10; i += 1) {
    screenshot(desktop, file, box);
    const now = readFileSync(file);
    if (before && now.equals(before)) return;
    before = now;
    await sleep(400);
  }
}

/** Sizes the main window so that its page is `width` × `height`. */
export async function mainPageSized(app, desktop, [width, height]) {
  const { w, width: wide, height: high } = await mainPageOrigin(app, desktop);
  spawnSync(
    'xdotool',
    ['windowsize', w.id, `${w.width - wide + width}`, `${w.height - high + height}`],
    {
      env: desktop.env,
    },
  );
  await waitFor(`the page at ${width}×${height}`, async () => {
    const [iw, ih] = await app.driver.executeScript('return [innerWidth, innerHeight]');
    return iw === width && ih === height;
  });
}

/** Scrolls the main window's page to `top`, in CSS pixels, or to its 'end'; answers where it is. */
export async function scrollMainPage(app, top) {
  await app.window('TAVRIN');
  return app.driver.executeScript(
    `const main = document.querySelector('main');
     main.scrollTop = arguments[0] === 'end' ? main.scrollHeight : arguments[0];
     return { top: main.scrollTop, height: main.clientHeight, end: main.scrollHeight };`,
    top,
  );
}
