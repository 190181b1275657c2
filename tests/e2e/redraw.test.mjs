// What the main window repaints, drawn without WebKit's compositing (as where no GPU is found),
// read from the X server's Damage reports: on the sign-in gate and on Today at rest only the
// sprites draw, at their clips' pace; while a focus session runs the session's clocks repaint
// their own box and each pulsing dot its own few pixels, never the page around them, and the
// clocks, dots and sprites change in one frame a second, with no task posted through the page's
// scheduler. And what the companion window asks for meanwhile: no animation frames, its timer
// pill's clock and dot changing on their own; hidden, it runs nothing at all.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { around, frames, inside, overlaps, pageOffset, watchDamage } from './lib/damage.mjs';
import {
  launchApp,
  mainPage,
  sleep,
  startAccountService,
  startDesktop,
  waitFor,
  xWindow,
} from './lib/harness.mjs';

const WATCH_SECONDS = 4;

// The most frames the idle clip changes in a watch of WATCH_SECONDS: its frames last 1600, 1600,
// 1600, 1600, 1400 and 140 ms, so four seconds hold at most four changes; its look-around (two
// frames of 900 ms, now and then) makes it six.
const IDLE_CHANGES = 6;

/** The page's boxes of `selector` in the X window's pixels. */
async function boxesOf(app, win, selector) {
  const offset = await pageOffset(app.driver, win);
  return app.driver.executeScript(
    `const [selector, dx, dy] = arguments;
     return [...document.querySelectorAll(selector)].map((n) => {
       const r = n.getBoundingClientRect();
       return { x: r.x + dx, y: r.y + dy, width: r.width, height: r.height };
     });`,
    selector,
    offset.x,
    offset.y,
  );
}

/**
 * Watches the main window while nothing but its sprites moves: every rectangle lies in a
 * sprite's canvas, each canvas draws no more often than the idle clip changes, and the page asks
 * for no animation frame.
 */
async function spritesAlone(app, desktop) {
  await app.window('TAVRIN');
  await app.driver.executeScript(`
    document.activeElement?.blur();
    window.__frameCalls = 0;
    const ask = window.requestAnimationFrame;
    window.requestAnimationFrame = (callback) => (window.__frameCalls++, ask.call(window, callback));`);
  // What the last step moved (a button's hover, a list's transition) settles first.
  await sleep(1500);
  await app.driver.executeScript('window.__frameCalls = 0');
  const win = xWindow(desktop, 'TAVRIN');
  const canvases = await boxesOf(app, win, 'canvas');
  assert.ok(canvases.length > 0, 'a sprite on the page');
  const rects = (await watchDamage(desktop, win.id, WATCH_SECONDS)).filter((r) => r.ms >= 20);
  assert.deepEqual(
    rects.filter((r) => !inside(r, canvases, 1)),
    [],
    'drawn beyond the sprites',
  );
  for (const canvas of canvases) {
    const drawn = frames(rects.filter((r) => inside(r, [canvas], 1))).length;
    assert.ok(drawn <= IDLE_CHANGES, `a sprite drew ${drawn} frames: ${JSON.stringify(canvas)}`);
  }
  assert.equal(await app.driver.executeScript('return window.__frameCalls'), 0);
}

describe('redraws without compositing', () => {
  let desktop;
  let accounts;
  let app;

  before(async () => {
    desktop = await startDesktop();
    accounts = await startAccountService(desktop);
    app = await launchApp(desktop, {
      env: { ...accounts.env, TAVRIN_COMPOSITING: 'off' },
    });
  });
  after(async () => {
    await app?.stop();
    accounts?.stop();
    await desktop?.stop();
  });

  it('draws only the sprite on the sign-in gate, at its clip’s pace', async () => {
    const page = mainPage(app);
    await page.shows('Continue with Google', 30000);
    await spritesAlone(app, desktop);
  });

  it('draws only the sprites on Today at rest, at their clip’s pace', async () => {
    const page = mainPage(app);
    await page.click('Continue with Google');
    await page.shows("Today's Focus Deck", 30000);
    await page.planMission();
    await spritesAlone(app, desktop);
  });

  it('repaints only around the clocks’ box and the dots while a session runs', async () => {
    const page = mainPage(app);
    await page.click('START FOCUS SESSION');
    await page.shows('Space to pause');
    // The sprites draw on timers of their own and are left out here (bench/e2e/redraw.mjs
    // watches them): a hidden canvas still repaints its box when drawn, so their drawing calls
    // do nothing until the next step. The pointer and focus are away from every control.
    await app.driver.executeScript(`
      document.activeElement?.blur();
      const style = document.createElement('style');
      style.id = 'sprites-hidden';
      style.textContent = 'canvas { visibility: hidden !important; }';
      document.head.append(style);
      const drawing = CanvasRenderingContext2D.prototype;
      window.__canvasDraws = {};
      for (const name of ['drawImage', 'putImageData', 'clearRect', 'fillRect', 'fill', 'stroke']) {
        window.__canvasDraws[name] = drawing[name];
        drawing[name] = () => {};
      }`);
    // Zuki's window leaves the desktop, so that nothing on it uncovers a part of the main window.
    assert.deepEqual(await app.invoke('TAVRIN', 'set_zuki_visible', { visible: false }), {
      ok: true,
      value: null,
    });
    await app.window('TAVRIN');
    // The page answers Zuki's leaving (the sidebar's Zuki card and switch) a moment later: the
    // watch starts once nothing but the clocks and the dots has changed for a second.
    await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const clocks = document.querySelector('[role=timer]').parentElement;
      const ticking = (n) => clocks.contains(n) ||
        (n instanceof Element && n.matches('span[aria-hidden].rounded-full'));
      let last = performance.now();
      const watch = new MutationObserver((records) => {
        if (records.some((r) => !ticking(r.target))) last = performance.now();
      });
      watch.observe(document.body, {
        subtree: true, childList: true, characterData: true, attributes: true });
      const giveUp = performance.now() + 10000;
      const settle = setInterval(() => {
        if (performance.now() - last < 1000 && performance.now() < giveUp) return;
        clearInterval(settle);
        watch.disconnect();
        done();
      }, 100);`);

    const win = xWindow(desktop, 'TAVRIN');
    const offset = await pageOffset(app.driver, win);
    const boxes = await app.driver.executeScript(
      `
      const [dx, dy] = arguments;
      const box = (n) => { const r = n.getBoundingClientRect();
        return { x: r.x + dx, y: r.y + dy, width: r.width, height: r.height }; };
      return {
        clocks: box(document.querySelector('[role=timer]').parentElement),
        dots: [...document.querySelectorAll('span[aria-hidden].rounded-full')]
          .filter((n) => n.getBoundingClientRect().width < 8).map(box),
      };`,
      offset.x,
      offset.y,
    );
    assert.equal(boxes.dots.length, 2, 'the title bar’s and the mission badge’s dots');

    // The watch's first reports are the whole window, as the server starts it.
    const rects = (await watchDamage(desktop, win.id, WATCH_SECONDS)).filter((r) => r.ms >= 20);
    // The dots change in the clocks' frame, and WebKit draws one frame's changes as one
    // rectangle around them: that rectangle, never the column around the clocks.
    const allowed = around([boxes.clocks, ...boxes.dots]);
    assert.deepEqual(
      rects.filter((r) => !inside(r, [allowed], 1)),
      [],
      `repainted beyond the clocks and dots (${JSON.stringify(allowed)})`,
    );
    const clockFrames = frames(rects).filter((f) => f.some((r) => overlaps(r, [boxes.clocks])));
    assert.ok(
      clockFrames.length >= WATCH_SECONDS - 1,
      `the clocks repainted ${clockFrames.length} times`,
    );
    for (const dot of boxes.dots) {
      assert.ok(
        rects.some((r) => overlaps(r, [dot])),
        `a dot never repainted: ${JSON.stringify(dot)}`,
      );
    }
  });

  it('draws the clocks, the dots and the sprites in one frame a second, posting no scheduler task', async () => {
    await app.window('TAVRIN');
    // The sprites show again; React's scheduler posts its tasks through a MessageChannel.
    await app.driver.executeScript(`
      document.getElementById('sprites-hidden')?.remove();
      Object.assign(CanvasRenderingContext2D.prototype, window.__canvasDraws);
      window.__posted = 0;
      const post = MessagePort.prototype.postMessage;
      MessagePort.prototype.postMessage = function (...args) {
        window.__posted++;
        return post.apply(this, args);
      };`);
    await sleep(1500);
    const win = xWindow(desktop, 'TAVRIN');
    const [clocks] = await boxesOf(app, win, '[role=timer]');
    const canvases = await boxesOf(app, win, 'canvas');
    await app.driver.executeScript('window.__posted = 0');
    const drawn = frames(
      (await watchDamage(desktop, win.id, WATCH_SECONDS)).filter((r) => r.ms >= 20),
    );
    const posted = await app.driver.executeScript('return window.__posted');
    const clockFrames = drawn.filter((f) => f.some((r) => overlaps(r, [clocks]))).length;
    assert.ok(clockFrames >= WATCH_SECONDS - 1, `the clocks drew in ${clockFrames} frames`);
    // A loaded machine may split one frame's rectangles once.
    assert.ok(
      drawn.length <= clockFrames + 1,
      `${drawn.length} frames for ${clockFrames} of the clocks: ${JSON.stringify(drawn)}`,
    );
    assert.ok(
      drawn.some((f) => f.some((r) => overlaps(r, canvases))),
      'the sprites never moved',
    );
    assert.equal(posted, 0, 'tasks posted through a MessageChannel');
  });

  it('changes the companion’s timer pill in one task a second, asking for no animation frames', async () => {
    assert.deepEqual(await app.invoke('TAVRIN', 'set_zuki_visible', { visible: true }), {
      ok: true,
      value: null,
    });
    await waitFor('Zuki shown', () => xWindow(desktop, 'Zuki'));
    await app.window('Zuki');
    // Changes made in one task reach the observer together and are drawn in one frame; a frame
    // asked for while the pill ticks would be one more. The window's first placement and
    // resizes ask for frames of their own, so the watch starts once none was asked for in 1.5 s
    // (a pill asking every second never gets there, and its callers are reported).
    const seen = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const clock = document.querySelector('[data-drawn] .tabular-nums');
      const dot = clock.parentElement.querySelector('span[aria-hidden].rounded-full');
      const ask = window.requestAnimationFrame;
      let callers = [];
      let lastAsked = performance.now();
      // The sprite's new frames ask for frames of their own (the window's shape follows each):
      // those asked for while one is announced, or in the frames it asked for, are the sprite's.
      // Its drawing follows once the old frame's pixels have left the shape, and the new frame's
      // shape is reported in turn: the first frame asked for after an announcement is its too.
      let sprite = false;
      let spriteOwes = false;
      window.addEventListener('spriteshape', () => (sprite = true), true);
      window.addEventListener('spriteshape', () => {
        sprite = false;
        spriteOwes = true;
      });
      window.requestAnimationFrame = (callback) => {
        const bySprite = sprite || spriteOwes;
        if (!sprite) spriteOwes = false;
        if (!bySprite) {
          callers.push(new Error().stack.split('\\n').slice(1, 3).join(' < '));
          lastAsked = performance.now();
        }
        return ask.call(window, (time) => {
          sprite = bySprite;
          try {
            callback(time);
          } finally {
            sprite = false;
          }
        });
      };
      const watchFor = () => {
        callers = [];
        const tasks = [];
        const watch = new MutationObserver((records) => tasks.push({
          clock: records.some((r) => clock.contains(r.target)),
          dot: records.some((r) => r.target === dot),
        }));
        watch.observe(clock.parentElement, {
          subtree: true, childList: true, characterData: true, attributes: true });
        setTimeout(() => {
          watch.disconnect();
          window.requestAnimationFrame = ask;
          done({ callers, tasks });
        }, 3500);
      };
      const giveUp = performance.now() + 12000;
      const settle = setInterval(() => {
        const quiet = performance.now() - lastAsked >= 1500;
        if (!quiet && performance.now() < giveUp) return;
        clearInterval(settle);
        if (quiet) watchFor();
        else {
          window.requestAnimationFrame = ask;
          done({ callers, tasks: [], unsettled: true });
        }
      }, 100);`);
    assert.ok(!seen.unsettled, `frames asked for all along: ${seen.callers.join('; ')}`);
    const ticks = seen.tasks.filter((t) => t.clock).length;
    assert.ok(ticks >= 3, `the pill's clock ticked ${ticks} times`);
    assert.ok(
      seen.tasks.some((t) => t.dot),
      'the pill’s dot never changed',
    );
    assert.deepEqual(
      seen.tasks.filter((t) => t.dot && !t.clock),
      [],
      'the dot changed apart from the clock',
    );
    assert.deepEqual(seen.callers, []);
  });

  it('runs nothing in the hidden companion page through the session', async () => {
    const shown = (visible) => app.invoke('TAVRIN', 'set_zuki_visible', { visible });
    assert.equal((await shown(true)).ok, true);
    await waitFor('Zuki shown', () => xWindow(desktop, 'Zuki'));
    await app.window('Zuki');
    await waitFor('the page shown', () => app.driver.executeScript('return !document.hidden'));
    // Every timer, frame, posted task and change of the page from here on is counted, also
    // those started as the page hears it is hidden.
    await app.driver.executeScript(`
      const seen = (window.__seen = []);
      const undo = (window.__undo = []);
      for (const name of ['setTimeout', 'setInterval', 'requestAnimationFrame']) {
        const original = window[name];
        window[name] = (callback, ...rest) =>
          original.call(window, (...args) => (seen.push(name), callback(...args)), ...rest);
        undo.push(() => (window[name] = original));
      }
      const post = MessagePort.prototype.postMessage;
      MessagePort.prototype.postMessage = function (...args) {
        seen.push('postMessage');
        return post.apply(this, args);
      };
      undo.push(() => (MessagePort.prototype.postMessage = post));
      const changes = new MutationObserver((records) =>
        seen.push('change of ' + records[0].target.nodeName));
      changes.observe(document, { subtree: true, childList: true, characterData: true, attributes: true });
      undo.push(() => changes.disconnect());`);
    assert.equal((await shown(false)).ok, true);
    await app.window('Zuki');
    await waitFor('the page hidden', () => app.driver.executeScript('return document.hidden'));
    // What hiding itself sets off settles first.
    await sleep(2000);
    await app.driver.executeScript('window.__seen.length = 0');
    await sleep(WATCH_SECONDS * 1000);
    const seen = await app.driver.executeScript(
      'const seen = [...window.__seen]; for (const undo of window.__undo) undo(); return seen;',
    );
    assert.deepEqual(seen, []);
  });
});
