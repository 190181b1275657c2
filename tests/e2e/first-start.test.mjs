// The first start of a new user in the real app: the gate's button signs in through the browser,
// the user's database is opened, migrated and claimed, and the shell appears; a restart keeps the
// user signed in; signing out closes the data and returns to the gate.

import assert from 'node:assert/strict';
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import {
  launchApp,
  sleep,
  startAccountService,
  startDesktop,
  trayMenu,
  waitFor,
} from './lib/harness.mjs';

const FULL_MENU_START = ['Show TAVRIN', 'Snooze Zuki'];

async function visibleText(app) {
  await app.window('TAVRIN');
  return app.driver.executeScript('return document.body.innerText');
}

async function clickButton(app, text) {
  await app.window('TAVRIN');
  const button = await waitFor(`the "${text}" button`, async () => {
    const found = await app.driver.findElements(
      By.xpath(`//button[contains(normalize-space(.), ${JSON.stringify(text)})]`),
    );
    return found[0];
  });
  await button.click();
}

describe('first start of a new user', () => {
  let desktop;
  let accounts;
  before(async () => {
    desktop = await startDesktop();
    accounts = await startAccountService(desktop);
  });
  after(async () => {
    accounts?.stop();
    await desktop?.stop();
  });

  it('signs in from the gate, opens and claims the data, and shows the shell', async () => {
    const app = await launchApp(desktop, { env: accounts.env });
    try {
      await waitFor('the sign-in gate', async () =>
        (await visibleText(app)).includes('Sign in to continue'),
      );
      assert.deepEqual(
        trayMenu(desktop, app.app.pid).items.map((i) => i.label),
        ['Show TAVRIN', '-', 'Quit TAVRIN'],
      );

      await clickButton(app, 'Continue with Google');
      await waitFor(
        'the shell',
        async () => {
          const text = await visibleText(app);
          return (
            text.includes('Today') &&
            text.includes('Goals') &&
            !text.includes('Sign in to continue')
          );
        },
        30000,
      );

      // The default file, migrated to the newest version and claimed for this user, with the
      // copy taken before the claim.
      const backups = () => {
        const dir = join(desktop.dataDir, 'backups');
        return existsSync(dir) ? readdirSync(dir) : [];
      };
      await waitFor('the pre-claim backup', () =>
        backups().some((n) => /^focus-pre-claim-\d+\.db$/.test(n)),
      );
      assert.ok(existsSync(join(desktop.dataDir, 'focus.db')), 'focus.db exists');
      const owner = await waitFor('the claimed file', async () => {
        const a = await app.invoke('TAVRIN', 'sql:select', {
          db: 'sqlite:tavrin-active-user',
          query: 'SELECT user_id FROM local_account',
          values: [],
        });
        return a.ok && a.value.length === 1 && a.value;
      });
      assert.deepEqual(owner, [{ user_id: '3f2b8c1e-5d4a-4e8b-9c7d-1a2b3c4d5e6f' }]);

      // The claim opened the tray gate: the full menu.
      await waitFor('the full tray menu', () => {
        const labels = trayMenu(desktop, app.app.pid).items.map((i) => i.label);
        return FULL_MENU_START.every((l) => labels.includes(l)) && labels.includes('Show Zuki');
      });
    } finally {
      await app.stop();
    }
  });

  it('saves and quits from the title bar Close of the ready shell', async () => {
    const app = await launchApp(desktop, { env: accounts.env });
    try {
      await waitFor(
        'the shell',
        async () => {
          const text = await visibleText(app);
          return text.includes('Today') && !text.includes('Sign in to continue');
        },
        30000,
      );
      await waitFor('the claimed data (full tray menu)', () =>
        trayMenu(desktop, app.app.pid).items.some((i) => i.label === 'Show Zuki'),
      );
      await app.window('TAVRIN');
      const close = await app.driver.findElement(By.css('button[aria-label="Close"]'));
      // The app may end before the driver answers the click; the exit is what tells.
      const clicked = close.click().then(
        () => null,
        (e) => e,
      );
      const exit = await Promise.race([app.exited, sleep(10000).then(() => null)]);
      assert.ok(exit, `the app did not end after Close (${(await clicked)?.message ?? 'clicked'})`);
      assert.equal(exit.code, 0);
    } finally {
      await app.stop();
    }
  });

  it('is still signed in after a restart, and signing out returns to the gate', async () => {
    const app = await launchApp(desktop, { env: accounts.env });
    try {
      await waitFor(
        'the shell after restart',
        async () => {
          const text = await visibleText(app);
          return text.includes('Today') && !text.includes('Sign in to continue');
        },
        30000,
      );

      await app.invoke('TAVRIN', 'auth_sign_out').catch((e) => {
        if (!/unload/.test(e.message)) throw e;
      });
      await waitFor(
        'the gate after sign-out',
        async () => (await visibleText(app)).includes('Sign in to continue'),
        30000,
      );
      // The data is closed: the page has no database and the tray is short again.
      const answer = await app.invoke('TAVRIN', 'sql:select', {
        db: 'sqlite:tavrin-active-user',
        query: 'SELECT 1',
        values: [],
      });
      assert.equal(answer.ok, false);
      assert.match(answer.error, /not loaded/);
      await waitFor('the short tray menu', () => trayMenu(desktop, app.app.pid).items.length === 3);
    } finally {
      await app.stop();
    }
  });
});
