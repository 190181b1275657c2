/* Reading columns of the rows that the SQL service answers: NULL stays null. */

/** A column's value as text, or null. */
export function textColumn(value: unknown): string | null {
  if (value === null || value === undefined) return null;
  return typeof value === 'string' ? value : JSON.stringify(value);
}

/** A column's value as a number, or null. */
export function numberColumn(value: unknown): number | null {
  return value === null || value === undefined ? null : Number(value);
}
