/*
 * Error classes and user texts of data failures. Database internals never reach the user: a
 * failure is shown as its own text only when it is written for the user (or is a plain host code),
 * otherwise as one of two fixed texts.
 */

/** A refusal whose message is written for the user. */
export class UserFacingError extends Error {
  override name = 'UserFacingError';
}

/** Invalid user input, such as "Pick a mission first". */
export class ValidationError extends UserFacingError {
  override name = 'ValidationError';
}

/** A batch whose guarded statement hit an unexpected number of rows ("STALE:"). */
export class StaleError extends Error {
  override name = 'StaleError';
  constructor(text: string) {
    super(text, { cause: text });
  }
}

/** A batch that left a foreign-key violation ("FOREIGN_KEY:"). */
export class ForeignKeyError extends Error {
  override name = 'ForeignKeyError';
  constructor(text: string) {
    super(text, { cause: text });
  }
}

export const WENT_WRONG_TEXT = 'Something went wrong — nothing was changed. Please try again.';
export const CHANGED_MEANWHILE_TEXT =
  'Something changed meanwhile — nothing was saved. Please try again.';

const DATABASE_FAILURE =
  /error returned from database|statement \d+:|sqlite|constraint failed|FOREIGN KEY|FOREIGN_KEY:|STALE:|SNAPSHOT:|no such (table|column)/i;

/** An error's message, or the failure as text (host commands reject with plain code texts). */
export function messageOf(failure: unknown): string {
  return failure instanceof Error ? failure.message : String(failure);
}

/** The text a notice shows for a failure. */
export function userFacingMessage(failure: unknown): string {
  if (failure instanceof UserFacingError) return failure.message;
  const text = messageOf(failure);
  if (failure instanceof StaleError) return CHANGED_MEANWHILE_TEXT;
  if (DATABASE_FAILURE.test(text) || failure instanceof ForeignKeyError) {
    console.error('[db]', failure);
    return text.startsWith('STALE:') ? CHANGED_MEANWHILE_TEXT : WENT_WRONG_TEXT;
  }
  return text;
}
