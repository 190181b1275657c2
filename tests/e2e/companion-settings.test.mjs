// The Companion page and the companion window's clock in the real app (Xvfb, openbox): the page's
// "Default quick-snooze" control as it is drawn on the screen at both window sizes, and an idle
// companion that falls asleep when quiet hours begin and wakes when they end. The app's wall clock
// is moved forward a few seconds (libfaketime) so that an edge of the quiet hours, which are whole
// minutes, comes some twenty seconds after they are saved.

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { before, describe, it } from 'node:test';
import pngjs from 'pngjs';
import { By } from 'selenium-webdriver';
import { sleep, waitFor } from './lib/harness.mjs';
import {
  companionApp,
  mainPageOrigin,
  mainPageSized,
  saveCompanionPage,
  scrollMainPage,
  settledShot,
} from './lib/companion.mjs';
import { fakeWallClock } from './lib/focusTime.mjs';

const SIZES = [
  [1100, 720],
  [900, 600],
];
const SNOOZE_SELECT = '//label[.//span[normalize-space(.)="Default quick-snooze"]]//select';

// The share of a screen box whose pixels are near white.
function whiteShare(file) {
  const png = pngjs.PNG.sync.read(readFileSync(file));
  let white = 0;
  for (let i = 0; i < png.data.length; i += 4) {
    if (png.data[i] > 225 && png.data[i + 1] > 225 && png.data[i + 2] > 225) white += 1;
  }
  return white / (png.width * png.height);
}

const hhmm = (ms) => new Date(ms).toISOString().slice(11, 16);
const hhmmss = (ms) => new Date(ms).toISOString().slice(11, 19);

describe('the Companion page and the companion window’s clock', () => {
  let clock;
  const setup = companionApp({ windowManager: 'openbox', background: '#35506b' }, (desktop) => {
    clock = fakeWallClock(desktop);
    return { ...clock.env, TZ: 'UTC' };
  });
  let desktop;
  let app;
  before(() => ({ desktop, app } = setup));

  it('draws "Default quick-snooze" as the kit’s select, not a white box, at both sizes', async () => {
    const seen = {};
    for (const size of SIZES) {
      await mainPageSized(app, desktop, size);
      await scrollMainPage(app, 'end');
      const select = await app.driver.findElement(By.xpath(SNOOZE_SELECT));
      await app.driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', select);
      await sleep(500);
      const look = await app.driver.executeScript(
        `const s = arguments[0];
         const b = s.getBoundingClientRect();
         return {
           appearance: getComputedStyle(s).appearance,
           arrow: s.parentElement.querySelector(':scope > svg') !== null,
           box: { x: b.left, y: b.top, width: b.width, height: b.height },
         };`,
        select,
      );
      const origin = await mainPageOrigin(app, desktop);
      const file = join(desktop.home, `snooze-${size.join('x')}.png`);
      await settledShot(desktop, file, {
        x: Math.round(origin.x + look.box.x),
        y: Math.round(origin.y + look.box.y),
        width: Math.round(look.box.width),
        height: Math.round(look.box.height),
      });
      seen[size.join('×')] = {
        appearance: look.appearance,
        ownArrow: look.arrow,
        // Light text on the field's dark ground is a small share; a white box is most of it.
        whiteBoxOnTheScreen: whiteShare(file) > 0.5,
      };
    }
    const kit = { appearance: 'none', ownArrow: true, whiteBoxOnTheScreen: false };
    assert.deepEqual(seen, { '1100×720': kit, '900×600': kit });
  });

  // Sets the quiet hours on the Companion page and saves them; answers once the companion window
  // has the snapshot that carries them.
  async function saveQuietHours(start, end) {
    await app.window('Zuki');
    await app.driver.executeScript(
      `
      window.__quiet = null;
      window.__host.listen('companion://snapshot', (s) => {
        if (s.settings.quietStart === arguments[0] && s.settings.quietEnd === arguments[1]) {
          window.__quiet = s;
        }
      });`,
      start,
      end,
    );
    await app.window('TAVRIN');
    for (const [label, value] of [
      ['Start time', start],
      ['End time (morning)', end],
    ]) {
      const input = await app.driver.findElement(
        By.xpath(`//label[contains(normalize-space(.), "${label}")]/input`),
      );
      // As the browser's own time field does on an edit: the value, then an input event.
      await app.driver.executeScript(
        `const [input, value] = arguments;
         Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
         input.dispatchEvent(new Event('input', { bubbles: true }));`,
        input,
        value,
      );
    }
    await saveCompanionPage(app);
    await app.window('Zuki');
    await waitFor('the quiet hours in the companion window', () =>
      app.driver.executeScript('return window.__quiet !== null'),
    );
  }

  async function zukiLabel() {
    await app.window('Zuki');
    return app.driver.executeScript(
      `return document.querySelector('[role="button"][aria-label^="Zuki, "]').getAttribute('aria-label')`,
    );
  }

  // The character's label once it starts with `start` (within a few seconds), else as it is.
  const zukiLabelOnce = (start) =>
    waitFor(`Zuki "${start}"`, async () => {
      const label = await zukiLabel();
      return label.startsWith(start) ? label : null;
    }).catch(() => zukiLabel());

  // Moves the app's clock forward to 30 s past a minute: the next minute is 30 s away.
  function toHalfMinute() {
    const seconds = new Date(clock.now()).getUTCSeconds();
    clock.shift((90 - seconds) % 60);
  }

  async function untilAppTime(ms) {
    while (clock.now() < ms) await sleep(Math.min(1000, ms - clock.now()));
  }

  it('falls asleep, idle, when quiet hours begin', async () => {
    toHalfMinute();
    const start = Math.floor(clock.now() / 60_000) * 60_000 + 60_000;
    await saveQuietHours(hhmm(start), hhmm(start + 5 * 60_000));
    assert.match(await zukiLabelOnce('Zuki, Idle.'), /^Zuki, Idle\./, 'before the quiet hours');

    await untilAppTime(start + 2000);
    assert.match(
      await zukiLabelOnce('Zuki, resting.'),
      /^Zuki, resting\./,
      `at ${hhmmss(clock.now())}, quiet hours from ${hhmm(start)}`,
    );
  });

  it('wakes, idle, when quiet hours end', async () => {
    toHalfMinute();
    const end = Math.floor(clock.now() / 60_000) * 60_000 + 60_000;
    await saveQuietHours(hhmm(end - 30 * 60_000), hhmm(end));
    assert.match(
      await zukiLabelOnce('Zuki, resting.'),
      /^Zuki, resting\./,
      'within the quiet hours',
    );

    await untilAppTime(end + 2000);
    assert.match(
      await zukiLabelOnce('Zuki, Idle.'),
      /^Zuki, Idle\./,
      `at ${hhmmss(clock.now())}, quiet hours until ${hhmm(end)}`,
    );
  });
});
