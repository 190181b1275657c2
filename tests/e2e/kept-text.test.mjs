// Text the app could not store is kept through a quit, or the user is told, in the real app.
// A write that keeps failing (a trigger that refuses every write of its table, left in place)
// through Close, the tray's Quit and SIGTERM: the text is in the user's recovery file and comes
// back where it was typed at the next start. A full disk through a quit: the recovery file cannot
// be written either, and a desktop notification names what was lost. The web process killed with
// a failed draft: the page loads again with the text. A quit during a slow "Finish day". The
// add-task form and the goal editor through a tray command that navigates, and through a quit.
//
// Writes "still on their way" are made so on command by the channel probe (lib/faults.mjs).

import assert from 'node:assert/strict';
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import {
  closeMainWindow,
  launchApp,
  mainPage,
  processTree,
  sleep,
  startAccountService,
  startStandIn,
  startDesktop,
  trayMenu,
  waitFor,
} from './lib/harness.mjs';
import { channelProbe, smallFileSystem } from './lib/faults.mjs';

const NAV = '//nav[@aria-label="Main"]';
const NOTE = 'textarea[aria-label="What supported your focus?"]';
const TASK_TITLE = 'input[aria-label="New task title"]';
const GOAL_DESCRIPTION = 'textarea[placeholder="Why it matters, or what a good month looks like"]';

describe('typed text the app could not store', () => {
  const s = { desktop: null, accounts: null, disk: null, app: null, page: null, probe: null };

  async function start() {
    s.app = await launchApp(s.desktop, { env: s.accounts.env });
    s.page = mainPage(s.app);
    await s.page.shows("Today's Focus Deck", 60000);
    s.probe = channelProbe(s.app);
    await s.probe.install();
  }

  async function ready() {
    if (!s.app || s.app.app.exitCode !== null || s.app.app.signalCode !== null) {
      await s.app?.stop();
      await start();
    }
    return s;
  }

  async function field(css) {
    await s.app.window('TAVRIN');
    return waitFor(css, async () => (await s.app.driver.findElements(By.css(css)))[0]);
  }
  const typeInto = async (css, text) => (await field(css)).sendKeys(text);
  const valueOf = async (css) => (await field(css)).getAttribute('value');

  /** Makes every insert and update of `table` fail, as a file that refuses them would. */
  async function refuse(table) {
    for (const op of ['INSERT', 'UPDATE']) {
      await s.page.execute(
        `CREATE TRIGGER IF NOT EXISTS refuse_${op}_${table} BEFORE ${op} ON ${table} BEGIN SELECT RAISE(ABORT, 'refused'); END`,
      );
    }
  }
  async function allow(table) {
    for (const op of ['INSERT', 'UPDATE']) {
      await s.page.execute(`DROP TRIGGER IF EXISTS refuse_${op}_${table}`);
    }
  }

  /** The user's recovery file: its mode and what it holds, or null when there is none. */
  function recoveryFile() {
    const folder = join(s.desktop.dataDir, 'recovery');
    if (!existsSync(folder)) return null;
    const name = readdirSync(folder).find((f) => /^drafts-[0-9a-f-]+\.json$/.test(f));
    if (!name) return null;
    const path = join(folder, name);
    return {
      mode: statSync(path).mode & 0o777,
      folderMode: statSync(folder).mode & 0o777,
      text: readFileSync(path, 'utf8'),
    };
  }

  async function weeklyNotes() {
    const rows = await s.page.sql('SELECT notes FROM weekly_reviews ORDER BY created_at');
    return Object.assign({}, ...rows.map((r) => JSON.parse(r.notes)));
  }
  const todayNote = async () =>
    (
      await s.page.sql(
        "SELECT note FROM reflections WHERE local_date = (SELECT MAX(local_date) FROM reflections) AND status = 'draft'",
      )
    )[0]?.note ?? null;

  async function openWeeklyReview() {
    await s.page.click('Reviews', NAV);
    await s.page.click('Weekly Review');
    await s.page.shows('Weekly reflection');
  }
  /** Dismisses the app-wide notices, which may lie over the page's buttons. */
  async function dismissNotices() {
    await s.app.window('TAVRIN');
    for (const button of await s.app.driver.findElements(By.css('button[aria-label="Dismiss"]'))) {
      await button.click().catch(() => {});
    }
  }
  async function openTodaysDayWrap() {
    await s.page.click('Today', NAV);
    await dismissNotices();
    await s.page.click('Day Wrap & Reflect');
    await waitFor('the Day Wrap form', async () => {
      const text = await s.page.text();
      return !text.includes('Gathering your day') && text.includes('What supported your focus?');
    });
  }

  /** Waits for the app to end; answers its exit. */
  async function ended(what) {
    const exit = await Promise.race([s.app.exited, sleep(15000).then(() => null)]);
    assert.ok(exit, `the app ended after ${what}`);
    return exit;
  }

  before(async () => {
    s.desktop = await startDesktop();
    s.accounts = await startAccountService(s.desktop);
    s.disk = smallFileSystem(s.desktop.dataDir);
    s.app = await launchApp(s.desktop, { env: s.accounts.env });
    s.page = mainPage(s.app);
    await s.page.click('Continue with Google');
    await s.page.shows("Today's Focus Deck", 60000);
    s.probe = channelProbe(s.app);
    await s.probe.install();
  });

  after(async () => {
    await s.app?.stop();
    s.disk?.free();
    s.disk?.unmount();
    s.accounts?.stop();
    await s.desktop?.stop();
  });

  // A save refused on every try, then the app is asked to end: each way of asking.
  const EXITS = [
    {
      exit: 'Close',
      table: 'weekly_reviews',
      text: 'Kept through Close',
      open: openWeeklyReview,
      css: '#review-note-wentWell',
      stored: async () => (await weeklyNotes()).wentWell ?? null,
      quit: async () => {
        await closeMainWindow(s.app);
        return s.app.exited;
      },
    },
    {
      exit: "the tray's Quit",
      table: 'reflections',
      text: 'Kept through the tray',
      // A Day Wrap save first makes sure the day has its row: that insert is what fails.
      failed: 'reflections',
      open: openTodaysDayWrap,
      css: NOTE,
      stored: todayNote,
      quit: () => {
        trayMenu(s.desktop, s.app.app.pid).click('Quit TAVRIN');
        return ended("the tray's Quit");
      },
    },
    {
      exit: 'SIGTERM',
      table: 'weekly_reviews',
      text: 'Kept through SIGTERM',
      open: openWeeklyReview,
      css: '#review-note-inTheWay',
      stored: async () => (await weeklyNotes()).inTheWay ?? null,
      quit: () => {
        s.app.app.kill('SIGTERM');
        return ended('SIGTERM');
      },
    },
  ];
  for (const c of EXITS) {
    it(`keeps a note whose save keeps failing through ${c.exit} and offers it back`, async () => {
      await ready();
      await refuse(c.table);
      await c.open();
      const since = await s.probe.mark();
      await typeInto(c.css, c.text);
      await s.probe.waitForWrite(c.failed ?? c.text, { ok: false, since });
      await s.page.shows('Not saved');
      const exit = await c.quit();
      assert.equal(exit.code, 0, `the exit after ${c.exit}`);

      const file = recoveryFile();
      assert.ok(file?.text.includes(c.text), `the recovery file: ${file?.text}`);
      assert.deepEqual([file.mode, file.folderMode], [0o600, 0o700], 'readable by the user only');

      // The next start: the write is still refused, the text is back where it was typed.
      await start();
      await c.open();
      assert.equal(await valueOf(c.css), c.text, 'the text is back in its field');
      await s.page.shows('Not saved');
      // Once the table takes writes again, going back to the editor stores it.
      await allow(c.table);
      await s.page.click('Today', NAV);
      await c.open();
      const stored = await waitFor('the stored text', async () =>
        (await c.stored()) === c.text ? c.text : null,
      );
      assert.equal(stored, c.text);
    });
  }

  it('leaves no recovery file once everything is stored', async () => {
    await ready();
    await closeMainWindow(s.app);
    assert.equal(recoveryFile(), null);
  });

  it('names what it could not keep in a notification when the disk is full at the quit', async () => {
    await ready();
    // A notification server on the desktop's bus that tells what it was asked to show.
    const server = await startStandIn(s.desktop.env.DBUS_SESSION_BUS_ADDRESS, ['--notifications']);
    try {
      await openWeeklyReview();
      const text = 'Typed on a full disk';
      s.disk.fill();
      try {
        const since = await s.probe.mark();
        await typeInto('#review-note-carryForward', text);
        await s.probe.waitForWrite(text, { ok: false, since });
        await s.page.shows('Not saved');
        await closeMainWindow(s.app);
      } finally {
        s.disk.free();
      }
      const shown = await server.command('notifications');
      assert.match(
        shown,
        /\[Tavrin couldn't keep what you typed\] .*Your notes on the week of/,
        `the notifications shown: ${shown}`,
      );
      assert.ok(!recoveryFile()?.text.includes(text), 'nothing of it was written on the full disk');
    } finally {
      server.stop();
    }
  });

  it('keeps a failed Day Wrap note when the web process dies', async () => {
    await ready();
    const text = 'Typed before the crash';
    await refuse('reflections');
    await openTodaysDayWrap();
    const earlier = await valueOf(NOTE);
    const since = await s.probe.mark();
    await typeInto(NOTE, text);
    await s.probe.waitForWrite('reflections', { ok: false, since });
    await s.page.shows('Not saved');

    const webProcess = () =>
      processTree(s.app.app.pid).find((p) => p.command.endsWith('/WebKitWebProcess'));
    const crashed = webProcess();
    process.kill(crashed.pid, 'SIGKILL');
    await waitFor(
      'a new web process',
      () => webProcess()?.pid > 0 && webProcess().pid !== crashed.pid,
    );
    await sleep(500);
    await s.app.reconnect();
    await s.page.shows("Today's Focus Deck", 60000);
    await s.page.shows('Your Day Wrap of');
    s.probe = channelProbe(s.app);
    await s.probe.install();
    await openTodaysDayWrap();
    assert.equal(await valueOf(NOTE), earlier + text);
    await allow('reflections');
  });

  it('finishes a slow "Finish day" cut by the quit at the next start, or says it did not', async () => {
    await ready();
    await openTodaysDayWrap();
    const earlier = await valueOf(NOTE);
    await typeInto(NOTE, 'Before the finish');
    await s.probe.waitForWrite('Before the finish', { ok: true });
    // The finish never reaches the host before the exit; words are typed on meanwhile.
    await s.probe.hold(['db_transaction'], []);
    await s.page.click('Finish day');
    await waitFor('the finish on its way', async () => (await s.probe.heldCount()) > 0);
    await typeInto(NOTE, ', and after');
    await closeMainWindow(s.app);
    await start();
    const [row] = await s.page.sql(
      'SELECT status, note FROM reflections WHERE local_date = (SELECT MAX(local_date) FROM reflections)',
    );
    if (row.status !== 'completed') {
      await s.page.shows("wasn't finished before the app closed");
    }
    await openTodaysDayWrap().catch(() => {});
    const shown = row.status === 'completed' ? row.note : await valueOf(NOTE);
    assert.equal(
      shown,
      `${earlier}Before the finish, and after`,
      `the day after the restart: ${row.status}`,
    );
  });

  it('keeps a half-typed task and goal through a tray command and a quit', async () => {
    await ready();
    await s.page.click('Today', NAV);
    await typeInto(TASK_TITLE, 'Call the plumb');
    await s.page.click('Goals', NAV);
    await s.page.click('New Monthly Goal');
    await typeInto(GOAL_DESCRIPTION, 'Half a reason');
    // The tray's "Wrap up today…" as the tray sends it (the item shows only in the evening): the
    // Day Wrap takes the page from both editors.
    const sent = await s.app.invoke('TAVRIN', 'event:emit', {
      event: 'companion://command',
      payload: { type: 'reflect' },
    });
    assert.ok(sent.ok, sent.error);
    await s.page.shows('What supported your focus?');
    await s.page.click('Today', NAV);
    assert.equal(await valueOf(TASK_TITLE), 'Call the plumb');
    await s.page.click('Goals', NAV);
    assert.equal(await valueOf(GOAL_DESCRIPTION), 'Half a reason');

    await closeMainWindow(s.app);
    const kept = recoveryFile()?.text ?? '';
    assert.ok(kept.includes('Call the plumb') && kept.includes('Half a reason'), kept);
    await start();
    await s.page.shows('Kept from when the app last closed');
    assert.equal(await valueOf(TASK_TITLE), 'Call the plumb');
    await s.page.click('Goals', NAV);
    assert.equal(await valueOf(GOAL_DESCRIPTION), 'Half a reason');
  });
});
