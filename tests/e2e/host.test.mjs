// The real executable: embedded pages under the content policy, the grant table, the events and
// window geometry pages may ask for, the frameless main window, the tray item, quitting and the
// single instance. One app on a desktop with a window manager and no compositor.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { after, before, describe, it } from 'node:test';
import {
  APP,
  dragPointer,
  launchApp,
  processTree,
  sendWindowClose,
  sleep,
  startDesktop,
  trayItem,
  trayMenu,
  waitFor,
  xWindow,
} from './lib/harness.mjs';

const POLICY =
  "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; " +
  "font-src 'self' data:; connect-src 'none'";

describe('the host and its two windows', () => {
  let desktop;
  let app;
  before(async () => {
    desktop = await startDesktop({ keyring: false, windowManager: 'openbox' });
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

    // Under --automation, as every end-to-end test runs, the host tells the page so before its
    // scripts run, where no page script can change it, and the page hands its channel to the tests.
    const told = await app.driver.executeScript(`
      const bridge = window.__tavrinBridge;
      try { bridge.automation = false; } catch {}
      return { automation: bridge.automation, host: typeof window.__host };`);
    assert.deepEqual(told, { automation: true, host: 'object' });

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

  it('lets no page script reach a listener on this machine', async () => {
    // Port 80 is where "http://ipc.localhost" and "http://127.0.0.1" lead; another test may hold
    // it for a moment.
    const connections = [];
    const listen = (port) =>
      new Promise((resolve, reject) => {
        const server = createServer((socket) => {
          connections.push(server.address().port);
          socket.destroy();
        });
        server.once('error', reject);
        server.listen(port, '127.0.0.1', () => resolve(server));
      });
    const servers = [
      await waitFor('port 80 to be free', () => listen(80), 30000),
      // Any free port, picked by the system as the listener binds it.
      await listen(0),
    ];
    const any = servers[1].address().port;
    try {
      const urls = [
        'http://ipc.localhost/steal?row=local_account',
        'http://127.0.0.1/steal',
        `http://127.0.0.1:${any}/steal`,
        `http://localhost:${any}/steal`,
      ];
      for (const title of ['TAVRIN', 'Zuki']) {
        await app.window(title);
        const outcomes = await app.driver.executeAsyncScript(
          `const [urls, done] = arguments;
           const xhr = (url) => new Promise((resolve) => {
             const r = new XMLHttpRequest();
             r.onload = () => resolve('reached');
             r.onerror = () => resolve('refused');
             try { r.open('GET', url); r.send(); } catch { resolve('refused'); }
           });
           Promise.all(urls.flatMap((url) => [
             fetch(url, { mode: 'no-cors' }).then(() => 'reached', () => 'refused'),
             xhr(url),
           ])).then(done);`,
          urls,
        );
        assert.deepEqual(outcomes, Array(urls.length * 2).fill('refused'), title);
      }
      // Every request has settled in the page: any connection it made has been accepted.
      assert.deepEqual(connections, []);
    } finally {
      for (const server of servers) server.close();
    }
  });

  it('draws Zuki from the embedded sheet, hard-edged, under that policy', async () => {
    await app.window('TAVRIN');
    // The first sprite's canvas, once its sheet has loaded: every pixel opaque or clear, since
    // the canvas covers whole device pixels per sheet pixel and nothing is smoothed.
    const drawn = await app.driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const started = Date.now();
      const look = () => {
        const canvas = document.querySelector('canvas[role="img"]');
        const pixels = canvas ? canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data : [];
        const alphas = new Set();
        for (let i = 3; i < pixels.length; i += 4) alphas.add(pixels[i]);
        if (alphas.has(255) || Date.now() - started > 10000) {
          done({ label: canvas && canvas.getAttribute('aria-label'), alphas: [...alphas].sort((a, b) => a - b) });
        } else {
          setTimeout(look, 100);
        }
      };
      look();`);
    assert.match(drawn.label ?? '', /^Zuki, /);
    assert.deepEqual(drawn.alphas, [0, 255], `the sprite was not drawn:\n${app.output()}`);
  });

  it('refuses navigation away from the app', async () => {
    await app.window('TAVRIN');
    await app.driver.executeScript(`location.href = 'https://example.com/'`);
    await new Promise((r) => setTimeout(r, 300));
    assert.equal(await app.driver.getCurrentUrl(), 'tavrin://localhost/index.html');
  });

  it('answers get_desktop_state to the main window with the three-key object', async () => {
    const answer = await app.invoke('TAVRIN', 'get_desktop_state');
    assert.deepEqual(answer, {
      ok: true,
      value: {
        fullscreen: { fullscreen: false, monitor: null },
        batterySaver: false,
        lockedSinceMs: null,
      },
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
    // The hidden companion window keeps its size (its page loaded again must not grow it).
    assert.deepEqual(await app.invoke('Zuki', 'window:outer_size'), {
      ok: true,
      value: { width: 112, height: 136 },
    });
    await assertGrantsTellWindowsApart();
  });

  it('shows the short tray menu while no user data is open, and the tray state is not taken', async () => {
    const labels = () => trayMenu(desktop, app.app.pid).items.map((i) => i.label);
    assert.deepEqual(labels(), ['Show TAVRIN', '-', 'Quit TAVRIN']);
    const answer = await app.invoke('TAVRIN', 'update_tray', { state: ['running', true] });
    assert.deepEqual(answer, { ok: true, value: null });
    assert.deepEqual(labels(), ['Show TAVRIN', '-', 'Quit TAVRIN']);
  });

  it('keeps the host’s own events away from pages and passes the pages’ events on', async () => {
    for (const [from, target, event] of [
      ['Zuki', 'main', 'app://quit-requested'],
      ['Zuki', 'main', 'auth://state'],
      ['TAVRIN', 'zuki', 'zuki://domain'],
      ['Zuki', 'zuki', 'window://moved'],
    ]) {
      const answer = await app.invoke(from, 'event:emit_to', { target, event, payload: null });
      assert.deepEqual(answer, { ok: false, error: `event \`${event}\` is sent only by the host` });
    }
    // The main window was never asked to quit: it still answers after the watchdog's time.
    await app.window('TAVRIN');
    await app.driver.executeScript(`
      window.__requests = 0;
      return window.__host.listen('companion://request', () => { window.__requests += 1; });`);
    const sent = await app.invoke('Zuki', 'event:emit', { event: 'companion://request' });
    assert.deepEqual(sent, { ok: true, value: null });
    await app.window('TAVRIN');
    await waitFor('the request in the main window', () =>
      app.driver.executeScript('return window.__requests === 1'),
    );
    assert.equal(app.app.exitCode, null);
  });

  it('keeps the companion window’s size and place on the screen', async () => {
    // The desktop is one 1600×1000 screen at scale 1.
    const sized = await app.invoke('Zuki', 'window:set_size', {
      width: 9_999_999,
      height: 9_999_999,
    });
    assert.deepEqual(sized, { ok: true, value: null });
    assert.deepEqual(await app.invoke('Zuki', 'window:outer_size'), {
      ok: true,
      value: { width: 1600, height: 1000 },
    });
    await app.invoke('Zuki', 'window:set_size', { width: 112, height: 136 });
    await app.invoke('Zuki', 'window:set_position', { x: 9_000_000, y: -9_000_000 });
    assert.deepEqual(await app.invoke('Zuki', 'window:outer_position'), {
      ok: true,
      value: { x: 1600 - 112, y: 0 },
    });
  });

  it('resizes the frameless main window from its edges without a compositor', async () => {
    const before = await waitFor('the main window', () => xWindow(desktop, 'TAVRIN'));
    // No compositor: GTK draws no shadow, and keeps a thin frame of its own for the edges.
    assert.equal(before.frameExtents, null);
    const right = [before.x + before.width - 2, before.y + Math.round(before.height / 2)];
    dragPointer(desktop, right, [right[0] + 120, right[1]]);
    const wider = await waitFor('the wider window', () => {
      const w = xWindow(desktop, 'TAVRIN');
      return w && w.width >= before.width + 100 && w;
    });
    const corner = [wider.x + 2, wider.y + wider.height - 2];
    dragPointer(desktop, corner, [corner[0] - 60, corner[1] + 80]);
    await waitFor('the taller window', () => {
      const w = xWindow(desktop, 'TAVRIN');
      return w && w.width >= wider.width + 40 && w.height >= wider.height + 60;
    });
  });

  it('the tray item carries the tooltip, and a left click brings the main window back', async () => {
    const item = trayItem(desktop, app.app.pid);
    assert.match(item.property('ToolTip'), /, 'TAVRIN', ''\)>,\)$/);
    assert.equal(item.property('ItemIsMenu'), '(<false>,)');

    await app.invoke('TAVRIN', 'window:minimize');
    await waitFor('the minimised main window', () => xWindow(desktop, 'TAVRIN') === null);
    item.click('Activate', 10, 990);
    await waitFor('the main window shown again', () => xWindow(desktop, 'TAVRIN') !== null);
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
