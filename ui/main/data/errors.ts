/**
 * Error classes of data failures and the one place that turns any failure into the text a notice
 * shows: messages written for the user pass through; a host failure shows the words of its code,
 * never its text (which goes to the developer console). A full disk, a read-only data folder and
 * each reason the data could not be opened are named, since the user can do something about them.
 */
import { hostErrorCodeOf } from '../../shared/host';
import type { HostErrorCode } from '../../shared/host';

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

/**
 * The user's database opened but could not be brought to this version's schema; the failure it
 * replaces is its cause.
 */
export class MigrationError extends Error {
  constructor(cause: unknown) {
    super(MIGRATION_FAILED, { cause });
    this.name = 'MigrationError';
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

/** The message of a `MigrationError`, as the open sequence has always failed with it. */
export const MIGRATION_FAILED = 'database_migration_failed';

/**
 * What a host failure shows, by its code. Codes not listed here are database or host internals:
 * they show the went-wrong text.
 */
const CODE_TEXTS: Partial<Record<HostErrorCode, string>> = {
  stale: CHANGED_MEANWHILE_TEXT,
  disk_full: DISK_FULL_TEXT,
  read_only: READ_ONLY_TEXT,
  not_signed_in: "You're signed out. Sign in again to open your data.",
  invalid_user_id: "Your account's id couldn't be read. Sign out, then sign in again.",
  database_owner_mismatch:
    'This data file belongs to another account. Sign in with that account to open it.',
  database_claim_failed: "Your data file couldn't be set up for your account.",
  database_backup_failed:
    "A backup of your data couldn't be made, so nothing was changed. Check that your disk has free space.",
  database_open_failed:
    "Your data file couldn't be opened. Check that its folder exists and can be written to.",
};

/** What a migration failure shows. */
export const MIGRATION_FAILED_TEXT =
  "Your data couldn't be updated for this version of the app. If it keeps failing, restart the app.";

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

/**
 * The text a notice shows for `failure`. Host failures (and errors made from one, through their
 * cause) show the words of their code and go to the developer console; anything else that is not
 * written for the user shows its message.
 */
export function userFacingMessage(failure: unknown): string {
  if (failure instanceof UserFacingError) return failure.message;
  if (failure instanceof StaleError) return CHANGED_MEANWHILE_TEXT;
  if (failure instanceof MigrationError) {
    console.error('[db]', failure);
    return MIGRATION_FAILED_TEXT;
  }
  const code = hostErrorCodeOf(failure);
  if (code !== null || failure instanceof ForeignKeyError) {
    console.error('[db]', failure);
    return (code !== null ? CODE_TEXTS[code] : undefined) ?? WENT_WRONG_TEXT;
  }
  return messageOf(failure);
}
