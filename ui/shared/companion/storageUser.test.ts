import { afterEach, describe, expect, it } from 'vitest';
import { setStorageUser, userScopedKey } from './storageUser';

afterEach(() => setStorageUser(null));

describe('per-user storage keys', () => {
  it('scopes a key to a lower-case hyphenated UUID', () => {
    setStorageUser('0b6f5f3e-4c1d-4a6e-9a53-2f7d1c8e9b10');
    expect(userScopedKey('companion.snooze.v1')).toBe(
      'companion.snooze.v1:0b6f5f3e-4c1d-4a6e-9a53-2f7d1c8e9b10',
    );
  });

  it.each([
    ['upper case', '0B6F5F3E-4C1D-4A6E-9A53-2F7D1C8E9B10'],
    ['no hyphens', '0b6f5f3e4c1d4a6e9a532f7d1c8e9b10'],
    ['a key separator', '0b6f5f3e-4c1d-4a6e-9a53-2f7d1c8e9b10:x'],
    ['an empty text', ''],
    ['null', null],
  ])('clears the scope for %s', (_what, id) => {
    setStorageUser('0b6f5f3e-4c1d-4a6e-9a53-2f7d1c8e9b10');
    setStorageUser(id);
    expect(userScopedKey('companion.snooze.v1')).toBeNull();
  });
});
