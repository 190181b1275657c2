// The main window's data access: the database handle, its open sequence, the schema and the
// error texts of data failures.
export {
  CHANGED_MEANWHILE_TEXT,
  DISK_FULL_TEXT,
  ForeignKeyError,
  MIGRATION_FAILED,
  MIGRATION_FAILED_TEXT,
  MigrationError,
  READ_ONLY_TEXT,
  StaleError,
  UserFacingError,
  ValidationError,
  WENT_WRONG_TEXT,
  messageOf,
  userFacingMessage,
} from './errors';
export { newId } from './ids';
export { bool, dict, fields, isRecord, list, nullable, num, str } from '../../shared/decode';
export type { Check } from '../../shared/decode';
export { ACTIVE_DB_ALIAS, createLocalDb } from './localDb';
export type { LocalDb, TransactionOptions, TxStatement } from './localDb';
export { MIGRATIONS, backupBeforeMigrations, runMigrations } from './migrations';
export type { Migration, RunMigrationsOptions } from './migrations';
export { openLocalDatabase } from './open';
export type { OpenDatabase } from './open';
