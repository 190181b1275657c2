// End-to-end harness: a private desktop (Xvfb, a session bus, an unlocked keyring, private XDG
// folders) and the real executable driven through WebKitWebDriver.

import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, mkdirSync, readdirSync, readFileSync, rmSync, existsSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { Builder } from 'selenium-webdriver';

export const ROOT = resolve(import.meta.dirname, '..', '..', '..');
export const BUILD = process.env.QUILLET_BUILD_DIR ?? join(ROOT, 'build');
export const APP = join(BUILD, 'quillet');

export async function freePort() {
  return new Promise((res, rej) => {
    const srv = createServer();
    srv.unref();
    srv.on('error', rej);
    srv.listen(0, '127.0.0.1', () => {
      const { port } = srv.address();
      srv.close(() => res(port));
    });
  });
}

async function waitFor(what, fn, timeoutMs = 15000, stepMs = 50) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    try {
      const v = await fn();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    await sleep(stepMs);
  }
  throw new Error(`timed out waiting for ${what}${last ? `: ${last.message}` : ''}`);
}

function readLine(child, stream = 'stdout') {
  return new Promise((res, rej) => {
    let buf = '';
    const onData = (d) => {
      buf += d.toString();
      const nl = buf.indexOf('\n');
      if (nl >= 0) {
        child[stream].off('data', onData);
        res(buf.slice(0, nl).trim());
      }
    };
    child[stream].on('data', onData);
    child.once('exit', (code) =>
      rej(new Error(`${child.spawnfile} ended (${code}) before answering`)),
    );
  });
}

function kill(child) {
  if (child && child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
}

// A private desktop session. Everything it starts ends with stop().
export async function startDesktop({ keyring = true } = {}) {
  const home = mkdtempSync(join(tmpdir(), 'quillet-e2e-'));
  const runtime = join(home, 'run');
  mkdirSync(runtime, { mode: 0o700 });
  const env = {
    ...process.env,
    HOME: home,
    XDG_RUNTIME_DIR: runtime,
    XDG_DATA_HOME: join(home, 'data'),
    XDG_CONFIG_HOME: join(home, 'config'),
    XDG_CACHE_HOME: join(home, 'cache'),
    LANG: 'C.UTF-8',
    NO_AT_BRIDGE: '1',
    GDK_BACKEND: 'x11',
  };
  delete env.WAYLAND_DISPLAY;
  const children = [];

  const xvfb = spawn(
    'Xvfb',
    ['-displayfd', '1', '-screen', '0', '1600x1000x24', '-nolisten', 'tcp'],
    {
      stdio: ['ignore', 'pipe', 'ignore'],
    },
  );
  children.push(xvfb);
  env.DISPLAY = `:${await readLine(xvfb)}`;

  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    env,
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  children.push(bus);
  env.DBUS_SESSION_BUS_ADDRESS = await readLine(bus);

  if (keyring) {
    // A new login keyring, created and unlocked with this password, no prompt.
    const kr = spawn('gnome-keyring-daemon', ['--foreground', '--unlock', '--components=secrets'], {
      env,
      stdio: ['pipe', 'pipe', 'ignore'],
    });
    kr.stdin.end('e2e-password');
    children.push(kr);
    await waitFor('the keyring', () => {
      const r = spawnSync(
        'dbus-send',
        [
          '--session',
          '--print-reply',
          '--dest=org.freedesktop.DBus',
          '/org/freedesktop/DBus',
          'org.freedesktop.DBus.NameHasOwner',
          'string:org.freedesktop.secrets',
        ],
        { env, encoding: 'utf8' },
      );
      return r.stdout.includes('boolean true');
    });
  }

  return {
    env,
    home,
    dataDir: join(env.XDG_DATA_HOME, 'app.tavrinapp.desktop'),
    async stop() {
      for (const c of children.reverse()) kill(c);
      rmSync(home, { recursive: true, force: true });
    },
  };
}

// Starts the executable (or, for benchmarks, another program that takes --automation and opens
// windows titled like the app's) under the driver. `exited` resolves with {code, signal, atMs}.
export async function launchApp(desktop, { args = [], env = {}, binary = APP } = {}) {
  if (!existsSync(binary)) throw new Error(`${binary} is missing: build it first (scripts/build)`);
  const inspector = await freePort();
  const app = spawn(binary, ['--automation', ...args], {
    env: { ...desktop.env, ...env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  let output = '';
  app.stdout.on('data', (d) => (output += d));
  app.stderr.on('data', (d) => (output += d));
  const startedAt = Date.now();
  const exited = new Promise((res) =>
    app.once('exit', (code, signal) => res({ code, signal, atMs: Date.now() })),
  );

  const port = await freePort();
  const driverProc = spawn(
    'WebKitWebDriver',
    [`--port=${port}`, `--target=127.0.0.1:${inspector}`],
    {
      env: desktop.env,
      stdio: 'ignore',
    },
  );
  // A WebDriver session with the handles of both windows by title. A crashed web process ends
  // the session; `reconnect` opens a new one.
  let driver;
  const handles = {};
  const connect = async () => {
    driver = await waitFor('a WebDriver session', async () => {
      if (app.exitCode !== null) throw new Error(`the app ended early:\n${output}`);
      return new Builder()
        .usingServer(`http://127.0.0.1:${port}`)
        .withCapabilities({ browserName: 'Tavrin' })
        .build();
    });
    await waitFor('both windows', async () => {
      for (const h of await driver.getAllWindowHandles()) {
        await driver.switchTo().window(h);
        handles[await driver.getTitle()] = h;
      }
      return handles.TAVRIN && handles.Zuki;
    });
  };
  try {
    await connect();
  } catch (e) {
    kill(app);
    kill(driverProc);
    throw e;
  }

  return {
    app,
    get driver() {
      return driver;
    },
    exited,
    startedAt,
    output: () => output,
    async reconnect() {
      await driver.quit().catch(() => {});
      await connect();
    },
    // Switches to a window by its title ("TAVRIN" or "Zuki").
    async window(title) {
      await driver.switchTo().window(handles[title]);
    },
    // Invokes a host command from the page of a window; answers {ok, value} or {ok:false, error}.
    async invoke(title, command, args = {}) {
      await this.window(title);
      return driver.executeScript(
        `return window.__host.invoke(arguments[0], arguments[1]).then(
           (value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) }));`,
        command,
        args,
      );
    },
    async stop() {
      try {
        await driver.quit();
      } catch {
        // the app may already have ended
      }
      kill(driverProc);
      // WebKit's processes outlive the app for a moment, still writing to the desktop's folders:
      // stopping waits for all of them, so the next test (or the desktop's clean-up) starts clear.
      const tree = app.exitCode === null ? processTree(app.pid).map((p) => p.pid) : [];
      kill(app);
      await Promise.race([exited, sleep(5000)]);
      await waitFor("the app's processes to end", () => !tree.some(isRunning), 5000).catch(() =>
        tree.forEach((pid) => {
          try {
            process.kill(pid, 'SIGKILL');
          } catch {
            // already gone
          }
        }),
      );
    },
  };
}

// The development account service on 127.0.0.1 over TLS, and the environment that points the
// app (and the development browser set as $BROWSER) at it.
export async function startAccountService(desktop, options = []) {
  const service = spawn(
    'node',
    [
      join(ROOT, 'tools/dev-account-service/server.mjs'),
      '--state-dir',
      join(desktop.home, 'accounts'),
      ...options,
    ],
    { stdio: ['ignore', 'pipe', 'inherit'] },
  );
  const info = JSON.parse(await readLine(service));
  return {
    ...info,
    env: {
      TAVRIN_DEV_ACCOUNT_ORIGIN: info.origin,
      TAVRIN_DEV_CA_FILE: info.caFile,
      BROWSER: `node ${join(ROOT, 'tools/dev-browser/browser.mjs')}`,
    },
    async control(path, body = {}) {
      const res = await fetch(`${info.control}${path}`, {
        method: 'POST',
        body: JSON.stringify(body),
      });
      return res.json();
    },
    stop() {
      kill(service);
    },
  };
}

// One method call on the private session bus; answers gdbus's text of the reply.
function busCall(desktop, dest, path, method, ...args) {
  const r = spawnSync(
    'gdbus',
    ['call', '--session', '--dest', dest, '--object-path', path, '--method', method, ...args],
    { env: desktop.env, encoding: 'utf8' },
  );
  if (r.status !== 0) throw new Error(`gdbus call ${dest} ${method}: ${r.stderr}`);
  return r.stdout;
}

const BUS = ['org.freedesktop.DBus', '/org/freedesktop/DBus'];
const TRAY_MENU = '/org/ayatana/NotificationItem/quillet_tray/Menu';
const menuLayout = (desktop, name) =>
  busCall(desktop, name, TRAY_MENU, 'com.canonical.dbusmenu.GetLayout', '0', '1', '[]');

// The tray menu as a tray host sees it: the indicator's exported menu (com.canonical.dbusmenu)
// on the session bus of the app with this process id.
function trayBusName(desktop, pid) {
  const names =
    busCall(desktop, ...BUS, 'org.freedesktop.DBus.ListNames').match(/':1\.\d+'/g) ?? [];
  for (const quoted of names) {
    const name = quoted.slice(1, -1);
    try {
      const owner = busCall(
        desktop,
        ...BUS,
        'org.freedesktop.DBus.GetConnectionUnixProcessID',
        name,
      );
      if (!owner.includes(`(uint32 ${pid},)`)) continue;
      menuLayout(desktop, name);
      return name;
    } catch {
      // a connection that went away, or another connection of the same process
    }
  }
  throw new Error('the app exports no tray menu');
}

export function trayMenu(desktop, pid) {
  const name = trayBusName(desktop, pid);
  const items = [];
  for (const m of menuLayout(desktop, name).matchAll(/<\((\d+), \{([^}]*)\}/g)) {
    const props = m[2];
    const label = props.match(/'label': <'([^']*)'>/)?.[1];
    const type = props.match(/'type': <'([^']*)'>/)?.[1];
    const enabled = !/'enabled': <false>/.test(props);
    items.push({ id: Number(m[1]), label: type === 'separator' ? '-' : label, enabled });
  }
  return {
    items,
    click(label) {
      const item = items.find((i) => i.label === label);
      if (!item)
        throw new Error(`no tray item "${label}" in ${items.map((i) => i.label).join(', ')}`);
      busCall(
        desktop,
        name,
        TRAY_MENU,
        'com.canonical.dbusmenu.Event',
        String(item.id),
        'clicked',
        '<int32 0>',
        '0',
      );
    },
  };
}

// Every live process below `root` (WebKit's web and network processes below the app), and
// `root` first; each as {pid, command}.
export function processTree(root) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // the process ended meanwhile
    }
  }
  const pids = [root];
  for (let i = 0; i < pids.length; i++) pids.push(...(children.get(pids[i]) ?? []));
  return pids.map((pid) => {
    let command = '';
    try {
      command = readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0')[0];
    } catch {
      // the process ended meanwhile
    }
    return { pid, command };
  });
}

// A process that has not ended (a zombie has).
function isRunning(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat[stat.lastIndexOf(')') + 2] !== 'Z';
  } catch {
    return false;
  }
}

export function sendWindowClose(desktop, title) {
  const r = spawnSync(join(BUILD, 'send_wm_close'), [title], { env: desktop.env });
  if (r.status !== 0) throw new Error(`no window titled ${title} to close`);
}

export { waitFor, sleep };
