// The user's files in the real app: a first start in a fresh data home leaves every file and
// folder of the user's data readable by the user alone (read back with stat); a second start that
// finds the data held by a start that does not answer says so on the screen; and a start without
// a runtime folder does not use a name in the shared temporary folder that another user can take.

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, lstatSync, mkdirSync, readdirSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { describe, it } from 'node:test';
import {
  APP,
  closeMainWindow,
  desktopWithAccounts,
  launchApp,
  mainPage,
  waitFor,
  xWindow,
} from './lib/harness.mjs';

// Every entry under `dir` (itself included) with its permission bits, for a failure message.
function modes(dir) {
  const out = [];
  const walk = (path) => {
    const st = lstatSync(path);
    out.push({ path, mode: st.mode & 0o777, folder: st.isDirectory() });
    if (st.isDirectory()) for (const name of readdirSync(path)) walk(join(path, name));
  };
  walk(dir);
  return out;
}

const octal = (mode) => `0${mode.toString(8)}`;

describe('the user files', () => {
  const setup = desktopWithAccounts({ windowManager: 'openbox' });

  it('a first start in a fresh data home keeps every file of the user private', async () => {
    const { desktop, accounts } = setup;
    assert.equal(existsSync(desktop.dataDir), false, 'the data folder is new');
    // Started with the usual umask, so that private modes are the app's doing, not the runner's.
    const umask = process.umask(0o022);
    const app = await launchApp(desktop, { env: accounts.env }).finally(() => process.umask(umask));
    try {
      const page = mainPage(app);
      await page.click('Continue with Google');
      await page.shows("Today's Focus Deck", 30000);
      // Read while the app runs: the write-ahead files and the instance lock are there now.
      const found = modes(desktop.dataDir);
      const names = found.map((f) => f.path.slice(desktop.dataDir.length + 1));
      for (const expected of [
        'focus.db',
        'focus.db-wal',
        'focus.db-shm',
        'installation.json',
        'instance.lock',
        'backups',
        'webview',
      ]) {
        assert.ok(names.includes(expected), `${expected} is missing: ${names.join(', ')}`);
      }
      assert.ok(
        names.some((n) => /^backups\/focus-pre-claim-\d+\.db$/.test(n)),
        names.join(', '),
      );
      const open = found.filter((f) => (f.mode & 0o077) !== 0);
      assert.deepEqual(
        open.map((f) => `${f.path} ${octal(f.mode)}`),
        [],
        'readable or writable by other users',
      );
      for (const { path, mode, folder } of found) {
        if (!path.includes('/webview/')) assert.equal(mode, folder ? 0o700 : 0o600, path);
      }
      await closeMainWindow(app);
    } finally {
      await app.stop();
    }
  });

  it('a second start with the data held by a start that does not answer says so', async () => {
    const { desktop, accounts } = setup;
    mkdirSync(desktop.dataDir, { recursive: true, mode: 0o700 });
    // Another start's data lock, held by a process that answers no hand-over; its group goes
    // at the end (flock's command holds the lock too).
    const lock = join(desktop.dataDir, 'instance.lock');
    const holder = spawn('flock', ['-x', lock, 'sleep', '120'], {
      stdio: 'ignore',
      detached: true,
    });
    try {
      await waitFor(
        'the data lock held',
        () => spawnSync('flock', ['-xn', lock, 'true']).status === 1,
      );
      const second = spawn(APP, [], {
        env: { ...desktop.env, ...accounts.env },
        stdio: ['ignore', 'ignore', 'pipe'],
      });
      let stderr = '';
      second.stderr.on('data', (d) => (stderr += d));
      const exited = new Promise((r) => second.once('exit', (code) => r(code)));
      try {
        const dialog = await waitFor(
          'the dialog saying the data is in use',
          () => {
            if (second.exitCode !== null) throw new Error(`ended without a word:\n${stderr}`);
            return xWindow(desktop, 'Tavrin is already open');
          },
          15000,
        );
        assert.equal(xWindow(desktop, 'TAVRIN'), null, 'no main window');
        // The user reads it and closes it; the start then ends.
        spawnSync('xdotool', ['windowactivate', '--sync', dialog.id, 'key', 'Return'], {
          env: desktop.env,
        });
        assert.equal(await exited, 1);
        assert.match(stderr, /in use/);
      } finally {
        second.kill('SIGKILL');
      }
    } finally {
      process.kill(-holder.pid, 'SIGKILL');
    }
  });

  it('a start without a runtime folder ignores a folder another user made in /tmp', async (t) => {
    const { desktop, accounts } = setup;
    const squatted = `/tmp/quillet-${process.getuid()}`;
    if (process.getuid() !== 0) {
      t.skip('needs root to make a folder of another user');
      return;
    }
    // The name is fixed, so another run of this test on the machine may hold it: made in one
    // step, a name taken meanwhile is seen here, never removed from under that run.
    try {
      mkdirSync(squatted, { mode: 0o700 });
    } catch (e) {
      if (e.code !== 'EEXIST') throw e;
      t.skip(`${squatted} exists already (another run of this test?)`);
      return;
    }
    spawnSync('chown', ['65534:65534', squatted]);
    try {
      const env = { ...accounts.env, XDG_RUNTIME_DIR: '' };
      // Started: both windows are up.
      const app = await launchApp(desktop, { env });
      try {
        const run = join(desktop.dataDir, 'run');
        assert.equal(lstatSync(run).mode & 0o777, 0o700);
        assert.ok(existsSync(join(run, 'app.tavrinapp.desktop.sock')));
        assert.deepEqual(readdirSync(squatted), []);
      } finally {
        await app.stop();
      }
    } finally {
      rmSync(squatted, { recursive: true, force: true });
    }
  });
});
