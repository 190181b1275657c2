import type { StoreDb } from './db';

/*
 * Values that live beside the store for the life of the page: the open database handle, whether
 * `init` has started, the per-day queue of Day Wrap draft writes and the set of tracked writes.
 * A reload of the page (as on sign-out) discards them all.
 */

interface PageScope {
  db: StoreDb | null;
  initStarted: boolean;
  /** Day key → the latest queued draft write of that day. */
  dayWrites: Map<string, Promise<unknown>>;
  /** Note writes that have not settled yet. */
  trackedWrites: Set<Promise<unknown>>;
}

const freshScope = (): PageScope => ({
  db: null,
  initStarted: false,
  dayWrites: new Map(),
  trackedWrites: new Set(),
});

let page: PageScope = freshScope();

/** Starts over as a new page load would; for tests. */
export function resetPageScope(): void {
  page = freshScope();
}

/** True the first time it is asked in a page's life, false ever after (also after a failure). */
export function claimInit(): boolean {
  if (page.initStarted) return false;
  page.initStarted = true;
  return true;
}

export function setOpenDb(db: StoreDb): void {
  page.db = db;
}

const ignore = () => {};

/** The open database, or throws "Database is not ready". */
export function requireDb(): StoreDb {
  if (!page.db) throw new Error('Database is not ready');
  return page.db;
}

/** Resolves once the latest queued write of `day` has settled, either way. */
export function waitDayWrites(day: string): Promise<void> {
  const latest = page.dayWrites.get(day);
  return latest ? latest.then(ignore, ignore) : Promise.resolve();
}

/**
 * Runs `save` after every write of `day` queued before it, so a day's writes land in call order;
 * writes of different days run independently. Returns the write itself: its caller sees a failure,
 * and the queue moves on.
 */
export function queueDayWrite<T>(day: string, save: () => Promise<T>): Promise<T> {
  const scope = page;
  const write = waitDayWrites(day).then(save);
  scope.dayWrites.set(day, write);
  const settle = () => {
    if (scope.dayWrites.get(day) === write) scope.dayWrites.delete(day);
  };
  write.then(settle, settle);
  return write;
}

/** Keeps `write` in the tracked-write set until it settles; returns it unchanged. */
export function trackWrite<T>(write: Promise<T>): Promise<T> {
  const scope = page;
  scope.trackedWrites.add(write);
  const settle = () => void scope.trackedWrites.delete(write);
  write.then(settle, settle);
  return write;
}

export async function flushDayWrites(): Promise<void> {
  await Promise.all([...page.dayWrites.keys()].map(waitDayWrites));
}

export async function flushAllWrites(): Promise<void> {
  const tracked = [...page.trackedWrites].map((write) => write.then(ignore, ignore));
  await Promise.all([flushDayWrites(), ...tracked]);
}
