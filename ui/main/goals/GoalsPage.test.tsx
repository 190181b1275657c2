// The Goals page: its cards and lines from the store's goals, the editor with its refusals and
// its keyboard, the delete confirmation, and one real round through the data store.
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { addDays, formatMonthLabel, monthOfDay, todayKey } from '../../shared/dates';
import { StaleError } from '../data';
import { applyGoalDecisions, saveGoalDecision } from '../reviews/decisions';
import { monthPeriod } from '../reviews/periods';
import { localMs } from '../reviews/testing';
import { createAppStore } from '../store/appStore';
import type { AppStore } from '../store/appStore';
import { renderOn } from '../testing/storeTree';
import type { AppState } from '../store/types';
import { makeGoalView, makeTask } from '../testing/builders';
import { openWorkDb } from '../testing/workDb';
import type { WorkDb } from '../testing/workDb';
import { daysLeftOfDay } from './GoalCard';
import { createMonthlyGoal } from './repository';
import { GoalsPage } from './GoalsPage';
import type { GoalView } from './records';

let app: AppStore;
const store = () => app.getState();
const TODAY = '2026-03-20';

/** The page on a store that holds these goals (and no database). */
function showGoals(goals: GoalView[], extra: Partial<AppState> = {}) {
  act(() => app.setState({ today: TODAY, goals, ...extra }));
  return renderOn(app, <GoalsPage />);
}

/** Does `step` and lets the promises it starts settle. */
const settle = (step: () => unknown) =>
  act(async () => {
    step();
    await Promise.resolve();
  });

const card = (title: string) => screen.getByRole('article', { name: title });
const companionLine = () => screen.getByText(/^“/).textContent;

beforeEach(() => (app = createAppStore()));

describe('days left in the month', () => {
  it.each([
    ['2026-03', '2026-03-20', 12],
    ['2026-03', '2026-03-31', 1],
    // 02:00 on 1 March is still 28 February: one day left, not none.
    ['2026-02', '2026-02-28', 1],
    ['2024-02', '2024-02-01', 29],
  ])('%s on %s: %d', (month, today, days) => {
    expect(daysLeftOfDay(month, today)).toBe(days);
  });
});

describe('the cards and lines', () => {
  const goal = (title: string, overrides: Partial<GoalView['goal']> = {}) => {
    const view = makeGoalView({ title, month: '2026-03', ...overrides });
    return view;
  };

  it('an empty month offers the examples; the chip opens a prefilled editor', () => {
    showGoals([]);
    expect(companionLine()).toBe('“One clear intention for the month is plenty to start.”');
    expect(screen.getByText('What do you want this month to be about?')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: '16 gym sessions' }));
    const dialog = screen.getByRole('dialog', { name: 'New monthly goal' });
    const field = (name: string) => within(dialog).getByRole<HTMLInputElement>('textbox', { name });
    expect(field('What do you want this month to be about?').value).toBe('Gym');
    expect(field('Description (optional)').value).toBe('');
    expect(
      within(dialog).getByRole<HTMLSelectElement>('combobox', { name: 'Category' }).value,
    ).toBe('fitness');
    expect(
      within(dialog)
        .getByRole('radio', { name: /^Sessions/ })
        .getAttribute('aria-checked'),
    ).toBe('true');
    expect(field('Target sessions').value).toBe('16');
  });

  it('shows a goal of each type with its progress and its days left', () => {
    const days = goal('Practise DSA');
    const none = goal('Read more', { targetType: 'NONE', targetValue: null });
    none.progress = {
      current: 0,
      target: null,
      unit: 'tasks',
      ratio: null,
      tasksDone: 0,
      tasksTotal: 0,
    };
    showGoals([days, none]);
    expect(
      within(card('Practise DSA')).getByText('30% achieved · 12 days left this month'),
    ).toBeTruthy();
    expect(
      within(card('Practise DSA')).getByLabelText('3 of 10 days, 30%', { selector: 'span' }),
    ).toBeTruthy();
    const read = within(card('Read more'));
    expect(read.getByText('No tasks yet')).toBeTruthy();
    expect(read.getByText('Tasks done')).toBeTruthy();
    expect(read.getByLabelText('0 tasks', { selector: 'span' }).textContent).toBe('0');
    expect(read.queryByText(/^\//)).toBeNull();
    expect(read.getByText("No tasks yet. Add today's first step below.")).toBeTruthy();
  });

  it('lists only planned tasks, five until expanded', () => {
    const view = goal('Ship');
    const history = [makeTask({ status: 'moved' }), makeTask({ status: 'skipped' })];
    const planned = Array.from({ length: 6 }, (_, i) => makeTask({ title: `Step ${i + 1}` }));
    view.tasks = [history[0]!, ...planned, history[1]!];
    showGoals([view]);
    const rows = () => within(card('Ship')).getAllByRole('listitem').length;
    expect(rows()).toBe(5);
    fireEvent.click(within(card('Ship')).getByRole('button', { name: 'View all 6' }));
    expect(rows()).toBe(6);
    fireEvent.click(within(card('Ship')).getByRole('button', { name: 'Show fewer' }));
    expect(rows()).toBe(5);
  });

  it.each([
    [1, '“1 active goal this month. One small step today is enough.”'],
    [5, '“5 active goals this month. One small step today is enough.”'],
    [6, "“That's a lot for one month. Fewer goals usually means more progress.”"],
  ])('%d active goals: %s', (n, line) => {
    const goals = Array.from({ length: n }, (_, i) => goal(`Goal ${i + 1}`));
    showGoals([...goals, goal('Done', { status: 'completed' })]);
    expect(companionLine()).toBe(line);
    expect(screen.getByText(`Active (${n})`)).toBeTruthy();
  });

  it('earlier months: labelled, continued, no days left, no deletion', () => {
    const feb = goal('Old habit', { month: '2026-02', id: 'old' });
    showGoals([goal('Now'), feb], { continuations: { old: '2026-03' } });
    const earlier = within(screen.getByRole('region', { name: 'Earlier months' }));
    expect(earlier.getByText('February 2026')).toBeTruthy();
    expect(earlier.getByText('Continued into March 2026')).toBeTruthy();
    expect(earlier.getByText('30% achieved')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Edit Old habit' }));
    const dialog = within(screen.getByRole('dialog', { name: 'Edit monthly goal' }));
    expect(dialog.queryByRole('button', { name: 'Delete goal' })).toBeNull();
    const status = dialog.getByRole('combobox', { name: 'Status' });
    expect([...status.querySelectorAll('option')].map((o) => o.textContent)).toEqual([
      'Active',
      'Completed',
      'Let it go',
    ]);
  });
});

describe('the editor', () => {
  const open = () => {
    showGoals([]);
    fireEvent.click(screen.getByRole('button', { name: 'New Monthly Goal' }));
    return within(screen.getByRole('dialog', { name: 'New monthly goal' }));
  };

  it('filters the target to digits, hides it for no number, and sends no target then', async () => {
    const createGoal = vi.fn(() => Promise.resolve());
    app.setState({ createGoal });
    const dialog = open();
    const target = dialog.getByRole<HTMLInputElement>('textbox', { name: 'Target days' });
    fireEvent.change(target, { target: { value: '2a0' } });
    expect(target.value).toBe('20');
    fireEvent.click(dialog.getByRole('radio', { name: /^No number/ }));
    expect(dialog.queryByRole('textbox', { name: /^Target/ })).toBeNull();
    const title = dialog.getByRole('textbox', { name: 'What do you want this month to be about?' });
    fireEvent.change(title, { target: { value: 'Read' } });
    await settle(() => fireEvent.keyDown(title, { key: 'Enter' }));
    expect(createGoal).toHaveBeenCalledWith(
      expect.objectContaining({ title: 'Read', targetType: 'NONE', targetValue: null }),
    );
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it.each([
    ['Days active', 'Target days', '', 'Set the target days greater than zero'],
    ['Sessions', 'Target sessions', '0', 'Set the target sessions greater than zero'],
    ['Focus minutes', 'Target minutes', '100001', 'Set the target minutes to 100000 or less'],
  ])(
    '%s: the target starts empty, and "%s" of "%s" is refused naming it',
    async (type, field, typed, refusal) => {
      const createGoal = vi.fn(() => Promise.resolve());
      app.setState({ createGoal });
      const dialog = open();
      fireEvent.click(dialog.getByRole('radio', { name: new RegExp(`^${type}`) }));
      const target = dialog.getByRole<HTMLInputElement>('textbox', { name: field });
      expect([target.value, target.placeholder]).toEqual(['', '']);
      fireEvent.change(target, { target: { value: typed } });
      fireEvent.change(
        dialog.getByRole('textbox', { name: 'What do you want this month to be about?' }),
        { target: { value: 'Read' } },
      );
      await settle(() => fireEvent.click(dialog.getByRole('button', { name: 'Create goal' })));
      expect(dialog.getByRole('alert').textContent).toBe(refusal);
      expect(createGoal).not.toHaveBeenCalled();
      expect(target.value).toBe(typed);
    },
  );

  it('shows the user text of a stale delete, not the database text', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const deleteGoal = vi.fn(() =>
      Promise.reject(new StaleError('STALE: statement 1 expected 1 row(s), got 0')),
    );
    showGoals([makeGoalView({ title: 'Gym', month: '2026-03' })], { deleteGoal });
    fireEvent.click(screen.getByRole('button', { name: 'Edit Gym' }));
    fireEvent.change(screen.getByRole('combobox', { name: 'Status' }), {
      target: { value: 'delete' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Save changes' }));
    const confirm = within(screen.getByRole('dialog', { name: 'Delete monthly goal?' }));
    expect(document.activeElement).toBe(confirm.getByRole('button', { name: 'Cancel' }));
    await settle(() => fireEvent.click(confirm.getByRole('button', { name: 'Delete' })));
    const editor = within(screen.getByRole('dialog', { name: 'Edit monthly goal' }));
    expect(editor.getByRole('alert').textContent).toBe(
      'Something changed meanwhile — nothing was saved. Please try again.',
    );
  });

  it('cancelling the confirmation returns to the editor with the status as it was', () => {
    showGoals([makeGoalView({ title: 'Gym', month: '2026-03', status: 'completed' })]);
    fireEvent.click(screen.getByRole('button', { name: 'Edit Gym' }));
    fireEvent.change(screen.getByRole('combobox', { name: 'Status' }), {
      target: { value: 'delete' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Save changes' }));
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.getByRole<HTMLSelectElement>('combobox', { name: 'Status' }).value).toBe(
      'completed',
    );
  });
});

describe('a real round through the data store', () => {
  let w: WorkDb;
  beforeEach(async () => {
    w = await openWorkDb();
    await store().init(() => Promise.resolve(w.db));
  });
  afterEach(() => w.stop());

  it('creates a goal from a chip, adds a task on its card, completes it, deletes it', async () => {
    renderOn(app, <GoalsPage />);
    fireEvent.click(screen.getByRole('button', { name: 'Practise DSA on 20 days' }));
    await settle(() => fireEvent.click(screen.getByRole('button', { name: 'Create goal' })));
    await screen.findByRole('article', { name: 'Practise DSA' });
    const dsa = () => within(card('Practise DSA'));
    fireEvent.change(dsa().getByRole('textbox', { name: 'New task title' }), {
      target: { value: 'Two graph problems' },
    });
    fireEvent.click(dsa().getByRole('button', { name: 'Important' }));
    await settle(() => fireEvent.click(dsa().getByRole('button', { name: 'Enter' })));
    await screen.findByText('Two graph problems');
    expect(store().goals[0]!.tasks).toMatchObject([
      { title: 'Two graph problems', importance: 'high', monthlyGoalId: store().goals[0]!.goal.id },
    ]);
    await settle(() =>
      fireEvent.click(dsa().getByRole('checkbox', { name: 'Mark "Two graph problems" done' })),
    );
    await screen.findByText('1/1 done', { exact: false });
    expect(dsa().getByText(/^5% achieved · \d+ days? left this month$/)).toBeTruthy();

    fireEvent.click(dsa().getByRole('button', { name: 'Edit Practise DSA' }));
    fireEvent.click(screen.getByRole('button', { name: 'Delete goal' }));
    await settle(() => fireEvent.click(screen.getByRole('button', { name: 'Delete' })));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(screen.queryByRole('article')).toBeNull();
    expect(await w.db.select('SELECT monthly_goal_id FROM daily_tasks')).toEqual([
      { monthly_goal_id: null },
    ]);
  });

  it('reads the earlier months that refresh leaves out, with what they were continued into', async () => {
    // A day at least three months back: neither this month nor the last, whose goals refresh loads.
    const then = addDays(todayKey(), -100);
    const month = monthOfDay(then);
    const old = await createMonthlyGoal(
      w.db,
      { title: 'Old habit', targetType: 'NONE' },
      localMs(then),
    );
    const next = localMs(addDays(`${month}-01`, 40));
    await saveGoalDecision(
      w.db,
      monthPeriod(month),
      { goalId: old.id, decision: 'continue' },
      next,
    );
    await applyGoalDecisions(w.db, monthPeriod(month), next);
    await store().refresh();
    expect(store().goals).toEqual([]);

    renderOn(app, <GoalsPage />);
    const earlier = within(await screen.findByRole('region', { name: 'Earlier months' }));
    expect(earlier.getAllByRole('article', { name: 'Old habit' })).toHaveLength(2);
    expect(
      earlier.getByText(
        `Continued into ${formatMonthLabel(monthOfDay(addDays(`${month}-01`, 40)))}`,
      ),
    ).toBeTruthy();
    expect(earlier.getByText(formatMonthLabel(month))).toBeTruthy();
  });

  it('shows the refusal of a blank target, keeps the values, and closes on Escape', async () => {
    renderOn(app, <GoalsPage />);
    fireEvent.click(screen.getByRole('button', { name: 'New Monthly Goal' }));
    const dialog = within(screen.getByRole('dialog', { name: 'New monthly goal' }));
    const title = () =>
      dialog.getByRole<HTMLInputElement>('textbox', {
        name: 'What do you want this month to be about?',
      });
    fireEvent.click(dialog.getByRole('radio', { name: /^Sessions/ }));
    fireEvent.change(title(), { target: { value: 'Gym' } });
    await settle(() => fireEvent.click(dialog.getByRole('button', { name: 'Create goal' })));
    expect(dialog.getByRole('alert').textContent).toBe('Set the target sessions greater than zero');
    expect(title().value).toBe('Gym');
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(store().goals).toEqual([]);
  });
});
