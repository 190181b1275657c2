// What the app's windows repaint, as the X server sees it: the rectangles a window draws over a
// while, gathered by quillet-test-damage, and the parts of the page they cover. For the benchmarks
// and the end-to-end test of the redraws.

import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { BUILD } from './harness.mjs';

const DAMAGE_TOOL = join(BUILD, 'tools/test-programs/desktop/quillet-test-damage');

/**
 * Every rectangle drawn into the X window `id` over `seconds`: [{ms, x, y, width, height}] in the
 * window's pixels. `during` runs once the watch is in place (to move something, or to wait).
 */
export async function watchDamage(desktop, id, seconds, during = async () => {}) {
  const child = spawn(DAMAGE_TOOL, [String(id), String(seconds)], {
    env: desktop.env,
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let errors = '';
  child.stderr.on('data', (d) => (errors += d));
  const rects = [];
  let ready;
  const started = new Promise((resolve) => (ready = resolve));
  const exited = new Promise((resolve) => child.once('exit', resolve));
  const output = createInterface({ input: child.stdout });
  // Every line is read once the output closes, which may come after the exit.
  const ended = Promise.all([exited, new Promise((resolve) => output.once('close', resolve))]).then(
    ([code]) => code,
  );
  output.on('line', (line) => {
    if (line === 'ready') return ready();
    const [ms, x, y, width, height] = line.split(' ').map(Number);
    rects.push({ ms, x, y, width, height });
  });
  await Promise.race([started, ended]);
  await during();
  const code = await ended;
  if (code !== 0) throw new Error(`quillet-test-damage ${id}: ${errors}`);
  return rects;
}

/** The rectangles by place: [{x, y, width, height, count}], the most drawn first. */
export function tally(rects) {
  const byPlace = new Map();
  for (const r of rects) {
    const key = `${r.x} ${r.y} ${r.width} ${r.height}`;
    const entry = byPlace.get(key) ?? {
      x: r.x,
      y: r.y,
      width: r.width,
      height: r.height,
      count: 0,
    };
    entry.count += 1;
    byPlace.set(key, entry);
  }
  return [...byPlace.values()].sort((a, b) => b.count - a.count);
}

/**
 * The rectangles grouped into the frames that drew them: a frame's rectangles reach the server
 * together, within `gapMs` of each other. [[rect, ...], ...] in the order drawn.
 */
export function frames(rects, gapMs = 40) {
  const grouped = [];
  let last = -Infinity;
  for (const r of [...rects].sort((a, b) => a.ms - b.ms)) {
    if (r.ms - last > gapMs) grouped.push([]);
    grouped.at(-1).push(r);
    last = r.ms;
  }
  return grouped;
}

/** The pixels drawn, summed over the rectangles (a pixel drawn twice counts twice). */
export const area = (rects) => rects.reduce((sum, r) => sum + r.width * r.height, 0);

/**
 * Whether rectangle `r` lies inside one of `boxes` (each {x, y, width, height}), give or take
 * `slack` pixels on each side.
 */
export function inside(r, boxes, slack = 0) {
  return boxes.some(
    (b) =>
      r.x >= b.x - slack &&
      r.y >= b.y - slack &&
      r.x + r.width <= b.x + b.width + slack &&
      r.y + r.height <= b.y + b.height + slack,
  );
}

/** Whether rectangle `r` shares pixels with one of `boxes`. */
export function overlaps(r, boxes) {
  return boxes.some(
    (b) =>
      r.x < b.x + b.width && b.x < r.x + r.width && r.y < b.y + b.height && b.y < r.y + r.height,
  );
}

/** The smallest box around all of `boxes`. */
export function around(boxes) {
  const x = Math.min(...boxes.map((b) => b.x));
  const y = Math.min(...boxes.map((b) => b.y));
  const right = Math.max(...boxes.map((b) => b.x + b.width));
  const bottom = Math.max(...boxes.map((b) => b.y + b.height));
  return { x, y, width: right - x, height: bottom - y };
}

/**
 * Names the part of the page at the centre of each rectangle (its role, label or tag and
 * classes), in the window whose driver is current. `offset` is where the page's origin lies in
 * the X window.
 */
export async function describe(driver, places, offset) {
  return driver.executeScript(
    `const [places, dx, dy] = arguments;
     return places.map((p) => {
       let n = document.elementFromPoint(p.x - dx + p.width / 2, p.y - dy + p.height / 2);
       const path = [];
       for (; n && n !== document.body && path.length < 3; n = n.parentElement) {
         const label = n.getAttribute('role') || n.getAttribute('aria-label');
         path.push(label ? n.tagName.toLowerCase() + '[' + label + ']'
           : n.tagName.toLowerCase() + '.' + String(n.className?.baseVal ?? n.className).split(' ').slice(0, 3).join('.'));
       }
       return path.join(' < ') || 'the page';
     });`,
    places,
    offset.x,
    offset.y,
  );
}

/** Where the page's origin lies in its X window: the frame GTK draws around it, split evenly. */
export async function pageOffset(driver, xWin) {
  const [width, height] = await driver.executeScript(
    'return [window.innerWidth, window.innerHeight]',
  );
  return {
    x: Math.round((xWin.width - width) / 2),
    y: Math.round((xWin.height - height) / 2),
  };
}
