/*
 * The signed-in user that scopes per-user local-storage keys ("companion.snooze.v1:<id>").
 * Only a lower-case hyphenated UUID is taken, so a key can never be built from anything else;
 * without one, callers skip local storage. A page reload starts with no user.
 */

const USER_ID_PATTERN = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

let storageUser: string | null = null;

export function setStorageUser(id: string | null | undefined): void {
  storageUser = typeof id === 'string' && USER_ID_PATTERN.test(id) ? id : null;
}

/** `base` + ":" + the user's id, or null while no user is set. */
export function userScopedKey(base: string): string | null {
  return storageUser === null ? null : `${base}:${storageUser}`;
}
