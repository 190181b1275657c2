import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../../shared/host/testing';
import type { FakeHost } from '../../shared/host/testing';
import {
  deferred,
  makeDb,
  makeGoalView,
  makeMission,
  makeSessionContext,
  makeTodayData,
} from '../testing/builders';
import { resetAppStore, runAction, useAppStore } from './appStore';
import {
  CHANGED_MEANWHILE_TEXT,
  ForeignKeyError,
  StaleError,
  ValidationError,
  WENT_WRONG_TEXT,
} from './dataErrors';
import { queueDayWrite, requireDb, trackWrite, waitDayWrites } from './pageScope';
import { FLUSH_DRAFTS_EVENT, flushAndQuit, watchQuitWhileNotReady } from './quit';

const loaders = vi.hoisted(() => ({
  recoverRunningSession: vi.fn(),
  loadTodayData: vi.fn(),
  loadCompanionStart: vi.fn(),
}));
vi.mock('./loaders', () => loaders);

const local = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0) =>
  new Date(y, mo - 1, d, h, mi, s);

let host: FakeHost;

beforeEach(() => {
  resetAppStore();
  loaders.recoverRunningSession.mockReset().mockResolvedValue(undefined);
  loaders.loadTodayData.mockReset().mockImplementation(() => Promise.resolve(makeTodayData()));
  loaders.loadCompanionStart.mockReset().mockResolvedValue({
    companionSettings: { ...useAppStore.getState().companionSettings, scale: 4 },
    snoozedUntil: null,
  });
  host = installFakeHost({ commands: { quit_app: () => null } });
});

afterEach(() => {
  host.uninstall();
  vi.useRealTimers();
});

/** Brings the store to "ready" on a fresh database handle. */
async function ready(db = makeDb()) {
  await useAppStore.getState().init(() => Promise.resolve(db));
  expect(useAppStore.getState().status).toBe('ready');
  return db;
}

describe('init', () => {
  it('opens, recovers, loads and becomes ready, in that order', async () => {
    const steps: string[] = [];
    const db = makeDb();
    loaders.recoverRunningSession.mockImplementation(() => void steps.push('recover'));
    loaders.loadTodayData.mockImplementation(() => {
      steps.push('refresh');
      return Promise.resolve(makeTodayData());
    });
    loaders.loadCompanionStart.mockImplementation(() => {
      steps.push('companion');
      return Promise.resolve({
        companionSettings: useAppStore.getState().companionSettings,
        snoozedUntil: '2099-01-01T00:00:00.000Z',
      });
    });

    await useAppStore.getState().init(() => {
      steps.push('open');
      return Promise.resolve(db);
    });

    expect(steps).toEqual(['open', 'recover', 'refresh', 'companion']);
    expect(loaders.recoverRunningSession).toHaveBeenCalledWith(db, 300_000);
    expect(requireDb()).toBe(db);
    expect(useAppStore.getState()).toMatchObject({
      status: 'ready',
      error: null,
      snoozedUntil: '2099-01-01T00:00:00.000Z',
    });
  });

  it('runs once per page load, however often it is called', async () => {
    const open = vi.fn(() => Promise.resolve(makeDb()));
    const { init } = useAppStore.getState();
    await Promise.all([init(open), init(open), init(open)]);
    await init(open);
    expect(open).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a host code', 'database_owner_mismatch', 'database_owner_mismatch'],
    ['an error', new Error('database_migration_failed'), 'database_migration_failed'],
  ])('turns %s into status error, and is not retried', async (_what, failure, text) => {
    const open = vi.fn(() => Promise.reject(failure as Error));
    await useAppStore.getState().init(open);
    expect(useAppStore.getState()).toMatchObject({ status: 'error', error: text });

    await useAppStore.getState().init(() => Promise.resolve(makeDb()));
    expect(open).toHaveBeenCalledTimes(1);
    expect(useAppStore.getState().status).toBe('error');
    expect(() => requireDb()).toThrow('Database is not ready');
  });

  it('fails as a whole when a later step fails, keeping the fields it had', async () => {
    loaders.loadCompanionStart.mockRejectedValue(new Error('no such table: user_settings'));
    const before = useAppStore.getState().companionSettings;
    await useAppStore.getState().init(() => Promise.resolve(makeDb()));
    expect(useAppStore.getState()).toMatchObject({
      status: 'error',
      error: 'no such table: user_settings',
      companionSettings: before,
    });
  });
});

describe('requireDb', () => {
  it('throws "Database is not ready" until init opened the database', () => {
    expect(() => requireDb()).toThrow(new Error('Database is not ready'));
  });
});

describe('refresh', () => {
  it('sets every loaded field and today in one update', async () => {
    await ready();
    const loaded = makeTodayData({ goals: [makeGoalView()], mission: makeMission() });
    loaders.loadTodayData.mockResolvedValue(loaded);
    const updates = vi.fn();
    const unsubscribe = useAppStore.subscribe(updates);

    await useAppStore.getState().refresh();
    unsubscribe();

    expect(updates).toHaveBeenCalledTimes(1);
    expect(useAppStore.getState()).toMatchObject(loaded);
    expect(useAppStore.getState().today).toMatch(/^\d{4}-\d{2}-\d{2}$/);
  });

  it('keeps every field when a load fails', async () => {
    await ready();
    useAppStore.setState({
      page: 'goals',
      notice: 'earlier notice',
      today: '2026-02-28',
      goals: [makeGoalView()],
      mission: makeMission(),
      awayPromptDeferred: true,
    });
    const before = useAppStore.getState();
    loaders.loadTodayData.mockRejectedValue(new Error('statement 0: error returned from database'));

    await expect(useAppStore.getState().refresh()).rejects.toThrow('error returned from database');

    const after = useAppStore.getState();
    expect(after).toBe(before);
    for (const key of Object.keys(before) as Array<keyof typeof before>) {
      expect(after[key], key).toBe(before[key]);
    }
  });

  it('drops a result that a later-started refresh has overtaken', async () => {
    await ready();
    const older = deferred<ReturnType<typeof makeTodayData>>();
    const newer = deferred<ReturnType<typeof makeTodayData>>();
    loaders.loadTodayData.mockReturnValueOnce(older.promise).mockReturnValueOnce(newer.promise);
    const first = useAppStore.getState().refresh();
    const second = useAppStore.getState().refresh();
    const stored = makeMission();
    newer.resolve(makeTodayData({ mission: stored }));
    await second;
    older.resolve(makeTodayData({ mission: null }));
    await first;
    expect(useAppStore.getState().mission).toBe(stored);

    // In order, both apply: the later one last.
    const third = deferred<ReturnType<typeof makeTodayData>>();
    loaders.loadTodayData.mockReturnValueOnce(third.promise);
    const latest = useAppStore.getState().refresh();
    third.resolve(makeTodayData({ mission: null }));
    await latest;
    expect(useAppStore.getState().mission).toBeNull();
  });

  it.each([
    [
      'kept while time away awaits a decision',
      makeSessionContext({
        pendingGap: {
          source: 'lock',
          from: '2026-03-02T09:00:00.000Z',
          to: '2026-03-02T09:10:00.000Z',
          seconds: 600,
        },
      }),
      true,
    ],
    ['cleared without a pending gap', makeSessionContext(), false],
    ['cleared without a session', null, false],
  ])('a deferred away prompt is %s', async (_what, sessionContext, deferredAfter) => {
    await ready();
    useAppStore.setState({ awayPromptDeferred: true });
    loaders.loadTodayData.mockResolvedValue(makeTodayData({ sessionContext }));
    await useAppStore.getState().refresh();
    expect(useAppStore.getState().awayPromptDeferred).toBe(deferredAfter);
  });
});

describe('runAction', () => {
  beforeEach(() => vi.spyOn(console, 'error').mockImplementation(() => {}));

  it.each([
    [
      'a stale batch',
      new StaleError('STALE: statement 0 affected 0 rows, expected 1'),
      CHANGED_MEANWHILE_TEXT,
    ],
    [
      'a foreign-key violation',
      new ForeignKeyError('FOREIGN_KEY: 2 foreign-key violation(s); nothing was written'),
      WENT_WRONG_TEXT,
    ],
    [
      'a constraint failure',
      new Error(
        'statement 3: error returned from database: (code: 2067) UNIQUE constraint failed: daily_tasks.carried_from_task_id',
      ),
      WENT_WRONG_TEXT,
    ],
    ['stale: in lower case', new Error('stale: snapshot moved'), WENT_WRONG_TEXT],
    [
      'a STALE: text that is no StaleError',
      'STALE: statement 1 affected 2 rows',
      CHANGED_MEANWHILE_TEXT,
    ],
    ['an unloaded connection', 'database sqlite:tavrin-active-user is not loaded', WENT_WRONG_TEXT],
    ['a snapshot trigger', new Error('SNAPSHOT: day metrics are frozen'), WENT_WRONG_TEXT],
    ['a validation message', new ValidationError('Pick a mission first'), 'Pick a mission first'],
    [
      'a validation message that mentions SQLite',
      new ValidationError('SQLite is busy, try later'),
      'SQLite is busy, try later',
    ],
    ['a host code', 'not_signed_in', 'not_signed_in'],
    ['the missing database', new Error('Database is not ready'), 'Database is not ready'],
  ])('shows %s as exactly one notice, then reloads', async (_what, failure, text) => {
    await ready();
    loaders.loadTodayData.mockClear();

    await runAction(() => Promise.reject(failure as Error));

    expect(useAppStore.getState().notice).toBe(text);
    expect(loaders.loadTodayData).toHaveBeenCalledTimes(1);
  });

  it('logs database failures to the console and never shows their text', async () => {
    await ready();
    const failure = new Error('statement 0: error returned from database: disk I/O error');
    await runAction(() => Promise.reject(failure));
    expect(useAppStore.getState().notice).toBe(WENT_WRONG_TEXT);
    expect(console.error).toHaveBeenCalledWith('[db]', failure);
  });

  it('replaces an earlier notice and leaves it alone on success', async () => {
    await ready();
    await runAction(() => Promise.reject(new ValidationError('first')));
    await runAction(() => Promise.reject(new ValidationError('second')));
    expect(useAppStore.getState().notice).toBe('second');

    await runAction(() => Promise.resolve());
    expect(useAppStore.getState().notice).toBe('second');
    useAppStore.getState().dismissNotice();
    expect(useAppStore.getState().notice).toBeNull();
  });

  it('catches a synchronous throw too', async () => {
    await ready();
    await runAction(() => {
      throw new ValidationError('Give the task a short name');
    });
    expect(useAppStore.getState().notice).toBe('Give the task a short name');
  });

  it('rejects when the reload after it fails', async () => {
    await ready();
    loaders.loadTodayData.mockRejectedValue(new Error('no such table: daily_tasks'));
    await expect(runAction(() => Promise.resolve())).rejects.toThrow('no such table');
  });
});

describe('the desktop flags', () => {
  it('change only when the value differs', () => {
    const updates = vi.fn();
    const unsubscribe = useAppStore.subscribe(updates);
    useAppStore.getState().setFullscreen(false);
    useAppStore.getState().setBatterySaver(false);
    expect(updates).not.toHaveBeenCalled();
    useAppStore.getState().setFullscreen(true);
    useAppStore.getState().setBatterySaver(true);
    useAppStore.getState().setBatterySaver(true);
    unsubscribe();
    expect(updates).toHaveBeenCalledTimes(2);
    expect(useAppStore.getState()).toMatchObject({ fullscreen: true, batterySaver: true });
  });
});

describe('checkDay', () => {
  it('does nothing before the store is ready', async () => {
    useAppStore.setState({ today: '2020-01-01' });
    await useAppStore.getState().checkDay(local(2026, 3, 1, 12));
    expect(loaders.loadTodayData).not.toHaveBeenCalled();
  });

  it.each([
    ['at 03:59:59 the previous date is still today', local(2026, 3, 1, 3, 59, 59), false],
    ['at 04:00:00 the new day begins', local(2026, 3, 1, 4), true],
    ['in the evening', local(2026, 2, 28, 23, 30), false],
  ])('%s', async (_what, now, reloads) => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(now);
    await ready();
    useAppStore.setState({ today: '2026-02-28' });
    loaders.loadTodayData.mockClear();

    await useAppStore.getState().checkDay(now);

    expect(loaders.loadTodayData).toHaveBeenCalledTimes(reloads ? 1 : 0);
    expect(useAppStore.getState().today).toBe(reloads ? '2026-03-01' : '2026-02-28');
  });
});

describe('the per-day write queue', () => {
  it('runs the writes of one day one after another, in call order', async () => {
    const log: string[] = [];
    const first = deferred();
    const a = queueDayWrite('2026-03-01', async () => {
      log.push('a starts');
      await first.promise;
      log.push('a ends');
    });
    const b = queueDayWrite('2026-03-01', () => Promise.resolve(void log.push('b')));
    const other = queueDayWrite('2026-03-02', () => Promise.resolve(void log.push('other day')));

    await other;
    expect(log).toEqual(['a starts', 'other day']);
    first.resolve();
    await Promise.all([a, b]);
    expect(log).toEqual(['a starts', 'other day', 'a ends', 'b']);
  });

  it('passes a failure to its caller and moves on', async () => {
    const failed = queueDayWrite('2026-03-01', () => Promise.reject(new Error('disk full')));
    const next = queueDayWrite('2026-03-01', () => Promise.resolve('saved'));
    await expect(failed).rejects.toThrow('disk full');
    await expect(next).resolves.toBe('saved');
    await expect(waitDayWrites('2026-03-01')).resolves.toBeUndefined();
  });

  it('lets a reader wait for the pending writes of its day', async () => {
    const write = deferred();
    void queueDayWrite('2026-03-01', () => write.promise);
    let waited = false;
    const wait = waitDayWrites('2026-03-01').then(() => (waited = true));
    await Promise.resolve();
    expect(waited).toBe(false);
    write.reject(new Error('lost'));
    await wait;
    expect(waited).toBe(true);
  });
});

describe('saving before quit', () => {
  beforeEach(() => vi.useFakeTimers());

  const quitCalls = () => host.calls('quit_app').length;

  it('quits at once when nothing is pending', async () => {
    await flushAndQuit();
    expect(quitCalls()).toBe(1);
  });

  it('waits for queued and tracked writes, then quits', async () => {
    const draft = deferred();
    const note = deferred();
    void queueDayWrite('2026-03-01', () => draft.promise);
    void trackWrite(note.promise).catch(() => {});

    const quitting = flushAndQuit();
    await vi.advanceTimersByTimeAsync(300);
    draft.resolve();
    await vi.advanceTimersByTimeAsync(100);
    expect(quitCalls()).toBe(0);
    note.reject(new Error('note failed'));
    await vi.advanceTimersByTimeAsync(0);
    await quitting;
    expect(quitCalls()).toBe(1);
  });

  it('waits for what the editors save when asked to flush', async () => {
    const save = deferred();
    const onFlush = () => void trackWrite(save.promise);
    window.addEventListener(FLUSH_DRAFTS_EVENT, onFlush);
    try {
      const quitting = flushAndQuit();
      await vi.advanceTimersByTimeAsync(1000);
      expect(quitCalls()).toBe(0);
      save.resolve();
      await quitting;
      expect(quitCalls()).toBe(1);
    } finally {
      window.removeEventListener(FLUSH_DRAFTS_EVENT, onFlush);
    }
  });

  it('quits after 1500 ms while a write hangs', async () => {
    void queueDayWrite('2026-03-01', () => new Promise(() => {}));
    const quitting = flushAndQuit();
    await vi.advanceTimersByTimeAsync(1499);
    expect(quitCalls()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    await quitting;
    expect(quitCalls()).toBe(1);
  });

  it('quits at once on a quit request while the data is not ready', async () => {
    const stop = watchQuitWhileNotReady();
    await vi.advanceTimersByTimeAsync(0);
    host.emitHostEvent('app://quit-requested', null);
    await vi.advanceTimersByTimeAsync(0);
    expect(quitCalls()).toBe(1);

    stop();
    host.emitHostEvent('app://quit-requested', null);
    await vi.advanceTimersByTimeAsync(0);
    expect(quitCalls()).toBe(1);
  });
});
