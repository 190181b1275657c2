// A signed update found by the background check is installed at exit after "Restart to update".

import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import {
  ROOT,
  launchApp,
  startAccountService,
  startDesktop,
  trayMenu,
  waitFor,
} from './lib/harness.mjs';

describe('updates', () => {
  let desktop;
  let accounts;
  let feed;
  let out;
  before(async () => {
    desktop = await startDesktop();
    accounts = await startAccountService(desktop);
    out = join(desktop.home, 'update');
    const made = spawnSync(join(ROOT, 'tools/dev-update-feed/make-feed'), [out], {
      encoding: 'utf8',
    });
    assert.equal(made.status, 0, made.stderr);
    feed = spawn(
      'node',
      [
        join(ROOT, 'tools/dev-update-feed/serve.js'),
        '--root',
        join(out, 'feed'),
        '--cert',
        join(out, 'cert.pem'),
        '--key',
        join(out, 'key.pem'),
        '--origin-file',
        join(out, 'origin'),
        '--stdin-lifeline',
      ],
      { stdio: ['pipe', 'ignore', 'inherit'] },
    );
    await waitFor('the feed server', () => existsSync(join(out, 'origin')));
  });
  after(async () => {
    feed?.stdin.end();
    accounts?.stop();
    await desktop?.stop();
  });

  it(
    'installs the downloaded update at exit when the user chose to restart',
    { timeout: 180000 },
    async () => {
      // One trusted-certificate file for both local services.
      const bundle = join(desktop.home, 'trusted.pem');
      writeFileSync(
        bundle,
        readFileSync(accounts.caFile, 'utf8') + readFileSync(join(out, 'cert.pem'), 'utf8'),
      );
      const env = {
        ...accounts.env,
        TAVRIN_DEV_CA_FILE: bundle,
        TAVRIN_DEV_UPDATE_FEED: `${readFileSync(join(out, 'origin'), 'utf8').trim()}/linux/stable/latest.json`,
        TAVRIN_DEV_UPDATE_PUBKEY: readFileSync(join(out, 'pubkey.txt'), 'utf8').trim(),
      };
      const app = await launchApp(desktop, { env });
      try {
        await app.invoke('TAVRIN', 'auth_sign_in');
        const labels = () => trayMenu(desktop, app.app.pid).items.map((i) => i.label);
        // The signed-in page pushes its tray state (no session in progress) by itself.
        await waitFor(
          'the claimed data (full tray menu)',
          () => labels().includes('Snooze Zuki'),
          30000,
        );
        // The first check comes 60 seconds after start; then the package is downloaded and verified.
        await waitFor(
          'the restart item',
          () => labels().includes('Restart to update'),
          120000,
          500,
        );
        const marker = join(out, 'installer-ran');
        assert.equal(existsSync(marker), false);
        trayMenu(desktop, app.app.pid).click('Restart to update');

        const exit = await app.exited;
        assert.equal(exit.code, 0);
        await waitFor('the installer', () => existsSync(marker), 10000);
        assert.deepEqual(readFileSync(marker, 'utf8').trim().split('\n'), [
          'installed 99.0.0',
          'arg --passive',
        ]);
      } finally {
        await app.stop();
      }
    },
  );
});
