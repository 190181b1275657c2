import type { LocalDb } from '../data';
import type { UnstoredDraft } from './draftBook';
import { createWriteQueue } from './writeQueue';
import type { WriteQueue } from './writeQueue';

/*
 * Values that live beside a store's state for the life of the page: the open database handle,
 * whether `init` has started, the one write queue and the operations on their way that the host
 * must know of until they end. Each store has its own (`createAppStore` makes it); a reload of
 * the page (as on sign-out) discards them with the store.
 */

export interface PageScope {
  /** True the first time it is asked in a page's life, false ever after (also after a failure). */
  claimInit: () => boolean;
  setOpenDb: (db: LocalDb) => void;
  /** The open database, or throws "Database is not ready". */
  requireDb: () => LocalDb;
  /** Every write of the page, in order per key; quitting waits for it. */
  writes: WriteQueue;
  /**
   * Operations on their way that an exit could cut (a day's finish), by key, as the host keeps
   * them beside the drafts; the next start tells the user of one that did not end.
   */
  inFlight: Map<string, UnstoredDraft>;
}

/** A page scope as at page load: no database, nothing queued. */
export function createPageScope(): PageScope {
  let db: LocalDb | null = null;
  let initStarted = false;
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

    writes: createWriteQueue(),

    inFlight: new Map(),
  };
}
