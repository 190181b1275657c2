/**
 * The main window's one handle on the signed-in user's database: reads and single statements
 * through the SQL service, every change of more than one row as one host batch.
 */
import { hostCommands, hostErrorCodeOf, sqlExecute, sqlSelect } from '../../shared/host';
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

/** A batch's failure, by the host's code; any other failure goes on as it came, code and all. */
function transactionFailure(rejection: unknown): unknown {
  switch (hostErrorCodeOf(rejection)) {
    case 'stale':
      return new StaleError(messageOf(rejection), rejection);
    case 'foreign_key':
      return new ForeignKeyError(messageOf(rejection), rejection);
    default:
      return rejection;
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
