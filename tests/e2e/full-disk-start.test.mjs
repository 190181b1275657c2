// A first start on a full disk, in the real app: the whole data home (the app's folder with the
// web views' storage, and the keyring's file) lies on a small file system that is full before the
// app first starts. The sign-in gate names the disk; once space is freed, "Try again with Google"
// signs in and opens the user's data without a restart.
//
// Mounting needs root; where it is refused the test skips and says why.

import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { launchApp, mainPage, settled, startAccountService, startDesktop } from './lib/harness.mjs';
import { mountRefusal, smallFileSystem } from './lib/faults.mjs';

const DISK_WORDS = 'Your disk is full';
const TIMED_OUT_WORDS = 'The browser session timed out';

describe('a first start on a full disk', { skip: mountRefusal() ?? false }, () => {
  const s = { desktop: null, disk: null, accounts: null, app: null, page: null };

  before(async () => {
    s.desktop = await startDesktop({
      // Before the keyring starts, so that its file lies on the small disk too.
      beforeStart: (env) => {
        s.disk = smallFileSystem(env.XDG_DATA_HOME, 8, { webviewElsewhere: false });
      },
    });
    s.accounts = await startAccountService(s.desktop);
    s.disk.fill();
    s.app = await launchApp(s.desktop, { env: s.accounts.env });
    s.page = mainPage(s.app);
  });

  after(async () => {
    await s.app?.stop();
    s.accounts?.stop();
    s.disk?.free();
    s.disk?.unmount();
    await s.desktop?.stop();
  });

  /** The gate's view once it has settled: which words it shows and whether it offers a retry. */
  async function gateView() {
    return settled(async () => {
      const text = await s.page.text();
      return {
        namesTheDisk: text.includes(DISK_WORDS),
        blamesTheBrowser: text.includes(TIMED_OUT_WORDS),
        tryAgain: text.includes('Try again with Google'),
      };
    });
  }

  it('names the disk, and signs in with "Try again" once space is freed', async () => {
    const identity = join(s.desktop.dataDir, 'installation.json');
    const { page } = s;
    const named = { namesTheDisk: true, blamesTheBrowser: false, tryAgain: true };

    // The start itself cannot keep the installation's identity.
    await page.shows('Try again with Google', 60000);
    const atStart = await gateView();

    // Still full: trying again says the same and keeps nothing.
    await page.click('Try again with Google');
    const whileFull = await gateView();
    const keptWhileFull = existsSync(identity) && readFileSync(identity, 'utf8').length > 0;

    s.disk.free();
    await page.click('Try again with Google');
    const signedIn = await page.shows("Today's Focus Deck", 60000).then(
      () => true,
      () => false,
    );

    assert.deepEqual(
      { atStart, whileFull, keptWhileFull, signedIn },
      { atStart: named, whileFull: named, keptWhileFull: false, signedIn: true },
      `the gate shows:\n${await page.text()}`,
    );

    // What the sign-in kept: the identity it made, and the user's database claimed for the
    // account the host says is signed in.
    const stored = JSON.parse(readFileSync(identity, 'utf8'));
    assert.equal(stored.version, 1);
    assert.match(
      stored.installation_id,
      /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/,
    );
    const status = await s.app.invoke('TAVRIN', 'auth_status');
    assert.equal(status.value?.state, 'signed_in', JSON.stringify(status));
    const owner = await page.sql('SELECT user_id FROM local_account WHERE id = 1');
    assert.deepEqual(owner, [{ user_id: status.value.user.id }]);
    assert.ok(existsSync(join(s.desktop.dataDir, 'focus.db')));
  });
});
