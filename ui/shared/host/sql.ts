/* Rejections are plain texts, as everywhere in the host contract. */
/* eslint-disable @typescript-eslint/only-throw-error */
import { invoke } from './bridge';

/** What an execute changed. */
export interface ExecuteResult {
  rowsAffected: number;
  lastInsertId: number;
}

/**
 * Runs a query on the host's connection `db` with `?` placeholders bound to `values` in order;
 * answers the rows as objects keyed by column name. The row type is not checked.
 */
export async function sqlSelect<T>(
  db: string,
  query: string,
  values: readonly unknown[] = [],
): Promise<T[]> {
  const rows = await invoke<unknown>('sql:select', { db, query, values });
  if (!Array.isArray(rows)) throw `unexpected answer to sql:select: ${JSON.stringify(rows)}`;
  return rows as T[];
}

/** Runs one statement on the host's connection `db`. */
export async function sqlExecute(
  db: string,
  query: string,
  values: readonly unknown[] = [],
): Promise<ExecuteResult> {
  const result = await invoke<unknown>('sql:execute', { db, query, values });
  if (
    typeof result === 'object' &&
    result !== null &&
    'rowsAffected' in result &&
    'lastInsertId' in result &&
    typeof result.rowsAffected === 'number' &&
    typeof result.lastInsertId === 'number'
  ) {
    return { rowsAffected: result.rowsAffected, lastInsertId: result.lastInsertId };
  }
  throw `unexpected answer to sql:execute: ${JSON.stringify(result)}`;
}
