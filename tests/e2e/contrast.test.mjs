// Readable text on every screen of the real app. Each case names a text by what it says and the
// role it plays; its contrast is computed from the colours the page really draws: the text's
// colour laid over every background of its ancestors, each ancestor's opacity applied to all it
// holds, against the same stack without the text. Informative text needs 4.5:1 on the surface it
// sits on; a dimmed row of a review table needs that too and must still read dimmer than a row
// that is not dimmed.

import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import {
  closeMainWindow,
  desktopWithAccounts,
  launchApp,
  loadIntoDatabase,
  mainPage,
  sleep,
  todayNoon,
  waitFor,
  xpathText,
} from './lib/harness.mjs';

const READABLE = 4.5;

// ---- Colours as the page draws them -------------------------------------------------------

/** A computed CSS colour as sRGB channels 0..1 with alpha. */
function parseColour(text) {
  const t = text.trim();
  if (t === 'transparent') return { r: 0, g: 0, b: 0, a: 0 };
  let m = /^rgba?\((.+)\)$/.exec(t);
  if (m) {
    const [r, g, b, a = 1] = m[1]
      .split(/[\s,/]+/)
      .filter(Boolean)
      .map(Number);
    return { r: r / 255, g: g / 255, b: b / 255, a };
  }
  m = /^color\(srgb (.+)\)$/.exec(t);
  if (m) {
    const [r, g, b, a = 1] = m[1]
      .split(/[\s/]+/)
      .filter(Boolean)
      .map(Number);
    return { r, g, b, a };
  }
  m = /^#([0-9a-f]{6})$/i.exec(t);
  if (m) {
    const n = parseInt(m[1], 16);
    return { r: (n >> 16) / 255, g: ((n >> 8) & 255) / 255, b: (n & 255) / 255, a: 1 };
  }
  throw new Error(`unreadable colour "${text}"`);
}

const mix = (top, below, a) => ({
  r: top.r * a + below.r * (1 - a),
  g: top.g * a + below.g * (1 - a),
  b: top.b * a + below.b * (1 - a),
});

/**
 * The pixel seen through a chain of layers (outermost first, each {background, opacity}), with
 * `top` (a colour or null) drawn inside the innermost one. An ancestor's opacity fades its whole
 * group, text included, over what lies beneath it.
 */
function seenColour(chain, top) {
  const step = (i, below) => {
    const bg = parseColour(chain[i].background);
    let inside = mix(bg, below, bg.a);
    if (i + 1 < chain.length) inside = step(i + 1, inside);
    else if (top) inside = mix(parseColour(top), inside, parseColour(top).a);
    return mix(inside, below, Number(chain[i].opacity));
  };
  return step(0, { r: 1, g: 1, b: 1 });
}

const linear = (c) => (c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4);
const luminance = ({ r, g, b }) => 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);

function contrastRatio(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

/** The contrast of a text drawn in `colour` inside the layers of `chain`. */
const textContrast = (chain, colour) =>
  contrastRatio(seenColour(chain, colour), seenColour(chain, null));

// Each element under `root` (itself included) that holds text of its own, with its colour and
// the background and opacity of every ancestor, outermost first.
const LAYERS = `
  const root = arguments[0];
  const owns = (n) => [...n.childNodes].some((c) => c.nodeType === 3 && c.textContent.trim());
  return [root, ...root.querySelectorAll('*')]
    .filter((n) => owns(n) && n.getClientRects().length > 0)
    .map((n) => {
      const chain = [];
      for (let a = n; a; a = a.parentElement) {
        const s = getComputedStyle(a);
        chain.unshift({ background: s.backgroundColor, opacity: s.opacity });
      }
      return { text: n.textContent.trim(), colour: getComputedStyle(n).color, chain };
    });`;

/** The texts under `element`, each with its contrast; the lowest first. */
async function contrasts(driver, element) {
  const layers = await driver.executeScript(LAYERS, element);
  return layers
    .map(({ text, colour, chain }) => ({ text, ratio: textContrast(chain, colour) }))
    .sort((a, b) => a.ratio - b.ratio);
}

// ---- The screens --------------------------------------------------------------------------

/** Elements whose own text holds any of `texts`. */
const own = (...texts) => texts.map((t) => `//*[text()[contains(., ${xpathText(t)})]]`).join(' | ');
/** The line under the figure of the Day Wrap's card titled `title`. */
const cardLine = (title) =>
  `//div[normalize-space()=${xpathText(title)}]/following-sibling::div[2]`;

// Screen → the informative texts it shows.
const TEXTS = {
  gate: {
    'build line': own('-desktop ('),
    'local data note': own('Local telemetry stays on this machine'),
  },
  'today, nothing planned': {
    'empty list': own('Nothing planned yet'),
    'Day Wrap note': own('Wrap up your day in 2 minutes'),
    "companion's caption": own('Desk companion · '),
  },
  goals: { 'goal without tasks': own('No tasks yet.') },
  companion: {
    breadcrumb: own('Companion configuration'),
    'preview caption': own('Preview · unsaved choices'),
    'preview scale': own('Zoom: '),
    'opacity scale': own('40% (Ghost)'),
    'nudge note': own('Auto-dismisses in 8s'),
  },
  'this week': {
    'data source': own(' · local SQLite'),
    'signals note': own('Deterministic signals'),
    'day start': own('days start 04:00'),
    'no interruptions': own('No interruptions were recorded this week.'),
    'tasks note': own('No tasks were planned for this week.', 'Tasks count on the day'),
  },
  'this month': {
    'card foot': own('without activity'),
    'tasks note': own('No tasks were planned this month.', 'Tasks count on the day'),
  },
  'today, mission set': { 'key hint': own('Press S to start') },
  'today, session running': {
    'start time': own('Started '),
    'key hint': own('Space to pause'),
    'time focused': own('focused so far'),
  },
  'welcome back': { 'closing note': own('Not sure yet?') },
  'day wrap': {
    'focus time line': cardLine('Focus Time'),
    'sessions line': cardLine('Focus Sessions'),
    'tasks line': cardLine('Tasks Completed'),
    'return rate line': cardLine('Return Rate'),
    'note counter': own(' / 280 max'),
    'privacy note': own('Not a scorecard'),
  },
};

/** Every text of `screen` that reads below 4.5:1, as lines for the failure message. */
async function unreadable(app, screen) {
  const { driver } = app;
  const low = [];
  for (const [what, xpath] of Object.entries(TEXTS[screen])) {
    const element = await waitFor(`${screen}: ${what}`, async () => {
      for (const e of await driver.findElements(By.xpath(xpath))) {
        if (await e.isDisplayed()) return e;
      }
      return null;
    }).catch(async (e) => {
      throw new Error(`${e.message} on:\n${await mainPage(app).text()}`, { cause: e });
    });
    const [lowest] = await contrasts(driver, element);
    assert.ok(lowest, `${screen}: ${what} holds no text`);
    if (lowest.ratio < READABLE) {
      low.push(`${screen}: ${what} "${lowest.text}" at ${lowest.ratio.toFixed(2)}:1`);
    }
  }
  return low;
}

/** The rows of the review table whose head holds `column`, each with its cells and contrasts. */
async function tableRows(app, column) {
  const { driver } = app;
  const rows = await driver.findElements(
    By.xpath(`//table[.//th[normalize-space()=${xpathText(column)}]]/tbody/tr`),
  );
  return Promise.all(
    rows.map(async (row) => {
      const cells = await Promise.all(
        (await row.findElements(By.css('td'))).map((c) => c.getText()),
      );
      const first = await row.findElement(By.css('td'));
      return {
        cells,
        lowest: (await contrasts(driver, row))[0],
        // The brightest text of the first cell: the day or the week it names.
        first: (await contrasts(driver, first)).at(-1),
      };
    }),
  );
}

// ---- The user's file ----------------------------------------------------------------------

const pad = (n) => String(n).padStart(2, '0');
const dayKey = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

/**
 * A goal this month without tasks, one finished task with a session a week ago, and a task
 * planned for today, so that this week's review has its figures and table.
 */
function fixture() {
  const today = todayNoon();
  const month = dayKey(today).slice(0, 7);
  const weekAgo = new Date(today);
  weekAgo.setDate(weekAgo.getDate() - 7);
  const start = new Date(weekAgo.getFullYear(), weekAgo.getMonth(), weekAgo.getDate(), 10);
  const end = new Date(start.getTime() + 1500 * 1000);
  const [s, e, at] = [start.toISOString(), end.toISOString(), start.toISOString()];
  const [goal, task, session] = [randomUUID(), randomUUID(), randomUUID()];
  const planned = [randomUUID(), 'Water the plants', 'todo', dayKey(today), 'NULL'];
  return [
    `INSERT INTO monthly_goals (id, title, description, category, target_type, target_value, month, status, created_at, updated_at) VALUES ('${goal}', 'Read more', '', 'personal', 'NONE', NULL, '${month}', 'active', '${at}', '${at}');`,
    ...[[task, 'Outline the essay', 'done', dayKey(weekAgo), `'${e}'`], planned].map(
      ([id, title, status, day, done]) =>
        `INSERT INTO daily_tasks (id, title, monthly_goal_id, importance, status, scheduled_date, completed_at, created_at, updated_at) VALUES ('${id}', '${title}', NULL, 'normal', '${status}', '${day}', ${done}, '${at}', '${at}');`,
    ),
    `INSERT INTO focus_sessions (id, task_id, planned_duration_seconds, started_at, ended_at, elapsed_seconds, segment_started_at, status, pause_reason, last_seen_at, created_at, updated_at) VALUES ('${session}', '${task}', 1500, '${s}', '${e}', 1500, NULL, 'completed', NULL, '${e}', '${s}', '${e}');`,
    `INSERT INTO focus_session_events (id, session_id, seq, type, at, payload, created_at) VALUES ('${randomUUID()}', '${session}', 1, 'start', '${s}', '{}', '${s}');`,
    `INSERT INTO focus_session_events (id, session_id, seq, type, at, payload, created_at) VALUES ('${randomUUID()}', '${session}', 2, 'complete', '${e}', '{}', '${e}');`,
  ].join('\n');
}

// ---- The test -----------------------------------------------------------------------------

const NAV = '//nav[@aria-label="Main"]';
const AWAY_MS = 1000;

describe('readable text on every screen', () => {
  const setup = desktopWithAccounts();

  it('computes contrast from the colours drawn, opacity included', () => {
    const canvas = [{ background: 'rgb(15, 17, 23)', opacity: '1' }];
    const cases = [
      { chain: canvas, colour: 'rgb(100, 116, 139)', ratio: 3.97 },
      { chain: [{ background: 'rgb(0, 0, 0)', opacity: '1' }], colour: '#ffffff', ratio: 21 },
      {
        // A row at half opacity on a card: its faint dash almost vanishes.
        chain: [
          { background: 'rgb(24, 27, 34)', opacity: '1' },
          { background: 'rgba(0, 0, 0, 0)', opacity: '0.5' },
        ],
        colour: 'rgb(100, 116, 139)',
        ratio: 1.85,
      },
      { chain: canvas, colour: 'color(srgb 1 1 1 / 0)', ratio: 1 },
    ];
    for (const { chain, colour, ratio } of cases) {
      assert.equal(textContrast(chain, colour).toFixed(2), ratio.toFixed(2), colour);
    }
  });

  it('shows every informative text at 4.5:1 or more, and dimmed rows readable', async () => {
    const { desktop, accounts } = setup;
    const low = [];
    const rows = { week: [], month: [] };

    // First start: the gate, then an empty Today.
    let app = await launchApp(desktop, { env: accounts.env });
    let page = mainPage(app);
    try {
      await page.shows('Continue with Google', 30000);
      low.push(...(await unreadable(app, 'gate')));
      await page.click('Continue with Google');
      await page.shows("Today's Focus Deck", 30000);
      low.push(...(await unreadable(app, 'today, nothing planned')));
      await closeMainWindow(app);
    } finally {
      await app.stop();
    }
    await loadIntoDatabase(`${desktop.dataDir}/focus.db`, fixture());

    // Second start: the pages over the loaded rows, then a session left running by a crash.
    app = await launchApp(desktop, { env: accounts.env });
    page = mainPage(app);
    try {
      await page.shows("Today's Focus Deck", 30000);
      await page.click('Goals', NAV);
      await page.shows('Read more');
      low.push(...(await unreadable(app, 'goals')));
      await page.click('Companion', NAV);
      low.push(...(await unreadable(app, 'companion')));

      await page.click('Reviews', NAV);
      await page.shows('Weekly reflection');
      low.push(...(await unreadable(app, 'this week')));
      rows.week.push(...(await tableRows(app, 'Focus Time')));
      await app.driver
        .findElement(By.xpath('//button[starts-with(@aria-label, "Previous week")]'))
        .click();
      await page.shows('Finished week');
      await waitFor('last week in the table', async () =>
        (await tableRows(app, 'Focus Time')).some((r) => r.cells[1] === '25m'),
      );
      rows.week.push(...(await tableRows(app, 'Focus Time')));
      await page.click('Monthly Review');
      await page.shows('Monthly Reflection');
      low.push(...(await unreadable(app, 'this month')));
      rows.month.push(...(await tableRows(app, 'Week Span')));

      await page.click('Today', NAV);
      await page.planMission('Write the report');
      low.push(...(await unreadable(app, 'today, mission set')));
      await page.click('START FOCUS SESSION');
      await page.shows('focused so far');
      low.push(...(await unreadable(app, 'today, session running')));
    } finally {
      app.app.kill('SIGKILL');
      await app.stop();
    }

    // Third start, after longer than the away threshold: Welcome back, then the Day Wrap.
    await sleep(AWAY_MS + 1000);
    app = await launchApp(desktop, {
      env: { ...accounts.env, TAVRIN_DEV_AWAY_THRESHOLD_MS: String(AWAY_MS) },
    });
    page = mainPage(app);
    try {
      await page.shows('Not sure yet?', 30000);
      low.push(...(await unreadable(app, 'welcome back')));
      await page.click('I took a break');
      await waitFor(
        'the dialog to close',
        async () => (await app.driver.findElements(By.css('[role="dialog"]'))).length === 0,
      );
      await page.click('Day Wrap & Reflect');
      await page.shows('Not a scorecard');
      low.push(...(await unreadable(app, 'day wrap')));
    } finally {
      await app.stop();
    }

    // Review rows: an upcoming day (every figure "—"), a quiet day (no focus, nothing planned)
    // and a week still to come are dimmed; each stays readable and reads dimmer than a day with
    // focus.
    const dash = (r) => r.cells.slice(1).every((c) => c === '—');
    const upcoming = rows.week.filter(dash);
    const quiet = rows.week.filter(
      (r) => !dash(r) && r.cells[1] === '0m' && r.cells[3] === '0 / 0',
    );
    const worked = rows.week.find((r) => r.cells[1] === '25m');
    const future = rows.month.filter((r) => r.cells.includes('Still to come'));
    const weeks = rows.month.filter((r) => !r.cells.includes('Still to come'));
    assert.ok(worked, JSON.stringify(rows.week));
    assert.ok(quiet.length > 0, JSON.stringify(rows.week));
    // Only a Sunday has no upcoming day in its week; only a month's last week no week to come.
    if (todayNoon().getDay() !== 0) assert.ok(upcoming.length > 0, JSON.stringify(rows.week));
    const reference = Math.min(...weeks.map((r) => r.first.ratio));
    const dimmed = [
      ...[...upcoming, ...quiet].map((r) => ({ r, than: worked.first.ratio })),
      ...future.map((r) => ({ r, than: reference })),
    ];
    for (const { r, than } of dimmed) {
      const row = `row "${r.cells.join(' | ')}"`;
      if (r.lowest.ratio < READABLE) {
        low.push(`${row}: "${r.lowest.text}" at ${r.lowest.ratio.toFixed(2)}:1`);
      }
      if (r.first.ratio >= than) low.push(`${row} not dimmed: ${r.first.ratio} ≥ ${than}`);
    }
    assert.deepEqual(low, [], `texts below ${READABLE}:1 or rows not dimmed`);
  });
});
