// What the main window repaints while a focus session runs, drawn without WebKit's compositing
// (as where no GPU is found), read from the X server's Damage reports: each second the session's
// clocks repaint their own box and each pulsing dot its own few pixels, never the page around them.
// And what the companion window asks for meanwhile: no animation frames, its timer pill's clock
// and dot changing on their own.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { inside, pageOffset, watchDamage } from './lib/damage.mjs';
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

  it('repaints only the clocks’ box and the dots while a session runs', async () => {
    const page = mainPage(app);
    await page.click('Continue with Google');
    await page.shows("Today's Focus Deck", 30000);
    await page.planMission();
    await page.click('START FOCUS SESSION');
    await page.shows('Space to pause');
    // The sprites draw on timers of their own and are left out here (bench/e2e/redraw.mjs
    // watches them); the pointer and focus are away from every control.
    await app.driver.executeScript(`
      document.activeElement?.blur();
      const style = document.createElement('style');
      style.textContent = 'canvas { visibility: hidden !important; }';
      document.head.append(style);`);
    // Zuki's window leaves the desktop, so that nothing on it uncovers a part of the main window.
    assert.deepEqual(await app.invoke('TAVRIN', 'set_zuki_visible', { visible: false }), {
      ok: true,
      value: null,
    });
    await app.window('TAVRIN');
    await sleep(1500);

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
    const allowed = [boxes.clocks, ...boxes.dots];
    const outside = rects.filter((r) => !inside(r, allowed, 1));
    // A loaded machine may run a dot's beat late enough to share the clocks' frame once.
    assert.ok(
      outside.length <= 1,
      `repainted beyond the clocks and dots: ${JSON.stringify(outside)}`,
    );
    const clockFrames = rects.filter((r) => inside(r, [boxes.clocks], 1)).length;
    assert.ok(clockFrames >= WATCH_SECONDS - 1, `the clocks repainted ${clockFrames} times`);
    for (const dot of boxes.dots) {
      assert.ok(
        rects.some((r) => inside(r, [dot], 1)),
        `a dot never repainted: ${JSON.stringify(dot)}`,
      );
    }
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
      window.requestAnimationFrame = (callback) => {
        callers.push(new Error().stack.split('\\n').slice(1, 3).join(' < '));
        lastAsked = performance.now();
        return ask.call(window, callback);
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
});
