// The first start of a new user in the real app: the gate's button signs in through the browser,
// the user's database is opened, migrated and claimed, and the shell appears; a restart keeps the
// user signed in, and a file that cannot be opened leaves "Try again" and the account page;
// signing out from its dialog closes the data and returns to the gate. The dialog's dimmed
// backdrop shows when the page is drawn without compositing, as on a machine without a GPU.

import assert from 'node:assert/strict';
import {
  existsSync,
  mkdtempSync,
  readFileSync,
  readdirSync,
  renameSync,
  rmSync,
  writeFileSync,
} from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import pngjs from 'pngjs';
import { Key } from 'selenium-webdriver';
import {
  desktopWithAccounts,
  clickButton,
  closeMainWindow,
  launchApp,
  screenshot,
  trayMenu,
  visibleText,
  waitFor,
  xWindow,
} from './lib/harness.mjs';

const FULL_MENU_START = ['Show TAVRIN', 'Snooze Zuki'];

/**
 * The brightest channel value on the screen in the main window's left strip (title bar text,
 * navigation), which lies beside a centred dialog: bright page text, unless a backdrop dims it.
 */
function brightestBesideDialog(desktop) {
  const w = xWindow(desktop, 'TAVRIN');
  const dir = mkdtempSync(join(tmpdir(), 'quillet-shot-'));
  try {
    const file = join(dir, 'strip.png');
    screenshot(desktop, file, { x: w.x + 8, y: w.y + 8, width: 180, height: w.height - 16 });
    const { data } = pngjs.PNG.sync.read(readFileSync(file));
    let brightest = 0;
    for (let i = 0; i < data.length; i += 4) {
      brightest = Math.max(brightest, data[i], data[i + 1], data[i + 2]);
    }
    return brightest;
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

async function pressKey(app, key) {
  await app.window('TAVRIN');
  await app.driver.actions().sendKeys(key).perform();
}

/** The focused element, whether it shows its focus ring, and whether the ring lies in the window. */
function focusRing(app) {
  return app.driver.executeScript(`
    const el = document.activeElement;
    const style = getComputedStyle(el);
    const grow = parseFloat(style.outlineOffset) + parseFloat(style.outlineWidth);
    const r = el.getBoundingClientRect();
    return {
      label: el.getAttribute('aria-label') ?? el.textContent.trim(),
      ring: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0,
      inside:
        r.left - grow >= 0 && r.top - grow >= 0 &&
        r.right + grow <= innerWidth && r.bottom + grow <= innerHeight,
      inDialog: el.closest('[role="dialog"]') !== null,
    };
  `);
}

describe('first start of a new user', () => {
  const setup = desktopWithAccounts();

  it('signs in from the gate, opens and claims the data, and shows the shell', async () => {
    const { desktop, accounts } = setup;
    const app = await launchApp(desktop, { env: accounts.env });
    try {
      await waitFor('the sign-in gate', async () =>
        (await visibleText(app)).includes('Sign in to continue'),
      );
      assert.deepEqual(
        trayMenu(desktop, app.app.pid).items.map((i) => i.label),
        ['Show TAVRIN', '-', 'Quit TAVRIN'],
      );

      // The window buttons touch the window's top and right edges; their rings stay inside it.
      const rings = [];
      for (let i = 0; i < 3; i += 1) {
        await pressKey(app, Key.TAB);
        rings.push(await focusRing(app));
      }
      assert.deepEqual(
        rings,
        ['Minimize', 'Maximize', 'Close'].map((label) => ({
          label,
          ring: true,
          inside: true,
          inDialog: false,
        })),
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

      // The claim opened the tray gate: the full menu, with Zuki on the desktop.
      await waitFor('the full tray menu', () => {
        const labels = trayMenu(desktop, app.app.pid).items.map((i) => i.label);
        return FULL_MENU_START.every((l) => labels.includes(l)) && labels.includes('Hide Zuki');
      });
    } finally {
      await app.stop();
    }
  });

  it('saves and quits from the title bar Close of the ready shell', async () => {
    const { desktop, accounts } = setup;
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
        trayMenu(desktop, app.app.pid).items.some((i) => i.label === 'Snooze Zuki'),
      );
      await closeMainWindow(app);
    } finally {
      await app.stop();
    }
  });

  it('offers "Try again" when the data cannot be opened, and signs out from the dialog', async () => {
    const { desktop, accounts } = setup;
    // The user's file is put aside and something that is not a database stands in its place.
    const file = join(desktop.dataDir, 'focus.db');
    const parts = ['', '-wal', '-shm'].filter((suffix) => existsSync(file + suffix));
    for (const suffix of parts) renameSync(file + suffix, `${file}${suffix}.aside`);
    writeFileSync(file, 'not a database, just text\n'.repeat(100));

    const app = await launchApp(desktop, {
      env: { ...accounts.env, TAVRIN_COMPOSITING: 'off' },
    });
    try {
      const shown = await waitFor(
        'the data error',
        async () => {
          const text = await visibleText(app);
          return text.includes("Couldn't open local data: ") ? text : null;
        },
        30000,
      );
      // Words, not the host's code.
      const line = shown.split('\n').find((l) => l.includes("Couldn't open local data")) ?? '';
      assert.equal(
        line,
        "Couldn't open local data: Your data file couldn't be opened. Check that its folder exists and can be written to.",
      );
      // The account page, with its way to sign out, still works without the data.
      await clickButton(app, 'Settings');
      await waitFor('the account page', async () =>
        (await visibleText(app)).includes('Sign out of Tavrin'),
      );
      await clickButton(app, 'Today');

      // The file is back; "Try again" loads the page anew, which opens it.
      rmSync(file);
      for (const suffix of parts) renameSync(`${file}${suffix}.aside`, file + suffix);
      await clickButton(app, 'Try again');
      await waitFor(
        'the shell after trying again',
        async () => {
          const text = await visibleText(app);
          return text.includes('Today') && !text.includes("Couldn't open local data");
        },
        30000,
      );
      await waitFor('the claimed data (full tray menu)', () =>
        trayMenu(desktop, app.app.pid).items.some((i) => i.label === 'Snooze Zuki'),
      );

      // The sign-out dialog, opened with the mouse, holds the keyboard focus: Tab goes round its
      // two buttons only, and each shows its ring.
      await clickButton(app, 'Settings');
      assert.match(app.output(), /drawing: TAVRIN_COMPOSITING=off/);
      const undimmed = brightestBesideDialog(desktop);
      await clickButton(app, 'Sign out of Tavrin');
      // Its backdrop dims the page (at 85 %, the brightest text falls from about 240 to 50).
      const dimmed = await waitFor('the dimmed backdrop', () => {
        const value = brightestBesideDialog(desktop);
        return value < 80 ? { value } : false;
      })
        .then(({ value }) => value)
        .catch(() => brightestBesideDialog(desktop));
      assert.ok(undimmed > 150, `the page beside the dialog shows bright text (${undimmed})`);
      assert.ok(dimmed < 80, `the backdrop dims the page: ${undimmed} → ${dimmed}`);
      const stops = [];
      for (let i = 0; i < 4; i += 1) {
        await pressKey(app, Key.TAB);
        const { label, inDialog, ring } = await focusRing(app);
        stops.push(`${inDialog ? '' : 'outside: '}${label}${ring ? '' : ' (no ring)'}`);
      }
      assert.deepEqual(stops, ['Sign out', 'Cancel', 'Sign out', 'Cancel']);

      await pressKey(app, Key.TAB);
      // The page reloads as the state leaves the authenticated ones; the click may not be answered.
      await pressKey(app, Key.ENTER).catch(() => {});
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
