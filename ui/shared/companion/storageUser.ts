/*
 * The signed-in user that scopes per-user local-storage keys ("companion.snooze.v1:<id>").
 * Only a lower-case hyphenated UUID is taken, so a key can never be built from anything else;
 * without one, callers skip local storage. A page reload starts with no user.
 */

import { logFailure } from '../logFailure';

const USER_ID_PATTERN = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;

let storageUser: string | null = null;

export function setStorageUser(id: string | null | undefined): void {
  storageUser = typeof id === 'string' && USER_ID_PATTERN.test(id) ? id : null;
}

/** `base` + ":" + the user's id, or null while no user is set. */
export function userScopedKey(base: string): string | null {
  return storageUser === null ? null : `${base}:${storageUser}`;
}

/** The signed-in user's stored text under `base`; null without a user, item or working storage. */
export function readUserItem(base: string): string | null {
  const key = userScopedKey(base);
  if (key === null) return null;
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

/**
 * Stores `text` under `base` for the signed-in user; null or "" removes the item. Without a user
 * nothing is written; a storage that throws only costs the memory.
 */
export function writeUserItem(base: string, text: string | null): void {
  const key = userScopedKey(base);
  if (key === null) return;
  try {
    if (text === null || text === '') window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, text);
  } catch (failure) {
    // The value lives on in the caller's copy for the rest of the page's life.
    logFailure('storage', `store ${base}`)(failure);
  }
}
