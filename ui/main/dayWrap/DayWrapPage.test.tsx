// The Day Wrap page on the real data store: the draft autosave and its footer, answers that move
// a task among the unfinished ones, the decisions, a wrapped day's edit with a conflict, the day
// switcher, saving on quit and after a failed finish, and a failed load.
import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HostError } from '../../shared/host';
import { addDays } from '../../shared/dates';
import { startSession } from '../sessions/service';
import { createAppStore } from '../store/appStore';
import { createPageScope } from '../store/pageScope';
import type { PageScope } from '../store/pageScope';
import type { AppStore } from '../store/appStore';
import { renderOn } from '../testing/storeTree';
import { flushAndQuit } from '../shell/quit';
import { setTaskDone, upsertMission } from '../tasks/repository';
import { openWorkDb, seedTask } from '../testing/workDb';
import type { WorkDb } from '../testing/workDb';
import { DayWrapEntry } from '../today/DailyPulse';
import { DayWrapPage } from './DayWrapPage';

let app: AppStore;
let scope: PageScope;
let w: WorkDb;
const store = () => app.getState();

beforeEach(async () => {
  scope = createPageScope();
  app = createAppStore({ scope });
  w = await openWorkDb();
  await store().init(() => Promise.resolve(w.db));
});
afterEach(async () => {
  vi.useRealTimers();
  await w.stop();
});

async function seedDay(day: string) {
  await seedTask(w.db, {
    id: 'ship',
    title: 'Ship the report',
    importance: 'high',
    status: 'done',
    scheduledDate: day,
  });
  await seedTask(w.db, { id: 'tests', title: 'Write tests', scheduledDate: day });
  await seedTask(w.db, { id: 'call', title: 'Call Sam', scheduledDate: day });
}

/** Shows the page on `day` once it has loaded; from then on only timeouts are fake. */
async function show(day = store().today) {
  act(() => store().openDayWrap(day));
  renderOn(app, <DayWrapPage />);
  await screen.findByText(/^(Nothing saved yet|Draft saved locally|Reflection recorded)/);
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
}

/** Lets the autosave delay pass and waits for the queued draft write. */
async function autosave(ms = 700) {
  await act(() => vi.advanceTimersByTimeAsync(ms));
  await act(() => scope.writes.drain());
  await act(() => Promise.resolve());
}

const row = async (day: string) =>
  (
    await w.db.select<{ status: string; energy: number | null; note: string | null }>(
      'SELECT status, energy, note, task_actions FROM reflections WHERE local_date = ?',
      [day],
    )
  )[0];

/** Lets the database answer (without moving the fake clock) until `find` finds its element. */
async function until<T>(find: () => T | null): Promise<T> {
  for (let turn = 0; turn < 1000; turn += 1) {
    const found = find();
    if (found !== null) return found;
    await act(() => new Promise((resolve) => setImmediate(resolve)));
  }
  throw new Error('the page did not get there');
}

const radio = (name: string) => screen.getByRole('radio', { name });
const group = (name: string) => screen.getByRole('radiogroup', { name });

describe('a day without a row', () => {
  beforeEach(async () => {
    await seedDay(store().today);
    await show();
  });

  it('saves a draft 700 ms after the energy is chosen; the chosen energy pressed again clears', async () => {
    expect(screen.getByText('Nothing saved yet — changes save as you go')).toBeTruthy();
    fireEvent.click(radio('3 — Balanced'));
    await autosave(699);
    expect(await row(store().today)).toBeUndefined();
    await autosave(1);
    expect(await row(store().today)).toMatchObject({ status: 'draft', energy: 3 });
    expect(screen.getByText('Draft saved locally')).toBeTruthy();
    expect(screen.getByText(/^Draft autosaved \d/)).toBeTruthy();

    fireEvent.click(radio('3 — Balanced'));
    expect(radio('3 — Balanced').getAttribute('aria-checked')).toBe('false');
    await autosave();
    expect((await row(store().today))?.energy).toBeNull();
  });

  it('saves a note typed continuously once, 700 ms after the last keystroke', async () => {
    const save = vi.spyOn(store(), 'saveDayWrapDraft');
    const note = screen.getByRole('textbox', { name: 'What supported your focus?' });
    for (const text of ['a', 'ab', 'abc']) {
      fireEvent.change(note, { target: { value: text } });
      await act(() => vi.advanceTimersByTimeAsync(300));
    }
    expect(save).not.toHaveBeenCalled();
    expect(screen.getByText('3 / 280 max')).toBeTruthy();
    await autosave(400);
    expect(save).toHaveBeenCalledTimes(1);
    expect((await row(store().today))?.note).toBe('abc');
  });

  it('an answer of "partly" moves the task among the unfinished ones at once', () => {
    const unfinished = () =>
      within(screen.getByRole('region', { name: 'What should happen to unfinished tasks?' }))
        .queryAllByRole('radiogroup')
        .map((g) => g.getAttribute('aria-label'));
    expect(unfinished()).toEqual([
      'What should happen to Write tests?',
      'What should happen to Call Sam?',
    ]);
    fireEvent.click(
      within(group('Did you actually finish Ship the report?')).getByRole('radio', {
        name: 'Partly — more left',
      }),
    );
    expect(
      screen.getByText('Moves to the unfinished list below — decide where it settles'),
    ).toBeTruthy();
    expect(unfinished()[0]).toBe('What should happen to Ship the report?');
  });

  it('"Carry all to tomorrow" decides every open task of today', () => {
    fireEvent.click(screen.getByRole('button', { name: 'Carry all to tomorrow' }));
    for (const title of ['Write tests', 'Call Sam']) {
      const chosen = within(group(`What should happen to ${title}?`)).getByRole('radio', {
        checked: true,
      });
      expect(chosen.textContent).toBe('Carry to tomorrow');
    }
    expect(screen.getAllByText("Will be pre-loaded onto tomorrow's Today queue")).toHaveLength(2);
  });

  it('a quit request saves a pending note before quitting', async () => {
    let noteAtQuit: string | null | undefined;
    w.host.setCommand('quit_app', async () => {
      noteAtQuit = (await row(store().today))?.note;
      return null;
    });
    fireEvent.change(screen.getByRole('textbox', { name: 'What supported your focus?' }), {
      target: { value: 'Typed just before closing' },
    });
    await act(() => flushAndQuit(app));
    expect(noteAtQuit).toBe('Typed just before closing');
  });
});

describe('finishing', () => {
  it('a failed finish shows why and keeps the last edits as the draft', async () => {
    const day = store().today;
    await seedDay(day);
    await upsertMission(w.db, 'call');
    await startSession(w.db, { taskId: 'call', plannedMinutes: 25 });
    await show(day);
    fireEvent.click(
      within(group('What should happen to Call Sam?')).getByRole('radio', {
        name: 'Drop quietly',
      }),
    );
    fireEvent.change(screen.getByRole('textbox', { name: 'What supported your focus?' }), {
      target: { value: 'Late thought' },
    });
    fireEvent.click(screen.getByRole('button', { name: 'Finish day' }));
    await until(() =>
      screen.queryByText('Finish or cancel the current focus session before changing the mission'),
    );
    expect(await row(day), 'nothing written by the refused finish').toBeUndefined();
    await autosave();
    expect(await row(day)).toMatchObject({ status: 'draft', note: 'Late thought' });
    expect(store().page).toBe('reflection');
  });
});

describe('a wrapped day', () => {
  it('keeps its decisions, and reports a task changed on Today as a conflict', async () => {
    const day = addDays(store().today, -1);
    await seedDay(day);
    await store().finishDay(day, {
      energy: 2,
      note: '',
      honestyAnswers: [{ taskId: 'ship', answer: 'yes' }],
      taskActions: [
        { taskId: 'tests', action: 'carry' },
        { taskId: 'call', action: 'drop' },
      ],
    });
    await setTaskDone(w.db, 'ship', false);
    await show(day);
    expect(screen.getByText('Reflection recorded locally • Ready for shutoff')).toBeTruthy();
    expect(screen.getAllByText('Decided when wrapped')).toHaveLength(2);
    expect(screen.getByText('Let go quietly')).toBeTruthy();
    expect(screen.getByText(/^Carried to /)).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Finish day' })).toBeNull();

    fireEvent.click(
      within(group('Did you actually finish Ship the report?')).getByRole('radio', {
        name: 'Partly — more left',
      }),
    );
    fireEvent.click(radio('4 — Steady'));
    fireEvent.click(screen.getByRole('button', { name: 'Save changes' }));
    await until(() =>
      screen.queryByText(
        '1 task changed after you wrapped the day, so your newer change was kept.',
      ),
    );
    expect(await row(day)).toMatchObject({ status: 'completed', energy: 4 });
  });
});

describe('the day switcher and loading', () => {
  it.each([
    ['today', 0, { previous: false, next: true }],
    ['14 days back', -14, { previous: true, next: false }],
  ])('on %s', async (_name, offset, disabled) => {
    await show(addDays(store().today, offset));
    const isDisabled = (name: string) =>
      screen.getByRole<HTMLButtonElement>('button', { name }).disabled;
    expect({ previous: isDisabled('Previous day'), next: isDisabled('Next day') }).toEqual(
      disabled,
    );
  });

  it('opens the previous day, carrying to today there', async () => {
    const yesterday = addDays(store().today, -1);
    await seedTask(w.db, { id: 'one', title: 'Only one', scheduledDate: yesterday });
    await show();
    fireEvent.click(screen.getByRole('button', { name: 'Previous day' }));
    expect(store().reflectionDay).toBe(yesterday);
    const choices = await until(() =>
      screen.queryByRole('radiogroup', { name: 'What should happen to Only one?' }),
    );
    expect(within(choices).getByRole('radio', { name: 'Carry to today' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: /^Carry all/ })).toBeNull();
  });

  it("Today's entry opens today, whatever day was shown last", () => {
    act(() => store().openDayWrap(addDays(store().today, -3)));
    act(() => store().navigate('today'));
    renderOn(app, <DayWrapEntry />);
    fireEvent.click(screen.getByRole('button', { name: /^Day Wrap & Reflect/ }));
    expect(store()).toMatchObject({ page: 'reflection', reflectionDay: store().today });
  });

  it('a failed load shows its user text instead of the form', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    app.setState({
      loadDayWrap: () =>
        Promise.reject(new HostError('error returned from database: disk I/O', 'io')),
    });
    act(() => store().openDayWrap());
    renderOn(app, <DayWrapPage />);
    expect(
      await screen.findByText('Something went wrong — nothing was changed. Please try again.'),
    ).toBeTruthy();
    expect(screen.queryByText('Gathering your day…')).toBeNull();
  });
});
