import { act, fireEvent, screen } from '@testing-library/react';
import { Profiler } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HostError } from '../../shared/host';
import type { FocusSession } from '../../shared/session/records';
import { WENT_WRONG_TEXT } from '../data';
import { createAppStore } from '../store/appStore';
import type { AppStore } from '../store/appStore';
import { renderOn } from '../testing/storeTree';
import { makeMission, makeSession, makeSessionContext, makeTask } from '../testing/builders';
import { AddTaskForm } from './AddTaskForm';
import { DailyPulse } from './DailyPulse';
import { MissionCard } from './MissionCard';
import { SessionCompletePanel, SessionPanel, StartSessionPanel } from './SessionViews';
import { sessionKeyAction } from './shortcuts';
import type { KeyInput } from './shortcuts';
import { TaskRow } from './TaskRow';

let app: AppStore;
const T0 = Date.parse('2026-03-02T09:00:00.000Z');

beforeEach(() => {
  app = createAppStore();
  app.setState({ today: '2026-03-02' });
});
afterEach(() => vi.useRealTimers());

describe('session keys', () => {
  const input = document.createElement('input');
  const button = document.createElement('button');
  const editable = document.createElement('div');
  editable.setAttribute('contenteditable', 'true');
  const body = document.body;
  const mission = makeMission();
  const running = makeSession();
  const paused = (reason: FocusSession['pauseReason']) =>
    makeSession({ status: 'paused', pauseReason: reason });
  const key = (k: string, target: EventTarget = body, mods: Partial<KeyInput> = {}): KeyInput => ({
    key: k,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    target,
    ...mods,
  });

  it.each<[string, KeyInput, Parameters<typeof sessionKeyAction>[1], string | null]>([
    ['S with a mission and no session', key('s'), { mission, activeSession: null }, 'start'],
    ['Shift+S too', key('S'), { mission, activeSession: null }, 'start'],
    ['S without a mission', key('s'), { mission: null, activeSession: null }, null],
    ['S during a session', key('s'), { mission, activeSession: running }, null],
    ['S typed in a field', key('s', input), { mission, activeSession: null }, null],
    ['S in editable text', key('s', editable), { mission, activeSession: null }, null],
    ['Ctrl+S', key('s', body, { ctrlKey: true }), { mission, activeSession: null }, null],
    ['Space while running', key(' '), { mission, activeSession: running }, 'pause'],
    ['Space on a manual pause', key(' '), { mission, activeSession: paused('manual') }, 'resume'],
    [
      'Space in a distraction',
      key(' '),
      { mission, activeSession: paused('distraction') },
      'resume',
    ],
    ['Space on a break', key(' '), { mission, activeSession: paused('break') }, 'resume'],
    ['Space while away', key(' '), { mission, activeSession: paused('away') }, null],
    ['Space on a focused button', key(' ', button), { mission, activeSession: running }, null],
    [
      'Space held down',
      key(' ', body, { repeat: true }),
      { mission, activeSession: running },
      null,
    ],
    ['S held down', key('s', body, { repeat: true }), { mission, activeSession: null }, null],
    ['Space without a session', key(' '), { mission, activeSession: null }, null],
    ['D while running', key('d'), { mission, activeSession: running }, 'distracted'],
    ['Alt+D', key('D', body, { altKey: true }), { mission, activeSession: running }, null],
    ['D while paused', key('d'), { mission, activeSession: paused('manual') }, null],
    ['another key', key('x'), { mission, activeSession: running }, null],
  ])('%s', (_name, k, state, action) => {
    expect(sessionKeyAction(k, state)).toBe(action);
  });
});

function renderPanel(session: FocusSession, now: number, context = makeSessionContext()) {
  vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'setInterval'] });
  vi.setSystemTime(now);
  app.setState({ activeSession: session, sessionContext: context });
  return renderOn(app, <SessionPanel session={session} />);
}

const timerText = () => screen.getByRole('timer').getAttribute('aria-label');

describe('SessionPanel', () => {
  it.each<[string, Partial<FocusSession>, number, string]>([
    ['a fresh 25-minute session', {}, 0, '25:00 remaining of 25:00'],
    ['whole seconds, rounded down', {}, 1500, '24:58 remaining of 25:00'],
    ['the plan reached', {}, 1_500_000, '25:00 focused · planned 25:00 reached'],
    ['an open session', { plannedDurationSeconds: null }, 545_000, '09:05 focused · open session'],
    [
      'an hour and more',
      { plannedDurationSeconds: null },
      3_725_000,
      '1:02:05 focused · open session',
    ],
  ])('%s', (_name, over, ms, label) => {
    renderPanel(makeSession(over), T0 + ms);
    expect(timerText()).toBe(label);
    const reached = label.includes('reached');
    expect(
      screen.queryByText(
        "Planned time reached. Keep going if you're in flow, or finish when ready.",
      ) !== null,
    ).toBe(reached);
    expect(screen.queryByRole('progressbar') !== null).toBe(over.plannedDurationSeconds !== null);
  });

  it.each<[FocusSession['pauseReason'], string, string]>([
    ['manual', 'Paused', 'Space to resume'],
    ['distraction', 'Taking a moment', 'Space to get back to it'],
    ['break', 'On a break', 'Space to end the break'],
  ])('paused by %s: badge %s, hint %s', (reason, badge, hint) => {
    renderPanel(makeSession({ status: 'paused', pauseReason: reason, elapsedSeconds: 600 }), T0);
    expect(screen.getByText(badge)).toBeTruthy();
    expect(screen.getByText(hint)).toBeTruthy();
    expect(timerText()).toBe('15:00 remaining of 25:00');
  });

  it('running: badge, hint, and the returns chip', () => {
    renderPanel(makeSession(), T0, makeSessionContext({ returns: 2 }));
    expect(screen.getByText('● Focusing')).toBeTruthy();
    expect(screen.getByText('Space to pause · D if you got distracted')).toBeTruthy();
    expect(screen.getByTitle('Times you came back after a distraction').textContent).toBe(
      '2 returns',
    );
  });

  it('"Resume" and "Back to focus" take the focus', () => {
    renderPanel(makeSession({ status: 'paused', pauseReason: 'manual' }), T0);
    expect(document.activeElement?.textContent).toBe('Resume');
    act(() => app.setState({ activeSession: null }));
    renderPanel(makeSession({ status: 'paused', pauseReason: 'break' }), T0);
    expect(document.activeElement?.textContent).toBe('Back to focus');
  });

  it('away: the bar leads back to the dialog; without a gap it only says so', () => {
    const away = makeSession({ status: 'paused', pauseReason: 'away' });
    const gap = {
      source: 'lock' as const,
      from: '2026-03-02T09:00:00.000Z',
      to: '2026-03-02T09:10:00.000Z',
      seconds: 600,
    };
    app.setState({ awayPromptDeferred: true });
    const { unmount } = renderPanel(away, T0, makeSessionContext({ pendingGap: gap }));
    fireEvent.click(screen.getByRole('button', { name: 'Review time away' }));
    expect(app.getState().awayPromptDeferred).toBe(false);
    unmount();
    renderPanel(away, T0);
    expect(screen.getByText('Paused while you were away.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Review time away' })).toBeNull();
  });

  it.each<[string, number, string[], number]>([
    [
      'a second moves the clock, the bar and the time focused so far',
      22_000,
      [
        '24:38 remaining of 25:00 · 1 % · 00:22 focused so far',
        '24:37 remaining of 25:00 · 2 % · 00:23 focused so far',
        '24:36 remaining of 25:00 · 2 % · 00:24 focused so far',
      ],
      0,
    ],
    [
      'the plan reached shows its note, the one render',
      1_499_000,
      [
        '00:01 remaining of 25:00 · 100 % · 24:59 focused so far',
        '25:00 focused · planned 25:00 reached · 100 % · 25:00 focused so far',
        '25:01 focused · planned 25:00 reached · 100 % · 25:01 focused so far',
      ],
      1,
    ],
  ])('%s on the clock’s tick, without rendering the panel', async (_name, ms, seen, renders) => {
    const commits: string[] = [];
    vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'setInterval'] });
    vi.setSystemTime(T0 + ms);
    const session = makeSession();
    app.setState({ activeSession: session, sessionContext: makeSessionContext() });
    renderOn(
      app,
      <Profiler id="panel" onRender={(_id, phase) => commits.push(phase)}>
        <SessionPanel session={session} />
      </Profiler>,
    );
    const shown = () =>
      [
        timerText(),
        `${screen.getByRole('progressbar').getAttribute('aria-valuenow')} %`,
        screen.getByText(/focused so far$/).textContent,
      ].join(' · ');
    const frames = [shown()];
    for (let tick = 0; tick < seen.length - 1; tick++) {
      await act(() => vi.advanceTimersByTimeAsync(1000));
      frames.push(shown());
    }
    expect(frames).toEqual(seen);
    expect(commits.filter((phase) => phase !== 'mount')).toHaveLength(renders);
    const note = "Planned time reached. Keep going if you're in flow, or finish when ready.";
    expect(screen.queryByText(note) !== null).toBe(renders > 0);
  });

  it('"Cancel" asks first; "Keep it" goes back', () => {
    const cancelFocus = vi.fn(() => Promise.resolve());
    app.setState({ cancelFocus });
    renderPanel(makeSession(), T0);
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.getByText("Discard this session? It won't count toward today.")).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Keep it' }));
    expect(cancelFocus).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    fireEvent.click(screen.getByRole('button', { name: 'Discard' }));
    expect(cancelFocus).toHaveBeenCalledTimes(1);
  });
});

describe('StartSessionPanel', () => {
  it('an emptied custom field disables the start and hides the end time', () => {
    app.setState({ durationMode: 'custom', customMinutes: 30 });
    renderOn(app, <StartSessionPanel />);
    expect(screen.getByText(/^Ends around /)).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Custom session minutes'), { target: { value: '' } });
    expect(screen.getByText('Choose 5–180 minutes')).toBeTruthy();
    expect(screen.queryByText(/^Ends around /)).toBeNull();
    const start = screen.getByRole<HTMLButtonElement>('button', { name: /START FOCUS SESSION/ });
    expect(start.disabled).toBe(true);
  });

  it('names the length on the button', () => {
    app.setState({ durationMode: 'open' });
    renderOn(app, <StartSessionPanel />);
    expect(screen.getByRole('button', { name: 'START FOCUS SESSION — Open' })).toBeTruthy();
    fireEvent.click(screen.getByRole('radio', { name: /45m/ }));
    expect(screen.getByRole('button', { name: 'START FOCUS SESSION — 45m' })).toBeTruthy();
  });

  it.each([
    [25, 'ArrowRight', 45, '45m'],
    [25, 'ArrowUp', 15, '15m'],
    [15, 'ArrowLeft', 'open', 'Open'],
    ['open', 'ArrowDown', 15, '15m'],
  ] as const)('from %s, %s chooses %s and moves the focus there', (from, key, mode, name) => {
    app.setState({ durationMode: from });
    renderOn(app, <StartSessionPanel />);
    const chosen = screen.getByRole('radio', { checked: true });
    chosen.focus();
    fireEvent.keyDown(chosen, { key });
    expect(app.getState().durationMode).toBe(mode);
    const now = screen.getByRole('radio', { checked: true });
    expect(now.textContent?.startsWith(name)).toBe(true);
    expect(document.activeElement).toBe(now);
  });
});

describe('SessionCompletePanel', () => {
  it.each([
    [45, '00:45 focused on “Write the intro”. Every return counts.'],
    [1500, "25:00 focused on “Write the intro”. That's 25m you showed up for."],
  ])('%s s', (seconds, sentence) => {
    const task = makeTask();
    const session = makeSession({ status: 'completed', elapsedSeconds: seconds, taskId: task.id });
    renderOn(app, <SessionCompletePanel summary={{ session, task }} />);
    expect(screen.getByText(sentence)).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Mark task done' })).toBeTruthy();
  });

  it('shows the freshest copy of the task: once done, "Task marked done"', () => {
    const task = makeTask();
    app.setState({ todayTasks: [{ ...task, status: 'done' }] });
    const session = makeSession({ status: 'completed', elapsedSeconds: 90, taskId: task.id });
    renderOn(app, <SessionCompletePanel summary={{ session, task }} />);
    expect(screen.getByText('Task marked done')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Mark task done' })).toBeNull();
  });
});

describe('MissionCard', () => {
  it('without a mission or session shows the picker with three suggestions', () => {
    const tasks = ['a', 'b', 'c', 'd'].map((title) => makeTask({ title }));
    app.setState({ todayTasks: tasks });
    renderOn(app, <MissionCard />);
    expect(screen.getByText('What are you doing right now?')).toBeTruthy();
    expect(screen.getAllByRole('button', { name: 'Make it my mission' })).toHaveLength(3);
  });

  it('keeps the session panel when the session’s task row is gone', () => {
    vi.useFakeTimers({ toFake: ['Date', 'setTimeout', 'setInterval'] });
    vi.setSystemTime(T0);
    app.setState({ activeSession: makeSession({ taskId: null }), activeSessionTask: null });
    renderOn(app, <MissionCard />);
    expect(screen.queryByText('What are you doing right now?')).toBeNull();
    expect(screen.getByRole('button', { name: 'Pause' })).toBeTruthy();
  });
});

describe('TaskRow and AddTaskForm', () => {
  it('a carried task of another day says so; the mission button waits for the session', () => {
    const task = makeTask({
      scheduledDate: '2025-12-12',
      carriedFromTaskId: 'x',
      status: 'partial',
    });
    app.setState({ activeSession: makeSession() });
    renderOn(
      app,
      <ul>
        <TaskRow task={task} context="Ship the beta" />
      </ul>,
    );
    const row = screen.getByRole('listitem');
    expect(row.textContent).toContain(
      'Carried forward • No pressure · Ship the beta · Partly done · Dec 12',
    );
    const set = screen.getByRole<HTMLButtonElement>('button', {
      name: 'Set "Write the intro" as current mission',
    });
    expect(set.disabled).toBe(true);
    expect(set.title).toBe('Finish the current session first');
  });

  it("keeps only digits in the estimate and shows refusals in the user's words", async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const createTask = vi
      .fn()
      .mockRejectedValueOnce(new Error('Give the task a short name'))
      .mockRejectedValueOnce(
        new HostError('error returned from database: (code: 5) database is locked', 'busy'),
      );
    app.setState({ createTask });
    renderOn(app, <AddTaskForm />);
    const estimate = screen.getByLabelText<HTMLInputElement>('Estimated minutes');
    fireEvent.change(estimate, { target: { value: '12a5' } });
    expect(estimate.value).toBe('125');
    fireEvent.click(screen.getByRole('button', { name: 'Enter' }));
    expect(await screen.findByText('Give the task a short name')).toBeTruthy();
    expect(estimate.value).toBe('125');
    fireEvent.click(screen.getByRole('button', { name: 'Enter' }));
    expect(await screen.findByText(WENT_WRONG_TEXT)).toBeTruthy();
    expect(screen.queryByText(/database is locked/)).toBeNull();
  });
});

describe('Daily Pulse', () => {
  // Berlin time (the test zone): 2026-12-10 is the day from 04:00 local (03:00 UTC).
  const stats = {
    focusSeconds: 25 * 60,
    sessionsCompleted: 1,
    tasksDone: 0,
    tasksPlanned: 1,
    plannedMinutes: 0,
  };
  it.each<[string, Partial<FocusSession>, string, string, boolean]>([
    [
      'a session paused since an earlier day adds nothing',
      {
        startedAt: '2026-12-09T15:00:00.000Z',
        elapsedSeconds: 600,
        status: 'paused',
        pauseReason: 'manual',
        segmentStartedAt: null,
      },
      '2026-12-10T10:00:00.000Z',
      '25m',
      false,
    ],
    [
      'a session started today adds all its focus',
      {
        startedAt: '2026-12-10T09:00:00.000Z',
        elapsedSeconds: 600,
        status: 'paused',
        pauseReason: 'manual',
        segmentStartedAt: null,
      },
      '2026-12-10T10:00:00.000Z',
      '35m',
      true,
    ],
    [
      'a session running since before 04:00 adds its time since 04:00',
      {
        startedAt: '2026-12-10T02:00:00.000Z',
        elapsedSeconds: 0,
        segmentStartedAt: '2026-12-10T02:00:00.000Z',
      },
      '2026-12-10T03:20:00.000Z',
      '45m',
      true,
    ],
  ])('%s', (_name, session, now, focused, includesLive) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(Date.parse(now));
    app.setState({ today: '2026-12-10', todayStats: stats, activeSession: makeSession(session) });
    renderOn(app, <DailyPulse />);
    const tile = screen.getByText('Focused').parentElement!;
    expect(tile.textContent).toBe(`Focused${focused}`);
    expect(screen.queryByText('Includes the live session') !== null).toBe(includesLive);
  });
});
