// Failures that keep the window and name their cause, in the real app: stored review snapshots
// with the right outer shape but missing inner fields, the data's start on a full disk and on a
// read-only data folder (each followed by "Try again" once the fault is gone), the goal
// description's length limit, and a second start with another runtime folder on the same data.
//
// The user's data folder sits on a small file system the test fills up, and is made read-only
// with a read-only bind mount (the tests run as root, so file modes alone would not bite).

import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import {
  closeMainWindow,
  launchApp,
  mainPage,
  startAccountService,
  startDesktop,
  waitFor,
} from './lib/harness.mjs';
import { readOnlyFolder, smallFileSystem } from './lib/faults.mjs';

const pad = (n) => String(n).padStart(2, '0');
const keyOf = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const DB = 'sqlite:tavrin-active-user';
const NAV = '//nav[@aria-label="Main"]';

/** Today under the 04:00 rule, as a Date at its noon. */
function todayNoon() {
  const d = new Date();
  if (d.getHours() < 4) d.setDate(d.getDate() - 1);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate(), 12);
}

/** Last week's Monday and last month, as their review keys. */
function lastPeriods() {
  const today = todayNoon();
  const monday = new Date(today);
  monday.setDate(today.getDate() - ((today.getDay() + 6) % 7) - 7);
  const month = new Date(today.getFullYear(), today.getMonth() - 1, 1, 12);
  return {
    week: keyOf(monday),
    month: keyOf(month).slice(0, 7),
  };
}

const SQLITE_TEXTS =
  /code: \d+|database or disk is full|sqlite|readonly database|error returned from database/i;
/** A host code shown as it is ("database_open_failed"): a word with an underscore in it. */
const BARE_CODE = /\b[a-z]+(_[a-z]+)+\b/;

describe('failures that keep the window and name their cause', () => {
  const s = { desktop: null, accounts: null, disk: null, readOnly: null, app: null, page: null };
  const periods = lastPeriods();

  async function start() {
    s.app = await launchApp(s.desktop, { env: s.accounts.env });
    s.page = mainPage(s.app);
  }

  /** Ends the app as its user does, runs `between`, and starts it again. */
  async function restart(between = async () => {}) {
    if (s.app.app.exitCode === null) await closeMainWindow(s.app).catch(() => {});
    await s.app.stop();
    await between();
    await start();
  }

  /** The text of the page once the start has settled on the error screen or on Today. */
  async function settledStart() {
    return waitFor(
      'the start to settle',
      async () => {
        const t = await s.page.text();
        return t.includes("Couldn't open local data") || t.includes("Today's Focus Deck")
          ? t
          : null;
      },
      60000,
    );
  }

  async function execute(query, values = []) {
    const answer = await s.app.invoke('TAVRIN', 'sql:execute', { db: DB, query, values });
    assert.ok(answer.ok, answer.error);
  }

  /** The frame's parts that must stay whatever a page does. */
  async function frame() {
    await s.app.window('TAVRIN');
    const count = async (xpath) => (await s.app.driver.findElements(By.xpath(xpath))).length;
    return {
      sidebar: (await count(`${NAV}//button[@aria-label="Today"]`)) > 0,
      closeButton: (await count('//button[@aria-label="Close"]')) > 0,
    };
  }

  before(async () => {
    s.desktop = await startDesktop();
    s.accounts = await startAccountService(s.desktop);
    s.disk = smallFileSystem(s.desktop.dataDir);
    await start();
    await s.page.click('Continue with Google');
    await s.page.shows("Today's Focus Deck", 60000);
  });

  after(async () => {
    await s.app?.stop();
    s.readOnly?.unmount();
    s.disk?.free();
    s.disk?.unmount();
    s.accounts?.stop();
    await s.desktop?.stop();
  });

  // Each snapshot passes the stored row's outer check (kind, key, days, totals, goals, the
  // pattern report's window and list) and lacks what the page reads inside.
  const SNAPSHOTS = [
    {
      kind: 'week',
      table: 'weekly_reviews',
      key: 'week_start_date',
      tab: 'Weekly Review',
      heading: 'Weekly reflection',
    },
    {
      kind: 'month',
      table: 'monthly_reviews',
      key: 'month',
      tab: 'Monthly Review',
      heading: 'Monthly Reflection',
    },
  ];

  for (const c of SNAPSHOTS) {
    it(`keeps the frame and offers "Try again" for a broken snapshot of a ${c.kind}`, async () => {
      const at = new Date().toISOString();
      const key = periods[c.kind];
      await execute(
        `INSERT INTO ${c.table} (id, ${c.key}, metrics, patterns, engine_version, generated_at, created_at, updated_at) VALUES (?, ?, ?, ?, '2', ?, ?, ?)`,
        [
          randomUUID(),
          key,
          JSON.stringify({ kind: c.kind, key, days: [], totals: {}, goals: [] }),
          JSON.stringify({ window: {}, patterns: [] }),
          at,
          at,
          at,
        ],
      );
      const { page } = s;
      try {
        // The review opens on the current period; the broken one is the period before.
        await page.click('Reviews', NAV);
        await page.click(c.tab);
        await page.shows(c.heading);
        const previous = await s.app.driver.findElement(
          By.css(`button[aria-label^="Previous ${c.kind}"]`),
        );
        await s.app.driver.executeScript(
          "arguments[0].scrollIntoView({ block: 'center' })",
          previous,
        );
        await previous.click();
        // Either the page's error card shows, or the window has lost its frame.
        await waitFor('the error card or a blank window', async () => {
          const text = await page.text();
          return text.includes('Try again') || !(await frame()).sidebar;
        });
        const shown = { ...(await frame()), tryAgain: (await page.text()).includes('Try again') };
        assert.deepEqual(
          shown,
          { sidebar: true, closeButton: true, tryAgain: true },
          `the window after opening the broken snapshot:\n${await page.text()}`,
        );
      } finally {
        // A blank window comes back with a new page load.
        await s.app.driver.executeScript('location.reload()');
        await page.shows("Today's Focus Deck", 60000);
      }
    });
  }

  it('limits the goal description to 2,000 characters', async () => {
    const { page, app } = s;
    await page.click('Goals', NAV);
    await page.click('Practise DSA on 20 days');
    const field = await waitFor(
      'the description field',
      async () =>
        (
          await app.driver.findElements(
            By.xpath('//label[.//span[normalize-space(.)="Description (optional)"]]//textarea'),
          )
        )[0],
    );
    const maxLength = await field.getAttribute('maxLength');
    // A paste of 2,100 characters, as the user's editing inserts it.
    await app.driver.executeScript(
      `arguments[0].focus();
       arguments[0].select();
       document.execCommand('insertText', false, 'x'.repeat(2100));`,
      field,
    );
    await page.click('Create goal');
    await page.shows('Practise DSA');
    const rows = await waitFor('the new goal', async () => {
      const found = await page.sql(
        "SELECT length(description) AS n, description FROM monthly_goals WHERE title = 'Practise DSA'",
      );
      return found.length > 0 ? found : null;
    });
    assert.deepEqual({ maxLength, stored: rows[0].n }, { maxLength: '2000', stored: 2000 });
  });

  it('does not run a second start with another runtime folder beside the first', async () => {
    const runtime = mkdtempSync(join(tmpdir(), 'quillet-e2e-run-'));
    let second = null;
    let ended = null;
    try {
      second = await launchApp(s.desktop, {
        env: { ...s.accounts.env, XDG_RUNTIME_DIR: runtime },
      });
    } catch (failure) {
      ended = failure.message;
    }
    try {
      let secondText = '';
      if (second) {
        const page = mainPage(second);
        // It settles on a page of its own: the user's data, or the word that it is in use.
        secondText = await waitFor(
          'the second start to settle',
          async () => {
            if (second.app.exitCode !== null) return 'ended';
            const text = await page.text();
            return text.includes("Today's Focus Deck") || /in use/i.test(text) ? text : null;
          },
          60000,
        );
      }
      assert.ok(
        ended !== null || !secondText.includes("Today's Focus Deck"),
        `the second start shows the user's data beside the first:\n${secondText}`,
      );
    } finally {
      await second?.stop();
      rmSync(runtime, { recursive: true, force: true });
    }
  });

  it('shows the start error screen for a read-only data folder, and starts after Try again', async () => {
    await restart(async () => {
      s.readOnly = readOnlyFolder(s.desktop.dataDir);
    });
    try {
      const text = await settledStart();
      const line = text.split('\n').find((l) => l.includes("Couldn't open local data")) ?? '';
      assert.ok(
        line !== '' && !SQLITE_TEXTS.test(line) && !BARE_CODE.test(line),
        `the start on a read-only data folder shows:\n${text}`,
      );
      s.readOnly.writable();
      await s.page.click('Try again');
      await s.page.shows("Today's Focus Deck", 60000);
      // The data works again: a task added on Today is stored.
      const field = await waitFor(
        'the new task field',
        async () =>
          (await s.app.driver.findElements(By.css('input[aria-label="New task title"]')))[0],
      );
      await field.sendKeys('Back on a writable folder', Key.ENTER);
      const rows = await waitFor('the task stored', async () => {
        const found = await s.page.sql('SELECT title FROM daily_tasks WHERE title = ?', [
          'Back on a writable folder',
        ]);
        return found.length > 0 ? found : null;
      });
      assert.equal(rows.length, 1);
    } finally {
      s.readOnly.unmount();
      s.readOnly = null;
    }
  });

  it('names a full disk in its own words on the start error screen, and starts after Try again', async () => {
    // A session left running makes the page's start write. The page starts over as "Try again"
    // does (a new page load opens the data afresh) while the app keeps the file open: a start of
    // the whole app would first close its owner lookup's connection, and that last close can fold
    // the write-ahead log into the file and free the log's space on the full disk.
    await restart();
    await s.page.shows("Today's Focus Deck", 60000);
    const at = new Date(Date.now() - 60000).toISOString();
    await execute(
      "INSERT INTO focus_sessions (id, task_id, planned_duration_seconds, started_at, ended_at, elapsed_seconds, segment_started_at, status, pause_reason, last_seen_at, created_at, updated_at) VALUES (?, NULL, 1500, ?, NULL, 0, ?, 'running', NULL, ?, ?, ?)",
      [randomUUID(), at, at, at, at, at],
    );
    let text;
    s.disk.fill();
    try {
      await s.app.window('TAVRIN');
      await s.app.driver.executeScript('window.e2eOldPage = true; location.reload();');
      await waitFor(
        'the new page',
        async () => !(await s.app.driver.executeScript('return window.e2eOldPage === true')),
      );
      text = await settledStart();
    } finally {
      s.disk.free();
    }
    assert.ok(
      text.includes("Couldn't open local data"),
      `the start on a full disk shows:\n${text}`,
    );
    await s.page.click('Try again');
    await s.page.shows("Today's Focus Deck", 60000);
    const line = text.split('\n').find((l) => l.includes("Couldn't open local data")) ?? '';
    assert.ok(
      line.includes('Your disk is full — free some space, then try again.') &&
        !SQLITE_TEXTS.test(line) &&
        !BARE_CODE.test(line),
      `the start error screen says: "${line}"`,
    );
  });
});
