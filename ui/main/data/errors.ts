/**
 * Error classes of data failures and the one function that turns any failure into the text a
 * notice shows: messages written for the user pass through, database internals never do; a full
 * disk and a read-only data folder are named, since the user can do something about them.
 */
import { batchRefusalOf } from '../../shared/host';

/** A `db_transaction` rejection starting with "STALE:": a guarded statement hit another row count. */
export class StaleError extends Error {
  constructor(message: string, cause?: unknown) {
    super(message, { cause });
    this.name = 'StaleError';
  }
}

/** A `db_transaction` rejection starting with "FOREIGN_KEY:" (deferred foreign-key check). */
export class ForeignKeyError extends Error {
  constructor(message: string, cause?: unknown) {
    super(message, { cause });
    this.name = 'ForeignKeyError';
  }
}

/** A refusal whose message is written for the user; shown exactly as it is. */
export class UserFacingError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'UserFacingError';
  }
}

/** Invalid user input, such as "Pick a mission first". */
export class ValidationError extends UserFacingError {
  constructor(message: string) {
    super(message);
    this.name = 'ValidationError';
  }
}

export const WENT_WRONG_TEXT = 'Something went wrong — nothing was changed. Please try again.';
export const CHANGED_MEANWHILE_TEXT =
  'Something changed meanwhile — nothing was saved. Please try again.';
/** A write failed for want of space. */
export const DISK_FULL_TEXT = 'Your disk is full — free some space, then try again.';
/** A write failed because the file or its folder is read-only. */
export const READ_ONLY_TEXT = "Your data folder can't be written to.";

/**
 * Texts of the host's batch and SQL failures, SQLite's constraint messages and trigger refusals,
 * the host's refusal of a text that is not exactly one statement, of its parameters, and of its
 * connection pool.
 */
export const DATABASE_FAILURE_PATTERN =
  /error returned from database|statement \d+:|sqlite|constraint failed|FOREIGN KEY|FOREIGN_KEY:|STALE:|SNAPSHOT:|no such (table|column)|holds (more than one|no) SQL statement|foreign_key_check|parameters must be an array|cannot be bound|pool timed out|closed pool|could not restrict the database connection/i;

/** SQLite's primary result codes whose cause the user can act on. */
const SQLITE_READONLY = 8;
const SQLITE_FULL = 13;

/** The SQLite result code that a host failure text names ("(code: 13)"), or null. */
export function sqliteCodeOf(text: string): number | null {
  const match = /\(code: (\d+)\)/.exec(text);
  return match ? Number(match[1]) : null;
}

/** The user text of a failure whose cause the user can act on, by its (extended) code. */
function causeText(code: number | null): string | null {
  if (code === null) return null;
  // An extended code keeps its primary code in the low byte (SQLITE_READONLY_DBMOVED is 1032).
  switch (code & 0xff) {
    case SQLITE_FULL:
      return DISK_FULL_TEXT;
    case SQLITE_READONLY:
      return READ_ONLY_TEXT;
    default:
      return null;
  }
}

/** An error object's message, else the value as text (host commands reject with plain texts). */
export function messageOf(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === 'string') return failure;
  try {
    return String(failure);
  } catch {
    return Object.prototype.toString.call(failure);
  }
}

/** The text a notice shows for `failure`. Database failures go to the developer console only. */
export function userFacingMessage(failure: unknown): string {
  if (failure instanceof UserFacingError) return failure.message;
  const text = messageOf(failure);
  if (failure instanceof StaleError) return CHANGED_MEANWHILE_TEXT;
  if (DATABASE_FAILURE_PATTERN.test(text) || failure instanceof ForeignKeyError) {
    console.error('[db]', failure);
    if (batchRefusalOf(text) === 'stale') return CHANGED_MEANWHILE_TEXT;
    return causeText(sqliteCodeOf(text)) ?? WENT_WRONG_TEXT;
  }
  return text;
}
