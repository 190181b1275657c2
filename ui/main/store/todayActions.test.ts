// The store's task and session actions on the real data store (the harness), loaded by the real
// `refresh`: what the user does on the Today page, and what the store then shows.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { openWorkDb } from '../testing/workDb';
import type { WorkDb } from '../testing/workDb';
import { createAppStore } from './appStore';
import type { AppStore } from './appStore';

let app: AppStore;
let w: WorkDb;
const store = () => app.getState();

beforeEach(async () => {
  // These cases step through transitions faster than a hand can: no settle time between them.
  app = createAppStore({ sessionSettleMs: 0 });
  w = await openWorkDb();
  await store().init(() => Promise.resolve(w.db));
  expect(store().status).toBe('ready');
});
afterEach(() => w.stop());

async function withMission(title = 'Write the intro') {
  await store().createTask({ title });
  const task = store().todayTasks.find((t) => t.title === title)!;
  await store().setMission(task.id);
  return task;
}

const count = async (sql: string) => (await w.db.select(sql)).length;

describe('tasks and the mission', () => {
  it("a new task is today's; a refused one reaches the caller and changes nothing", async () => {
    await expect(store().createTask({ title: '  ' })).rejects.toThrow('Give the task a short name');
    expect(store().todayTasks).toEqual([]);
    await store().createTask({ title: 'Plan', estimatedMinutes: 30, importance: 'high' });
    expect(store().todayTasks).toMatchObject([{ title: 'Plan', importance: 'high' }]);
    expect(store().todayStats).toMatchObject({ tasksPlanned: 1, plannedMinutes: 30 });
    expect(store().notice).toBeNull();
  });

  it('starting needs a mission; the mission shows its task', async () => {
    await store().startFocus();
    expect(store().notice).toBe('Pick a mission first');
    const task = await withMission();
    expect(store().mission?.task.id).toBe(task.id);
    await store().startFocus();
    expect(store().activeSession).toMatchObject({ status: 'running', taskId: task.id });
    expect(store().activeSessionTask?.id).toBe(task.id);
  });

  it('an emptied custom length starts nothing', async () => {
    await withMission();
    store().setDuration('custom', Number.NaN);
    await store().startFocus();
    expect(store().notice).toBe('Duration must be 5–180 minutes');
    expect(store().activeSession).toBeNull();
    expect(await count('SELECT id FROM focus_sessions')).toBe(0);
  });
});

describe('the session', () => {
  beforeEach(async () => {
    await withMission();
    await store().startFocus();
  });

  it('a double press writes one distraction', async () => {
    const a = store().reportDistraction();
    const b = store().reportDistraction();
    expect(b).toBe(a);
    await Promise.all([a, b]);
    expect(await count('SELECT id FROM interruptions')).toBe(1);
    expect(store().activeSession?.pauseReason).toBe('distraction');
    expect(store().sessionContext?.openInterruption).not.toBeNull();
  });

  it('finishing keeps the session and its task as completed until dismissed', async () => {
    const task = store().activeSessionTask;
    await store().finishFocus();
    expect(store().activeSession).toBeNull();
    expect(store().completed).toMatchObject({ session: { status: 'completed' }, task });
    store().dismissCompleted();
    expect(store().completed).toBeNull();
  });

  it('one absence reported twice is recorded once, with no notice', async () => {
    const now = Date.now();
    const from = now - 400_000;
    const started = new Date(from - 60_000).toISOString();
    await w.db.execute('UPDATE focus_sessions SET segment_started_at = ?, started_at = ?', [
      started,
      started,
    ]);
    await w.db.execute('UPDATE focus_session_events SET at = ?', [started]);
    // The tick and the wake both report it, before either write has come back.
    const tick = store().awayEnded('sleep', from, now);
    const wake = store().awayEnded('sleep', from, now);
    await Promise.all([tick, wake]);
    expect(await count("SELECT id FROM focus_session_events WHERE type = 'sleep_gap'")).toBe(1);
    expect(store().notice).toBeNull();
    expect(store().activeSession).toMatchObject({ status: 'paused', pauseReason: 'away' });
    expect(store().sessionContext?.pendingGap?.source).toBe('sleep');

    // Deferred, the prompt stays deferred until the gap is resolved.
    store().setAwayPromptDeferred(true);
    await store().refresh();
    expect(store().awayPromptDeferred).toBe(true);
    await store().resumeFocus();
    expect(store().notice).toBe('Decide how to count the time away first');
    await store().resolveAway('end');
    expect(store().awayPromptDeferred).toBe(false);
    expect(store().completed?.session.status).toBe('completed');
  });

  it('a short lock is logged and counts as focus; a short heartbeat gap writes nothing', async () => {
    const now = Date.now();
    await store().awayEnded('lock', now - 299_000, now);
    await store().awayEnded('heartbeat', now - 100_000, now);
    const types = await w.db.select<{ type: string }>(
      'SELECT type FROM focus_session_events ORDER BY seq',
    );
    expect(types.map((t) => t.type)).toEqual(['start', 'away_end']);
    expect(store().activeSession?.status).toBe('running');
  });

  it("the session's task can be neither carried nor dropped while it runs", async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const task = store().activeSessionTask!;
    await store().carryLeftover(task.id);
    expect(store().notice).toBe(
      'Finish or cancel the current focus session before changing the mission',
    );
    await store().dropLeftover(task.id);
    await store().carryAllLeftovers([task.id]);
    expect(store().mission?.task.id).toBe(task.id);
    expect(store().todayTasks.map((t) => t.status)).toEqual(['todo']);
  });
});
