// The reviews' month-end decisions and what the pages show around them, in the real app. Between
// two starts four months are written into the user's file: last month with two goals, the month
// before with one, the month before that with a stored summary that can't be read, and this
// month with a goal active today, two weeks ago but not last week. With one app start:
//   - last month's decisions carried out: its page shows the goals "Completed" and "Let go";
//   - a goal of last month that its stored summary lacks is listed (and decided) on its page,
//     so the Today prompt it raises can be cleared where the prompt leads;
//   - Today offers a new task only this month's goals, not last month's still active ones;
//   - the month before last carried out on this day: the continued goal lands in this month with
//     the tasks of this month that its old goal held or that were carried here from its tasks,
//     and Today's prompt stays clear; each goal's card counts the tasks it lists;
//   - the unreadable month keeps its Previous and Next;
//   - the running week does not call this month's goal quiet beside its row active today;
//   - this month carried out early: the Goals page lists next month's goal as next month's.

import assert from 'node:assert/strict';
import { randomUUID } from 'node:crypto';
import { after, before, describe, it } from 'node:test';
import { By } from 'selenium-webdriver';
import {
  desktopWithAccounts,
  launchWithData,
  mainPage,
  settled,
  todayNoon,
  waitFor,
  xpathText,
} from './lib/harness.mjs';

const pad = (n) => String(n).padStart(2, '0');

const TODAY = todayNoon();
const keyOf = (d) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;
const addDays = (d, n) => new Date(d.getFullYear(), d.getMonth(), d.getDate() + n, 12);

/** The month `offset` months from this one: its key ("2026-11"), label and a day in it. */
function month(offset) {
  const first = new Date(TODAY.getFullYear(), TODAY.getMonth() + offset, 1, 12);
  return {
    key: keyOf(first).slice(0, 7),
    label: first.toLocaleDateString('en-US', { month: 'long', year: 'numeric' }),
    day: (d) => new Date(first.getFullYear(), first.getMonth(), d, 12),
  };
}

const THIS = month(0);
const NEXT = month(1);
const LAST = month(-1);
const BEFORE_LAST = month(-2);
const UNREADABLE = month(-3);
const EARLIER = month(-4);

/*
 * The weeks the goal rules measure on the running week: the last complete week (ending on the
 * Sunday on or before yesterday) and the one before it. This month's goal has days in both only
 * when that earlier week ends in this month.
 */
const YESTERDAY = addDays(TODAY, -1);
const LAST_WEEK_SUNDAY = addDays(YESTERDAY, -YESTERDAY.getDay());
const WEEK_BEFORE_SUNDAY = addDays(LAST_WEEK_SUNDAY, -7);
const QUIET_MEASURABLE = keyOf(WEEK_BEFORE_SUNDAY).slice(0, 7) === THIS.key;

const GOALS = {
  essay: { id: randomUUID(), title: 'Essay', month: LAST, type: 'SESSIONS', target: 8 },
  guitar: { id: randomUUID(), title: 'Guitar', month: LAST, type: 'NONE', target: null },
  piano: { id: randomUUID(), title: 'Piano', month: BEFORE_LAST, type: 'NONE', target: null },
  garden: { id: randomUUID(), title: 'Garden plan', month: THIS, type: 'DAYS_ACTIVE', target: 10 },
};

function fixture() {
  const iso = (d, hour = 9) =>
    new Date(d.getFullYear(), d.getMonth(), d.getDate(), hour).toISOString();
  const goal = ({ id, title, month: m, type, target }) =>
    `INSERT INTO monthly_goals (id, title, description, category, target_type, target_value, month, status, created_at, updated_at) VALUES ('${id}', '${title}', '', 'personal', '${type}', ${target ?? 'NULL'}, '${m.key}', 'active', '${iso(m.day(1))}', '${iso(m.day(1))}');`;
  const task = (title, goalId, day, status, id = randomUUID(), from = null) =>
    `INSERT INTO daily_tasks (id, title, monthly_goal_id, importance, status, scheduled_date, completed_at, created_at, updated_at, carried_from_task_id) VALUES ('${id}', '${title}', ${goalId ? `'${goalId}'` : 'NULL'}, 'normal', '${status}', '${keyOf(day)}', ${status === 'done' ? `'${iso(day, 10)}'` : 'NULL'}, '${iso(day, 8)}', '${iso(day, 10)}', ${from ? `'${from}'` : 'NULL'});`;
  const doneTask = (title, goalId, day) => task(title, goalId, day, 'done');
  const carried = randomUUID();
  const chords = [randomUUID(), randomUUID()];
  // A stored summary that is JSON but not a month's review.
  const at = iso(UNREADABLE.day(28));
  return [
    ...Object.values(GOALS).map(goal),
    doneTask('Draft the outline', GOALS.essay.id, LAST.day(3)),
    doneTask('Scales', GOALS.piano.id, BEFORE_LAST.day(5)),
    // As before a task had to share its goal's month: a copy carried into this month kept the
    // month before last's goal, and a task of today was added to it.
    task('Arpeggios', GOALS.piano.id, BEFORE_LAST.day(28), 'moved', carried),
    task('Arpeggios', GOALS.piano.id, TODAY, 'done', randomUUID(), carried),
    task('Sight reading', GOALS.piano.id, TODAY, 'todo'),
    // Carried on through last month into today: the copies, past their goal's month, hold none.
    task('Chords', GOALS.piano.id, BEFORE_LAST.day(28), 'moved', chords[0]),
    task('Chords', null, LAST.day(28), 'moved', chords[1], chords[0]),
    task('Chords', null, TODAY, 'todo', randomUUID(), chords[1]),
    // Two weeks ago (the earlier of the measured weeks, inside this month) and today.
    doneTask('Sow the beds', GOALS.garden.id, WEEK_BEFORE_SUNDAY),
    doneTask('Water the seedlings', GOALS.garden.id, TODAY),
    `INSERT INTO monthly_reviews (id, month, metrics, patterns, engine_version, generated_at, created_at, updated_at) VALUES ('${randomUUID()}', '${UNREADABLE.key}', '{"kind":"month"}', '{}', '2', '${at}', '${at}', '${at}');`,
  ].join('\n');
}

const group = (name) => `//*[@role="radiogroup"][@aria-label=${xpathText(name)}]`;
const goalCard = (title) => `//li[@aria-label=${xpathText(title)}]`;
const PROMPT = 'You have unfinished goals from last month.';

describe('month-end decisions and the review pages around them', () => {
  const setup = desktopWithAccounts();
  let app;
  let page;

  const nav = (label) => page.click(label, '//nav[@aria-label="Main"]');
  const texts = async (xpath) => {
    const found = await app.driver.findElements(By.xpath(xpath));
    return Promise.all(found.map((e) => e.getText()));
  };

  /** The Reviews page opened afresh (on its weekly tab), wherever the step before left off. */
  async function openReviews() {
    await nav('Today');
    await nav('Reviews');
    await page.shows('Weekly reflection');
  }

  /** The monthly review of `target`, reached from the current month with Previous. */
  async function openMonth(target) {
    await openReviews();
    await page.click('Monthly Review');
    await page.shows(`Month of ${THIS.label}`);
    for (let offset = -1; month(offset + 1).key !== target.key; offset -= 1) {
      await page.click(`Previous month, ${month(offset).label}`);
      if (month(offset).key !== UNREADABLE.key) await page.shows(`Month of ${month(offset).label}`);
    }
  }

  /** The goal card at `xpath` on the Goals page: its count line and the tasks it lists, sorted. */
  async function cardOf(xpath) {
    const card = await waitFor(
      xpath,
      async () => (await app.driver.findElements(By.xpath(xpath)))[0],
    );
    // textContent: the captions are set in capitals by style.
    return app.driver.executeScript(
      `const card = arguments[0];
       const count = [...card.querySelectorAll('*')].find(
         (e) => e.children.length === 0 && e.textContent.startsWith('Associated tasks'),
       );
       return {
         count: count ? count.textContent : null,
         tasks: [...card.querySelectorAll('li span[title]')].map((s) => s.textContent).sort(),
       };`,
      card,
    );
  }

  /** Whether the Today page shows the month-end prompt, once what it shows holds for a second. */
  async function todayPrompts() {
    await nav('Today');
    await page.shows("Today's Focus Deck");
    return settled(async () => (await page.text()).includes(PROMPT));
  }

  before(async () => {
    app = await launchWithData(setup, fixture());
    page = mainPage(app);
    await page.shows(PROMPT, 30000);
  });
  after(async () => {
    await app?.stop();
  });

  it("Today offers a new task only this month's goals", async () => {
    const link = '//select[@aria-label="Link to monthly goal"]';
    await waitFor(link, async () => (await app.driver.findElements(By.xpath(link)))[0]);
    assert.deepEqual(await texts(`${link}/option`), ['No goal', GOALS.garden.title]);
  });

  it('after the transition, last month\'s goals show "Completed" and "Let go"', async () => {
    await page.click('Review goals');
    await page.shows(`Month of ${LAST.label}`);
    await page.click('Complete', group('Decision for Essay'));
    await page.click('Let go', group('Decision for Guitar'));
    await page.click('Complete Monthly Review & Prepare');
    await page.shows('Carried out 2 decisions');
    const statuses = await page.sql('SELECT title, status FROM monthly_goals WHERE month = ?', [
      LAST.key,
    ]);
    assert.deepEqual(Object.fromEntries(statuses.map((g) => [g.title, g.status])), {
      Essay: 'completed',
      Guitar: 'abandoned',
    });
    // The page has read the month again once both cards say so.
    await waitFor(
      'both decisions shown as carried out',
      async () =>
        (await texts(`//li[.//*[normalize-space(.)="Decision · carried out"]]`)).length === 2,
    );
    const chips = async (title) =>
      (await texts(`${goalCard(title)}//span[not(ancestor::button)]`)).map((t) => t.trim());
    assert.deepEqual(
      {
        Essay: (await chips('Essay')).includes('Completed'),
        Guitar: (await chips('Guitar')).includes('Let go'),
      },
      { Essay: true, Guitar: true },
      `the cards' chips: Essay ${JSON.stringify(await chips('Essay'))}, Guitar ${JSON.stringify(await chips('Guitar'))}`,
    );
  });

  it("a goal of last month that its stored summary lacks is listed on the page Today's prompt opens", async () => {
    // As carrying out an older month put new goals into last month after it was stored.
    const late = randomUUID();
    const at = new Date().toISOString();
    await page.execute(
      "INSERT INTO monthly_goals (id, title, description, category, target_type, target_value, month, status, created_at, updated_at) VALUES (?, 'Late goal', '', 'personal', 'NONE', NULL, ?, 'active', ?, ?)",
      [late, LAST.key, at, at],
    );
    try {
      // The page reads the file again, as at a start.
      await app.driver.navigate().refresh();
      await page.shows(PROMPT, 30000);
      await page.click('Review goals');
      await page.shows(`Month of ${LAST.label}`);
      const cards = await app.driver.findElements(By.xpath(group('Decision for Late goal')));
      assert.equal(
        cards.length,
        1,
        `a decidable card for the late goal; the page's goal cards: ${JSON.stringify(await app.driver.executeScript("return [...document.querySelectorAll('li[aria-label]')].map((li) => li.getAttribute('aria-label'))"))}`,
      );
      await page.click('Let go', group('Decision for Late goal'));
      await page.click('Complete Monthly Review & Prepare');
      await page.shows('Carried out 1 decision');
      assert.equal(await todayPrompts(), false, 'the prompt is cleared from its own page');
    } finally {
      // Whatever happened above, the later steps start without this prompt.
      await page.execute("UPDATE monthly_goals SET status = 'abandoned' WHERE id = ?", [late]);
      await app.driver.navigate().refresh();
      await page.shows("Today's Focus Deck", 30000);
    }
  });

  it('the month before last carried out now puts its continued goal into this month', async () => {
    assert.equal(await todayPrompts(), false, 'no prompt before');
    await openMonth(BEFORE_LAST);
    await page.click('Continue', group('Decision for Piano'));
    await page.click('Complete Monthly Review & Prepare');
    await page.shows('Carried out 1 decision');
    const pianos = await page.sql(
      "SELECT month FROM monthly_goals WHERE title = 'Piano' ORDER BY created_at",
    );
    assert.deepEqual(
      { months: pianos.map((g) => g.month), prompt: await todayPrompts() },
      { months: [BEFORE_LAST.key, THIS.key], prompt: false },
    );
    await nav('Goals');
    const piano = '//article[@aria-label="Piano"]';
    assert.deepEqual(
      {
        [THIS.key]: await cardOf(`${piano}[not(ancestor::section)]`),
        [BEFORE_LAST.key]: await cardOf(`//section[@aria-label="Earlier months"]${piano}`),
      },
      {
        [THIS.key]: {
          count: 'Associated tasks · 1/3 done',
          tasks: ['Arpeggios', 'Chords', 'Sight reading'],
        },
        [BEFORE_LAST.key]: { count: 'Associated tasks · 1/1 done', tasks: ['Scales'] },
      },
    );
  });

  it("an unreadable month's error card keeps Previous and Next", async () => {
    await openMonth(UNREADABLE);
    await page.shows("Couldn't load this month");
    await page.shows("This review's saved summary can't be read");
    const labels = await app.driver.executeScript(
      `return [...document.querySelectorAll('button')].map((b) => b.getAttribute('aria-label') || b.textContent.trim())`,
    );
    const wanted = [`Previous month, ${EARLIER.label}`, `Next month, ${BEFORE_LAST.label}`];
    assert.deepEqual(
      wanted.filter((w) => labels.includes(w)),
      wanted,
      `the buttons shown: ${JSON.stringify(labels)}`,
    );
    await page.click(`Previous month, ${EARLIER.label}`);
    await page.shows(`Month of ${EARLIER.label}`);
  });

  it("the running week does not call this month's goal quiet beside its row active today", async (t) => {
    if (!QUIET_MEASURABLE) {
      t.skip(`the week before last ends in another month than ${THIS.label}: no goal spans both`);
      return;
    }
    await openReviews();
    const cells = await waitFor('the goal row', async () => {
      const found = await app.driver.findElements(
        By.xpath('//*[@role="group"][@aria-label="Garden plan by day"]/*[@role="img"]'),
      );
      return found.length === 7 ? found : null;
    });
    const todayCell = await cells[(TODAY.getDay() + 6) % 7].getAttribute('aria-label');
    assert.match(todayCell, /: active$/, 'the row shows the goal active today');
    const quiet = (await page.text())
      .split('\n')
      .filter((line) => line.includes('Garden plan was quiet'));
    assert.deepEqual(quiet, [], `beside the row's "${todayCell}"`);
  });

  it("this month carried out early: the Goals page shows next month's goal as next month's", async () => {
    await openMonth(THIS);
    await page.click('Continue', group('Decision for Garden plan'));
    await page.click('Complete Monthly Review & Prepare');
    await page.shows('Carried out 1 decision');
    const made = await page.sql(
      "SELECT month FROM monthly_goals WHERE title = 'Garden plan' ORDER BY created_at",
    );
    assert.deepEqual(
      made.map((g) => g.month),
      [THIS.key, NEXT.key],
    );
    await nav('Goals');
    await page.shows('Garden plan');
    // Month labels are set in capitals: compared without case.
    const named = (text) => text.toLowerCase().includes(NEXT.label.toLowerCase());
    const earlier = await texts('//section[@aria-label="Earlier months"]');
    assert.ok(
      !earlier.some(named),
      `"Earlier months" lists ${NEXT.label}'s goal:\n${earlier.join('\n')}`,
    );
    assert.ok(named(await page.text()), `${NEXT.label} is named on the page`);
  });
});
