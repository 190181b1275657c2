/*
 * What the store needs of the user's database handle: the three operations of the data layer's
 * handle. The store is typed against this shape so that it does not depend on how the handle
 * reaches the host.
 */

/** One statement of an atomic batch. */
export interface TxStatement {
  sql: string;
  params?: readonly unknown[];
  /** When set, the exact number of rows the statement must change, or the batch fails as stale. */
  expectRows?: number | null;
}

export interface TxOptions {
  foreignKeys?: 'defer-check' | null;
}

export interface StoreDb {
  execute(sql: string, params?: readonly unknown[]): Promise<{ rowsAffected: number }>;
  /** Rows keyed by column name. */
  select(sql: string, params?: readonly unknown[]): Promise<Array<Record<string, unknown>>>;
  /** Runs the statements in one transaction; answers the changed-row count of each. */
  transaction(statements: readonly TxStatement[], options?: TxOptions): Promise<number[]>;
}

/** Opens, migrates and claims the signed-in user's database. */
export type OpenDatabase = () => Promise<StoreDb>;
