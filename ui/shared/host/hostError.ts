/*
 * What a host command fails with: the host's text and, beside it, a code from a closed set that
 * says what kind of failure it was. The page decides its words by the code alone; the text is for
 * the developer console (and stays what stored files and other programs rely on, such as a
 * batch's "STALE:" text).
 */

/** What opening, claiming or backing up the user's database fails with: text and code alike. */
export const DATA_STORE_CODES = [
  'not_signed_in',
  'invalid_user_id',
  'database_owner_mismatch',
  'database_claim_failed',
  'database_backup_failed',
  'database_open_failed',
] as const;

/** Every code the host answers a failure with. */
export const HOST_ERROR_CODES = [
  /** Anything the other codes do not describe. */
  'failed',
  'invalid_arguments',
  'unknown_command',
  /** The command is not granted to this window. */
  'not_allowed',
  /** The named database or window does not exist. */
  'not_found',
  /** The host's rules refuse it (the statement guard, an event only the host may send). */
  'refused',
  /** The file stayed locked by another writer, or no connection came free. */
  'busy',
  'disk_full',
  /** The file, its folder or its mount cannot be written. */
  'read_only',
  /** The file is damaged or not a database. */
  'corrupt',
  /** The file could not be opened, read or written for another reason. */
  'io',
  /** A CHECK or NOT NULL constraint. */
  'constraint',
  /** A unique index or primary key. */
  'unique',
  /** A reference, per statement or by a batch's deferred check ("FOREIGN_KEY:"). */
  'foreign_key',
  /** A trigger's refusal. */
  'trigger',
  /** A batch statement changed another number of rows than it expected ("STALE:"). */
  'stale',
  /** The database was closed while the statement waited or ran. */
  'closed',
  // The data store's own codes; their text is the same name.
  ...DATA_STORE_CODES,
] as const;

export type HostErrorCode = (typeof HOST_ERROR_CODES)[number];

const KNOWN: ReadonlySet<unknown> = new Set(HOST_ERROR_CODES);

/** `value` when it is one of the codes, else "failed" (a code this page does not know yet). */
export function asHostErrorCode(value: unknown): HostErrorCode {
  return KNOWN.has(value) ? (value as HostErrorCode) : 'failed';
}

/**
 * A host command's failure. It reads as the host's text, also where it is turned into a string
 * (`String(failure)`), as the plain texts it replaces did.
 */
export class HostError extends Error {
  readonly code: HostErrorCode;

  constructor(text: string, code: HostErrorCode) {
    super(text);
    this.name = 'HostError';
    this.code = code;
  }

  override toString(): string {
    return this.message;
  }
}

/**
 * The host code a failure carries: its own, or that of the failure it was made from (`cause`),
 * so that an error a caller wraps around a host failure keeps its kind. Null for anything else.
 */
export function hostErrorCodeOf(failure: unknown): HostErrorCode | null {
  let current: unknown = failure;
  // A few steps at most: a cause chain is short, and a cycle must not hang the page.
  for (let step = 0; step < 8 && current instanceof Error; step += 1) {
    if (current instanceof HostError) return current.code;
    current = current.cause;
  }
  return null;
}
