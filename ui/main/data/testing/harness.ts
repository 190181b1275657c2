/**
 * The host's data store for Vitest: spawns the harness program built from the host library
 * (build/tests/harness/quillet_harness, from `ninja -C build quillet_harness`) on a database file
 * in a fresh temporary folder and speaks JSON lines with it. `installHost()` routes the page's
 * host commands to it, so the real `invoke`, `sqlSelect`, `sqlExecute` and `LocalDb` run against
 * real SQLite through the host's own batch code.
 *
 *   const h = await startHarness({ user: USER_A });
 *   const host = h.installHost();
 *   const db = await openLocalDatabase();
 *   ...
 *   await h.stop(); host.uninstall();
 */
/* The harness answers like the host: a failure is its text and its code. */

import { spawn } from 'node:child_process';
import type { ChildProcessWithoutNullStreams } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createInterface } from 'node:readline';
import { HostError, asHostErrorCode } from '../../../shared/host/hostError';
import { installFakeHost } from '../../../shared/host/testing';
import type { FakeHost } from '../../../shared/host/testing';
import { ACTIVE_DB_ALIAS, createLocalDb } from '../localDb';
import type { LocalDb } from '../localDb';

/** Where the harness must be: the build folder of the repository, at a fixed path. */
export const HARNESS_PATH = join(
  import.meta.dirname,
  '../../../../build/tests/harness/quillet_harness',
);

/** The page commands that reach the data store. */
export const DATA_COMMANDS = [
  'sql:select',
  'sql:execute',
  'db_transaction',
  'open_user_database',
  'claim_user_database',
  'backup_active_database',
] as const;

export const USER_A = '0f2c6a1e-8b3d-4c5e-9f7a-1b2c3d4e5f60';
export const USER_B = 'a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d';

interface Reply {
  id: number;
  ok: boolean;
  value?: unknown;
  error?: string;
  code?: string;
}

export interface Harness {
  /** The temporary data folder (database files, "backups"); removed by stop(). */
  readonly dir: string;
  /** The file that harness:open and harness:load use. */
  readonly file: string;
  /** Sends one command; resolves with its value or rejects with a `HostError`. */
  call<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  /** A fake host bridge whose data commands go to the harness. */
  installHost(): FakeHost;
  /** Ends the harness (closing its database) and removes the folder. */
  stop(): Promise<void>;
}

export interface HarnessOptions {
  /** The signed-in user; nobody when missing. */
  user?: string;
  /** The database file's name inside the folder ("focus.db" unless given). */
  fileName?: string;
}

export function startHarness(options: HarnessOptions = {}): Harness {
  if (!existsSync(HARNESS_PATH)) {
    throw new Error(
      `The data-store harness is not built: ${HARNESS_PATH} is missing. ` +
        'Build it first: cmake -S . -B build -G Ninja && ninja -C build quillet_harness',
    );
  }
  const dir = mkdtempSync(join(tmpdir(), 'quillet-ui-'));
  const file = join(dir, options.fileName ?? 'focus.db');
  const args = [file, ...(options.user ? ['--user', options.user] : [])];
  const child: ChildProcessWithoutNullStreams = spawn(HARNESS_PATH, args, {
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (chunk: Buffer) => {
    stderr += chunk.toString();
  });
  const waiting = new Map<number, { resolve(v: unknown): void; reject(e: unknown): void }>();
  let exited = false;
  const exit = new Promise<void>((resolve) => {
    child.on('exit', () => {
      exited = true;
      for (const w of waiting.values()) w.reject(`the harness ended: ${stderr}`);
      waiting.clear();
      resolve();
    });
  });
  createInterface({ input: child.stdout }).on('line', (line) => {
    const reply = JSON.parse(line) as Reply;
    const w = waiting.get(reply.id);
    if (!w) return;
    waiting.delete(reply.id);
    if (reply.ok) w.resolve(reply.value ?? null);
    else {
      const text = reply.error ?? 'the harness answered without an error text';
      w.reject(new HostError(text, asHostErrorCode(reply.code)));
    }
  });
  let nextId = 1;

  const call = <T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> => {
    if (exited) return Promise.reject(new Error(`the harness has ended: ${stderr}`));
    const id = nextId++;
    return new Promise<T>((resolve, reject) => {
      waiting.set(id, { resolve: resolve, reject });
      child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
    });
  };

  return {
    dir,
    file,
    call,
    installHost() {
      const host = installFakeHost();
      for (const cmd of DATA_COMMANDS) host.setCommand(cmd, (args) => call(cmd, args));
      // What the host keeps of the page's unstored drafts, in memory as the host does.
      let kept: unknown = [];
      host.setCommand('keep_drafts', ({ drafts }) => {
        kept = drafts;
        return null;
      });
      host.setCommand('recover_drafts', () => kept);
      return host;
    },
    async stop() {
      if (!exited) child.stdin.end();
      await exit;
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** A harness with its file open as the active database, the host installed and a `LocalDb`. */
export async function openHarnessDb(
  options: HarnessOptions = {},
): Promise<{ harness: Harness; host: FakeHost; db: LocalDb }> {
  const harness = startHarness(options);
  await harness.call('harness:open');
  const host = harness.installHost();
  return { harness, host, db: createLocalDb(ACTIVE_DB_ALIAS) };
}
