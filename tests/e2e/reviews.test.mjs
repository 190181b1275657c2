// The reviews in the real app. Between two starts last month is written into the user's file:
// three goals, their tasks, three sessions and an interruption. "Review goals" on Today opens
// that month; its figures match the rows and its snapshot is stored; one goal is continued by
// keyboard, one modified (its new title typed, then straight to the transition) and one let go,
// and carrying them out creates this month's two goals. The copied Markdown is read back from the
// display's clipboard; notes typed in the weekly reflection survive a switch of tabs.

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { randomUUID } from 'node:crypto';
import { describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import {
  desktopWithAccounts,
  launchWithData,
  mainPage,
  todayNoon,
  waitFor,
  xpathText,
} from './lib/harness.mjs';

const pad = (n) => String(n).padStart(2, '0');

const monthLabel = (y, m) =>
  new Date(y, m - 1, 1).toLocaleDateString('en-US', { month: 'long', year: 'numeric' });

/** Last month's fixture as SQL, with what its review must show. */
function lastMonth() {
  const today = todayNoon();
  const first = new Date(today.getFullYear(), today.getMonth() - 1, 1);
  const [y, m] = [first.getFullYear(), first.getMonth() + 1];
  const month = `${y}-${pad(m)}`;
  const day = (d) => `${month}-${pad(d)}`;
  const at = (d, h, min = 0) => new Date(y, m - 1, d, h, min).toISOString();
  const made = at(1, 9);
  const goals = {
    essay: [randomUUID(), 'Essay', 'SESSIONS', 8],
    run: [randomUUID(), 'Run', 'DAYS_ACTIVE', 12],
    guitar: [randomUUID(), 'Guitar', 'NONE', null],
  };
  const tasks = [
    [randomUUID(), 'Draft the outline', goals.essay[0], 'done', day(3)],
    [randomUUID(), 'Run 5 km', goals.run[0], 'done', day(4)],
    [randomUUID(), 'Practise scales', goals.guitar[0], 'todo', day(10)],
  ];
  // Sessions of 25, 45 and 30 minutes: 1h 40m in all.
  const sessions = [
    [randomUUID(), tasks[0][0], 3, 10, 1500],
    [randomUUID(), tasks[1][0], 4, 18, 2700],
    [randomUUID(), tasks[0][0], 10, 9, 1800],
  ];
  const sql = [
    ...Object.values(goals).map(
      ([id, title, type, target], i) =>
        `INSERT INTO monthly_goals (id, title, description, category, target_type, target_value, month, status, created_at, updated_at) VALUES ('${id}', '${title}', '', 'personal', '${type}', ${target ?? 'NULL'}, '${month}', 'active', '${at(1, 9, i)}', '${at(1, 9, i)}');`,
    ),
    ...tasks.map(
      ([id, title, goal, status, scheduled]) =>
        `INSERT INTO daily_tasks (id, title, monthly_goal_id, importance, status, scheduled_date, completed_at, created_at, updated_at) VALUES ('${id}', '${title}', '${goal}', 'normal', '${status}', '${scheduled}', ${status === 'done' ? `'${made}'` : 'NULL'}, '${made}', '${made}');`,
    ),
    ...sessions.flatMap(([id, task, d, h, seconds]) => {
      const start = at(d, h);
      const end = new Date(Date.parse(start) + seconds * 1000).toISOString();
      return [
        `INSERT INTO focus_sessions (id, task_id, planned_duration_seconds, started_at, ended_at, elapsed_seconds, segment_started_at, status, pause_reason, last_seen_at, created_at, updated_at) VALUES ('${id}', '${task}', 1500, '${start}', '${end}', ${seconds}, NULL, 'completed', NULL, '${end}', '${start}', '${end}');`,
        `INSERT INTO focus_session_events (id, session_id, seq, type, at, payload, created_at) VALUES ('${randomUUID()}', '${id}', 1, 'start', '${start}', '{}', '${start}');`,
        `INSERT INTO focus_session_events (id, session_id, seq, type, at, payload, created_at) VALUES ('${randomUUID()}', '${id}', 2, 'complete', '${end}', '{}', '${end}');`,
      ];
    }),
    `INSERT INTO interruptions (id, session_id, source, category, reported_at, resolution, returned_at, time_to_return_seconds, created_at, updated_at) VALUES ('${randomUUID()}', '${sessions[0][0]}', 'reported', 'phone', '${at(3, 10, 10)}', 'resumed', '${at(3, 10, 12)}', 120, '${at(3, 10, 10)}', '${at(3, 10, 12)}');`,
  ].join('\n');
  const days = new Date(y, m, 0).getDate();
  return {
    sql,
    month,
    goals,
    label: monthLabel(y, m),
    nextLabel: monthLabel(today.getFullYear(), today.getMonth() + 1),
    days,
  };
}

/** What the test display's clipboard holds. */
function clipboardText(desktop) {
  const out = spawnSync('xclip', ['-o', '-selection', 'clipboard'], {
    env: desktop.env,
    encoding: 'utf8',
    timeout: 5000,
  });
  if (out.status !== 0) throw new Error(`xclip: ${out.stderr}`);
  return out.stdout;
}

const group = (name) => `//*[@role="radiogroup"][@aria-label=${xpathText(name)}]`;

describe('the reviews', () => {
  const setup = desktopWithAccounts();

  it('reviews last month, carries out its decisions and copies the summary', async () => {
    const { desktop } = setup;
    const fixture = lastMonth();
    const app = await launchWithData(setup, fixture.sql);
    const page = mainPage(app);
    const { driver } = app;
    try {
      await page.shows('You have unfinished goals from last month.', 30000);
      await page.click('Review goals');
      await page.shows(`Month of ${fixture.label}`);
      await page.shows('Finished month');
      const text = await page.text();
      for (const shown of [
        '1h 40m',
        '2 done · 3 planned',
        `3 / ${fixture.days}`,
        '1 of 1 interruption returned',
        'Longest 45m',
      ]) {
        assert.ok(text.includes(shown), `"${shown}" in:\n${text}`);
      }
      const [row] = await page.sql(
        'SELECT engine_version, metrics FROM monthly_reviews WHERE month = ?',
        [fixture.month],
      );
      assert.equal(row.engine_version, '2');
      assert.equal(JSON.parse(row.metrics).totals.focus.seconds, 6000);

      // Essay continued by keyboard: the group's one tab stop, then the arrows, wrapping.
      const options = await driver.findElements(By.xpath(`${group('Decision for Essay')}//button`));
      const stops = await Promise.all(options.map((b) => b.getAttribute('tabindex')));
      assert.deepEqual(stops, ['0', '-1', '-1', '-1']);
      await driver.executeScript('arguments[0].focus()', options[0]);
      await driver.actions().sendKeys(Key.ARROW_LEFT).perform();
      await driver.actions().sendKeys(Key.ARROW_RIGHT).perform();
      await page.click('Let go', group('Decision for Guitar'));
      await page.click('Modify', group('Decision for Run'));
      const title = await waitFor(
        'the title field',
        async () =>
          (
            await driver.findElements(By.xpath(`//label[contains(., "Next month's title")]//input`))
          )[0],
      );
      await title.sendKeys(Key.END, ' three times a week');
      // Straight to the transition: the title is saved as the field loses focus.
      await page.click('Complete Monthly Review & Prepare');
      await page.shows(`Carried out 3 decisions for ${fixture.nextLabel}`);
      await page.shows('1 continuing · 1 modified · 0 completed · 1 let go · carried out');

      const goals = await page.sql(
        'SELECT title, month, status FROM monthly_goals ORDER BY month, created_at',
      );
      const thisMonth = goals.filter((g) => g.month !== fixture.month);
      assert.deepEqual(thisMonth.map((g) => g.title).sort(), ['Essay', 'Run three times a week']);
      assert.deepEqual(
        goals.filter((g) => g.month === fixture.month).map((g) => [g.title, g.status]),
        [
          ['Essay', 'active'],
          ['Run', 'active'],
          ['Guitar', 'abandoned'],
        ],
      );

      await page.click('Copy Markdown');
      await page.shows('Markdown summary copied to clipboard');
      const markdown = await waitFor('the summary on the clipboard', async () => {
        const copied = clipboardText(desktop);
        return copied.startsWith('# Monthly Review') ? copied : null;
      });
      assert.ok(markdown.startsWith(`# Monthly Review: ${fixture.label}\n- Focus time: 1h 40m\n`));
      assert.ok(markdown.includes('- Task completion: 67% (2/3)'), markdown);
      assert.ok(markdown.includes('- Essay: 2/8 sessions, 2 active days — Continue'), markdown);
      assert.ok(markdown.includes('- Run: 1/12 days, 1 active day — Modify'), markdown);
      assert.ok(markdown.includes('- Guitar: 0/1 tasks, 0 active days — Let go'), markdown);

      // Weekly notes survive a switch of tabs.
      await page.click('Weekly Review');
      await page.shows('Weekly reflection');
      const note = await driver.findElement(By.css('#review-note-wentWell'));
      await note.sendKeys('Mornings without chat');
      await page.click('Monthly Review');
      await page.shows('Monthly Reflection');
      await page.click('Weekly Review');
      await page.shows('Weekly reflection');
      const again = await driver.findElement(By.css('#review-note-wentWell'));
      assert.equal(await again.getAttribute('value'), 'Mornings without chat');
      const [notes] = await page.sql('SELECT notes FROM weekly_reviews');
      assert.deepEqual(JSON.parse(notes.notes), { wentWell: 'Mornings without chat' });

      // The Goals page lists this month's two new goals.
      await page.click('Goals');
      await page.shows('Run three times a week');
      assert.ok((await page.text()).includes('Essay'));
    } finally {
      await app.stop();
    }
  });
});
