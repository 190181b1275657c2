// The keyboard focus in the real app where a newcomer meets it: after a mouse action inside a
// dialog Tab still shows where it went (the focused control draws its ring), a dialog that opens
// by itself highlights only the choice that has the focus, and an action whose control leaves the
// screen hands the focus to what follows from it ("Make it my mission" to Start, Escape on
// Welcome back to "Review time away") instead of dropping it on the page. The ring is read from
// the focused element's computed outline, as it is drawn.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import {
  launchApp,
  mainPage,
  sleep,
  startAccountService,
  startDesktop,
  startLogind,
  waitFor,
} from './lib/harness.mjs';
import { checks } from './lib/focusTime.mjs';

const THRESHOLD_MS = 4000;

/**
 * The focused element: its name, whether its ring is drawn (an outline; a text field draws its
 * focus as a glow), and whether it is in a dialog.
 */
function focused(app) {
  return app.driver.executeScript(`
    const el = document.activeElement;
    const style = getComputedStyle(el);
    const field = el.matches('input, textarea, select');
    return {
      label: el === document.body ? '(page)' : (el.getAttribute('aria-label') ?? el.textContent.trim()),
      ring:
        (style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0) ||
        (field && style.boxShadow !== 'none'),
      inDialog: el.closest('[role="dialog"]') !== null,
    };
  `);
}

/** The choices of the Welcome back dialog drawn in the focus colour (their border). */
function highlightedChoices(app) {
  return app.driver.executeScript(`
    const focusColour = getComputedStyle(document.documentElement)
      .getPropertyValue('--color-focus').trim();
    const probe = document.createElement('div');
    probe.style.color = focusColour;
    document.body.append(probe);
    const rgb = getComputedStyle(probe).color.match(/\\d+/g).slice(0, 3).join(',');
    probe.remove();
    const dialog = document.querySelector('[role="dialog"][aria-label="Welcome back"]');
    return [...dialog.querySelectorAll('button')]
      .filter((b) => getComputedStyle(b).borderTopColor.match(/\\d+/g).slice(0, 3).join(',') === rgb)
      .map((b) => b.firstChild.textContent.trim());
  `);
}

async function press(app, key) {
  await app.window('TAVRIN');
  await app.driver.actions().sendKeys(key).perform();
}

/** A mouse press on the dialog's text: a mouse action inside it that focuses nothing new. */
async function clickDialogText(app) {
  const text = await app.driver.findElement(By.css('[role="dialog"] p'));
  await app.driver.actions().move({ origin: text }).click().perform();
}

/** The controls that Tab reaches in turn, with their rings. */
async function tabStops(app, n) {
  const stops = [];
  for (let i = 0; i < n; i += 1) {
    await press(app, Key.TAB);
    stops.push(await focused(app));
  }
  return stops;
}

describe('the keyboard focus', () => {
  const setup = {};
  before(async () => {
    setup.desktop = await startDesktop();
    setup.accounts = await startAccountService(setup.desktop);
    setup.logind = await startLogind(setup.desktop);
  });
  after(async () => {
    await setup.app?.stop();
    setup.logind?.stop();
    setup.accounts?.stop();
    await setup.desktop?.stop();
  });

  it('shows where the keyboard moved it and hands it on after an action', async () => {
    const app = await launchApp(setup.desktop, {
      env: {
        ...setup.accounts.env,
        TAVRIN_DEV_SYSTEM_BUS_ADDRESS: setup.logind.address,
        TAVRIN_DEV_AWAY_THRESHOLD_MS: String(THRESHOLD_MS),
      },
    });
    setup.app = app;
    const page = mainPage(app);
    // Every broken promise of the run is reported at once.
    const c = checks();
    const same = (actual, expected, what) =>
      c.ok(
        JSON.stringify(actual) === JSON.stringify(expected),
        `${what}: ${JSON.stringify(actual)}, not ${JSON.stringify(expected)}`,
      );
    await page.click('Continue with Google');
    await page.shows("Today's Focus Deck", 30000);

    // The goal editor opened with the mouse: Tab moves a focus that shows.
    await page.click('Goals');
    await page.click('Create a goal');
    await waitFor('the goal editor', async () => (await focused(app)).inDialog);
    await clickDialogText(app).catch(() => {});
    const editorStops = await tabStops(app, 3);
    same(
      editorStops.map(({ ring, inDialog }) => ({ ring, inDialog })),
      editorStops.map(() => ({ ring: true, inDialog: true })),
      'Tab in the goal editor after a mouse action',
    );
    await press(app, Key.ESCAPE);
    await waitFor('the editor closed', async () => !(await focused(app)).inDialog);

    // "Make it my mission" by mouse, then by keyboard: the focus moves on to Start.
    await page.click('Today');
    for (const title of ['Write the report', 'Plan tomorrow']) {
      const field = await app.driver.findElement(By.css('input[aria-label="New task title"]'));
      await field.sendKeys(title, Key.ENTER);
      await page.shows(title);
    }
    await page.click('Make it my mission');
    const afterClick = await waitFor('the focus on Start', async () => {
      const f = await focused(app);
      return f.label.startsWith('START FOCUS SESSION') ? f : null;
    }).catch(async () => focused(app));
    c.ok(
      afterClick.label.startsWith('START FOCUS SESSION'),
      `the focus after "Make it my mission" by mouse: ${afterClick.label}`,
    );
    await page.click('Clear mission');
    await page.shows('What are you doing right now?');
    await app.driver.executeScript(`
      [...document.querySelectorAll('button')]
        .find((b) => b.textContent.includes('Make it my mission')).focus();
    `);
    await press(app, Key.ENTER);
    const afterKey = await waitFor('the focus on Start', async () => {
      const f = await focused(app);
      return f.label.startsWith('START FOCUS SESSION') ? f : null;
    }).catch(async () => focused(app));
    same(
      { start: afterKey.label.startsWith('START FOCUS SESSION'), ring: afterKey.ring },
      { start: true, ring: true },
      `the focus after "Make it my mission" by keyboard (${afterKey.label})`,
    );

    // A lock past the threshold: the Welcome back dialog opens by itself.
    await page.click('START FOCUS SESSION');
    await waitFor('a running session', async () => (await page.text()).includes('Space to pause'));
    assert.equal(await setup.logind.command('lock'), 'ok');
    await sleep(THRESHOLD_MS + 1500);
    assert.equal(await setup.logind.command('unlock'), 'ok');
    await waitFor('the Welcome back dialog', async () => (await focused(app)).inDialog, 20000);
    same(await highlightedChoices(app), ['I took a break'], 'highlighted on opening');
    const [second] = await tabStops(app, 1);
    same(
      { ...second, label: second.label.slice(0, 19) },
      { label: 'I was still focused', ring: true, inDialog: true },
      'the first Tab in Welcome back',
    );
    // The highlight eases over 150 ms.
    const highlighted = await waitFor('the highlight to move', async () => {
      const now = await highlightedChoices(app);
      return now[0] === 'I was still focused' ? now : null;
    }).catch(() => highlightedChoices(app));
    same(highlighted, ['I was still focused'], 'highlighted after a Tab');

    // Escape puts it off; the focus waits on "Review time away", with its ring.
    await press(app, Key.ESCAPE);
    const afterEscape = await waitFor('the focus on Review time away', async () => {
      const f = await focused(app);
      return f.label === 'Review time away' ? f : null;
    }).catch(async () => focused(app));
    same(
      afterEscape,
      { label: 'Review time away', ring: true, inDialog: false },
      'the focus after Escape on Welcome back',
    );

    // Opened again with the mouse, then a mouse press inside it: Tab's focus still shows.
    await page.click('Review time away');
    await waitFor('the dialog again', async () => (await focused(app)).inDialog);
    await clickDialogText(app);
    const stops = await tabStops(app, 2);
    same(
      stops.map(({ ring, inDialog }) => ({ ring, inDialog })),
      [
        { ring: true, inDialog: true },
        { ring: true, inDialog: true },
      ],
      'Tab in Welcome back after a mouse action',
    );
    c.done();
  });
});
