// The open sequence of the main window against the host's real open, backup and claim.
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { FakeHost } from '../../shared/host/testing';
import { MIGRATION_FAILED, MigrationError } from './errors';
import { openLocalDatabase } from './open';
import { startHarness, USER_A, USER_B } from './testing/harness';
import type { Harness } from './testing/harness';

let harness: Harness | undefined;
let host: FakeHost | undefined;
afterEach(async () => {
  host?.uninstall();
  await harness?.stop();
  host = undefined;
  harness = undefined;
});

function start(options: { user?: string; fileName?: string } = {}) {
  harness = startHarness(options);
  host = harness.installHost();
  return { harness, host };
}

const dataCommands = (h: FakeHost) =>
  h.invocations.map((i) => i.cmd).filter((c) => c !== 'sql:select' && c !== 'sql:execute');

describe('openLocalDatabase', () => {
  it('opens, migrates, claims and lets the app in on a first start', async () => {
    const { harness: h, host: fake } = start({ user: USER_A });
    const db = await openLocalDatabase();
    expect(dataCommands(fake)).toEqual([
      'open_user_database',
      ...Array.from({ length: 7 }, () => 'db_transaction'),
      'claim_user_database',
    ]);
    expect(await db.select('PRAGMA journal_mode')).toEqual([{ journal_mode: 'wal' }]);
    expect(await db.select('SELECT user_id FROM local_account')).toEqual([{ user_id: USER_A }]);
    // A new file is not backed up before its migrations; the claim makes its one copy.
    const copies = readdirSync(join(h.dir, 'backups'));
    expect(copies).toHaveLength(1);
    expect(copies[0]).toMatch(/^focus-pre-claim-\d+\.db$/);
    const state = await h.call<{ gateOpen: boolean; events: unknown[] }>('harness:state');
    expect(state.gateOpen).toBe(true);
    expect(state.events).toContainEqual(['zuki', 'zuki://domain', true]);

    // The next page load: nothing pending, nothing copied, the claim writes nothing.
    fake.invocations.length = 0;
    await openLocalDatabase();
    expect(dataCommands(fake)).toEqual(['open_user_database', 'claim_user_database']);
    expect(readdirSync(join(h.dir, 'backups'))).toHaveLength(1);
  });

  it.each([
    ['nobody is signed in', {}, 'not_signed_in'],
    [
      'the per-user file belongs to another account',
      { user: USER_A, ownedBy: USER_B },
      'database_owner_mismatch',
    ],
  ])('passes the host code on when %s', async (_name, setup, code) => {
    const { harness: h } = start({
      user: 'user' in setup ? setup.user : undefined,
      fileName: `focus-${USER_A}.db`,
    });
    if ('ownedBy' in setup) {
      await h.call('harness:load', {
        sql: `CREATE TABLE local_account (id INTEGER PRIMARY KEY, user_id TEXT NOT NULL, claimed_at TEXT NOT NULL);
              INSERT INTO local_account VALUES (1, '${setup.ownedBy}', 'then');`,
      });
    }
    await expect(openLocalDatabase()).rejects.toMatchObject({ message: code, code });
  });

  it('passes the claim refusal on when the account changed after the open', async () => {
    const { harness: h, host: fake } = start({ user: USER_A });
    fake.setCommand('open_user_database', async () => {
      const answer = await h.call('open_user_database');
      await h.call('harness:user', { id: USER_B });
      return answer;
    });
    await expect(openLocalDatabase()).rejects.toMatchObject({
      message: 'database_owner_mismatch',
      code: 'database_owner_mismatch',
    });
    const state = await h.call<{ gateOpen: boolean }>('harness:state');
    expect(state.gateOpen).toBe(false);
  });

  it('fails with database_migration_failed, logs the cause and claims nothing', async () => {
    const { harness: h, host: fake } = start({ user: USER_A });
    // A file from a later build whose migration 1 cannot run here.
    await h.call('harness:load', { sql: 'CREATE TABLE monthly_goals (id TEXT PRIMARY KEY);' });
    const logged = vi.spyOn(console, 'error').mockImplementation(() => {});
    const failure: unknown = await openLocalDatabase().catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(MigrationError);
    expect((failure as Error).message).toBe(MIGRATION_FAILED);
    expect(String((failure as Error).cause)).toContain('no such column: month');
    expect(logged.mock.calls[0]?.[0]).toBe('[db] migration failed');
    expect(fake.calls('claim_user_database')).toEqual([]);
  });
});
