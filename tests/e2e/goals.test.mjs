// Monthly goals and the Day Wrap in the real app: a goal made from an example, an important task
// added on its card, made the mission, worked on and done; the day wrapped with its honesty
// answer, energy and note, stored with its version-1 snapshot. Between two starts yesterday's
// tasks are written into the user's file; the Day Wrap reaches them with "Previous day" and a
// carried one shows on Today. A note typed just before the window closes is there after a restart.

import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import {
  desktopWithAccounts,
  closeMainWindow,
  launchApp,
  loadIntoDatabase,
  mainPage,
  sleep,
  waitFor,
  xpathText,
} from './lib/harness.mjs';

/** The local day of `date` under the 04:00 rule, `offset` days on, as YYYY-MM-DD. */
function dayKey(offset = 0, date = new Date()) {
  const d = new Date(date);
  if (d.getHours() < 4) d.setDate(d.getDate() - 1);
  d.setDate(d.getDate() + offset);
  const pad = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
}

const TASK = 'Two graph problems';
const radioGroup = (name) => `//*[@role="radiogroup"][@aria-label=${xpathText(name)}]`;

async function typeInto(app, css, text) {
  await app.window('TAVRIN');
  const field = await waitFor(css, async () => (await app.driver.findElements(By.css(css)))[0]);
  await field.sendKeys(text);
}

describe('monthly goals and the Day Wrap', () => {
  const setup = desktopWithAccounts();
  const today = dayKey();
  const yesterday = dayKey(-1);
  const twoDaysAgo = dayKey(-2);

  it('sets a goal, works its task and wraps the day with its snapshot', async () => {
    const { desktop, accounts } = setup;
    const app = await launchApp(desktop, { env: accounts.env });
    const page = mainPage(app);
    try {
      await page.click('Continue with Google');
      await page.shows("Today's Focus Deck", 30000);

      // A goal from an example, and an important task on its card.
      await page.click('Goals');
      await page.click('Practise DSA on 20 days');
      await page.click('Create goal');
      await page.shows("No tasks yet. Add today's first step below.");
      const card = '//article[@aria-label="Practise DSA"]';
      await typeInto(
        app,
        'article[aria-label="Practise DSA"] input[aria-label="New task title"]',
        TASK,
      );
      await page.click('Important', card);
      await typeInto(
        app,
        'article[aria-label="Practise DSA"] input[aria-label="New task title"]',
        Key.ENTER,
      );
      await page.shows(TASK);
      const [goal] = await page.sql(
        'SELECT id, month, target_type, target_value FROM monthly_goals',
      );
      assert.deepEqual(
        { type: goal.target_type, value: goal.target_value, month: goal.month },
        { type: 'DAYS_ACTIVE', value: 20, month: today.slice(0, 7) },
      );
      const [task] = await page.sql(
        'SELECT id, importance, monthly_goal_id FROM daily_tasks WHERE title = ?',
        [TASK],
      );
      assert.deepEqual([task.importance, task.monthly_goal_id], ['high', goal.id]);

      // The mission from the card; a short session on it; then done.
      await page.click(`Set "${TASK}" as current mission`, card);
      await page.click('Today');
      await page.click('START FOCUS SESSION');
      await waitFor(
        'a running session',
        async () =>
          (await page.sql("SELECT id FROM focus_sessions WHERE status = 'running'")).length === 1,
      );
      await sleep(1500);
      await page.click('Finish session');
      await page.shows('Session complete');
      await page.click('Back to Today');
      await page.click(`Mark "${TASK}" done`);
      await waitFor('the task done', async () => {
        const [row] = await page.sql('SELECT status FROM daily_tasks WHERE id = ?', [task.id]);
        return row.status === 'done';
      });

      // The Day Wrap: the honesty answer, energy and a note, saved as a draft, then finished.
      await page.click('Day Wrap & Reflect');
      await page.shows('Wrap up your day');
      await page.click('Yes — fully done', radioGroup(`Did you actually finish ${TASK}?`));
      await page.click('4 — Steady');
      await typeInto(app, 'textarea[aria-label="What supported your focus?"]', 'Phone in a drawer');
      await page.shows('Draft saved locally');
      await page.click('Finish day');
      await page.shows("Today's Focus Deck");
      const [wrap] = await page.sql(
        'SELECT status, energy, note, honesty_answers, metrics_version, metrics FROM reflections WHERE local_date = ?',
        [today],
      );
      assert.deepEqual(
        [wrap.status, wrap.energy, wrap.note, wrap.metrics_version],
        ['completed', 4, 'Phone in a drawer', 1],
      );
      assert.deepEqual(JSON.parse(wrap.honesty_answers), [
        { taskId: task.id, answer: 'yes', previousStatus: 'done', appliedStatus: 'done' },
      ]);
      const snapshot = JSON.parse(wrap.metrics);
      assert.equal(snapshot.version, 1);
      assert.equal(snapshot.day, today);
      assert.deepEqual(Object.keys(snapshot), [
        'version',
        'day',
        'focus',
        'tasks',
        'interruptions',
        'breaks',
        'away',
        'perTask',
        'goals',
      ]);
      assert.equal(snapshot.tasks.importantDone, 1);
      assert.deepEqual(
        snapshot.goals.map((g) => [g.goalId, g.countedToday]),
        [[goal.id, true]],
      );
      await closeMainWindow(app);
    } finally {
      await app.stop();
    }
  });

  it("reaches yesterday's tasks with Previous day and carries one to today", async () => {
    const { desktop, accounts } = setup;
    const at = new Date().toISOString();
    const yesterdays = [
      [randomUUID(), 'Email the landlord'],
      [randomUUID(), 'Sort the receipts'],
    ];
    await loadIntoDatabase(
      join(desktop.dataDir, 'focus.db'),
      yesterdays
        .map(
          ([id, title]) =>
            `INSERT INTO daily_tasks (id, title, importance, status, scheduled_date, created_at, updated_at) VALUES ('${id}', '${title}', 'normal', 'todo', '${yesterday}', '${at}', '${at}');`,
        )
        .join('\n'),
    );

    const app = await launchApp(desktop, { env: accounts.env });
    const page = mainPage(app);
    try {
      await page.shows("Today's Focus Deck", 30000);
      await page.click('Day Wrap & Reflect');
      await page.shows('Reflection recorded locally');
      await page.click('Previous day');
      await page.click('Carry to today', radioGroup('What should happen to Email the landlord?'));
      await page.shows("Will be added to today's Today queue");
      await page.click('Finish day');
      await page.shows('Carried forward • No pressure');
      assert.ok((await page.text()).includes('Email the landlord'));
      const copies = await page.sql(
        'SELECT scheduled_date, status FROM daily_tasks WHERE carried_from_task_id = ?',
        [yesterdays[0][0]],
      );
      assert.deepEqual(copies, [{ scheduled_date: today, status: 'todo' }]);

      // A note typed just before the window closes is saved on the way out.
      await page.click('Day Wrap & Reflect');
      await page.click('Previous day');
      await page.shows('Reflection recorded locally');
      await page.click('Previous day');
      await page.shows('Nothing saved yet');
      await typeInto(
        app,
        'textarea[aria-label="What supported your focus?"]',
        'Typed just before closing',
      );
      await closeMainWindow(app);
    } finally {
      await app.stop();
    }

    const again = await launchApp(desktop, { env: accounts.env });
    const next = mainPage(again);
    try {
      await next.shows("Today's Focus Deck", 30000);
      const rows = await next.sql('SELECT status, note FROM reflections WHERE local_date = ?', [
        twoDaysAgo,
      ]);
      assert.deepEqual(rows, [{ status: 'draft', note: 'Typed just before closing' }]);
    } finally {
      await again.stop();
    }
  });
});
