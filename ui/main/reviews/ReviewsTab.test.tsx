// The Reviews page on the real data store (the harness) on a fixed clock: the week's texts,
// cells and chart, navigation, the notes editor with its failure withholding the toast, the
// copy, and the month's decisions by keyboard with the transition.
import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HostError } from '../../shared/host';
import { createMonthlyGoal, listMonthlyGoals } from '../goals/repository';
import { finishSession, startSession } from '../sessions/service';
import { createAppStore } from '../store/appStore';
import type { AppStore } from '../store/appStore';
import { renderOn } from '../testing/storeTree';
import { openWorkDb, PAGE_LOAD_WAIT, seedTask } from '../testing/workDb';
import type { WorkDb } from '../testing/workDb';
import { loadGoalDecisions } from './goalDecisions';
import { NewMonthCard } from '../today/NewMonthCard';
import { ReviewsTab } from './ReviewsTab';
import { localMs } from './testing';

let app: AppStore;
const store = () => app.getState();
let w: WorkDb;
let clipboard: string[];

/** Opens the app's data on `now` (local time of a day key) with the store ready. */
async function openOn(day: string, hour = 12) {
  vi.setSystemTime(localMs(day, hour));
  await store().init(() => Promise.resolve(w.db));
  expect(store().status).toBe('ready');
}

beforeEach(async () => {
  vi.useFakeTimers({ toFake: ['Date'] });
  app = createAppStore();
  w = await openWorkDb();
  clipboard = [];
  Object.defineProperty(navigator, 'clipboard', {
    configurable: true,
    value: { writeText: (text: string) => Promise.resolve(void clipboard.push(text)) },
  });
});
afterEach(async () => {
  vi.useRealTimers();
  await w.stop();
});

async function session(day: string, hour: number, seconds: number, taskId: string | null = null) {
  const s = await startSession(w.db, { taskId, plannedMinutes: null }, localMs(day, hour));
  await finishSession(w.db, s.id, localMs(day, hour) + seconds * 1000);
}

/** A heading the page shows once its period has loaded. */
const heading = (name: string) => screen.findByRole('heading', { name }, PAGE_LOAD_WAIT);

describe('the weekly page', () => {
  it("shows the running week on its Monday, with cells Monday first and the goals' months", async () => {
    const goal = await createMonthlyGoal(
      w.db,
      { title: 'Thesis', targetType: 'DAYS_ACTIVE', targetValue: 20 },
      localMs('2026-03-02'),
    );
    await seedTask(w.db, { id: 't', scheduledDate: '2026-03-30', monthlyGoalId: goal.id });
    await session('2026-03-30', 9, 1500, 't');
    await openOn('2026-03-30', 18);
    renderOn(app, <ReviewsTab />);

    await heading('Week of Mar 30 – Apr 5');
    expect(screen.getByText('Current week · 1 day elapsed')).toBeTruthy();
    expect(screen.getByText('No focus in the same 1 day last week')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Current week' }).hasAttribute('disabled')).toBe(
      true,
    );
    expect(
      screen.getByRole('button', { name: 'Next week, Apr 6 – Apr 12' }).hasAttribute('disabled'),
    ).toBe(true);
    const cells = within(screen.getByRole('group', { name: 'Thesis by day' })).getAllByRole('img');
    expect(cells.map((c) => c.textContent).join('')).toBe('MTWTFSS');
    expect(cells.map((c) => c.getAttribute('aria-label'))).toEqual([
      'Mon: active',
      'Tue: not yet',
      'Wed: outside March 2026',
      'Thu: outside March 2026',
      'Fri: outside March 2026',
      'Sat: outside March 2026',
      'Sun: outside March 2026',
    ]);
    expect(screen.getByText('Target: 20 active days in March 2026')).toBeTruthy();
    expect(screen.getByRole('img', { name: /^Daily focus:/ }).getAttribute('aria-label')).toBe(
      'Daily focus: Mon 25m, Tue not yet, Wed not yet, Thu not yet, Fri not yet, Sat not yet, Sun not yet.',
    );

    fireEvent.click(screen.getByRole('button', { name: 'Show daily focus as a table' }));
    expect(screen.getByRole('table', { name: 'Focus time per day' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Show daily focus as a chart' }));
    expect(screen.queryByRole('table', { name: 'Focus time per day' })).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Previous week, Mar 23 – Mar 29' }));
    await heading('Week of Mar 23 – Mar 29');
    expect(screen.getByText('Finished week')).toBeTruthy();
    expect(screen.getByText('Nothing recorded this week')).toBeTruthy();
  });

  it('withholds "Weekly review saved" after a failed save; a good one saves and toasts', async () => {
    await openOn('2026-03-11');
    renderOn(app, <ReviewsTab />);
    await heading('Week of Mar 9 – Mar 15');
    const field = screen.getByRole('textbox', { name: 'What went well' });
    fireEvent.change(field, { target: { value: 'x'.repeat(2001) } });
    fireEvent.blur(field);
    await screen.findByText('Not saved');
    screen.getByText(/^Couldn't save your notes: Keep each section under 2000 characters\./);
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Complete Weekly Review' }));
      await Promise.resolve();
    });
    expect(screen.queryByText('Weekly review saved')).toBeNull();

    fireEvent.change(field, { target: { value: 'Mornings' } });
    fireEvent.click(screen.getByRole('button', { name: 'Complete Weekly Review' }));
    await screen.findByText('Weekly review saved');
    expect(screen.getByText('Saved')).toBeTruthy();
    const [row] = await w.db.select<{ notes: string }>('SELECT notes FROM weekly_reviews');
    expect(JSON.parse(row!.notes)).toEqual({ wentWell: 'Mornings' });
  });

  it('puts one full stop after a failure text that ends in one', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    await openOn('2026-03-11');
    app.setState({
      saveWeeklyReviewNotes: () =>
        Promise.reject(
          new HostError('error returned from database: (code: 10) disk I/O error', 'io'),
        ),
    });
    renderOn(app, <ReviewsTab />);
    await heading('Week of Mar 9 – Mar 15');
    const field = screen.getByRole('textbox', { name: 'What went well' });
    fireEvent.change(field, { target: { value: 'Mornings' } });
    fireEvent.blur(field);
    expect(
      await screen.findByText(
        "Couldn't save your notes: Something went wrong — nothing was changed. Please try again. Your text is still here; it will save on the next edit.",
      ),
    ).toBeTruthy();
  });

  it('keeps typed notes across a tab switch, and copies them', async () => {
    await openOn('2026-03-11');
    renderOn(app, <ReviewsTab />);
    await heading('Week of Mar 9 – Mar 15');
    fireEvent.change(screen.getByRole('textbox', { name: "Next week's intentions" }), {
      target: { value: 'Ship the beta' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Copy Markdown' }));
    await screen.findByText('Markdown summary copied to clipboard');
    expect(clipboard[0]).toContain("## Reflection\n- Next week's intentions: Ship the beta");

    fireEvent.click(screen.getByRole('tab', { name: /Monthly Review/ }));
    await heading('Month of March 2026');
    fireEvent.click(screen.getByRole('tab', { name: /Weekly Review/ }));
    await heading('Week of Mar 9 – Mar 15');
    expect(
      screen.getByRole<HTMLTextAreaElement>('textbox', { name: "Next week's intentions" }).value,
    ).toBe('Ship the beta');
  });
});

describe('the monthly page', () => {
  it('"Review goals" opens last month; decided by keyboard, the decisions are carried out', async () => {
    const made = localMs('2026-02-03');
    const essay = await createMonthlyGoal(
      w.db,
      { title: 'Essay', targetType: 'SESSIONS', targetValue: 8 },
      made,
    );
    const run = await createMonthlyGoal(w.db, { title: 'Run', targetType: 'NONE' }, made + 60_000);
    await openOn('2026-03-02');
    expect(store().monthEnd).toEqual({ month: '2026-02', goalIds: [essay.id, run.id] });
    const card = renderOn(app, <NewMonthCard />);
    fireEvent.click(screen.getByRole('button', { name: 'Review goals' }));
    expect(store()).toMatchObject({ page: 'reviews', reviewsMonth: '2026-02' });
    card.unmount();
    renderOn(app, <ReviewsTab />);
    await heading('Month of February 2026');
    expect(store().reviewsMonth).toBeNull();
    expect(screen.getByText('Finished month')).toBeTruthy();

    const essayChoice = screen.getByRole('radiogroup', { name: 'Decision for Essay' });
    const options = within(essayChoice).getAllByRole('radio');
    expect(options.map((o) => o.tabIndex)).toEqual([0, -1, -1, -1]);
    fireEvent.keyDown(options[0]!, { key: 'ArrowLeft' });
    await waitFor(() => expect(options[3]!.getAttribute('aria-checked')).toBe('true'));
    fireEvent.keyDown(options[3]!, { key: 'ArrowRight' });
    await waitFor(() => expect(options[0]!.getAttribute('aria-checked')).toBe('true'));
    fireEvent.keyDown(options[0]!, { key: 'ArrowDown' });
    await screen.findByRole('textbox', { name: "Next month's title" });

    const title = screen.getByRole('textbox', { name: "Next month's title" });
    fireEvent.change(title, { target: { value: 'Essay, part two' } });
    fireEvent.blur(title);
    const runChoice = screen.getByRole('radiogroup', { name: 'Decision for Run' });
    fireEvent.click(within(runChoice).getByRole('radio', { name: 'Let go' }));
    await screen.findByText('0 continuing · 1 modified · 0 completed · 1 let go');

    fireEvent.click(
      screen.getByRole('button', { name: 'Complete Monthly Review & Prepare March' }),
    );
    await screen.findByText('Carried out 2 decisions for March 2026');
    await screen.findByText('0 continuing · 1 modified · 0 completed · 1 let go · carried out');
    expect(screen.getAllByText('Decision · carried out')).toHaveLength(2);
    const march = (await listMonthlyGoals(w.db)).filter((g) => g.month === '2026-03');
    expect(march.map((g) => [g.title, g.targetValue])).toEqual([['Essay, part two', 8]]);
    expect((await loadGoalDecisions(w.db, '2026-02')).map((d) => d.decision)).toEqual([
      'modify',
      'let_go',
    ]);
    expect(store().monthEnd).toBeNull();
  });

  it("says what is wrong with next month's title and target where they are typed, and the transition refuses in the same words", async () => {
    await createMonthlyGoal(
      w.db,
      { title: 'Essay', targetType: 'SESSIONS', targetValue: 8 },
      localMs('2026-02-03'),
    );
    await openOn('2026-03-02');
    app.setState({ reviewsMonth: '2026-02' });
    renderOn(app, <ReviewsTab />);
    await heading('Month of February 2026');
    const choice = screen.getByRole('radiogroup', { name: 'Decision for Essay' });
    fireEvent.click(within(choice).getByRole('radio', { name: 'Modify' }));
    const title = await screen.findByRole('textbox', { name: "Next month's title" });
    const target = screen.getByRole('spinbutton', { name: "Next month's target" });
    const shown = () => screen.queryByRole('alert')?.textContent ?? null;

    for (const [typedTitle, typedTarget, message, field] of [
      ['', '8', `Next month's title for "Essay" is blank.`, title],
      ['Essay II', '', `Next month's target for "Essay" is blank.`, target],
      ['Essay II', '0', `Next month's target for "Essay" is 0 — it must be at least 1.`, target],
      [
        'Essay II',
        '-5',
        `Next month's target for "Essay" is negative — it must be at least 1.`,
        target,
      ],
      ['Essay II', '2.5', `Next month's target for "Essay" is 2.5, not a whole number.`, target],
      ['Essay II', '4', null, null],
    ] as const) {
      fireEvent.change(title, { target: { value: typedTitle } });
      fireEvent.change(target, { target: { value: typedTarget } });
      expect(shown()).toBe(message);
      expect(title.getAttribute('aria-invalid')).toBe(field === title ? 'true' : null);
      expect(target.getAttribute('aria-invalid')).toBe(field === target ? 'true' : null);
    }

    fireEvent.change(target, { target: { value: '2.5' } });
    fireEvent.blur(target);
    fireEvent.click(
      screen.getByRole('button', { name: 'Complete Monthly Review & Prepare March' }),
    );
    const refused = `Next month's target for "Essay" is 2.5, not a whole number.`;
    await waitFor(() => expect(screen.getAllByText(refused)).toHaveLength(2));
    expect((await listMonthlyGoals(w.db)).map((g) => g.month)).toEqual(['2026-02']);
    expect((await loadGoalDecisions(w.db, '2026-02'))[0]).toMatchObject({
      decision: 'modify',
      title: 'Essay II',
      targetValue: 2.5,
    });
  });
});
