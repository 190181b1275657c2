/*
 * Reads that travel as JSON text, so that several of them can share one select. A part is one
 * or more columns, each a scalar subquery whose value is JSON text (a row as an array of its
 * column values, rows as an array of those) with the decoder of those values; `selectParts`
 * runs any number of parts as the columns of ONE statement. One statement is one round trip to
 * the host and one snapshot of the database: its parts agree with each other even when a batch
 * commits while they are read.
 *
 * Rows are joined into a list as text (group_concat), never with json_group_array: that one
 * parses every row it is handed again, several times the cost of the plain select. A JSON value
 * nested in a row keeps its JSON form only while SQLite still knows it as JSON, which a sort
 * (ORDER BY … LIMIT in a subquery) forgets; it then arrives as its text, and the decoders read
 * text and value alike.
 */
import type { LocalDb } from './localDb';

type Row = Record<string, unknown>;

/** One column of a combined select: an SQL expression whose value is JSON text or NULL. */
export interface ReadColumn {
  sql: string;
  params: readonly unknown[];
}

/** One read: its columns and the decoder of their parsed values (null for SQL NULL). */
export interface ReadPart<T> {
  columns: readonly ReadColumn[];
  decode: (values: readonly unknown[]) => T;
}

/** A row as a JSON array (`sql`) and the names of its values in order (`keys`). */
export interface JsonRow {
  sql: string;
  keys: readonly string[];
}

/** A row of the table aliased `alias`: its columns, then the `derived` keys' SQL expressions. */
export function jsonRow(
  columns: readonly string[],
  alias: string,
  derived: Readonly<Record<string, string>> = {},
): JsonRow {
  const values = [...columns.map((c) => `${alias}.${c}`), ...Object.values(derived)];
  return { sql: `json_array(${values.join(', ')})`, keys: [...columns, ...Object.keys(derived)] };
}

/** A nested JSON value as a value, whether SQLite embedded it as JSON or as its text. */
export function jsonValue(value: unknown): unknown {
  return typeof value === 'string' ? (JSON.parse(value) as unknown) : value;
}

/** A nested JSON object, or null for SQL NULL. */
export function jsonObject(value: unknown): Row | null {
  const parsed = jsonValue(value ?? null);
  return parsed !== null && typeof parsed === 'object' && !Array.isArray(parsed)
    ? (parsed as Row)
    : null;
}

/** A row read as `row` builds it, keyed by column name as the SQL service answers rows; or null. */
export function recordOf(row: JsonRow, value: unknown): Row | null {
  const parsed = jsonValue(value ?? null);
  if (!Array.isArray(parsed)) return null;
  return Object.fromEntries(row.keys.map((key, i) => [key, (parsed[i] as unknown) ?? null]));
}

/** A part of one column. */
function onePart<T>(sql: string, params: readonly unknown[], decode: (value: unknown) => T) {
  return {
    columns: [{ sql, params }],
    decode: (values) => decode(values[0] ?? null),
  } satisfies ReadPart<T>;
}

/**
 * Rows as a list: `row` of each row of `from` (the rest of the query after SELECT: FROM, WHERE),
 * in `orderBy` order, each mapped by `map`; no rows give an empty list.
 */
export function rowsPart<T>(
  row: JsonRow,
  from: string,
  orderBy: string,
  params: readonly unknown[],
  map: (record: Row) => T,
): ReadPart<T[]> {
  return onePart(
    `SELECT '[' || group_concat(${row.sql}, ',' ORDER BY ${orderBy}) || ']' ${from}`,
    params,
    (value) => {
      const list = jsonValue(value);
      return Array.isArray(list) ? list.map((item) => map(recordOf(row, item) ?? {})) : [];
    },
  );
}

/** The first row of a query whose one column is `row` (`rest`: FROM, WHERE…), or null. */
export function rowPart<T>(
  row: JsonRow,
  rest: string,
  params: readonly unknown[],
  map: (record: Row) => T,
): ReadPart<T | null> {
  return onePart(`SELECT ${row.sql} ${rest}`, params, (value) => {
    const record = recordOf(row, value);
    return record ? map(record) : null;
  });
}

/** A part that reads nothing and answers `value` (where a caller has the data already). */
export function valuePart<T>(value: T): ReadPart<T> {
  return { columns: [], decode: () => value };
}

/** A part whose answer is another's, mapped. */
export function mapPart<T, U>(part: ReadPart<T>, map: (value: T) => U): ReadPart<U> {
  return { columns: part.columns, decode: (values) => map(part.decode(values)) };
}

type Answers<P> = { [K in keyof P]: P[K] extends ReadPart<infer T> ? T : never };

/** Several parts as one, each with its own columns; the answers keyed as the parts are. */
export function objectPart<P extends Record<string, ReadPart<unknown>>>(
  parts: P,
): ReadPart<Answers<P>> {
  const entries = Object.entries<ReadPart<unknown>>(parts);
  return {
    columns: entries.flatMap(([, part]) => part.columns),
    decode: (values) => {
      const answers: Record<string, unknown> = {};
      let at = 0;
      for (const [name, part] of entries) {
        answers[name] = part.decode(values.slice(at, at + part.columns.length));
        at += part.columns.length;
      }
      return answers as Answers<P>;
    },
  };
}

/** Several parts in one select, a column each of their columns; each answer decoded by its part. */
export async function selectParts<P extends Record<string, ReadPart<unknown>>>(
  db: LocalDb,
  parts: P,
): Promise<Answers<P>> {
  const all = objectPart(parts);
  if (all.columns.length === 0) return all.decode([]);
  const sql = `SELECT ${all.columns.map((column, i) => `(${column.sql}) AS p${i}`).join(', ')}`;
  // A select without FROM has exactly one row; a handle that answers none reads as all NULL.
  const [row = {}] = await db.select<Row>(
    sql,
    all.columns.flatMap((column) => column.params),
  );
  return all.decode(all.columns.map((_, i) => jsonValue(row[`p${i}`] ?? null)));
}

/** One part on its own. */
export async function selectPart<T>(db: LocalDb, part: ReadPart<T>): Promise<T> {
  return (await selectParts(db, { part })).part;
}
