/** The main window's open sequence for the signed-in user's database, once per page load. */
import { hostCommands } from '../../shared/host';
import { MigrationError } from './errors';
import { ACTIVE_DB_ALIAS, createLocalDb } from './localDb';
import type { LocalDb } from './localDb';
import { MIGRATIONS, backupBeforeMigrations, runMigrations } from './migrations';

/** An open sequence as the store's `init` takes it: `openLocalDatabase`, or a test's stand-in. */
export type OpenDatabase = () => Promise<LocalDb>;

/**
 * Has the host open the user's file, switches it to the write-ahead journal, applies the pending
 * migrations (with a backup first when the file is not new) and has the host claim it. Fails with
 * the host's failure, or with a `MigrationError` ("database_migration_failed") whose cause is the
 * failure.
 */
export async function openLocalDatabase(): Promise<LocalDb> {
  await hostCommands.openUserDatabase();
  const db = createLocalDb(ACTIVE_DB_ALIAS);
  try {
    await db.execute('PRAGMA journal_mode = WAL');
    await runMigrations(db, MIGRATIONS, { backup: backupBeforeMigrations });
  } catch (failure) {
    console.error('[db] migration failed', failure);
    throw new MigrationError(failure);
  }
  await hostCommands.claimUserDatabase();
  return db;
}
