/**
 * Error classes of data failures and the one function that turns any failure into the text a
 * notice shows: messages written for the user pass through, database internals never do.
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

/**
 * Texts of the host's batch and SQL failures, SQLite's constraint messages and trigger refusals,
 * and the host's refusal of a text that is not exactly one statement.
 */
export const DATABASE_FAILURE_PATTERN =
  /error returned from database|statement \d+:|sqlite|constraint failed|FOREIGN KEY|FOREIGN_KEY:|STALE:|SNAPSHOT:|no such (table|column)|holds (more than one|no) SQL statement/i;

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
    return batchRefusalOf(text) === 'stale' ? CHANGED_MEANWHILE_TEXT : WENT_WRONG_TEXT;
  }
  return text;
}
