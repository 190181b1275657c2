// The real executable: embedded pages under the content policy, the grant table, quitting and
// the single instance.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { after, before, describe, it } from 'node:test';
import {
  APP,
  launchApp,
  processTree,
  sendWindowClose,
  sleep,
  startDesktop,
  trayMenu,
  waitFor,
} from './lib/harness.mjs';

const POLICY =
  "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; " +
  "font-src 'self' data:; connect-src ipc: http://ipc.localhost";

describe('the host and its two windows', () => {
  let desktop;
  let app;
  before(async () => {
    desktop = await startDesktop({ keyring: false });
    app = await launchApp(desktop);
  });
  after(async () => {
    await app?.stop();
    await desktop?.stop();
  });

  it('serves the main page from the embedded assets under the content policy', async () => {
    await app.window('TAVRIN');
    const page = await app.driver.executeScript(`
      return { url: location.href, root: document.documentElement.className,
               lang: document.documentElement.lang, hasRoot: !!document.getElementById('root'),
               scripts: [...document.scripts].map((s) => s.src) };`);
    assert.equal(page.url, 'tavrin://localhost/index.html');
    assert.equal(page.root, 'dark');
    assert.equal(page.lang, 'en');
    assert.ok(page.hasRoot);
    assert.ok(page.scripts.every((src) => src.startsWith('tavrin://localhost/assets/')));

    // A request the policy forbids reports the policy the page runs under.
    const violation = await app.driver.executeScript(`
      return new Promise((resolve) => {
        document.addEventListener('securitypolicyviolation',
          (e) => resolve({ directive: e.effectiveDirective, policy: e.originalPolicy }), { once: true });
        fetch('tavrin://localhost/index.html').catch(() => {});
      });`);
    assert.equal(violation.directive, 'connect-src');
    assert.equal(violation.policy, POLICY);
  });

  it('refuses navigation away from the app', async () => {
    await app.window('TAVRIN');
    await app.driver.executeScript(`location.href = 'https://example.com/'`);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await app.driver.getCurrentUrl(), 'tavrin://localhost/index.html');
  });

  it('answers get_desktop_state to the main window with the two-key object', async () => {
    const answer = await app.invoke('TAVRIN', 'get_desktop_state');
    assert.deepEqual(answer, {
      ok: true,
      value: { fullscreen: { fullscreen: false, monitor: null }, batterySaver: false },
    });
  });

  const webProcesses = () =>
    processTree(app.app.pid).filter((p) => p.command.endsWith('/WebKitWebProcess'));

  // Both pages run in one web process; the grants still follow the window that sent a message,
  // and still do after that process crashes and both pages load again.
  const assertGrantsTellWindowsApart = async () => {
    for (const command of ['update_tray', 'quit_app', 'db_transaction', 'sql:select']) {
      const answer = await app.invoke('Zuki', command, {
        state: { session: 'none', hasMission: false },
      });
      assert.equal(answer.ok, false);
      assert.equal(answer.error, `command \`${command}\` is not allowed in window \`zuki\``);
    }
    // The body of quit_app never ran: the app still answers, the companion window too.
    assert.equal((await app.invoke('Zuki', 'get_desktop_state')).ok, true);
    assert.equal((await app.invoke('TAVRIN', 'get_zuki_visible')).ok, true);
    assert.equal(app.app.exitCode, null);
  };

  it('refuses the companion window the commands it has no grant for', async () => {
    assert.equal(webProcesses().length, 1);
    await assertGrantsTellWindowsApart();
  });

  it('reloads both pages when their web process crashes', async () => {
    for (const title of ['TAVRIN', 'Zuki']) {
      await app.window(title);
      await app.driver.executeScript('window.__beforeCrash = true;');
    }
    const [crashed] = webProcesses();
    process.kill(crashed.pid, 'SIGKILL');
    // The crash ends the WebDriver session along with the pages.
    await waitFor('the pages to come back', async () => {
      const now = webProcesses();
      return now.length > 0 && now.every((p) => p.pid !== crashed.pid);
    });
    await sleep(500);
    await app.reconnect();
    for (const title of ['TAVRIN', 'Zuki']) {
      await waitFor(`a new page in ${title}`, async () => {
        await app.window(title);
        return app.driver.executeScript(
          `return document.readyState === 'complete' && window.__beforeCrash === undefined &&
             typeof window.__host === 'object'`,
        );
      });
    }
    await app.window('TAVRIN');
    assert.match(await app.driver.executeScript('return document.body.innerText'), /TAVRIN/);
    await assertGrantsTellWindowsApart();
  });

  it('shows the short tray menu while no user data is open, and the tray state is not taken', async () => {
    const labels = () => trayMenu(desktop, app.app.pid).items.map((i) => i.label);
    assert.deepEqual(labels(), ['Show TAVRIN', '-', 'Quit TAVRIN']);
    const answer = await app.invoke('TAVRIN', 'update_tray', { state: ['running', true] });
    assert.deepEqual(answer, { ok: true, value: null });
    assert.deepEqual(labels(), ['Show TAVRIN', '-', 'Quit TAVRIN']);
  });

  it('a second launch shows the running instance and ends', async () => {
    const second = spawn(APP, ['--whatever'], { env: desktop.env, stdio: 'ignore' });
    const code = await new Promise((r) => second.once('exit', r));
    assert.equal(code, 0);
    assert.equal(app.app.exitCode, null);
  });

  it('ends with code 0 after a close request even when the page ignores the quit event', async () => {
    await app.window('TAVRIN');
    // The page stops listening to the host altogether.
    await app.driver.executeScript('window.__tavrinBridge.onEvent = () => {};');
    const sentAt = Date.now();
    sendWindowClose(desktop, 'TAVRIN');
    const exit = await Promise.race([
      app.exited,
      waitFor('the exit', () => false, 10000).catch(() => null),
    ]);
    assert.ok(exit, `the app did not end:\n${app.output()}`);
    assert.equal(exit.code, 0);
    // The watchdog's 2 seconds, with room for a slow machine; never immediate.
    assert.ok(exit.atMs - sentAt >= 1500, `ended after ${exit.atMs - sentAt} ms`);
  });
});
