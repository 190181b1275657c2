/* Builders for tests of the main window: a database handle and today's data. */
import { vi } from 'vitest';
import type { StoreDb } from '../store/db';
import type { TodayData } from '../store/loaders';

/** A database handle whose operations answer nothing, each a spy that a test can override. */
export function makeDb(overrides: Partial<StoreDb> = {}): StoreDb {
  return {
    execute: vi.fn(() => Promise.resolve({ rowsAffected: 0 })),
    select: vi.fn(() => Promise.resolve([])),
    transaction: vi.fn(() => Promise.resolve([])),
    ...overrides,
  };
}

/** Today's data as the loads answer it; every call makes new objects. */
export function makeTodayData(overrides: Partial<TodayData> = {}): TodayData {
  return {
    goals: [],
    monthEnd: null,
    continuations: {},
    todayTasks: [],
    mission: null,
    activeSession: null,
    activeSessionTask: null,
    sessionContext: null,
    todayStats: {
      focusSeconds: 0,
      sessionsCompleted: 0,
      tasksDone: 0,
      tasksPlanned: 0,
      plannedMinutes: 0,
    },
    todayReflection: null,
    leftovers: null,
    ...overrides,
  };
}

/** A promise with its settle functions, for writes that finish when a test says so. */
export function deferred<T = void>() {
  let resolve!: (value: T) => void;
  let reject!: (failure: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}
