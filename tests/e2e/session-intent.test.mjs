// One intent, one action: the session controls in the real app under real pointer double clicks,
// a held Space key (the X server's own key repeats), quick repeated starts from the keyboard and
// the tray, Space after a distraction category, and "Mark task done" after the session's task
// was carried forward or dropped from the leftovers. Each step reads the stored events and rows
// from the user's file and the notice the page shows.
//
// The page's own listeners record what reached it (trusted clicks and key downs, with the
// button under each), so a failure says where each press landed. Before every double click or
// press the page is left alone for a second: a control may ignore presses for a moment after
// its panel changed, and the first press of each gesture must count.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import {
  desktopWithAccounts,
  launchWithData,
  mainPage,
  settled,
  sleep,
  todayNoon,
  trayItem,
  trayMenu,
  waitFor,
  xpathText,
  xWindow,
} from './lib/harness.mjs';

const pad = (n) => String(n).padStart(2, '0');
/** A local day key `offset` days from today. */
function dayKey(offset = 0) {
  const d = todayNoon();
  d.setDate(d.getDate() + offset);
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

const SESSION_ACTIVE_TEXT = 'A focus session is already in progress';
const TASK_LOCKED_TEXT = "This task was carried forward or let go; it can't be changed here";
/** Longer than any settle time a control may keep after its panel changes. */
const QUIET_MS = 1000;

// Yesterday's two unfinished tasks, the first one the mission: they are the leftovers too.
const CARRIED = { id: randomUUID(), title: 'Draft the proposal' };
const DROPPED = { id: randomUUID(), title: 'Call the printer' };

function fixture() {
  const at = new Date(Date.now() - 24 * 3600 * 1000).toISOString();
  return [
    ...[CARRIED, DROPPED].map(
      ({ id, title }) =>
        `INSERT INTO daily_tasks (id, title, importance, status, scheduled_date, created_at, updated_at) VALUES ('${id}', '${title}', 'normal', 'todo', '${dayKey(-1)}', '${at}', '${at}');`,
    ),
    `INSERT INTO current_mission (id, task_id, selected_at) VALUES (1, '${CARRIED.id}', '${at}');`,
  ].join('\n');
}

/** Sends the tray menu's item `label` as chosen `times` times at once; waits for the replies. */
async function trayChoices(desktop, pid, label, times) {
  const item = trayItem(desktop, pid);
  const menuPath = item.property('Menu').match(/objectpath '([^']+)'/)[1];
  const { id } = trayMenu(desktop, pid).items.find((i) => i.label === label);
  const args = ['call', '--session', '--dest', item.name, '--object-path', menuPath];
  args.push('--method', 'com.canonical.dbusmenu.Event', String(id), 'clicked', '<int32 0>', '0');
  await Promise.all(
    Array.from(
      { length: times },
      () =>
        new Promise((resolve, reject) => {
          const call = spawn('gdbus', args, { env: desktop.env, stdio: 'ignore' });
          call.once('error', reject);
          call.once('exit', (code) =>
            code === 0 ? resolve() : reject(new Error(`gdbus: the menu event failed (${code})`)),
          );
        }),
    ),
  );
}

// Records in the page what reached it: trusted presses, clicks and key downs, with the button
// each hit, at the time each event was made.
const RECORDER = `
  if (!window.__intent) {
    window.__intent = [];
    const note = (e) => {
      const button = e.target instanceof Element ? e.target.closest('button') : null;
      window.__intent.push({
        type: e.type,
        trusted: e.isTrusted,
        repeat: e.repeat === true,
        key: e.key ?? null,
        detail: e.detail ?? null,
        at: Math.round(e.timeStamp),
        on: button ? (button.getAttribute('aria-label') || button.textContent).trim() : e.target.tagName,
      });
    };
    for (const type of ['mousedown', 'click', 'keydown']) document.addEventListener(type, note, true);
  }
  window.__intent.length = 0;`;

describe('session controls: one intent, one action', () => {
  const setup = desktopWithAccounts({ windowManager: 'openbox' });
  let app;
  let page;

  const sql = (query, values = []) => page.sql(query, values);
  const session = async () =>
    (
      await sql(
        'SELECT id, task_id, status, pause_reason FROM focus_sessions ORDER BY started_at DESC LIMIT 1',
      )
    )[0] ?? null;
  const eventTypes = async (id) =>
    (
      await sql('SELECT type FROM focus_session_events WHERE session_id = ? ORDER BY seq', [id])
    ).map((e) => e.type);
  const sessionCount = async () => (await sql('SELECT COUNT(*) AS n FROM focus_sessions'))[0].n;
  const noticeText = async () => {
    await app.window('TAVRIN');
    const found = await app.driver.findElements(By.css('[role="status"] p'));
    return found.length > 0 ? found[0].getText() : null;
  };
  const dismissNotice = async () => {
    const found = await app.driver.findElements(
      By.css('[role="status"] button[aria-label="Dismiss"]'),
    );
    if (found.length > 0) await found[0].click();
  };
  /** Starts recording what reaches the page; `received()` answers it. */
  const record = async () => {
    await app.window('TAVRIN');
    await app.driver.executeScript(RECORDER);
  };
  const received = () => app.driver.executeScript('return window.__intent');
  const describeReceived = (events) =>
    events
      .map((e) => {
        const how =
          e.type !== 'keydown' ? ` (click count ${e.detail})` : e.repeat ? ' (repeat)' : '';
        return `${e.type}${how} on "${e.on}" at ${e.at} ms`;
      })
      .join(', ');

  /** An enabled button whose text or accessible name holds `text`, inside `within`. */
  const buttonOf = (text, within = '') =>
    waitFor(`the "${text}" button`, async () => {
      await app.window('TAVRIN');
      const quoted = xpathText(text);
      const found = await app.driver.findElements(
        By.xpath(
          `${within}//button[contains(normalize-space(.), ${quoted}) or @aria-label=${quoted}]`,
        ),
      );
      for (const b of found) if (await b.isEnabled()) return b;
      return null;
    });

  /** Moves the pointer onto `element` (scrolled into view first) and clicks it. */
  async function pointerClick(element) {
    await app.driver.executeScript('arguments[0].scrollIntoView({ block: "center" })', element);
    await app.driver.actions().move({ origin: element }).click().perform();
  }

  const waitSession = (what, test) =>
    waitFor(what, async () => {
      const s = await session();
      return s && test(s) ? s : null;
    });

  /** The newest session brought to `want` ("running" or "paused"), then left alone. */
  async function bringTo(want) {
    await dismissNotice();
    let s = await session();
    if (!s || s.status === 'completed' || s.status === 'cancelled') {
      if ((await page.text()).includes('Back to Today')) await page.click('Back to Today');
      await page.click('START FOCUS SESSION');
      s = await waitSession('a running session', (x) => x.status === 'running');
    }
    if (s.status === 'paused' && (want === 'running' || s.pause_reason !== 'manual')) {
      await page.click(s.pause_reason === 'break' ? 'Back to focus' : 'Resume');
      s = await waitSession('running again', (x) => x.status === 'running');
    }
    if (want === 'paused' && s.status === 'running') {
      await page.click('Pause');
      s = await waitSession('paused', (x) => x.status === 'paused');
    }
    await page.shows(want === 'running' ? 'Space to pause' : 'Space to resume');
    await sleep(QUIET_MS);
    return s;
  }

  /** Ends any session and leaves the start panel shown, then leaves the page alone. */
  async function toStartPanel() {
    await dismissNotice();
    const s = await session();
    if (s && (s.status === 'running' || s.status === 'paused')) {
      // The break and distraction panels have no "Finish session" of the plain panel.
      if (s.pause_reason === 'distraction') await bringTo('running');
      await page.click('Finish session');
      await page.shows('Session complete');
    }
    if ((await page.text()).includes('Back to Today')) await page.click('Back to Today');
    await page.shows('Press S to start');
    await sleep(QUIET_MS);
  }

  /** Leaves nothing focused, as the session keys expect. */
  const blur = () => app.driver.executeScript('document.activeElement?.blur()');

  before(async () => {
    app = await launchWithData(setup, fixture());
    page = mainPage(app);
    await page.shows(CARRIED.title, 30000);
    await page.shows('Press S to start');
  });
  after(async () => {
    await app?.stop();
  });

  const xdo = (...args) => {
    const r = spawnSync('xdotool', args, { env: setup.desktop.env, encoding: 'utf8' });
    if (r.status !== 0) throw new Error(`xdotool ${args.join(' ')}: ${r.stderr}`);
  };

  /** Where the centre of `element` is on the screen: the pointer is moved once to find out. */
  async function screenPointOf(element) {
    const win = xWindow(setup.desktop, 'TAVRIN');
    await app.driver.executeScript(
      `window.__moved = null;
       document.addEventListener('mousemove', (e) => { window.__moved = [e.clientX, e.clientY]; },
         { once: true, capture: true });`,
    );
    const [px, py] = [win.x + Math.round(win.width / 2), win.y + Math.round(win.height / 2)];
    xdo('mousemove', '--sync', String(px + 7), String(py + 5));
    xdo('mousemove', '--sync', String(px), String(py));
    const [cx, cy] = await waitFor('the pointer seen by the page', () =>
      app.driver.executeScript('return window.__moved'),
    );
    const rect = await app.driver.executeScript(
      'const r = arguments[0].getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2];',
      element,
    );
    return [Math.round(px - cx + rect[0]), Math.round(py - cy + rect[1])];
  }

  // Two sources of the same gesture: WebDriver's actions (the driver stretches the gap a
  // little, as the received times show) and the X server's own pointer (xdotool), which keeps it.
  const DOUBLE_CLICK_SOURCES = {
    'WebDriver actions': async (button, gapMs) => {
      await app.driver
        .actions({ async: true })
        .move({ origin: button })
        .click()
        .pause(gapMs)
        .click()
        .perform();
    },
    'the X pointer': async (button, gapMs) => {
      const [x, y] = await screenPointOf(button);
      xdo('mousemove', '--sync', String(x), String(y));
      xdo('click', '--repeat', '2', '--delay', String(gapMs), '1');
    },
    // A slow hand: the second press is released well after the controls settled.
    'the X pointer, the second press held': async (button, gapMs) => {
      const [x, y] = await screenPointOf(button);
      xdo('mousemove', '--sync', String(x), String(y));
      xdo(
        'click',
        '1',
        'sleep',
        String(gapMs / 1000),
        'mousedown',
        '1',
        'sleep',
        '0.8',
        'mouseup',
        '1',
      );
    },
  };

  const DOUBLE_CLICKS = [
    { control: 'Pause', from: 'running', wanted: ['pause'] },
    { control: 'Resume', from: 'paused', wanted: ['resume'] },
    { control: 'I got distracted', from: 'running', wanted: ['interrupt'] },
  ];
  for (const [source, doubleClick] of Object.entries(DOUBLE_CLICK_SOURCES)) {
    for (const { control, from, wanted } of DOUBLE_CLICKS) {
      for (const gapMs of [60, 150]) {
        it(`a double click (${source}) on "${control}" ${gapMs} ms apart stores one transition`, async () => {
          const s = await bringTo(from);
          const before = (await eventTypes(s.id)).length;
          const button = await buttonOf(control);
          await app.driver.executeScript(
            'arguments[0].scrollIntoView({ block: "center" })',
            button,
          );
          await record();
          await doubleClick(button, gapMs);
          const stored = (await settled(() => eventTypes(s.id))).slice(before);
          const pointer = (await received()).filter((e) => e.type !== 'keydown');
          // The gesture itself: two presses of the button (a press whose release lands on a
          // control drawn meanwhile makes no click, as with any mouse).
          assert.deepEqual(
            pointer.filter((e) => e.type === 'mousedown').map((e) => e.trusted),
            [true, true],
            `two separate pointer presses reached the page: ${describeReceived(pointer)}`,
          );
          const notice = await noticeText();
          assert.deepEqual(
            { stored, notice },
            { stored: wanted, notice: null },
            `the presses landed on: ${describeReceived(pointer)}`,
          );
          if (control === 'I got distracted') {
            const [open] = await sql(
              'SELECT resolution FROM interruptions WHERE session_id = ? ORDER BY reported_at DESC LIMIT 1',
              [s.id],
            );
            assert.equal(open.resolution, 'unresolved');
          }
        });
      }
    }
  }

  it('holding Space pauses once: its repeats and its release do nothing more', async () => {
    const s = await bringTo('running');
    const before = (await eventTypes(s.id)).length;
    await record();
    await blur();
    // The X server repeats a held key itself, as on any desktop; xdotool holds it down.
    xdo('search', '--onlyvisible', '--name', '^TAVRIN$', 'windowactivate', '--sync');
    xdo('keydown', 'space');
    await sleep(1500);
    xdo('keyup', 'space');
    const stored = (await settled(() => eventTypes(s.id))).slice(before);
    const keys = (await received()).filter((e) => e.type === 'keydown' && e.key === ' ');
    assert.ok(
      keys.filter((k) => k.repeat).length >= 2,
      `the page got the key's repeats: ${describeReceived(keys)}`,
    );
    assert.deepEqual(
      { stored, status: (await session()).status },
      { stored: ['pause'], status: 'paused' },
      `the key downs reached: ${describeReceived(keys)}`,
    );
  });

  it('Space right after choosing a distraction category resumes and keeps the category', async () => {
    const s = await bringTo('running');
    await blur();
    await app.driver.actions().sendKeys('d').perform();
    await waitSession('a distraction', (x) => x.pause_reason === 'distraction');
    await page.shows('Space to get back to it');
    const chip = await buttonOf('Phone', '//section[@aria-label="Distraction check-in"]');
    await pointerClick(chip);
    const category = async () =>
      (
        await sql(
          'SELECT category FROM interruptions WHERE session_id = ? ORDER BY reported_at DESC LIMIT 1',
          [s.id],
        )
      )[0]?.category;
    await waitFor('the category stored', async () => (await category()) === 'phone');
    await sleep(QUIET_MS);
    const before = (await eventTypes(s.id)).length;
    await record();
    // Pressed as the user does: on whatever has the focus now.
    await app.driver.actions().sendKeys(' ').perform();
    const stored = (await settled(() => eventTypes(s.id))).slice(before);
    const keys = (await received()).filter((e) => e.type === 'keydown');
    assert.deepEqual(
      { stored, category: await category(), status: (await session()).status },
      { stored: ['return', 'resume'], category: 'phone', status: 'running' },
      `Space reached: ${describeReceived(keys)}`,
    );
  });

  it('S pressed twice quickly starts one session without a notice', async () => {
    await toStartPanel();
    const sessions = await sessionCount();
    await record();
    await blur();
    await app.driver.actions().keyDown('s').keyUp('s').keyDown('s').keyUp('s').perform();
    await settled(sessionCount);
    const keys = (await received()).filter((e) => e.type === 'keydown');
    assert.equal(keys.length, 2, `both presses reached the page: ${describeReceived(keys)}`);
    assert.deepEqual(
      { started: (await sessionCount()) - sessions, notice: await noticeText() },
      { started: 1, notice: null },
      `one session, and no "${SESSION_ACTIVE_TEXT}"`,
    );
  });

  it('"Start focus" chosen twice quickly in the tray starts one session without a notice', async () => {
    const { desktop } = setup;
    await toStartPanel();
    const sessions = await sessionCount();
    // Both choices sent at once, as two quick clicks in a panel's menu arrive.
    await trayChoices(desktop, app.app.pid, 'Start focus', 2);
    await settled(sessionCount);
    assert.deepEqual(
      { started: (await sessionCount()) - sessions, notice: await noticeText() },
      { started: 1, notice: null },
      `one session, and no "${SESSION_ACTIVE_TEXT}"`,
    );
  });

  const leftoverRow = (title) =>
    `//*[@aria-labelledby="leftovers-heading"]//li[.//p[normalize-space(.)=${xpathText(title)}]]`;
  const missionCard = '//*[@aria-label="Current mission"]';

  it('"Mark task done" after the task was carried forward from the leftovers marks the copy done', async () => {
    await bringTo('running');
    await page.click('Finish session');
    await page.shows('Session complete');
    await page.click('Carry to today', leftoverRow(CARRIED.title));
    const copy = await waitFor('the carried copy', async () => {
      const rows = await sql('SELECT id FROM daily_tasks WHERE carried_from_task_id = ?', [
        CARRIED.id,
      ]);
      return rows[0]?.id;
    });
    await sleep(QUIET_MS);
    await page.click('Mark task done', missionCard);
    const status = async () =>
      (await sql('SELECT status FROM daily_tasks WHERE id = ?', [copy]))[0].status;
    await settled(status);
    assert.deepEqual(
      { copy: await status(), notice: await noticeText() },
      { copy: 'done', notice: null },
      `the live copy done, and no "${TASK_LOCKED_TEXT}"`,
    );
  });

  it('"Mark task done" is not offered once the task was dropped from the leftovers', async () => {
    await toStartPanel().catch(() => {});
    await dismissNotice();
    // The other leftover becomes the mission, as a pick made yesterday would have left it.
    await page.execute('UPDATE current_mission SET task_id = ?, selected_at = ? WHERE id = 1', [
      DROPPED.id,
      new Date().toISOString(),
    ]);
    await app.driver.navigate().refresh();
    await page.shows(DROPPED.title, 30000);
    await page.shows('Press S to start');
    await page.click('START FOCUS SESSION');
    await waitSession('a session on the other leftover', (x) => x.task_id === DROPPED.id);
    await page.shows('Space to pause');
    await page.click('Finish session');
    await page.shows('Session complete');
    await page.click('Drop', leftoverRow(DROPPED.title));
    await waitFor('the task let go', async () => {
      const [row] = await sql('SELECT status FROM daily_tasks WHERE id = ?', [DROPPED.id]);
      return row.status === 'skipped';
    });
    await sleep(QUIET_MS);
    const offered = await app.driver.findElements(
      By.xpath(`${missionCard}//button[contains(normalize-space(.), "Mark task done")]`),
    );
    assert.deepEqual(
      { offered: offered.length > 0, notice: await noticeText() },
      { offered: false, notice: null },
    );
  });
});
