// One intent, one action: the mission card and the session keys on a real store over the real
// data store (the harness), with the settle time on fake timers. A second press comes from a
// button, a key or a companion command (the tray and the companion's card), while the first is
// in flight or a moment after its panel was drawn, and lands on whatever is drawn then; the table
// reads the stored events and the notice. Then the focus after a distraction category, the
// release of a Space that acted, and "Mark task done" after the task was carried or let go.
import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { vi } from 'vitest';
import { addDays } from '../../shared/dates';
import { routeCompanionCommand } from '../companion/bridge';
import { createAppStore } from '../store/appStore';
import type { AppStore } from '../store/appStore';
import { SESSION_SETTLE_MS } from '../store/sessionGate';
import { renderOn } from '../testing/storeTree';
import { openWorkDb, seedTask } from '../testing/workDb';
import type { WorkDb } from '../testing/workDb';
import { MissionCard } from './MissionCard';
import { useSessionShortcuts } from './shortcuts';

let app: AppStore;
let w: WorkDb;
const store = () => app.getState();

/** Yields to the host's answers (real I/O) until `done` holds; the test's time limit ends a hang. */
async function until(done: () => boolean): Promise<void> {
  await act(async () => {
    while (!done()) await new Promise((resolve) => setImmediate(resolve));
  });
}

/** Lets every write land and the settle time run out, as a user who waits. */
async function quiet(): Promise<void> {
  await act(async () => {
    for (;;) {
      vi.advanceTimersByTime(SESSION_SETTLE_MS * 2);
      if (!store().sessionBusy) return;
      await new Promise((resolve) => setImmediate(resolve));
    }
  });
}

function Page() {
  useSessionShortcuts();
  return <MissionCard />;
}

beforeEach(async () => {
  app = createAppStore();
  w = await openWorkDb();
  await store().init(() => Promise.resolve(w.db));
  await store().createTask({ title: 'Write the intro' });
  await store().setMission(store().todayTasks[0]!.id);
  // Only the timers: the host's answers and the session clock stay real.
  vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
  renderOn(app, <Page />);
});
afterEach(async () => {
  vi.useRealTimers();
  await w.stop();
});

const sessionCount = async () =>
  (await w.db.select('SELECT id FROM focus_sessions ORDER BY id')).length;
const eventTypes = async () =>
  (
    await w.db.select<{ type: string }>(
      'SELECT e.type FROM focus_session_events e JOIN focus_sessions s ON s.id = e.session_id ORDER BY s.started_at, e.seq',
    )
  ).map((e) => e.type);

type From = 'start panel' | 'running' | 'paused';

/** Brings the card to `from` through the store, then waits out the settle time. */
async function bringTo(from: From) {
  if (from !== 'start panel') await store().startFocus();
  await quiet();
  if (from === 'paused') await store().pauseFocus();
  await quiet();
}

/**
 * One press from a source: a control's name for a click (or for a pointer press held past the
 * settle time, then let go on the control), a key, or a companion command.
 */
type Press =
  | { click: string }
  | { held: string }
  | { key: string; repeat?: boolean }
  | { command: 'start' | 'pause' | 'resume' | 'distracted' };

function press(p: Press) {
  if ('click' in p) fireEvent.click(screen.getByRole('button', { name: p.click }));
  else if ('held' in p) {
    const button = screen.getByRole('button', { name: p.held });
    fireEvent.pointerDown(button);
    act(() => {
      vi.advanceTimersByTime(SESSION_SETTLE_MS * 2);
    });
    fireEvent.pointerUp(button);
    fireEvent.click(button);
  } else if ('key' in p) {
    // On whatever has the focus, as a key is pressed.
    fireEvent.keyDown(document.activeElement ?? document.body, { key: p.key, repeat: p.repeat });
  } else void routeCompanionCommand(app, { type: p.command });
}

/**
 * When the second press comes: while the first one's write is held back ("in flight"), or this
 * long after the first one's panel was drawn.
 */
type Timing = 'in flight' | number;

interface Case {
  name: string;
  from: From;
  first: Press;
  timing: Timing;
  second: Press;
  /** The panel the first press draws, awaited before a timed second press. */
  drawn: string;
  events: string[];
  sessions: number;
  notice: string | null;
}

const CASES: Case[] = [
  {
    name: 'a double click on "Pause" lands its second press on "Resume"',
    from: 'running',
    first: { click: 'Pause' },
    timing: 60,
    second: { click: 'Resume' },
    drawn: 'Resume',
    events: ['start', 'pause'],
    sessions: 1,
    notice: null,
  },
  {
    name: 'a double click on "Pause" whose second press beats the refresh',
    from: 'running',
    first: { click: 'Pause' },
    timing: 'in flight',
    second: { click: 'Pause' },
    drawn: 'Resume',
    events: ['start', 'pause'],
    sessions: 1,
    notice: null,
  },
  {
    name: 'a double click on "Pause" whose second press is held past the settle time',
    from: 'running',
    first: { click: 'Pause' },
    timing: 60,
    second: { held: 'Resume' },
    drawn: 'Resume',
    events: ['start', 'pause'],
    sessions: 1,
    notice: null,
  },
  {
    name: 'a slow double click on "Resume" lands on "Pause"',
    from: 'paused',
    first: { click: 'Resume' },
    timing: 150,
    second: { click: 'Pause' },
    drawn: 'Pause',
    events: ['start', 'pause', 'resume'],
    sessions: 1,
    notice: null,
  },
  {
    name: `a double click on "I got distracted" lands on the check-in's "Resume"`,
    from: 'running',
    first: { click: 'I got distracted' },
    timing: 60,
    second: { click: 'Resume' },
    drawn: 'Take a break',
    events: ['start', 'interrupt'],
    sessions: 1,
    notice: null,
  },
  {
    name: 'Space twice quickly',
    from: 'running',
    first: { key: ' ' },
    timing: 'in flight',
    second: { key: ' ' },
    drawn: 'Resume',
    events: ['start', 'pause'],
    sessions: 1,
    notice: null,
  },
  {
    name: "a held Space's repeat, after the settle time",
    from: 'running',
    first: { key: ' ' },
    timing: SESSION_SETTLE_MS * 2,
    second: { key: ' ', repeat: true },
    drawn: 'Resume',
    events: ['start', 'pause'],
    sessions: 1,
    notice: null,
  },
  {
    name: 'S twice quickly',
    from: 'start panel',
    first: { key: 's' },
    timing: 'in flight',
    second: { key: 's' },
    drawn: 'Pause',
    events: ['start'],
    sessions: 1,
    notice: null,
  },
  {
    name: 'the tray\'s "Start focus" twice quickly',
    from: 'start panel',
    first: { command: 'start' },
    timing: 'in flight',
    second: { command: 'start' },
    drawn: 'Pause',
    events: ['start'],
    sessions: 1,
    notice: null,
  },
  {
    name: 'the start button, then the card\'s "Start" right after the session was drawn',
    from: 'start panel',
    first: { click: 'START FOCUS SESSION — 25m' },
    timing: 60,
    second: { command: 'start' },
    drawn: 'Pause',
    events: ['start'],
    sessions: 1,
    notice: null,
  },
  {
    name: 'a click on "Pause", then the tray\'s "Resume" before the panel settled',
    from: 'running',
    first: { click: 'Pause' },
    timing: 60,
    second: { command: 'resume' },
    drawn: 'Resume',
    events: ['start', 'pause'],
    sessions: 1,
    notice: null,
  },
  // Past the settle time a second press is a second intent, and acts.
  {
    name: 'a second click on "Resume" after the settle time',
    from: 'running',
    first: { click: 'Pause' },
    timing: SESSION_SETTLE_MS + 100,
    second: { click: 'Resume' },
    drawn: 'Resume',
    events: ['start', 'pause', 'resume'],
    sessions: 1,
    notice: null,
  },
  {
    name: 'Space pressed again after the settle time',
    from: 'running',
    first: { key: ' ' },
    timing: SESSION_SETTLE_MS + 100,
    second: { key: ' ' },
    drawn: 'Resume',
    events: ['start', 'pause', 'resume'],
    sessions: 1,
    notice: null,
  },
];

describe('one intent, one action', () => {
  it.each(CASES)('$name', async (c) => {
    await bringTo(c.from);
    // The key presses are the body's, as with nothing focused.
    (document.activeElement as HTMLElement | null)?.blur();
    if (c.timing === 'in flight') {
      const held = w.holdNextBatch();
      press(c.first);
      await act(() => held.sent);
      press(c.second);
      held.release();
    } else {
      press(c.first);
      await until(() => screen.queryByRole('button', { name: c.drawn }) !== null);
      // The drawn panel's settle time starts once the change reached the store's listeners.
      await act(() => Promise.resolve());
      act(() => {
        vi.advanceTimersByTime(c.timing as number);
      });
      if ('key' in c.second) (document.activeElement as HTMLElement | null)?.blur();
      press(c.second);
    }
    await quiet();
    expect({
      events: await eventTypes(),
      sessions: await sessionCount(),
      notice: store().notice,
    }).toEqual({ events: c.events, sessions: c.sessions, notice: c.notice });
  });

  it('a press begun before the panel settled and let go elsewhere leaves the next key to act', async () => {
    await bringTo('running');
    fireEvent.click(screen.getByRole('button', { name: 'Pause' }));
    await until(() => screen.queryByRole('button', { name: 'Resume' }) !== null);
    await act(() => Promise.resolve());
    fireEvent.pointerDown(screen.getByRole('button', { name: 'Resume' }));
    fireEvent.pointerUp(document.body);
    await quiet();
    (document.activeElement as HTMLElement | null)?.blur();
    press({ key: ' ' });
    await quiet();
    expect(await eventTypes()).toEqual(['start', 'pause', 'resume']);
  });
});

describe('the focus and the keys around the check-in', () => {
  it('a distraction category gives the focus back to "Resume" and stays chosen', async () => {
    await bringTo('running');
    await store().reportDistraction();
    await quiet();
    const phone = screen.getByRole('button', { name: 'Phone' });
    phone.focus();
    fireEvent.click(phone);
    await until(() => store().sessionContext?.openInterruption?.category === 'phone');
    const resume = screen.getByRole('button', { name: 'Resume' });
    expect(document.activeElement).toBe(resume);
    await quiet();
    expect(screen.getByRole('button', { name: 'Phone' }).getAttribute('aria-pressed')).toBe('true');
  });

  it('the release of a Space that acted is swallowed; another release is not', async () => {
    await bringTo('running');
    fireEvent.keyDown(document.body, { key: ' ' });
    await quiet();
    const resume = screen.getByRole('button', { name: 'Resume' });
    expect(document.activeElement).toBe(resume);
    // Not prevented, the release would press the button that took the focus.
    expect(fireEvent.keyDown(resume, { key: ' ', repeat: true })).toBe(false);
    expect(fireEvent.keyUp(resume, { key: ' ' })).toBe(false);
    expect(fireEvent.keyUp(resume, { key: ' ' })).toBe(true);
    expect(await eventTypes()).toEqual(['start', 'pause']);
  });
});

describe('"Mark task done" on the finished session', () => {
  /** A session run on yesterday's leftover (the mission), finished; answers the task's id. */
  async function finishedOnLeftover() {
    const id = 'yesterday-task';
    await seedTask(w.db, {
      id,
      title: 'Draft the proposal',
      scheduledDate: addDays(store().today, -1),
    });
    await store().setMission(id);
    await store().startFocus();
    await quiet();
    await store().finishFocus();
    await quiet();
    return id;
  }

  it('after a carry it marks the live copy done', async () => {
    const id = await finishedOnLeftover();
    await store().carryLeftover(id);
    await quiet();
    const [copy] = await w.db.select<{ id: string }>(
      'SELECT id FROM daily_tasks WHERE carried_from_task_id = ? ORDER BY id',
      [id],
    );
    expect(store().completed?.task?.id).toBe(copy!.id);
    fireEvent.click(screen.getByRole('button', { name: 'Mark task done' }));
    await until(() => screen.queryByText('Task marked done') !== null);
    const rows = await w.db.select<{ id: string; status: string }>(
      'SELECT id, status FROM daily_tasks WHERE id IN (?, ?) ORDER BY id',
      [id, copy!.id],
    );
    expect({ rows, notice: store().notice }).toEqual({
      rows: [
        { id: copy!.id, status: 'done' },
        { id, status: 'moved' },
      ].sort((a, b) => a.id.localeCompare(b.id)),
      notice: null,
    });
  });

  it('after a drop it is not offered', async () => {
    const id = await finishedOnLeftover();
    expect(screen.queryByRole('button', { name: 'Mark task done' })).not.toBeNull();
    await store().dropLeftover(id);
    await quiet();
    expect(store().completed?.task?.status).toBe('skipped');
    expect(screen.queryByRole('button', { name: 'Mark task done' })).toBeNull();
    expect(screen.getByText('Session complete')).toBeTruthy();
  });
});
