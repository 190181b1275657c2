/**
 * The main window's one handle on the signed-in user's database: reads and single statements
 * through the SQL service, every change of more than one row as one host batch.
 */
import { batchRefusalOf, hostCommands, sqlExecute, sqlSelect } from '../../shared/host';
import type { BatchStatement, ForeignKeysMode } from '../../shared/host';
import { ForeignKeyError, StaleError, messageOf } from './errors';

/** The connection name under which the host registers the open user database. */
export const ACTIVE_DB_ALIAS = 'sqlite:tavrin-active-user';

/** One statement of a batch; `expectRows` aborts the whole batch when another count results. */
export type TxStatement = BatchStatement;

export interface TransactionOptions {
  /** "defer-check": foreign keys checked once before the commit (migrations that rebuild tables). */
  foreignKeys?: ForeignKeysMode;
}

export interface LocalDb {
  /** Runs one statement; answers the rows it changed. */
  execute(sql: string, params?: readonly unknown[]): Promise<{ rowsAffected: number }>;
  /** Runs one query; answers its rows keyed by column name. The row type is not checked. */
  select<T = Record<string, unknown>>(sql: string, params?: readonly unknown[]): Promise<T[]>;
  /**
   * Runs the statements in one transaction; answers the changed-row count per statement. A stale
   * guard fails with `StaleError`, a deferred foreign-key refusal with `ForeignKeyError`.
   */
  transaction(statements: readonly TxStatement[], options?: TransactionOptions): Promise<number[]>;
}

function transactionFailure(rejection: unknown): Error {
  const text = messageOf(rejection);
  switch (batchRefusalOf(text)) {
    case 'stale':
      return new StaleError(text, rejection);
    case 'foreign_key':
      return new ForeignKeyError(text, rejection);
    default:
      return new Error(text);
  }
}

/** A handle on the connection `db` that the host has already registered; nothing is loaded. */
export function createLocalDb(db: string = ACTIVE_DB_ALIAS): LocalDb {
  return {
    async execute(sql, params = []) {
      const result = await sqlExecute(db, sql, params);
      return { rowsAffected: result.rowsAffected };
    },
    select<T>(sql: string, params: readonly unknown[] = []) {
      return sqlSelect<T>(db, sql, params);
    },
    async transaction(statements, options) {
      try {
        return await hostCommands.dbTransaction(db, statements, options?.foreignKeys ?? null);
      } catch (rejection) {
        throw transactionFailure(rejection);
      }
    },
  };
}
