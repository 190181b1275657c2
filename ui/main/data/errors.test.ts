import { afterEach, describe, expect, it, vi } from 'vitest';
import { DATA_STORE_CODES, HostError, asHostErrorCode, hostErrorCodeOf } from '../../shared/host';
import type { HostErrorCode } from '../../shared/host';
import { installFakeHost } from '../../shared/host/testing';
import type { FakeHost } from '../../shared/host/testing';
import {
  CHANGED_MEANWHILE_TEXT,
  DISK_FULL_TEXT,
  ForeignKeyError,
  MIGRATION_FAILED_TEXT,
  MigrationError,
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
  const host = (text: string, code: HostErrorCode) => new HostError(text, code);
  const OPEN_CODES: readonly HostErrorCode[] = DATA_STORE_CODES;

  // The words come from the code alone: the same text under another code shows other words.
  it.each<[string, unknown, string, boolean]>([
    [
      'a stale batch from the host',
      host('STALE: statement 0 affected 0 rows, expected 1', 'stale'),
      CHANGED_MEANWHILE_TEXT,
      true,
    ],
    [
      'a stale batch the data layer classed',
      new StaleError('STALE: statement 0 affected 0 rows, expected 1'),
      CHANGED_MEANWHILE_TEXT,
      false,
    ],
    [
      '"STALE:" text under another code',
      host('STALE: statement 1 affected 2 rows, expected 1', 'failed'),
      WENT_WRONG_TEXT,
      true,
    ],
    [
      'a stale code whatever its text',
      host('changed meanwhile', 'stale'),
      CHANGED_MEANWHILE_TEXT,
      true,
    ],
    [
      'a deferred foreign-key refusal',
      new ForeignKeyError('FOREIGN_KEY: 2 foreign-key violation(s); nothing was written'),
      WENT_WRONG_TEXT,
      true,
    ],
    [
      'a unique index in a batch',
      host(
        'statement 3: error returned from database: (code: 2067) UNIQUE constraint failed: daily_tasks.carried_from_task_id',
        'unique',
      ),
      WENT_WRONG_TEXT,
      true,
    ],
    [
      'a trigger refusal',
      host('SNAPSHOT: a completed reflection needs its metrics snapshot', 'trigger'),
      WENT_WRONG_TEXT,
      true,
    ],
    [
      'an unregistered connection',
      host('database sqlite:tavrin-active-user is not loaded', 'not_found'),
      WENT_WRONG_TEXT,
      true,
    ],
    [
      'a full disk',
      host('error returned from database: (code: 13) database or disk is full', 'disk_full'),
      DISK_FULL_TEXT,
      true,
    ],
    ['a full disk in any words', host('no space', 'disk_full'), DISK_FULL_TEXT, true],
    [
      'a full-disk text under another code',
      host('error returned from database: (code: 13) database or disk is full', 'io'),
      WENT_WRONG_TEXT,
      true,
    ],
    [
      'a read-only file',
      host('attempt to write a readonly database', 'read_only'),
      READ_ONLY_TEXT,
      true,
    ],
    [
      'a busy file',
      host('error returned from database: (code: 5) database is locked', 'busy'),
      WENT_WRONG_TEXT,
      true,
    ],
    ['a damaged file', host('file is not a database', 'corrupt'), WENT_WRONG_TEXT, true],
    [
      'a statement the guard refuses',
      host('the text holds more than one SQL statement', 'refused'),
      WENT_WRONG_TEXT,
      true,
    ],
    [
      'a database closed under a statement',
      host('attempted to acquire a connection on a closed pool', 'closed'),
      WENT_WRONG_TEXT,
      true,
    ],
    [
      'a code this page does not know',
      host('something new', asHostErrorCode('brand_new')),
      WENT_WRONG_TEXT,
      true,
    ],
    [
      'an error made from a host failure',
      new Error('saving the note', { cause: host('full', 'disk_full') }),
      DISK_FULL_TEXT,
      true,
    ],
    [
      'a migration failure',
      new MigrationError(host('no such column: month', 'failed')),
      MIGRATION_FAILED_TEXT,
      true,
    ],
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
    ['the not-ready guard', new Error('Database is not ready'), 'Database is not ready', false],
    [
      'a failure of the channel itself',
      'host bridge unavailable',
      'host bridge unavailable',
      false,
    ],
  ])('%s', (_name, failure, shown, logged) => {
    const console_ = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(userFacingMessage(failure)).toBe(shown);
    expect(console_).toHaveBeenCalledTimes(logged ? 1 : 0);
  });

  it.each(OPEN_CODES)('shows words, never the bare code, for %s', (code) => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const shown = userFacingMessage(host(code, code));
    expect(shown).not.toContain(code);
    expect(shown).toMatch(/^[A-Z].*\.$/);
    expect(shown).not.toBe(WENT_WRONG_TEXT);
  });

  it('tells each open failure apart', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const texts = OPEN_CODES.map((code) => userFacingMessage(host(code, code)));
    expect(new Set(texts).size).toBe(OPEN_CODES.length);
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

  it.each<[string, HostErrorCode, ErrorConstructor | typeof StaleError | typeof HostError]>([
    ['STALE: statement 0 affected 0 rows, expected 1', 'stale', StaleError],
    [
      'FOREIGN_KEY: 2 foreign-key violation(s); nothing was written',
      'foreign_key',
      ForeignKeyError,
    ],
    ['STALE: a text is no stale write without its code', 'failed', HostError],
    [
      'statement 1: error returned from database: (code: 2067) UNIQUE constraint failed: t.x',
      'unique',
      HostError,
    ],
  ])('turns the rejection %s (%s) into its class', async (text, code, kind) => {
    host = installFakeHost();
    host.failCommand('db_transaction', text, code);
    const failure: unknown = await createLocalDb()
      .transaction([{ sql: 'x' }])
      .catch((e: unknown) => e);
    expect((failure as Error).constructor).toBe(kind);
    expect((failure as Error).message).toBe(text);
    // The host's failure stays reachable with its code, as itself or as the cause.
    expect(hostErrorCodeOf(failure)).toBe(code);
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
