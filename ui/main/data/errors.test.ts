import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeHost } from '../../shared/host/testing';
import type { FakeHost } from '../../shared/host/testing';
import {
  CHANGED_MEANWHILE_TEXT,
  DISK_FULL_TEXT,
  ForeignKeyError,
  READ_ONLY_TEXT,
  StaleError,
  UserFacingError,
  ValidationError,
  WENT_WRONG_TEXT,
  messageOf,
  userFacingMessage,
} from './errors';
import { newId } from './ids';
import { ACTIVE_DB_ALIAS, createLocalDb } from './localDb';

describe('userFacingMessage', () => {
  it.each<[string, unknown, string, boolean]>([
    [
      'a stale batch',
      new StaleError('STALE: statement 0 affected 0 rows, expected 1'),
      CHANGED_MEANWHILE_TEXT,
      false,
    ],
    [
      'a deferred foreign-key refusal',
      new ForeignKeyError('FOREIGN_KEY: 2 foreign-key violation(s); nothing was written'),
      WENT_WRONG_TEXT,
      true,
    ],
    [
      'a unique index in a batch',
      new Error(
        'statement 3: error returned from database: (code: 2067) UNIQUE constraint failed: daily_tasks.carried_from_task_id',
      ),
      WENT_WRONG_TEXT,
      true,
    ],
    ['"stale:" in lower case', new Error('stale: something'), WENT_WRONG_TEXT, true],
    [
      'a plain-text STALE rejection',
      'STALE: statement 1 affected 2 rows, expected 1',
      CHANGED_MEANWHILE_TEXT,
      true,
    ],
    [
      'a trigger refusal',
      new Error('SNAPSHOT: a completed reflection needs its metrics snapshot'),
      WENT_WRONG_TEXT,
      true,
    ],
    [
      'an unregistered connection',
      'database sqlite:tavrin-active-user is not loaded',
      WENT_WRONG_TEXT,
      true,
    ],
    ['a missing table', 'error: no such table: goals', WENT_WRONG_TEXT, true],
    [
      'a full disk',
      'error returned from database: (code: 13) database or disk is full',
      DISK_FULL_TEXT,
      true,
    ],
    [
      'a full disk inside a batch',
      new Error('statement 2: error returned from database: (code: 13) database or disk is full'),
      DISK_FULL_TEXT,
      true,
    ],
    [
      'a read-only file',
      'error returned from database: (code: 8) attempt to write a readonly database',
      READ_ONLY_TEXT,
      true,
    ],
    [
      'a file moved while open (an extended read-only code)',
      'error returned from database: (code: 1032) attempt to write a readonly database',
      READ_ONLY_TEXT,
      true,
    ],
    [
      'another I/O failure',
      'error returned from database: (code: 778) disk I/O error',
      WENT_WRONG_TEXT,
      true,
    ],
    ['a missing column', 'no such column: x', WENT_WRONG_TEXT, true],
    ['SQLite by name', new Error('SQLITE_BUSY'), WENT_WRONG_TEXT, true],
    ['a constraint', 'CHECK constraint failed: energy', WENT_WRONG_TEXT, true],
    ['a statement index', 'statement 12: boom', WENT_WRONG_TEXT, true],
    [
      'two statements in one execute',
      'the text holds more than one SQL statement',
      WENT_WRONG_TEXT,
      true,
    ],
    ['a blank execute', new Error('the text holds no SQL statement'), WENT_WRONG_TEXT, true],
    [
      'a validation message',
      new ValidationError('Pick a mission first'),
      'Pick a mission first',
      false,
    ],
    [
      'a refusal that looks like SQL',
      new UserFacingError('STALE: keep me'),
      'STALE: keep me',
      false,
    ],
    ['a host code', 'not_signed_in', 'not_signed_in', false],
    ['the not-ready guard', new Error('Database is not ready'), 'Database is not ready', false],
    ['"statement" without an index', new Error('statement: fine'), 'statement: fine', false],
  ])('%s', (_name, failure, shown, logged) => {
    const console_ = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(userFacingMessage(failure)).toBe(shown);
    expect(console_).toHaveBeenCalledTimes(logged ? 1 : 0);
  });

  it('uses the two fixed texts with their em dashes', () => {
    expect(WENT_WRONG_TEXT).toBe(
      'Something went wrong \u2014 nothing was changed. Please try again.',
    );
    expect(CHANGED_MEANWHILE_TEXT).toBe(
      'Something changed meanwhile \u2014 nothing was saved. Please try again.',
    );
  });

  it('classes carry their names, messages and causes', () => {
    const stale = new StaleError('STALE: x', 'STALE: x');
    expect(stale).toBeInstanceOf(Error);
    expect(stale.name).toBe('StaleError');
    expect(stale.cause).toBe('STALE: x');
    expect(new ValidationError('v')).toBeInstanceOf(UserFacingError);
    expect(messageOf(new Error('m'))).toBe('m');
    expect(messageOf('text')).toBe('text');
    expect(messageOf(42)).toBe('42');
    expect(messageOf(null)).toBe('null');
  });
});

describe('newId', () => {
  it('makes distinct lower-case version-4 UUIDs', () => {
    const ids = new Set(Array.from({ length: 200 }, () => newId()));
    expect(ids.size).toBe(200);
    for (const id of ids) {
      expect(id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    }
  });
});

describe('LocalDb', () => {
  let host: FakeHost | undefined;
  afterEach(() => {
    host?.uninstall();
    host = undefined;
  });

  it('sends batches to the active connection with the foreign-key mode or null', async () => {
    host = installFakeHost({ commands: { db_transaction: () => [1, 0] } });
    const db = createLocalDb();
    await expect(db.transaction([{ sql: 'UPDATE a SET b = 1', expectRows: 1 }])).resolves.toEqual([
      1, 0,
    ]);
    await db.transaction([{ sql: 'DROP TABLE a' }], { foreignKeys: 'defer-check' });
    expect(host.calls('db_transaction')).toEqual([
      {
        db: ACTIVE_DB_ALIAS,
        statements: [{ sql: 'UPDATE a SET b = 1', expectRows: 1 }],
        foreignKeys: null,
      },
      { db: ACTIVE_DB_ALIAS, statements: [{ sql: 'DROP TABLE a' }], foreignKeys: 'defer-check' },
    ]);
  });

  it.each([
    ['STALE: statement 0 affected 0 rows, expected 1', StaleError],
    ['FOREIGN_KEY: 2 foreign-key violation(s); nothing was written', ForeignKeyError],
    ['stale: lower case is no stale write', Error],
    ['statement 1: error returned from database: (code: 1) no such table: x', Error],
  ])('turns the rejection %s into its class', async (text, kind) => {
    host = installFakeHost();
    host.failCommand('db_transaction', text);
    const failure: unknown = await createLocalDb()
      .transaction([{ sql: 'x' }])
      .catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(kind);
    expect((failure as Error).constructor).toBe(kind);
    expect((failure as Error).message).toBe(text);
    if (kind !== Error) expect((failure as Error).cause).toBe(text);
  });

  it('answers only the changed rows of an execute', async () => {
    host = installFakeHost({
      commands: { 'sql:execute': () => ({ rowsAffected: 2, lastInsertId: 9 }) },
    });
    await expect(createLocalDb().execute('DELETE FROM a WHERE b = ?', [1])).resolves.toEqual({
      rowsAffected: 2,
    });
    expect(host.calls('sql:execute')).toEqual([
      { db: ACTIVE_DB_ALIAS, query: 'DELETE FROM a WHERE b = ?', values: [1] },
    ]);
  });
});
