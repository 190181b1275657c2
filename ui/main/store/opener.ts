import type { OpenDatabase, StoreDb } from './db';

/*
 * The database opener that the root view hands to `init`. It is set once, at start-up, by the
 * code that owns the data layer; until then opening fails as "Database is not ready".
 */

const notReady: OpenDatabase = () => Promise.reject(new Error('Database is not ready'));

let opener: OpenDatabase = notReady;

export function setDatabaseOpener(open: OpenDatabase): void {
  opener = open;
}

export function openDatabase(): Promise<StoreDb> {
  return opener();
}
