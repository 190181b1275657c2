import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { HostError } from '../../shared/host';
import {
  deferred,
  makeDb,
  makeGoalView,
  makeMission,
  makeSessionContext,
  makeTodayData,
} from '../testing/builders';
import { createAppStore, runAction } from './appStore';
import type { AppStore } from './appStore';
import {
  CHANGED_MEANWHILE_TEXT,
  ForeignKeyError,
  StaleError,
  ValidationError,
  WENT_WRONG_TEXT,
} from '../data';
import { createPageScope } from './pageScope';
import type { PageScope } from './pageScope';

let app: AppStore;
let scope: PageScope;
const loaders = vi.hoisted(() => ({
  recoverRunningSession: vi.fn(),
  loadTodayData: vi.fn(),
  loadCompanionStart: vi.fn(),
}));
vi.mock('./loaders', () => loaders);

const local = (y: number, mo: number, d: number, h = 0, mi = 0, s = 0) =>
  new Date(y, mo - 1, d, h, mi, s);

beforeEach(() => {
  scope = createPageScope();
  app = createAppStore({ scope });
  loaders.recoverRunningSession.mockReset().mockResolvedValue(undefined);
  loaders.loadTodayData.mockReset().mockImplementation(() => Promise.resolve(makeTodayData()));
  loaders.loadCompanionStart.mockReset().mockResolvedValue({
    companionSettings: { ...app.getState().companionSettings, scale: 4 },
    snoozedUntil: null,
  });
});

afterEach(() => vi.useRealTimers());

/** Brings the store to "ready" on a fresh database handle. */
async function ready(db = makeDb()) {
  await app.getState().init(() => Promise.resolve(db));
  expect(app.getState().status).toBe('ready');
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
        companionSettings: app.getState().companionSettings,
        snoozedUntil: '2099-01-01T00:00:00.000Z',
      });
    });

    await app.getState().init(() => {
      steps.push('open');
      return Promise.resolve(db);
    });

    expect(steps).toEqual(['open', 'recover', 'refresh', 'companion']);
    expect(loaders.recoverRunningSession).toHaveBeenCalledWith(db, 300_000, null);
    expect(scope.requireDb()).toBe(db);
    expect(app.getState()).toMatchObject({
      status: 'ready',
      error: null,
      snoozedUntil: '2099-01-01T00:00:00.000Z',
    });
  });

  // A page loaded during a lock leaves the lock to the away watch; a host that cannot say is
  // taken as unlocked.
  it.each([
    ['the lock the host reports', () => Promise.resolve(1_770_000_000_000), 1_770_000_000_000],
    ['no lock', () => Promise.resolve(null), null],
    ['a host that fails to answer', () => Promise.reject(new Error('no host')), null],
  ])('hands recovery %s', async (_what, lockedSince, expected) => {
    const db = makeDb();
    await app.getState().init(() => Promise.resolve(db), lockedSince);
    expect(loaders.recoverRunningSession).toHaveBeenCalledWith(db, 300_000, expected);
    expect(app.getState().status).toBe('ready');
  });

  it('runs once per page load, however often it is called', async () => {
    const open = vi.fn(() => Promise.resolve(makeDb()));
    const { init } = app.getState();
    await Promise.all([init(open), init(open), init(open)]);
    await init(open);
    expect(open).toHaveBeenCalledTimes(1);
  });

  it.each([
    ['a host code', 'database_owner_mismatch', 'database_owner_mismatch'],
    ['an error', new Error('database_migration_failed'), 'database_migration_failed'],
  ])('turns %s into status error, and is not retried', async (_what, failure, text) => {
    const open = vi.fn(() => Promise.reject(failure as Error));
    await app.getState().init(open);
    expect(app.getState()).toMatchObject({ status: 'error', error: text });

    await app.getState().init(() => Promise.resolve(makeDb()));
    expect(open).toHaveBeenCalledTimes(1);
    expect(app.getState().status).toBe('error');
    expect(() => scope.requireDb()).toThrow('Database is not ready');
  });

  it('fails as a whole when a later step fails, keeping the fields it had, in words of its own', async () => {
    loaders.loadCompanionStart.mockRejectedValue(
      new HostError('no such table: user_settings', 'failed'),
    );
    const before = app.getState().companionSettings;
    await app.getState().init(() => Promise.resolve(makeDb()));
    expect(app.getState()).toMatchObject({
      status: 'error',
      error: WENT_WRONG_TEXT,
      companionSettings: before,
    });
  });
});

describe('requireDb', () => {
  it('throws "Database is not ready" until init opened the database', () => {
    expect(() => scope.requireDb()).toThrow(new Error('Database is not ready'));
  });
});

describe('refresh', () => {
  it('sets every loaded field and today in one update', async () => {
    await ready();
    const loaded = makeTodayData({ goals: [makeGoalView()], mission: makeMission() });
    loaders.loadTodayData.mockResolvedValue(loaded);
    const updates = vi.fn();
    const unsubscribe = app.subscribe(updates);

    await app.getState().refresh();
    unsubscribe();

    expect(updates).toHaveBeenCalledTimes(1);
    // The finished session's task is no field of its own: it updates `completed`.
    const fields: Partial<typeof loaded> = { ...loaded };
    delete fields.completedTask;
    expect(app.getState()).toMatchObject(fields);
    expect(app.getState().today).toMatch(/^\d{4}-\d{2}-\d{2}$/);
  });

  it('keeps every field when a load fails', async () => {
    await ready();
    app.setState({
      page: 'goals',
      notice: 'earlier notice',
      today: '2026-02-28',
      goals: [makeGoalView()],
      mission: makeMission(),
      awayPromptDeferred: true,
    });
    const before = app.getState();
    loaders.loadTodayData.mockRejectedValue(new Error('statement 0: error returned from database'));

    await expect(app.getState().refresh()).rejects.toThrow('error returned from database');

    const after = app.getState();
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
    const first = app.getState().refresh();
    const second = app.getState().refresh();
    const stored = makeMission();
    newer.resolve(makeTodayData({ mission: stored }));
    await second;
    older.resolve(makeTodayData({ mission: null }));
    await first;
    expect(app.getState().mission).toBe(stored);

    // In order, both apply: the later one last.
    const third = deferred<ReturnType<typeof makeTodayData>>();
    loaders.loadTodayData.mockReturnValueOnce(third.promise);
    const latest = app.getState().refresh();
    third.resolve(makeTodayData({ mission: null }));
    await latest;
    expect(app.getState().mission).toBeNull();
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
    app.setState({ awayPromptDeferred: true });
    loaders.loadTodayData.mockResolvedValue(makeTodayData({ sessionContext }));
    await app.getState().refresh();
    expect(app.getState().awayPromptDeferred).toBe(deferredAfter);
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
      new HostError(
        'statement 3: error returned from database: (code: 2067) UNIQUE constraint failed: daily_tasks.carried_from_task_id',
        'unique',
      ),
      WENT_WRONG_TEXT,
    ],
    ['a STALE: text under another code', new HostError('STALE: x', 'failed'), WENT_WRONG_TEXT],
    [
      'a stale host failure that is no StaleError',
      new HostError('STALE: statement 1 affected 2 rows', 'stale'),
      CHANGED_MEANWHILE_TEXT,
    ],
    [
      'an unloaded connection',
      new HostError('database sqlite:tavrin-active-user is not loaded', 'not_found'),
      WENT_WRONG_TEXT,
    ],
    [
      'a snapshot trigger',
      new HostError('SNAPSHOT: day metrics are frozen', 'trigger'),
      WENT_WRONG_TEXT,
    ],
    ['a validation message', new ValidationError('Pick a mission first'), 'Pick a mission first'],
    [
      'a validation message that mentions SQLite',
      new ValidationError('SQLite is busy, try later'),
      'SQLite is busy, try later',
    ],
    [
      'a host code, in words',
      new HostError('not_signed_in', 'not_signed_in'),
      "You're signed out. Sign in again to open your data.",
    ],
    ['the missing database', new Error('Database is not ready'), 'Database is not ready'],
  ])('shows %s as exactly one notice, then reloads', async (_what, failure, text) => {
    await ready();
    loaders.loadTodayData.mockClear();

    await runAction(app, () => Promise.reject(failure));

    expect(app.getState().notice).toBe(text);
    expect(loaders.loadTodayData).toHaveBeenCalledTimes(1);
  });

  it('logs database failures to the console and never shows their text', async () => {
    await ready();
    const failure = new HostError(
      'statement 0: error returned from database: disk I/O error',
      'io',
    );
    await runAction(app, () => Promise.reject(failure));
    expect(app.getState().notice).toBe(WENT_WRONG_TEXT);
    expect(console.error).toHaveBeenCalledWith('[db]', failure);
  });

  it('replaces an earlier notice and leaves it alone on success', async () => {
    await ready();
    await runAction(app, () => Promise.reject(new ValidationError('first')));
    await runAction(app, () => Promise.reject(new ValidationError('second')));
    expect(app.getState().notice).toBe('second');

    await runAction(app, () => Promise.resolve());
    expect(app.getState().notice).toBe('second');
    app.getState().dismissNotice();
    expect(app.getState().notice).toBeNull();
  });

  it('catches a synchronous throw too', async () => {
    await ready();
    await runAction(app, () => {
      throw new ValidationError('Give the task a short name');
    });
    expect(app.getState().notice).toBe('Give the task a short name');
  });

  it('rejects when the reload after it fails', async () => {
    await ready();
    loaders.loadTodayData.mockRejectedValue(new Error('no such table: daily_tasks'));
    await expect(runAction(app, () => Promise.resolve())).rejects.toThrow('no such table');
  });
});

describe('the desktop flags', () => {
  it('change only when the value differs', () => {
    const updates = vi.fn();
    const unsubscribe = app.subscribe(updates);
    app.getState().setFullscreen(false);
    app.getState().setBatterySaver(false);
    expect(updates).not.toHaveBeenCalled();
    app.getState().setFullscreen(true);
    app.getState().setBatterySaver(true);
    app.getState().setBatterySaver(true);
    unsubscribe();
    expect(updates).toHaveBeenCalledTimes(2);
    expect(app.getState()).toMatchObject({ fullscreen: true, batterySaver: true });
  });
});

describe('checkDay', () => {
  it('does nothing before the store is ready', async () => {
    app.setState({ today: '2020-01-01' });
    await app.getState().checkDay(local(2026, 3, 1, 12));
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
    app.setState({ today: '2026-02-28' });
    loaders.loadTodayData.mockClear();

    await app.getState().checkDay(now);

    expect(loaders.loadTodayData).toHaveBeenCalledTimes(reloads ? 1 : 0);
    expect(app.getState().today).toBe(reloads ? '2026-03-01' : '2026-02-28');
  });
});
