// Text the user types survives failed saves, in the real app. The user's data folder sits on a
// small file system that the test fills up while a review note or a Day Wrap note is typed and
// frees again; then the user steps to another week, leaves the page or quits, and the stored rows
// must hold the text (or the user was told). Besides: a Day Wrap form rebuilt from a load that a
// newer edit overtook, text typed while "Finish day" fails, an edit of a wrapped day that the wrap
// itself settled, next month's title when the app closes before the field loses focus, the
// monthly transition after a failed notes save, and SIGTERM while a note waits for its autosave.
//
// Loads and saves "still on their way" are made so on command by the channel probe
// (lib/faults.mjs), never by waiting for a timer.

import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import {
  closeMainWindow,
  launchApp,
  mainPage,
  sendWindowClose,
  sleep,
  startAccountService,
  startDesktop,
  waitFor,
  xpathText,
} from './lib/harness.mjs';
import { channelProbe, smallFileSystem } from './lib/faults.mjs';

const pad = (n) => String(n).padStart(2, '0');
const keyOf = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

/** The local day under the 04:00 rule, `offset` days on, as YYYY-MM-DD. */
function dayKey(offset = 0) {
  const d = new Date();
  if (d.getHours() < 4) d.setDate(d.getDate() - 1);
  d.setDate(d.getDate() + offset);
  return keyOf(d);
}

const NAV = '//nav[@aria-label="Main"]';
const DB = 'sqlite:tavrin-active-user';
const group = (name) => `//*[@role="radiogroup"][@aria-label=${xpathText(name)}]`;
const NOTE = 'textarea[aria-label="What supported your focus?"]';
// The app-wide notice: a status line with its own Dismiss button.
const APP_NOTICE = '//*[@role="status" or @role="alert"][.//button[@aria-label="Dismiss"]]';

/** Last month, with one goal whose decision the month review takes. */
function lastMonth() {
  const d = new Date(dayKey(0) + 'T12:00:00');
  const first = new Date(d.getFullYear(), d.getMonth() - 1, 1, 12);
  const month = keyOf(first).slice(0, 7);
  const label = first.toLocaleDateString('en-US', { month: 'long', year: 'numeric' });
  return { month, label };
}

/**
 * Polls `read` until `accept` holds for its value or the time is up; answers the last value, so
 * that the caller's assertion shows what was there instead.
 */
async function eventually(read, accept, timeoutMs = 15000) {
  const end = Date.now() + timeoutMs;
  let value = await read();
  while (!accept(value) && Date.now() < end) {
    await sleep(200);
    value = await read();
  }
  return value;
}

describe('typed text when saving fails', () => {
  const s = { desktop: null, accounts: null, disk: null, app: null, page: null, probe: null };
  const month = lastMonth();
  const plumberTask = randomUUID();
  const days = {
    footer: dayKey(-1),
    leaveFreed: dayKey(-2),
    leaveFull: dayKey(-3),
    overtaken: dayKey(-4),
    finish: dayKey(-7),
    wrapped: dayKey(-6),
    sigterm: dayKey(-8),
  };

  async function start() {
    s.app = await launchApp(s.desktop, { env: s.accounts.env });
    s.page = mainPage(s.app);
    await s.page.shows("Today's Focus Deck", 60000);
    s.probe = channelProbe(s.app);
    await s.probe.install();
  }

  /** The running app, started again when a test before ended it. */
  async function ready() {
    if (!s.app || s.app.app.exitCode !== null || s.app.app.signalCode !== null) {
      await s.app?.stop();
      await start();
    }
    return s;
  }

  async function restart() {
    await s.app.stop();
    await start();
  }

  async function typeInto(css, text) {
    await s.app.window('TAVRIN');
    const field = await waitFor(css, async () => (await s.app.driver.findElements(By.css(css)))[0]);
    await field.sendKeys(text);
    return field;
  }

  async function fieldValue(css) {
    await s.app.window('TAVRIN');
    const field = await waitFor(css, async () => (await s.app.driver.findElements(By.css(css)))[0]);
    return field.getAttribute('value');
  }

  /** The label the Day Wrap shows for `day`, in the page's own locale. */
  async function dayLabel(day) {
    await s.app.window('TAVRIN');
    return s.app.driver.executeScript(
      `const [y, m, d] = arguments[0].split('-').map(Number);
       return new Date(y, m - 1, d, 12).toLocaleDateString(undefined,
         { weekday: 'long', month: 'short', day: 'numeric', year: 'numeric' });`,
      day,
    );
  }

  /** Opens the Day Wrap of `day` from Today, stepping back a day at a time, and waits for its form. */
  async function openDayWrap(day) {
    const { page } = s;
    await page.click('Today', NAV);
    await page.click('Day Wrap & Reflect');
    for (let d = dayKey(0); ;) {
      const label = await dayLabel(d);
      await page.shows(label);
      await waitFor('the Day Wrap form', async () => {
        const text = await page.text();
        return text.includes(label) && !text.includes('Gathering your day');
      });
      if (d === day) break;
      await page.click('Previous day');
      const [y, m, dd] = d.split('-').map(Number);
      d = keyOf(new Date(y, m - 1, dd - 1, 12));
    }
  }

  const reflection = async (day) =>
    (
      await s.page.sql(
        'SELECT status, note, honesty_answers FROM reflections WHERE local_date = ?',
        [day],
      )
    )[0] ?? null;

  /** Every stored weekly or monthly notes object, merged: section → text. */
  async function storedNotes(table) {
    const rows = await s.page.sql(`SELECT notes FROM ${table} ORDER BY created_at`);
    return Object.assign({}, ...rows.map((r) => JSON.parse(r.notes)));
  }

  async function openWeeklyReview() {
    await s.page.click('Reviews', NAV);
    await s.page.click('Weekly Review');
    await s.page.shows('Weekly reflection');
  }

  async function openLastMonthReview() {
    await s.page.click('Reviews', NAV);
    await s.page.click('Monthly Review');
    await s.page.shows('Monthly Reflection');
    await s.page.click(`Previous month, ${month.label}`);
    await s.page.shows(`Month of ${month.label}`);
    await s.page.shows('Monthly Reflection');
  }

  /** Clicks the first button matching `css` once it is there, scrolled into the middle. */
  async function clickCss(css) {
    await s.app.window('TAVRIN');
    const button = await waitFor(
      css,
      async () => (await s.app.driver.findElements(By.css(css)))[0],
    );
    await s.app.driver.executeScript("arguments[0].scrollIntoView({ block: 'center' })", button);
    await button.click();
  }

  /**
   * Types `text` into the field `css` on a full disk and waits for the failed save of a message
   * holding `failed`; the disk is free again afterwards.
   */
  async function typeOnFullDisk(css, text, failed = text) {
    s.disk.fill();
    try {
      const since = await s.probe.mark();
      await typeInto(css, text);
      await s.probe.waitForWrite(failed, { ok: false, since });
    } finally {
      s.disk.free();
    }
  }

  /** True when the app-wide notice shows within a few seconds. */
  async function appNoticeShown() {
    await s.app.window('TAVRIN');
    return Boolean(
      await waitFor(
        'the app-wide notice',
        async () => (await s.app.driver.findElements(By.xpath(APP_NOTICE))).length > 0,
        5000,
      ).catch(() => false),
    );
  }

  before(async () => {
    s.desktop = await startDesktop();
    s.accounts = await startAccountService(s.desktop);
    s.disk = smallFileSystem(s.desktop.dataDir);
    // A first start makes the user's file; last month's goal and an important task done six
    // days ago go in through the page's own SQL (each page reads them afresh when it opens).
    s.app = await launchApp(s.desktop, { env: s.accounts.env });
    s.page = mainPage(s.app);
    await s.page.click('Continue with Google');
    await s.page.shows("Today's Focus Deck", 60000);
    s.probe = channelProbe(s.app);
    await s.probe.install();
    const made = `${month.month}-01T09:00:00.000Z`;
    const doneAt = `${days.wrapped}T10:00:00.000Z`;
    for (const [query, values] of [
      [
        "INSERT INTO monthly_goals (id, title, description, category, target_type, target_value, month, status, created_at, updated_at) VALUES (?, 'Run', '', 'health', 'DAYS_ACTIVE', 12, ?, 'active', ?, ?)",
        [randomUUID(), month.month, made, made],
      ],
      [
        "INSERT INTO daily_tasks (id, title, importance, status, scheduled_date, completed_at, created_at, updated_at) VALUES (?, 'Call the plumber', 'high', 'done', ?, ?, ?, ?)",
        [plumberTask, days.wrapped, doneAt, doneAt, doneAt],
      ],
    ]) {
      const answer = await s.app.invoke('TAVRIN', 'sql:execute', { db: DB, query, values });
      assert.ok(answer.ok, answer.error);
    }
  });

  after(async () => {
    await s.app?.stop();
    s.disk?.free();
    s.disk?.unmount();
    s.accounts?.stop();
    await s.desktop?.stop();
  });

  // A review note typed on a full disk, its save failed, the disk freed: then the user moves on.
  const REVIEW_EXITS = [
    {
      exit: 'steps to another week',
      section: 'wentWell',
      text: 'Written while the disk was full',
      go: () => clickCss('button[aria-label^="Previous week"]'),
    },
    {
      exit: 'leaves the page',
      section: 'inTheWay',
      text: 'Chat pings, again',
      go: () => s.page.click('Today', NAV),
    },
  ];
  for (const c of REVIEW_EXITS) {
    it(`stores review notes whose save failed once the user ${c.exit}`, async () => {
      const { page } = await ready();
      await openWeeklyReview();
      await typeOnFullDisk(`#review-note-${c.section}`, c.text);
      await page.shows('Not saved');
      await c.go();
      const notes = await eventually(
        () => storedNotes('weekly_reviews'),
        (n) => n[c.section] === c.text,
      );
      assert.equal(notes[c.section], c.text, `the stored weekly notes: ${JSON.stringify(notes)}`);
    });
  }

  it('says "Not saved" in the Day Wrap footer after a failed draft save', async () => {
    const { page, probe, disk } = await ready();
    const day = days.footer;
    await openDayWrap(day);
    await typeInto(NOTE, 'A quiet morning');
    await probe.waitForWrite('A quiet morning', { ok: true });
    await page.shows('Draft saved locally');
    disk.fill();
    let text;
    try {
      const since = await probe.mark();
      await typeInto(NOTE, ' and a walk');
      await probe.waitForWrite(day, { ok: false, since });
      // The page has taken the failure in once it shows anything of it.
      await waitFor('the failure on the page', async () => {
        await s.app.window('TAVRIN');
        const notices = await s.app.driver.findElements(
          By.xpath('//section[@aria-label="Day Wrap"]//*[@role="status"]'),
        );
        return notices.length > 0 || (await page.text()).includes('Not saved');
      });
      text = await page.text();
    } finally {
      disk.free();
    }
    const footer = {
      saysNotSaved: text.includes('Not saved'),
      saysDraftSaved: text.includes('Draft saved locally'),
      chipSaysAutosaved: text.includes('Draft autosaved'),
    };
    assert.deepEqual(
      footer,
      { saysNotSaved: true, saysDraftSaved: false, chipSaysAutosaved: false },
      `the Day Wrap after its failed save:\n${text}`,
    );
  });

  it('stores a Day Wrap note whose save failed once the user leaves the page', async () => {
    const { probe, page } = await ready();
    const day = days.leaveFreed;
    await openDayWrap(day);
    await typeInto(NOTE, 'First line');
    await probe.waitForWrite('First line', { ok: true });
    const text = 'First line, then the disk filled';
    await typeOnFullDisk(NOTE, ', then the disk filled', day);
    await page.click('Today', NAV);
    const row = await eventually(
      () => reflection(day),
      (r) => r?.note === text,
    );
    assert.equal(row?.note, text, `the stored draft of ${day}: ${JSON.stringify(row)}`);
  });

  it('keeps texts typed on a full disk through leaving and quitting, or tells the user', async () => {
    const { probe, disk, page } = await ready();
    const dayText = 'Typed on a full disk, then left';
    const reviewText = 'Carry the morning block';
    const day = days.leaveFull;
    await openDayWrap(day);
    let told;
    disk.fill();
    try {
      // The page goes at once: its save runs (and fails) with no page left to show it.
      const since = await probe.mark();
      await typeInto(NOTE, dayText);
      await page.click('Today', NAV);
      await probe.waitForWrite(day, { ok: false, since });
      told = await appNoticeShown();
      // A review note fails while the user stays on its page, and then the app is closed.
      await openWeeklyReview();
      await typeInto('#review-note-carryForward', reviewText);
      await probe.waitForWrite(reviewText, { ok: false });
    } finally {
      disk.free();
    }
    await closeMainWindow(s.app);
    await restart();
    const dayRow = await reflection(day);
    const notes = await storedNotes('weekly_reviews');
    assert.deepEqual(
      {
        dayWrap: dayRow?.note === dayText || told ? 'stored or told' : 'lost',
        review: notes.carryForward ?? null,
      },
      { dayWrap: 'stored or told', review: reviewText },
      `after the restart: the draft of ${day} ${JSON.stringify(dayRow)}, notice shown ${told}, weekly notes ${JSON.stringify(notes)}`,
    );
  });

  it('keeps the typed note when the user goes to the previous day and back before it loads', async () => {
    const { probe, page } = await ready();
    const day = days.overtaken;
    const [y, m, d] = day.split('-').map(Number);
    const before = keyOf(new Date(y, m - 1, d - 1, 12));
    const text = 'Newest words';
    await openDayWrap(day);
    // The day before loads slowly, and the note's save is still on its way.
    await probe.hold(['sql:select'], [`"${before}"`]);
    await probe.hold(['sql:execute', 'db_transaction'], [text]);
    try {
      await typeInto(NOTE, text);
      await page.click('Previous day');
      await page.shows(await dayLabel(before));
      await page.click('Next day');
      await page.shows(await dayLabel(day));
    } finally {
      await probe.release();
    }
    const released = await eventually(
      () => reflection(day),
      (r) => r?.note === text,
    );
    await waitFor('the Day Wrap form', async () => !(await page.text()).includes('Gathering'));
    const shown = await fieldValue(NOTE);
    // The next change saves the form's content.
    const since = await probe.mark();
    await page.click('3 — Balanced');
    await probe.waitForWrite(day, { ok: true, since });
    const row = await eventually(
      () => reflection(day),
      (r) => r?.note === text,
      3000,
    );
    assert.deepEqual(
      {
        storedOnceReleased: released?.note ?? null,
        shown,
        storedAfterNextChange: row?.note ?? null,
      },
      { storedOnceReleased: text, shown: text, storedAfterNextChange: text },
      'the note after going back to the day',
    );
  });

  it('keeps text typed while "Finish day" is failing', async () => {
    const { probe, disk, page } = await ready();
    const day = days.finish;
    await openDayWrap(day);
    await typeInto(NOTE, 'Before finish');
    await probe.waitForWrite('Before finish', { ok: true });
    // The finish is on its way while the user types on; then it fails on the full disk.
    await probe.hold(['db_transaction'], [`"${day}"`]);
    await page.click('Finish day');
    await waitFor('the finish on its way', async () => (await probe.heldCount()) > 0);
    disk.fill();
    try {
      const since = await probe.mark();
      await typeInto(NOTE, ' and after');
      // A day's writes run in order: the draft's save waits for the finish, and both fail.
      await probe.release();
      await probe.waitForWrite(day, { ok: false, cmd: 'db_transaction' });
      await probe.waitForWrite(day, { ok: false, cmd: 'sql:execute', since });
    } finally {
      disk.free();
    }
    await page.click('Today', NAV);
    const row = await eventually(
      () => reflection(day),
      (r) => r?.note === 'Before finish and after',
    );
    assert.equal(row?.note, 'Before finish and after', `the stored draft: ${JSON.stringify(row)}`);
  });

  it('says what happened when a wrapped day is edited for a task the wrap carried', async () => {
    const { page } = await ready();
    const day = days.wrapped;
    const title = 'Call the plumber';
    await openDayWrap(day);
    await page.click('Partly — more left', group(`Did you actually finish ${title}?`));
    await page.click('Carry to', group(`What should happen to ${title}?`));
    await page.click('Finish day');
    await page.shows("Today's Focus Deck");
    await openDayWrap(day);
    await page.shows('Reflection recorded locally');
    await page.click('Yes — fully done', group(`Did you actually finish ${title}?`));
    await page.click('Save changes');
    const notice = await waitFor('the notice after saving', async () => {
      await s.app.window('TAVRIN');
      const found = await s.app.driver.findElements(
        By.xpath('//section[@aria-label="Day Wrap"]//*[@role="status"]'),
      );
      return found.length > 0 ? found[0].getText() : null;
    });
    const [row] = await page.sql('SELECT honesty_answers FROM reflections WHERE local_date = ?', [
      day,
    ]);
    assert.equal(JSON.parse(row.honesty_answers)[0].answer, 'partly');
    assert.ok(
      notice.includes(title) && !notice.includes('your newer change was kept'),
      `the notice names the task and what happened to it: "${notice}"`,
    );
  });

  it("keeps next month's title typed just before the app is closed", async () => {
    const { page } = await ready();
    await openLastMonthReview();
    await page.click('Modify', group('Decision for Run'));
    const title = await waitFor(
      "the next month's title",
      async () =>
        (
          await s.app.driver.findElements(
            By.xpath(`//label[contains(., "Next month's title")]//input`),
          )
        )[0],
    );
    await title.sendKeys(Key.END, ' three times a week');
    // The window manager's close: the field keeps the focus until the app has ended.
    sendWindowClose(s.desktop, 'TAVRIN');
    const exit = await Promise.race([s.app.exited, sleep(15000).then(() => null)]);
    assert.ok(exit, 'the app ended after the close');
    await restart();
    const rows = await s.page.sql('SELECT goal_decisions FROM monthly_reviews WHERE month = ?', [
      month.month,
    ]);
    const decisions = rows.length ? JSON.parse(rows[0].goal_decisions) : [];
    assert.deepEqual(
      decisions.map((d) => [d.decision, d.title]),
      [['modify', 'Run three times a week']],
    );
  });

  it('keeps the typed reflection through the monthly transition after a failed save', async () => {
    const { page } = await ready();
    const text = 'Short runs worked';
    await openLastMonthReview();
    await page.click('Continue', group('Decision for Run'));
    await typeOnFullDisk('#review-note-worked', text);
    await page.shows('Not saved');
    await page.click('Complete Monthly Review & Prepare');
    // The transition summary reads "… carried out" once the month shows its applied decisions.
    await page.shows('· carried out');
    await page.shows('Monthly Reflection');
    const shown = await fieldValue('#review-note-worked');
    const rows = await page.sql('SELECT notes FROM monthly_reviews WHERE month = ?', [month.month]);
    const stored = rows.length ? (JSON.parse(rows[0].notes).worked ?? null) : null;
    assert.deepEqual({ shown, stored }, { shown: text, stored: text });
  });

  it('saves a Day Wrap note typed just before SIGTERM', async () => {
    const { probe } = await ready();
    const day = days.sigterm;
    const text = 'Typed as the session ended';
    await openDayWrap(day);
    // The note's save has not reached the host when the signal comes: it waits for the app's
    // own quit request, which a handled SIGTERM sends.
    await probe.hold(['sql:execute', 'db_transaction'], [`"${day}"`], { untilQuit: true });
    await typeInto(NOTE, text);
    s.app.app.kill('SIGTERM');
    const exit = await Promise.race([s.app.exited, sleep(15000).then(() => null)]);
    assert.ok(exit, 'the app ended after SIGTERM');
    await restart();
    const row = await reflection(day);
    assert.deepEqual(
      { note: row?.note ?? null, exit: exit.signal ?? exit.code },
      { note: text, exit: 0 },
      'the draft after SIGTERM and a restart',
    );
  });
});
