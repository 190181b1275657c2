// Tasks and goals of different months on the real data store: a task links only to a goal of its
// own day's month, a carried copy takes the goal that stands for its goal in the month it lands
// in, a continued goal takes its tasks of the new month along, and each goal card counts and
// lists the same tasks. Each case reads the stored links and the cards on the Goals page.
import { act, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { formatMonthLabel } from '../../shared/dates';
import { localIso, localMs } from '../reviews/testing';
import { createAppStore } from '../store/appStore';
import type { AppStore } from '../store/appStore';
import { carryTask } from '../tasks/carry';
import { AddTaskForm } from '../tasks/AddTaskForm';
import { renderOn } from '../testing/storeTree';
import { openWorkDb, seedTask } from '../testing/workDb';
import type { WorkDb } from '../testing/workDb';
import { GoalsPage } from './GoalsPage';

let app: AppStore;
let w: WorkDb;
const store = () => app.getState();

const TODAY = '2026-12-02';
const NOV = '2026-11';
const DEC = '2026-12';

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(localMs(TODAY, 12));
  app = createAppStore();
  w = await openWorkDb();
});
afterEach(async () => {
  vi.useRealTimers();
  await w.stop();
});

/** A goal row as it stands: "nov" is November's "Essay", "dec" December's "Garden". */
async function seedGoal(id: string, title: string, month: string): Promise<void> {
  const at = localIso(`${month}-01`, 9);
  await w.db.execute(
    "INSERT INTO monthly_goals (id, title, description, category, target_type, target_value, month, status, created_at, updated_at) VALUES (?, ?, '', 'work', 'SESSIONS', 10, ?, 'active', ?, ?)",
    [id, title, month, at, at],
  );
}

/** November's goal continued (or modified) into December, carried out on 1 December. */
async function continueNovember(decision: 'continue' | 'modify' = 'continue'): Promise<void> {
  await store().saveGoalDecision(NOV, {
    goalId: 'nov',
    decision,
    ...(decision === 'modify' ? { title: 'Essay, part two' } : {}),
  });
  await store().applyGoalDecisions(NOV);
}

/** Every task as "title day → goal" ("goal month title", or "no goal"), by day and title. */
async function storedLinks(): Promise<string[]> {
  const rows = await w.db.select<{ title: string; day: string; goal: string | null }>(
    "SELECT t.title, t.scheduled_date AS day, g.month || ' ' || g.title AS goal FROM daily_tasks t LEFT JOIN monthly_goals g ON g.id = t.monthly_goal_id ORDER BY t.scheduled_date, t.title",
  );
  return rows.map((r) => `${r.title} ${r.day} → ${r.goal ?? 'no goal'}`);
}

/** Each goal card of the Goals page as "month title" → its count line and the tasks it lists. */
async function cardsOnPage(): Promise<Record<string, { count: string; tasks: string[] }>> {
  const reads: Array<Promise<unknown>> = [];
  const load = store().loadEarlierGoals;
  act(() =>
    app.setState({
      loadEarlierGoals: (month) => {
        const read = load(month);
        reads.push(read);
        return read;
      },
    }),
  );
  renderOn(app, <GoalsPage />);
  await act(() => Promise.all(reads));
  const cards: Record<string, { count: string; tasks: string[] }> = {};
  for (const article of screen.getAllByRole('article')) {
    // Cards of other months carry their month's label just above them.
    const month = article.closest('section')
      ? article.parentElement!.firstElementChild!.textContent
      : formatMonthLabel(DEC);
    const card = within(article);
    cards[`${month} ${article.getAttribute('aria-label')}`] = {
      count: card.getByText(/^Associated tasks · /).textContent.replace('Associated tasks · ', ''),
      tasks: card
        .queryAllByRole('listitem')
        .map((li) => li.querySelector('span[title]')!.textContent),
    };
  }
  return cards;
}

const nov = (title: string) => `${formatMonthLabel(NOV)} ${title}`;
const dec = (title: string) => `${formatMonthLabel(DEC)} ${title}`;

interface Case {
  name: string;
  /** Rows and decisions before the store's first load. */
  seed?: () => Promise<void>;
  /** What the user does, once the store is loaded. */
  act: () => Promise<unknown>;
  /** The refusal the action ends in, if any. */
  refusal?: string;
  links: string[];
  cards: Record<string, { count: string; tasks: string[] }>;
}

/** "Draft", a task of November's goal on `day`. */
const draft = (day: string, status = 'todo') =>
  seedTask(w.db, {
    id: 'draft',
    title: 'Draft',
    status,
    scheduledDate: day,
    monthlyGoalId: 'nov',
    createdAt: localIso(day, 8),
  });

describe('tasks and goals of different months', () => {
  const cases: Case[] = [
    {
      name: "a task of today links to this month's goal",
      seed: () => seedGoal('dec', 'Garden', DEC),
      act: () => store().createTask({ title: 'Weed', monthlyGoalId: 'dec' }),
      links: [`Weed ${TODAY} → ${DEC} Garden`],
      cards: {
        [dec('Garden')]: { count: '0/1 done', tasks: ['Weed'] },
        [nov('Essay')]: { count: '0/0 done', tasks: [] },
      },
    },
    {
      name: "a task of today is refused last month's goal, and nothing is stored",
      act: () => store().createTask({ title: 'Outline', monthlyGoalId: 'nov' }),
      refusal: `That goal belongs to ${formatMonthLabel(NOV)}; a task links only to a goal of its own month`,
      links: [],
      cards: { [nov('Essay')]: { count: '0/0 done', tasks: [] } },
    },
    {
      name: "a copy carried within its goal's month keeps the goal",
      seed: () => draft('2026-11-29'),
      act: () => carryTask(w.db, 'draft'),
      links: [`Draft 2026-11-29 → ${NOV} Essay`, `Draft 2026-11-30 → ${NOV} Essay`],
      cards: { [nov('Essay')]: { count: '0/1 done', tasks: ['Draft'] } },
    },
    {
      name: 'a copy carried into a month where its goal goes on in no goal links to none',
      seed: () => draft('2026-11-30'),
      act: () => store().carryLeftover('draft'),
      links: [`Draft 2026-11-30 → ${NOV} Essay`, `Draft ${TODAY} → no goal`],
      cards: { [nov('Essay')]: { count: '0/0 done', tasks: [] } },
    },
    {
      name: "a copy carried into the month of its goal's continuation takes the continuation",
      seed: () => draft('2026-11-30'),
      act: async () => {
        await continueNovember();
        await store().carryLeftover('draft');
      },
      links: [`Draft 2026-11-30 → ${NOV} Essay`, `Draft ${TODAY} → ${DEC} Essay`],
      cards: {
        [dec('Essay')]: { count: '0/1 done', tasks: ['Draft'] },
        [nov('Essay')]: { count: '0/0 done', tasks: [] },
      },
    },
    {
      name: 'a copy the Day Wrap carries from the last day of the month takes the continuation',
      seed: () => draft('2026-11-30'),
      act: async () => {
        await continueNovember();
        await store().finishDay('2026-11-30', {
          energy: null,
          note: '',
          taskActions: [{ taskId: 'draft', action: 'carry' }],
        });
      },
      links: [`Draft 2026-11-30 → ${NOV} Essay`, `Draft ${TODAY} → ${DEC} Essay`],
      cards: {
        [dec('Essay')]: { count: '0/1 done', tasks: ['Draft'] },
        [nov('Essay')]: { count: '0/0 done', tasks: [] },
      },
    },
    {
      name: 'copies carried into the new month before "continue" follow the continued goal',
      seed: async () => {
        await draft('2026-11-30');
        await seedTask(w.db, { id: 'rake', title: 'Rake', scheduledDate: '2026-12-01' });
      },
      act: async () => {
        // Carried on 1 December, and on again today, before November's review.
        const first = await carryTask(w.db, 'draft', '2026-12-01');
        await carryTask(w.db, first, TODAY);
        await continueNovember();
      },
      links: [
        `Draft 2026-11-30 → ${NOV} Essay`,
        `Draft 2026-12-01 → ${DEC} Essay`,
        'Rake 2026-12-01 → no goal',
        `Draft ${TODAY} → ${DEC} Essay`,
      ],
      cards: {
        [dec('Essay')]: { count: '0/1 done', tasks: ['Draft'] },
        [nov('Essay')]: { count: '0/0 done', tasks: [] },
      },
    },
    ...(['continue', 'modify'] as const).map((decision): Case => ({
      // As before a task had to share its goal's month: a carried copy kept November's goal,
      // and tasks of December were added to it.
      name: `"${decision}" takes the goal's tasks of the new month along, and only those`,
      seed: async () => {
        await seedTask(w.db, {
          id: 'outline',
          title: 'Outline',
          status: 'done',
          scheduledDate: '2026-11-28',
          monthlyGoalId: 'nov',
        });
        await draft('2026-11-30', 'moved');
        await seedTask(w.db, {
          id: 'copy',
          title: 'Draft',
          status: 'done',
          scheduledDate: '2026-12-01',
          monthlyGoalId: 'nov',
          carriedFromTaskId: 'draft',
          createdAt: localIso('2026-12-01', 8),
        });
        await seedTask(w.db, {
          id: 'print',
          title: 'Print',
          status: 'done',
          scheduledDate: '2026-12-01',
          monthlyGoalId: 'nov',
          createdAt: localIso('2026-12-01', 9),
        });
        await seedTask(w.db, {
          id: 'edit',
          title: 'Edit',
          scheduledDate: TODAY,
          monthlyGoalId: 'nov',
        });
      },
      act: () => continueNovember(decision),
      links: [
        `Outline 2026-11-28 → ${NOV} Essay`,
        `Draft 2026-11-30 → ${NOV} Essay`,
        ...['Draft 2026-12-01', 'Print 2026-12-01', `Edit ${TODAY}`].map(
          (task) => `${task} → ${DEC} ${decision === 'continue' ? 'Essay' : 'Essay, part two'}`,
        ),
      ],
      cards: {
        [dec(decision === 'continue' ? 'Essay' : 'Essay, part two')]: {
          count: '2/3 done',
          tasks: ['Edit', 'Draft', 'Print'],
        },
        [nov('Essay')]: { count: '1/1 done', tasks: ['Outline'] },
      },
    })),
  ];
  it.each(cases.map((c) => [c.name, c] as const))('%s', async (_name, c) => {
    const { seed, act: action, refusal, links, cards } = c;
    await seedGoal('nov', 'Essay', NOV);
    await seed?.();
    await store().init(() => Promise.resolve(w.db));
    const outcome = await action().then(
      () => null,
      (failure: Error) => failure.message,
    );
    expect(outcome ?? store().notice).toBe(refusal ?? null);
    expect(await storedLinks()).toEqual(links);
    expect(await cardsOnPage()).toEqual(cards);
  });

  it("offers today's tasks only this month's active goals", async () => {
    await seedGoal('nov', 'Essay', NOV);
    await seedGoal('dec', 'Garden', DEC);
    await store().init(() => Promise.resolve(w.db));
    renderOn(app, <AddTaskForm />);
    const link = screen.getByRole('combobox', { name: 'Link to monthly goal' });
    expect(
      within(link)
        .getAllByRole('option')
        .map((o) => o.textContent),
    ).toEqual(['No goal', 'Garden']);

    await cardsOnPage();
    const title = (card: string) =>
      within(screen.getByRole('article', { name: card })).queryByRole('textbox', {
        name: 'New task title',
      });
    expect({ Garden: title('Garden') !== null, Essay: title('Essay') !== null }).toEqual({
      Garden: true,
      Essay: false,
    });
  });
});
