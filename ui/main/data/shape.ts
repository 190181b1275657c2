/**
 * Checks of JSON read back from the user's file, to the depth the pages read it: a stored row
 * whose outer shape is right but whose inside is not (an older or damaged write) must be turned
 * away where it is read, as unreadable, not found missing halfway through drawing a page.
 */

/** Whether a parsed value has the expected shape. */
export type Check = (value: unknown) => boolean;

export const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === 'object' && value !== null && !Array.isArray(value);

export const num: Check = (value) => typeof value === 'number' && Number.isFinite(value);
export const str: Check = (value) => typeof value === 'string';
export const bool: Check = (value) => typeof value === 'boolean';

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
