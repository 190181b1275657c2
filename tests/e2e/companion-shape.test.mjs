// What of the companion window is on the screen and under the pointer (Xvfb, openbox, with and
// without xcompmgr): its X shapes read back from the server and the screen's pixels, against the
// boxes its page draws (the character, the timer pill, the focus card, the bubble). Where no
// compositor runs, the parts it leaves clear must show the desktop, not black; with or without
// one, they must let the pointer through to the window beneath.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, it } from 'node:test';
import pngjs from 'pngjs';
import { BUILD, lines, screenshot, sleep, xWindow } from './lib/harness.mjs';
import {
  RESTING,
  centreOf,
  characterBox,
  clickAt,
  companionApp,
  pointTo,
  shapeHolds,
  watchBox,
  windowShape,
  zukiAtRest,
  zukiWhen,
} from './lib/companion.mjs';

const BACKGROUND = '#35506b';
const TEST_WINDOW = join(BUILD, 'tools/test-programs/desktop/quillet-test-window');
// Points this far (or farther) from every drawn box are clear; shadows and outlines stay nearer.
const CLEAR_DISTANCE = 9;
// Points this far inside a drawn box are drawn.
const INSIDE = 4;

// The boxes the page draws, relative to the window: the character (with its 2-px outline), the
// card and the pill (their shadows stay within the clear distance) and the bubble; and what of
// them is solid: the sprite's own pixels (its canvas's rectangles) and the other boxes whole.
async function drawnBoxes(app) {
  await app.window('Zuki');
  return app.driver.executeScript(`
    const box = (e, grow = 0) => {
      const b = e.getBoundingClientRect();
      return { x: b.left - grow, y: b.top - grow, width: b.width + 2 * grow, height: b.height + 2 * grow };
    };
    const boxes = [];
    const solid = [];
    const character = document.querySelector('[role="button"][aria-label^="Zuki, "]');
    if (character) boxes.push(box(character, 2));
    const canvas = character?.querySelector('canvas');
    if (canvas) {
      const at = canvas.getBoundingClientRect();
      for (const r of (canvas.dataset.shape ?? '').split(' ').filter(Boolean)) {
        const [x, y, width, height] = r.split(',').map(Number);
        solid.push({ x: at.left + x, y: at.top + y, width, height });
      }
    }
    for (const e of document.querySelectorAll('.zuki-shadow, [role="status"]')) {
      boxes.push(box(e));
      solid.push(box(e));
    }
    return { boxes, solid };`);
}

// How far a point lies outside a box, along the farther axis; negative inside it.
const gap = (b, [x, y]) => Math.max(b.x - x, x - (b.x + b.width), b.y - y, y - (b.y + b.height));

// Window points on a 4-px grid: the clear ones and the drawn ones.
function samples(w, { boxes, solid }) {
  const clear = [];
  const drawn = [];
  for (let y = 1; y < w.height; y += 4) {
    for (let x = 1; x < w.width; x += 4) {
      if (boxes.every((b) => gap(b, [x, y]) >= CLEAR_DISTANCE)) clear.push([x, y]);
      else if (solid.some((b) => gap(b, [x, y]) <= -INSIDE)) drawn.push([x, y]);
    }
  }
  return { clear, drawn };
}

// The window, what its page draws, its shapes and the screen around it, read at one moment.
async function look(desktop, app, file) {
  const parts = await drawnBoxes(app);
  const { boxes } = parts;
  const w = xWindow(desktop, 'Zuki');
  const shape = windowShape(desktop, w.id);
  screenshot(desktop, file, { x: w.x, y: w.y, width: w.width, height: w.height });
  const again = xWindow(desktop, 'Zuki');
  assert.deepEqual(
    [again.x, again.y, again.width, again.height],
    [w.x, w.y, w.width, w.height],
    'the window changed while it was read',
  );
  const png = pngjs.PNG.sync.read(readFileSync(file));
  const pixel = ([x, y]) => {
    const i = (y * png.width + x) * 4;
    return [png.data[i], png.data[i + 1], png.data[i + 2]];
  };
  return { w, boxes, shape, pixel, ...samples(w, parts) };
}

const desktopColour = [1, 3, 5].map((i) => Number.parseInt(BACKGROUND.slice(i, i + 2), 16));
const showsDesktop = (rgb) => rgb.every((v, i) => Math.abs(v - desktopColour[i]) <= 8);
const inside = (rects) => (p) => shapeHolds(rects, p);
// How many of `all` points are wrong, with the first few of them; 'none' when none is.
function wrong(points, all, show = ([x, y]) => `${x},${y}`) {
  if (points.length === 0) return 'none';
  const first = points.slice(0, 3).map(show).join(' ');
  return `${points.length} of ${all.length}: ${first}${points.length > 3 ? ' …' : ''}`;
}

// What is wrong with the window's shapes and pixels at this moment, by kind; all 'none' is right.
function faults(seen, { bounding }) {
  const { shape, clear, drawn, pixel } = seen;
  const found = {
    clearPartsTakingThePointer: wrong(clear.filter(inside(shape.input)), clear),
    drawnPartsNotTakingThePointer: wrong(
      drawn.filter((p) => !inside(shape.input)(p)),
      drawn,
    ),
  };
  if (bounding) {
    found.clearPartsOnTheScreen = wrong(clear.filter(inside(shape.bounding)), clear);
    found.clearPartsNotShowingTheDesktop = wrong(
      clear.filter((p) => !showsDesktop(pixel(p))),
      clear,
      (p) => `${p.join(',')} rgb(${pixel(p).join(',')})`,
    );
    found.drawnPartsOffTheScreen = wrong(
      drawn.filter((p) => !inside(shape.bounding)(p)),
      drawn,
    );
  }
  return found;
}

const none = (found) => Object.fromEntries(Object.keys(found).map((k) => [k, 'none']));

const about = (seen) =>
  `window ${seen.w.width}×${seen.w.height}, drawn ${JSON.stringify(seen.boxes)}, ` +
  `${seen.clear.length} clear and ${seen.drawn.length} drawn points, ` +
  `input shape ${JSON.stringify(seen.shape.input)}, bounding shape ${JSON.stringify(seen.shape.bounding)}`;

// The card opened by the pointer on the character, which then stays there (the card lives on
// while the pointer rests inside the window).
async function openCard(desktop, app) {
  const rest = await zukiAtRest(desktop);
  pointTo(desktop, centreOf(await characterBox(app, rest)));
  await zukiWhen(desktop, 'the card open', (w) => w.width > RESTING.width);
  await sleep(1500);
}

for (const compositor of [null, ['xcompmgr']]) {
  const name = compositor ? 'with xcompmgr' : 'without a compositor';
  describe(`the companion window's clear parts, ${name}`, () => {
    const setup = companionApp({ windowManager: 'openbox', compositor, background: BACKGROUND });
    let desktop;
    let app;
    before(() => ({ desktop, app } = setup));

    // Without a compositor the bounding shape is what keeps the clear parts off the screen.
    const bounding = compositor === null;

    it('at rest: only the character is there', async () => {
      pointTo(desktop, [40, 40]);
      await zukiAtRest(desktop);
      const seen = await look(desktop, app, join(desktop.home, 'rest.png'));
      const found = faults(seen, { bounding });
      assert.deepEqual(found, none(found), about(seen));
    });

    it('with the card open: only the card and the character are there', async () => {
      await openCard(desktop, app);
      const seen = await look(desktop, app, join(desktop.home, 'card.png'));
      const found = faults(seen, { bounding });
      assert.deepEqual(found, none(found), about(seen));
    });

    if (compositor) {
      it('with the card open: a click beside the card reaches the window beneath', async () => {
        pointTo(desktop, [40, 40]);
        const rest = await zukiAtRest(desktop);
        // Another application's window under the whole grown companion window.
        const beneath = spawn(
          TEST_WINDOW,
          ['--x', `${rest.x - 400}`, '--y', `${rest.y - 200}`, '--width', '560', '--height', '380'],
          { env: desktop.env, stdio: ['pipe', 'pipe', 'inherit'] },
        );
        const next = lines(beneath);
        try {
          assert.match(await next(), /^mapped /);
          await zukiWhen(desktop, 'Zuki above the window', () => true);
          await openCard(desktop, app);
          const seen = await look(desktop, app, join(desktop.home, 'click.png'));
          // The clear point farthest from the drawn boxes: above the character, beside the card.
          const room = (p) => Math.min(...seen.boxes.map((b) => gap(b, p)));
          const point = seen.clear.reduce((best, p) => (room(p) > room(best) ? p : best));
          const at = [seen.w.x + point[0], seen.w.y + point[1]];
          clickAt(desktop, at);
          const got = await Promise.race([next(), sleep(5000).then(() => 'nothing')]);
          assert.equal(got, `click ${at.join(' ')}`, `the window beneath got ${got}`);
        } finally {
          beneath.stdin.end('close\n');
        }
      });
    }
  });
}

// Without a compositor, on a light and on a dark desktop: every frame of the screen around the
// window, at rest and while the card first opens, shows no black pixel (the X server's picture of
// a pixel the window leaves clear), only what the page draws and the desktop.
for (const [tone, background] of [
  ['light', '#e6e1d6'],
  ['dark', '#1b1e24'],
]) {
  describe(`the companion window without a compositor on a ${tone} desktop`, () => {
    const setup = companionApp({ windowManager: 'openbox', compositor: null, background });
    let desktop;
    let app;
    before(() => ({ desktop, app } = setup));

    // Not yet in every frame: one or two frames of about 200 show black where a part entered
    // the shape a frame before its pixels reached the screen (the sprite's next frame, the card
    // as it opens), where every frame did before. Kept as a reproduction until they are gone.
    it(
      'shows no black pixel at rest, while the card first opens, or with it open',
      { todo: 'a frame or two still shows a part before its pixels' },
      async () => {
        pointTo(desktop, [40, 40]);
        const rest = await zukiAtRest(desktop);
        // What the grown window may take: the card's width to the left, room above.
        const area = {
          x: Math.max(0, rest.x - 300),
          y: Math.max(0, rest.y - 240),
          width: Math.min(rest.x, 300) + RESTING.width,
          height: Math.min(rest.y, 240) + RESTING.height,
        };
        const watch = await watchBox(desktop, area, background);
        await sleep(1000);
        pointTo(desktop, centreOf(await characterBox(app, rest)));
        await zukiWhen(desktop, 'the card open', (w) => w.width > RESTING.width);
        await sleep(3000);
        const frames = await watch.stop();
        const black = frames.filter((f) => f.black > 0);
        assert.ok(
          frames.some((f) => f.count > 1000),
          'nothing of the window was seen',
        );
        assert.deepEqual(
          black.slice(0, 5).map((f) => `${f.ms.toFixed(0)} ms: ${f.black} black`),
          [],
          `${black.length} of ${frames.length} frames over ${frames.at(-1).ms.toFixed(0)} ms ` +
            'show black pixels; the first are listed',
        );
      },
    );
  });
}
