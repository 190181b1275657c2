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
  /** Review key (a period's notes, a month's decisions) → its latest queued write. */
  reviewWrites: Map<string, Promise<unknown>>;
  /** Review key → the failure of its latest settled write, while that one failed. */
  reviewFailures: Map<string, unknown>;
}

const freshScope = (): PageScope => ({
  db: null,
  initStarted: false,
  dayWrites: new Map(),
  trackedWrites: new Set(),
  reviewWrites: new Map(),
  reviewFailures: new Map(),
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

/** Resolves once the latest write queued under `key` has settled, either way. */
function settled(queue: Map<string, Promise<unknown>>, key: string): Promise<void> {
  const latest = queue.get(key);
  return latest ? latest.then(ignore, ignore) : Promise.resolve();
}

/** Runs `save` after every write queued under `key` before it; the entry goes once it settles. */
function enqueue<T>(
  queue: Map<string, Promise<unknown>>,
  key: string,
  save: () => Promise<T>,
): Promise<T> {
  const write = settled(queue, key).then(save);
  queue.set(key, write);
  const settle = () => {
    if (queue.get(key) === write) queue.delete(key);
  };
  write.then(settle, settle);
  return write;
}

/** Resolves once the latest queued write of `day` has settled, either way. */
export function waitDayWrites(day: string): Promise<void> {
  return settled(page.dayWrites, day);
}

/**
 * Runs `save` after every write of `day` queued before it, so a day's writes land in call order;
 * writes of different days run independently. Returns the write itself: its caller sees a failure,
 * and the queue moves on.
 */
export function queueDayWrite<T>(day: string, save: () => Promise<T>): Promise<T> {
  return enqueue(page.dayWrites, day, save);
}

/**
 * Runs a review write (a period's notes, a month's decisions) after those queued before it
 * under the same key, and tracks it for quitting from the moment of the call. Its outcome is
 * remembered until the next write of that key settles.
 */
export function queueReviewWrite<T>(key: string, save: () => Promise<T>): Promise<T> {
  const scope = page;
  const write = trackWrite(enqueue(scope.reviewWrites, key, save));
  write.then(
    () => scope.reviewFailures.delete(key),
    (failure: unknown) => scope.reviewFailures.set(key, failure),
  );
  return write;
}

/** Resolves once the review writes queued under `key` so far have settled, either way. */
export function waitReviewWrites(key: string): Promise<void> {
  return settled(page.reviewWrites, key);
}

/** Waits for the review writes of `key`; rejects with the failure when the latest one failed. */
export async function settleReviewWrites(key: string): Promise<void> {
  const scope = page;
  await settled(scope.reviewWrites, key);
  if (scope.reviewFailures.has(key)) throw scope.reviewFailures.get(key);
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
