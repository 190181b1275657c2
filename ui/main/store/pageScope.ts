import type { StoreDb } from './db';

/*
 * Values that live beside a store's state for the life of the page: the open database handle,
 * whether `init` has started, the per-day queue of Day Wrap draft writes, the review write queues,
 * the set of tracked writes and the books of typed drafts. Each store has its own (`createAppStore` makes it); a reload of
 * the page (as on sign-out) discards them with the store.
 */

export interface PageScope {
  /** True the first time it is asked in a page's life, false ever after (also after a failure). */
  claimInit: () => boolean;
  setOpenDb: (db: StoreDb) => void;
  /** The open database, or throws "Database is not ready". */
  requireDb: () => StoreDb;
  /** Resolves once the latest queued write of `day` has settled, either way. */
  waitDayWrites: (day: string) => Promise<void>;
  /**
   * Runs `save` after every write of `day` queued before it, so a day's writes land in call
   * order; writes of different days run independently. Returns the write itself: its caller sees
   * a failure, and the queue moves on.
   */
  queueDayWrite: <T>(day: string, save: () => Promise<T>) => Promise<T>;
  /**
   * Runs a review write (a period's notes, a month's decisions) after those queued before it
   * under the same key, and tracks it for quitting from the moment of the call. Its outcome is
   * remembered until the next write of that key settles.
   */
  queueReviewWrite: <T>(key: string, save: () => Promise<T>) => Promise<T>;
  /** Resolves once the review writes queued under `key` so far have settled, either way. */
  waitReviewWrites: (key: string) => Promise<void>;
  /** Waits for the review writes of `key`; rejects with the failure when the latest one failed. */
  settleReviewWrites: (key: string) => Promise<void>;
  /** Keeps `write` in the tracked-write set until it settles; returns it unchanged. */
  trackWrite: <T>(write: Promise<T>) => Promise<T>;
  /** Adds a book of typed drafts whose `flushAll` every flush of all writes runs first. */
  keepDrafts: (flushAll: () => Promise<void>) => void;
  flushDayWrites: () => Promise<void>;
  /** Saves every typed draft not stored yet, then waits for them and every queued write. */
  flushAllWrites: () => Promise<void>;
}

const ignore = () => {};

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

/** A page scope as at page load: no database, nothing queued. */
export function createPageScope(): PageScope {
  let db: StoreDb | null = null;
  let initStarted = false;
  /** Day key → the latest queued draft write of that day. */
  const dayWrites = new Map<string, Promise<unknown>>();
  /** Note writes that have not settled yet. */
  const trackedWrites = new Set<Promise<unknown>>();
  /** Review key (a period's notes, a month's decisions) → its latest queued write. */
  const reviewWrites = new Map<string, Promise<unknown>>();
  /** Review key → the failure of its latest settled write, while that one failed. */
  const reviewFailures = new Map<string, unknown>();
  /** The typed drafts' books, each by its `flushAll`. */
  const draftBooks: Array<() => Promise<void>> = [];

  const waitDayWrites = (day: string) => settled(dayWrites, day);

  const trackWrite = <T>(write: Promise<T>): Promise<T> => {
    trackedWrites.add(write);
    const settle = () => void trackedWrites.delete(write);
    write.then(settle, settle);
    return write;
  };

  const flushDayWrites = async () => {
    await Promise.all([...dayWrites.keys()].map(waitDayWrites));
  };

  return {
    claimInit() {
      if (initStarted) return false;
      initStarted = true;
      return true;
    },

    setOpenDb(open) {
      db = open;
    },

    requireDb() {
      if (!db) throw new Error('Database is not ready');
      return db;
    },

    waitDayWrites,

    queueDayWrite: (day, save) => enqueue(dayWrites, day, save),

    queueReviewWrite(key, save) {
      const write = trackWrite(enqueue(reviewWrites, key, save));
      write.then(
        () => reviewFailures.delete(key),
        (failure: unknown) => reviewFailures.set(key, failure),
      );
      return write;
    },

    waitReviewWrites: (key) => settled(reviewWrites, key),

    async settleReviewWrites(key) {
      await settled(reviewWrites, key);
      if (reviewFailures.has(key)) throw reviewFailures.get(key);
    },

    trackWrite,

    keepDrafts(flushAll) {
      draftBooks.push(flushAll);
    },

    flushDayWrites,

    async flushAllWrites() {
      // The drafts' saves join the queues and the tracked writes as they start.
      const drafts = draftBooks.map((flushAll) => flushAll());
      const tracked = [...trackedWrites].map((write) => write.then(ignore, ignore));
      await Promise.all([...drafts, flushDayWrites(), ...tracked]);
    },
  };
}
