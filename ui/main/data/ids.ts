/** A new row id: a random version-4 UUID, lower case with hyphens (36 characters). */
export function newId(): string {
  return crypto.randomUUID().toLowerCase();
}
