/**
 * The one kit for checking JSON that comes back from somewhere the page does not control: rows
 * of the user's file, browser storage, the host's answers and events, another window's messages.
 * A value whose outer shape is right but whose inside is not (an older or damaged write) is turned
 * away where it is read, as unreadable, not found missing halfway through drawing a page.
 *
 * Checks answer whether a value has a shape; `parseJson` reads text without throwing. Modules that
 * turn a checked value into their own type do so themselves, with these checks.
 */

/** Whether a parsed value has the expected shape. */
export type Check = (value: unknown) => boolean;

/** A plain object (not null, not an array). */
export const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

/** A finite number (NaN and the infinities are no numbers a page can use). */
export const isNumber = (value: unknown): value is number =>
  typeof value === 'number' && Number.isFinite(value);

export const isString = (value: unknown): value is string => typeof value === 'string';

export const isBoolean = (value: unknown): value is boolean => typeof value === 'boolean';

export const num: Check = isNumber;
export const str: Check = isString;
export const bool: Check = isBoolean;

export const nullable =
  (check: Check): Check =>
  (value) =>
    value === null || check(value);

/** An array whose every item passes. */
export const list =
  (check: Check): Check =>
  (value) =>
    Array.isArray(value) && value.every(check);

/** An object used as a map: every value passes. */
export const dict =
  (check: Check): Check =>
  (value) =>
    isRecord(value) && Object.values(value).every(check);

/** An object with at least these fields, each passing its check (other fields are let be). */
export const fields =
  (spec: Readonly<Record<string, Check>>): Check =>
  (value) =>
    isRecord(value) && Object.entries(spec).every(([key, check]) => check(value[key]));

/** One of the given values, compared with `===`. */
export const oneOf =
  (...allowed: readonly unknown[]): Check =>
  (value) =>
    allowed.includes(value);

/** The value `text` holds as JSON, or undefined when it is missing or not JSON. */
export function parseJson(text: string | null | undefined): unknown {
  if (typeof text !== 'string') return undefined;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return undefined;
  }
}

/** The string as text, anything else as null. */
export const textOrNull = (value: unknown): string | null => (isString(value) ? value : null);
