// The main window's data access: the database handle, its open sequence, the schema and the
// error texts of data failures.
export {
  CHANGED_MEANWHILE_TEXT,
  DATABASE_FAILURE_PATTERN,
  DISK_FULL_TEXT,
  ForeignKeyError,
  READ_ONLY_TEXT,
  StaleError,
  UserFacingError,
  ValidationError,
  WENT_WRONG_TEXT,
  messageOf,
  userFacingMessage,
} from './errors';
export { newId } from './ids';
export { bool, dict, fields, isRecord, list, nullable, num, str } from './shape';
export type { Check } from './shape';
export { ACTIVE_DB_ALIAS, createLocalDb } from './localDb';
export type { LocalDb, TransactionOptions, TxStatement } from './localDb';
export { MIGRATIONS, backupBeforeMigrations, runMigrations } from './migrations';
export type { Migration, RunMigrationsOptions } from './migrations';
export { MIGRATION_FAILED, openLocalDatabase } from './open';
