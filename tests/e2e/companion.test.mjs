// The companion's bridge in the real app: the tray drives the focus session through the main
// window's router and follows it; the companion window receives the snapshot; a snooze chosen
// in the tray holds across a restart; the shortcut's command shows the companion and opens its
// card.

import assert from 'node:assert/strict';
import { describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import {
  desktopWithAccounts,
  clickButton,
  launchApp,
  trayMenu,
  visibleText,
  waitFor,
} from './lib/harness.mjs';

const DB = 'sqlite:tavrin-active-user';

const labels = (desktop, app, options) =>
  trayMenu(desktop, app.app.pid, options).items.map((i) => i.label);

async function waitForMenu(desktop, app, what, test) {
  return waitFor(what, () => test(labels(desktop, app)), 20000, 100);
}

// Collects, in the companion window's page, what the main window sends it.
async function watchZukiPage(app) {
  await app.window('Zuki');
  await app.driver.executeScript(`
    window.__seen = { snapshots: [], openCard: 0 };
    window.__host.listen('companion://snapshot', (s) => window.__seen.snapshots.push(s));
    window.__host.listen('zuki://open-card', () => { window.__seen.openCard += 1; });
  `);
}

async function zukiSeen(app) {
  await app.window('Zuki');
  return app.driver.executeScript('return window.__seen');
}

async function signedIn(app) {
  await waitFor(
    'the Today page',
    async () => (await visibleText(app)).includes("Today's Focus Deck"),
    30000,
  );
}

describe('the companion bridge', () => {
  const setup = desktopWithAccounts();

  it('drives the session from the tray, keeps a snooze and answers the shortcut', async () => {
    const { desktop, accounts } = setup;
    let app = await launchApp(desktop, { env: accounts.env });
    try {
      await clickButton(app, 'Continue with Google');
      await signedIn(app);
      await watchZukiPage(app);

      // A mission, so that the tray offers to start.
      await app.window('TAVRIN');
      const field = await app.driver.findElement(By.css('input[aria-label="New task title"]'));
      await field.sendKeys('Write the report', Key.ENTER);
      await clickButton(app, 'Make it my mission');
      await waitForMenu(desktop, app, 'the start item', (l) => l.includes('Start focus'));
      assert.ok(labels(desktop, app).includes('Mission: Write the report'));

      trayMenu(desktop, app.app.pid).click('Start focus');
      await waitFor('a running session', async () => {
        const answer = await app.invoke('TAVRIN', 'sql:select', {
          db: DB,
          query: 'SELECT status FROM focus_sessions',
          values: [],
        });
        return answer.ok && answer.value[0]?.status === 'running';
      });
      await waitForMenu(
        desktop,
        app,
        'the running session in the tray',
        (l) =>
          l.includes('Pause focus') && l.includes('I got distracted') && !l.includes('Start focus'),
      );
      const focusing = await waitFor('a FOCUSING snapshot in the companion window', async () =>
        (await zukiSeen(app)).snapshots.find((s) => s.state === 'FOCUSING'),
      );
      assert.equal(focusing.version, 4);
      assert.equal(focusing.missionTitle, 'Write the report');
      assert.equal(focusing.session.status, 'running');

      // Snooze for an hour from the tray's submenu: the tray offers to wake Zuki instead.
      trayMenu(desktop, app.app.pid, { submenus: true }).click('1 hour');
      await waitForMenu(desktop, app, 'the snoozed tray', (l) => l.includes('Wake Zuki'));
      const snoozed = await waitFor('a snoozed snapshot', async () =>
        (await zukiSeen(app)).snapshots.findLast((s) => s.snoozedUntilMs !== null),
      );
      assert.ok(snoozed.snoozedUntilMs > Date.now() + 50 * 60_000);

      trayMenu(desktop, app.app.pid).click('Quit TAVRIN');
      assert.equal((await app.exited).code, 0);
      await app.stop();

      // The next start signs in by itself and the tray is still snoozed.
      app = await launchApp(desktop, { env: accounts.env });
      await signedIn(app);
      await waitForMenu(desktop, app, 'the snooze after a restart', (l) => l.includes('Wake Zuki'));
      await watchZukiPage(app);

      // The shortcut's command brings a hidden companion back with its card open.
      const hidden = await app.invoke('TAVRIN', 'set_zuki_visible', { visible: false });
      assert.ok(hidden.ok, hidden.error);
      await waitForMenu(desktop, app, 'the hidden companion', (l) => l.includes('Show Zuki'));
      const sent = await app.invoke('TAVRIN', 'event:emit', {
        event: 'companion://command',
        payload: { type: 'shortcut' },
      });
      assert.ok(sent.ok, sent.error);
      await waitFor(
        'the card opened in the companion window',
        async () => (await zukiSeen(app)).openCard === 1,
      );
      const visible = await app.invoke('TAVRIN', 'get_zuki_visible');
      assert.deepEqual(visible, { ok: true, value: true });
      assert.ok(labels(desktop, app).includes('Hide Zuki'));
    } finally {
      await app.stop();
    }
  });
});
