// End-to-end harness: a private desktop (Xvfb, a session bus, an unlocked keyring, private XDG
// folders) and the real executable driven through WebKitWebDriver.

import { spawn, spawnSync } from 'node:child_process';
import { createInterface } from 'node:readline';
import {
  existsSync,
  mkdtempSync,
  mkdirSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  rmSync,
} from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { after, before } from 'node:test';
import { Builder, By, Key } from 'selenium-webdriver';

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

// The inode of the socket that listens on `port` (on any local address), or null.
function listeningSocket(port) {
  const hex = `:${port.toString(16).toUpperCase().padStart(4, '0')}`;
  for (const table of ['/proc/net/tcp', '/proc/net/tcp6']) {
    let rows;
    try {
      rows = readFileSync(table, 'utf8').split('\n').slice(1);
    } catch {
      continue; // no IPv6
    }
    for (const row of rows) {
      const [, local, , state, , , , , , inode] = row.trim().split(/\s+/);
      if (local?.endsWith(hex) && state === '0A') return inode;
    }
  }
  return null;
}

function holdsSocket(pid, inode) {
  let fds;
  try {
    fds = readdirSync(`/proc/${pid}/fd`);
  } catch {
    return false;
  }
  return fds.some((fd) => {
    try {
      return readlinkSync(`/proc/${pid}/fd/${fd}`) === `socket:[${inode}]`;
    } catch {
      return false;
    }
  });
}

// Who listens on `port` once `child` has started: "ours", "taken" (another process bound it
// first), or "unknown" (the child ended or never listened, which the caller's own waits report).
async function portHolder(child, port) {
  return waitFor(
    `port ${port}`,
    () => {
      const inode = listeningSocket(port);
      if (inode) return holdsSocket(child.pid, inode) ? 'ours' : 'taken';
      return child.exitCode !== null || child.signalCode !== null ? 'unknown' : null;
    },
    30000,
  ).catch(() => 'unknown');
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

// A child's output line by line: each call answers its next line, waiting for it if need be.
export function lines(child) {
  const queue = [];
  const waiting = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    const next = waiting.shift();
    if (next) next(line);
    else queue.push(line);
  });
  return () =>
    queue.length > 0 ? Promise.resolve(queue.shift()) : new Promise((ok) => waiting.push(ok));
}

function kill(child) {
  if (child && child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
}

const SCREEN_TOOL = join(BUILD, 'tools/test-programs/desktop/quillet-test-screen');

// What runs on the desktop's screen: "wm", "compositor", "frames" (see quillet-test-screen).
export function desktopTraits(desktop) {
  const r = spawnSync(SCREEN_TOOL, ['desktop'], { env: desktop.env, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`quillet-test-screen desktop: ${r.stderr}`);
  return r.stdout.split('\n').filter(Boolean);
}

// Window managers and compositors a desktop may run, with what must show before it is ready.
const WINDOW_MANAGERS = {
  // No compositing and no client-side frames: GTK keeps a thin frame for the resize edges.
  openbox: { argv: ['openbox', '--sm-disable'], ready: ['wm'] },
  // Composites itself and takes client-side frames: GTK draws the window's shadow.
  xfwm4: {
    argv: ['xfwm4', '--compositor=on', '--sm-client-disable'],
    ready: ['wm', 'compositor', 'frames'],
  },
};

// A private desktop session. Everything it starts ends with stop().
//   windowManager  "openbox" or "xfwm4" (none: a bare X server)
//   compositor     extra compositing manager argv, e.g. ['xcompmgr', '-c'] (shadows of its own)
//   background     the desktop's colour, '#RRGGBB'
//   twoMonitors    a 3840×1080 screen split into two RandR monitors (see setMonitors)
//   beforeStart    called with the desktop's environment before anything starts (a test's mounts
//                  in its folders, which the keyring then writes to)
export async function startDesktop({
  keyring = true,
  windowManager = null,
  compositor = null,
  background = null,
  twoMonitors = false,
  beforeStart = null,
} = {}) {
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
  if (beforeStart) await beforeStart(env);

  // Without -noreset the server forgets RandR monitors whenever its last client leaves.
  const screen = twoMonitors ? ['3840x1080x24', '-noreset'] : ['1600x1000x24'];
  const xvfb = await startXvfb(['-screen', '0', screen[0], '-nolisten', 'tcp', ...screen.slice(1)]);
  children.push(xvfb.process);
  env.DISPLAY = xvfb.display;
  if (twoMonitors) setMonitors({ env }, 'two');

  const bus = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    env,
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  children.push(bus);
  env.DBUS_SESSION_BUS_ADDRESS = await readLine(bus);

  // Applications check for the window manager and the compositor when they start, so both are
  // running before anything else is.
  if (windowManager) {
    const wm = WINDOW_MANAGERS[windowManager];
    if (!wm) throw new Error(`unknown window manager ${windowManager}`);
    children.push(spawn(wm.argv[0], wm.argv.slice(1), { env, stdio: 'ignore' }));
    await waitFor(`${windowManager}`, () => {
      const traits = desktopTraits({ env });
      return wm.ready.every((t) => traits.includes(t));
    });
  }
  if (compositor) {
    children.push(spawn(compositor[0], compositor.slice(1), { env, stdio: 'ignore' }));
    await waitFor(`${compositor[0]}`, () => desktopTraits({ env }).includes('compositor'));
  }
  if (background) {
    const r = spawnSync(SCREEN_TOOL, ['background', background], { env });
    if (r.status !== 0) throw new Error('the desktop background could not be set');
  }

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
      // What the desktop started (the bus's services) may still write there for a moment.
      rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 });
    },
  };
}

// Starts the executable (or, for benchmarks, another program that takes --automation and opens
// windows titled like the app's) under the driver. `exited` resolves with {code, signal, atMs}.
/**
 * A time zone in which the local time is now between 12:00 and 13:00, for tests whose screens
 * must not depend on the hour they run at (the evening's Day Wrap reminder, quiet hours). An
 * "Etc/GMT" name, since the web process reads zones by name and ignores POSIX rules.
 */
export function middayTimeZone(now = new Date()) {
  let east = 12 - now.getUTCHours();
  if (east > 12) east -= 24;
  if (east < -12) east += 24;
  // "Etc/GMT+9" is nine hours west of UTC.
  return east === 0 ? 'Etc/GMT' : `Etc/GMT${east > 0 ? '-' : '+'}${Math.abs(east)}`;
}

// The app's two drawing settings for the screenshot scripts: WebKit's default into `outDir`,
// without compositing into build/screenshots/non-composited; each folder is made. `diffDir` holds
// the images of the pairs that differ.
export function drawingModes(outDir) {
  const modes = [
    { name: 'WebKit default', dir: outDir, env: { TAVRIN_COMPOSITING: 'on' } },
    {
      name: 'non-composited',
      dir: join(ROOT, 'build', 'screenshots', 'non-composited'),
      env: { TAVRIN_COMPOSITING: 'off' },
    },
  ];
  for (const { dir } of modes) mkdirSync(dir, { recursive: true });
  return { modes, diffDir: join(ROOT, 'build', 'screenshots', 'differences') };
}

// WebKitWebDriver with `args` on a free port, listening; answers {process, port}. With `detached`,
// in a process group of its own (ended with the browser it starts by killing -pid).
export async function startWebDriver(env, args = [], { detached = false } = {}) {
  for (let attempt = 1; ; attempt += 1) {
    const port = await freePort();
    const driver = spawn('WebKitWebDriver', [`--port=${port}`, ...args], {
      env,
      stdio: 'ignore',
      detached,
    });
    if ((await portHolder(driver, port)) !== 'taken' || attempt === 3) {
      return { process: driver, port };
    }
    kill(driver);
  }
}

// Xvfb on a display number it picks itself (free of every other server on the machine), with
// `args` after -displayfd; answers {process, display}.
export async function startXvfb(args) {
  const xvfb = spawn('Xvfb', ['-displayfd', '1', ...args], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  return { process: xvfb, display: `:${await readLine(xvfb)}` };
}

export async function launchApp(desktop, { args = [], env = {}, binary = APP } = {}) {
  if (!existsSync(binary)) throw new Error(`${binary} is missing: build it first (scripts/build)`);
  // A port found free may be taken by another process before the app or the driver binds it;
  // either is then started again on another port.
  let app;
  let inspector;
  let output;
  let startedAt;
  let exited;
  for (let attempt = 1; ; attempt += 1) {
    inspector = await freePort();
    app = spawn(binary, ['--automation', ...args], {
      env: { ...desktop.env, ...env, WEBKIT_INSPECTOR_SERVER: `127.0.0.1:${inspector}` },
      stdio: ['ignore', 'pipe', 'pipe'],
    });
    let text = '';
    output = () => text;
    app.stdout.on('data', (d) => (text += d));
    app.stderr.on('data', (d) => (text += d));
    startedAt = Date.now();
    const child = app;
    exited = new Promise((res) =>
      child.once('exit', (code, signal) => res({ code, signal, atMs: Date.now() })),
    );
    if ((await portHolder(app, inspector)) !== 'taken' || attempt === 3) break;
    kill(app);
    await exited;
  }

  const { process: driverProc, port } = await startWebDriver(desktop.env, [
    `--target=127.0.0.1:${inspector}`,
  ]);
  // A WebDriver session with the handles of both windows by title. A crashed web process ends
  // the session; `reconnect` opens a new one.
  let driver;
  const handles = {};
  const connect = async () => {
    driver = await waitFor('a WebDriver session', async () => {
      if (app.exitCode !== null) throw new Error(`the app ended early:\n${output()}`);
      // An app that ends before its inspector answers (a second start that hands over) leaves
      // the session's request waiting for good: the app's end settles the wait instead.
      const session = new Builder()
        .usingServer(`http://127.0.0.1:${port}`)
        .withCapabilities({ browserName: 'Tavrin' })
        .build();
      return Promise.race([
        session,
        exited.then(() => {
          throw new Error(`the app ended early:\n${output()}`);
        }),
      ]);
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
    output,
    async reconnect() {
      await driver.quit().catch(() => {});
      await connect();
    },
    // Switches to a window by its title ("TAVRIN" or "Zuki").
    async window(title) {
      await driver.switchTo().window(handles[title]);
    },
    // Invokes a host command from the page of a window; answers {ok, value} or {ok:false, error}.
    // A page just (re)loaded shows its prerendered first screen before its scripts run, so the
    // call waits a moment for the page's bridge.
    async invoke(title, command, args = {}) {
      await this.window(title);
      return driver.executeScript(
        `const [command, args] = arguments;
         const since = Date.now();
         return new Promise((resolve) => {
           const call = () => {
             if (window.__host) {
               window.__host.invoke(command, args).then(
                 (value) => resolve({ ok: true, value }),
                 (error) => resolve({ ok: false, error: String(error) }));
             } else if (Date.now() - since > 10000) {
               resolve({ ok: false, error: 'the page has no host bridge' });
             } else {
               setTimeout(call, 20);
             }
           };
           call();
         });`,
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

// A private desktop (startDesktop's options) with the development account service for the tests
// of the enclosing describe block: started before them, stopped after them. Its fields are set
// once they run.
export function desktopWithAccounts(desktopOptions = {}) {
  const setup = { desktop: null, accounts: null };
  before(async () => {
    setup.desktop = await startDesktop(desktopOptions);
    setup.accounts = await startAccountService(setup.desktop);
  });
  after(async () => {
    setup.accounts?.stop();
    await setup.desktop?.stop();
  });
  return setup;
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

// The app's tray item as a tray host sees it: the StatusNotifierItem the app with this process id
// owns on the session bus, and its menu (com.canonical.dbusmenu) at the path the item names.
const ITEM_PATH = '/StatusNotifierItem';
const ITEM = 'org.kde.StatusNotifierItem';
const trayBusName = (pid) => `org.kde.StatusNotifierItem-${pid}-1`;

export function trayItem(desktop, pid) {
  const name = trayBusName(pid);
  return {
    name,
    // gdbus's text of a property's value, e.g. "<'TAVRIN'>".
    property(property) {
      return busCall(
        desktop,
        name,
        ITEM_PATH,
        'org.freedesktop.DBus.Properties.Get',
        ITEM,
        property,
      ).trim();
    },
    // Activate, SecondaryActivate or ContextMenu at a screen point, as a host sends a click.
    click(method, x = 0, y = 0) {
      busCall(desktop, name, ITEM_PATH, `${ITEM}.${method}`, String(x), String(y));
    },
  };
}

// The tray's menu items in order; with `submenus`, each submenu's items follow their parent.
export function trayMenu(desktop, pid, { submenus = false } = {}) {
  const item = trayItem(desktop, pid);
  const menuPath = item.property('Menu').match(/objectpath '([^']+)'/)?.[1];
  if (!menuPath) throw new Error('the tray item names no menu');
  const layout = busCall(
    desktop,
    item.name,
    menuPath,
    'com.canonical.dbusmenu.GetLayout',
    '0',
    submenus ? '@i -1' : '1',
    '[]',
  );
  const items = [];
  for (const m of layout.matchAll(/<\((\d+), \{([^}]*)\}/g)) {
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
        trayBusName(pid),
        menuPath,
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
      const [state, parent] = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      // An ended child its parent has not yet reaped has no memory or files left to read.
      if (state === 'Z') continue;
      const ppid = Number(parent);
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

// The shown top-level X window titled `title`: {id, x, y, width, height} of the X window (with
// any frame or shadow that GTK draws itself), and its _NET_WM_STATE atoms.
export function xWindow(desktop, title) {
  const found = spawnSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], {
    env: desktop.env,
    encoding: 'utf8',
  });
  const id = found.stdout.trim().split('\n')[0];
  if (!id) return null;
  const geometry = spawnSync('xdotool', ['getwindowgeometry', '--shell', id], {
    env: desktop.env,
    encoding: 'utf8',
  }).stdout;
  const number = (key) => Number(geometry.match(new RegExp(`^${key}=(-?\\d+)`, 'm'))?.[1]);
  const props = spawnSync('xprop', ['-id', id, '_NET_WM_STATE', '_GTK_FRAME_EXTENTS'], {
    env: desktop.env,
    encoding: 'utf8',
  }).stdout;
  const extents = props.match(/_GTK_FRAME_EXTENTS\(CARDINAL\) = ([\d, ]+)/)?.[1];
  return {
    id,
    x: number('X'),
    y: number('Y'),
    width: number('WIDTH'),
    height: number('HEIGHT'),
    states: props.match(/_NET_WM_STATE\(ATOM\) = (.*)/)?.[1].split(', ') ?? [],
    // left, right, top, bottom: the shadow GTK draws around the window, when it draws one.
    frameExtents: extents ? extents.split(', ').map(Number) : null,
  };
}

// Presses the left button at one screen point, moves in steps to another and lets go, as a user
// dragging with the mouse. With `startMs`, the pointer first moves a few pixels and waits that
// long, as a page needs to hand a drag of its own content to the window manager.
export function dragPointer(desktop, [x1, y1], [x2, y2], { startMs = 0 } = {}) {
  const steps = [];
  if (startMs > 0) {
    steps.push('mousemove', String(x1 + 8), String(y1), 'sleep', String(startMs / 1000));
  }
  for (let i = 1; i <= 4; i += 1) {
    const x = Math.round(x1 + ((x2 - x1) * i) / 4);
    const y = Math.round(y1 + ((y2 - y1) * i) / 4);
    steps.push('mousemove', String(x), String(y), 'sleep', '0.1');
  }
  const r = spawnSync(
    'xdotool',
    [
      'mousemove',
      String(x1),
      String(y1),
      'sleep',
      '0.1',
      'mousedown',
      '1',
      ...steps,
      'mouseup',
      '1',
    ],
    { env: desktop.env },
  );
  if (r.status !== 0) throw new Error('xdotool could not drag');
}

// The RandR monitors of a desktop started with twoMonitors: 'two' (QUILLET-LEFT, the primary,
// and QUILLET-RIGHT, 1920×1080 each) or 'one' (the right one unplugged).
export function setMonitors(desktop, layout) {
  const r = spawnSync(SCREEN_TOOL, ['monitors', layout], { env: desktop.env, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`quillet-test-screen monitors ${layout}: ${r.stderr}`);
}

// Saves the whole screen, composited, as a PNG file; with a region {x, y, width, height}, that part.
export function screenshot(desktop, file, region = null) {
  const where = region ? [region.x, region.y, region.width, region.height].map(String) : [];
  const r = spawnSync(SCREEN_TOOL, ['shot', file, ...where], {
    env: desktop.env,
    encoding: 'utf8',
  });
  if (r.status !== 0) throw new Error(`the screenshot failed: ${r.stderr}`);
}

// The text the window titled "TAVRIN" shows.
export async function visibleText(app) {
  await app.window('TAVRIN');
  return app.driver.executeScript('return document.body.innerText');
}

// A button not inside a part of the page that says it is busy: the session controls ignore
// presses for a moment after they are drawn, and a test presses as a user who waited would.
export const NOT_BUSY = 'not(ancestor::*[@aria-busy="true"])';

// Waits until no part of the main window's page says it is busy: a key is pressed then as by a
// user who waited for the session controls to settle.
export async function pageSettled(app) {
  await app.window('TAVRIN');
  await waitFor(
    'the page to settle',
    async () => (await app.driver.findElements(By.css('[aria-busy="true"]'))).length === 0,
  );
}

// Clicks the first button of the main window whose text holds `text`, once it is there.
export async function clickButton(app, text) {
  await app.window('TAVRIN');
  const button = await waitFor(`the "${text}" button`, async () => {
    const found = await app.driver.findElements(
      By.xpath(`//button[contains(normalize-space(.), ${JSON.stringify(text)}) and ${NOT_BUSY}]`),
    );
    return found[0];
  });
  await button.click();
}

export function sendWindowClose(desktop, title) {
  const r = spawnSync(join(BUILD, 'send_wm_close'), [title], { env: desktop.env });
  if (r.status !== 0) throw new Error(`no window titled ${title} to close`);
}

export { waitFor, sleep };

// A text as an XPath string literal (XPath has no escapes: a text with both quote marks is
// joined from parts).
export function xpathText(text) {
  if (!text.includes('"')) return `"${text}"`;
  if (!text.includes("'")) return `'${text}'`;
  return `concat(${text
    .split('"')
    .map((part) => `"${part}"`)
    .join(`, '"', `)})`;
}

// The main window's page as its user reads and presses it, and its database as the page reads it.
export function mainPage(app) {
  const page = {
    text: () => visibleText(app),
    // Waits for an enabled button whose text (or accessible name) holds `text`, and presses it.
    async click(text, within = '') {
      await app.window('TAVRIN');
      const quoted = xpathText(text);
      const button = await waitFor(`the "${text}" button`, async () => {
        const found = await app.driver.findElements(
          By.xpath(
            `${within}//button[(contains(normalize-space(.), ${quoted}) or @aria-label=${quoted}) and ${NOT_BUSY}]`,
          ),
        );
        for (const b of found) if (await b.isEnabled()) return b;
        return null;
      });
      await button.click();
    },
    async shows(text, timeoutMs) {
      await waitFor(`"${text}"`, async () => (await page.text()).includes(text), timeoutMs);
    },
    // Plans a new task for today and makes it the mission.
    async planMission(title = 'Write the report') {
      const field = await app.driver.findElement(By.css('input[aria-label="New task title"]'));
      await field.sendKeys(title, Key.ENTER);
      await page.shows(title);
      await page.click('Make it my mission');
    },
    async sql(query, values = []) {
      const answer = await app.invoke('TAVRIN', 'sql:select', {
        db: 'sqlite:tavrin-active-user',
        query,
        values,
      });
      if (!answer.ok) throw new Error(answer.error);
      return answer.value;
    },
    // One statement on the page's database connection, as the page's own writes run.
    async execute(query, values = []) {
      const answer = await app.invoke('TAVRIN', 'sql:execute', {
        db: 'sqlite:tavrin-active-user',
        query,
        values,
      });
      if (!answer.ok) throw new Error(answer.error);
      return answer.value;
    },
  };
  return page;
}

// Reads `read` until it answers the same for a second, and answers that: what a page does after
// a click or a key has then been done (or was never going to be).
export async function settled(read) {
  let last = JSON.stringify(await read());
  for (let same = 0; same < 4;) {
    await sleep(250);
    const now = JSON.stringify(await read());
    same = now === last ? same + 1 : 0;
    last = now;
  }
  return JSON.parse(last);
}

// This local day under the 04:00 rule (a day runs until 04:00 the next morning), at its noon.
export function todayNoon() {
  const d = new Date();
  if (d.getHours() < 4) d.setDate(d.getDate() - 1);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate(), 12);
}

// The app of a describe block's desktop (see desktopWithAccounts) with `sql` in the user's file:
// a first start signs in, which makes the file, and closes; the rows are loaded while no app has
// the file open, and the app starts again. Answers the second start.
export async function launchWithData({ desktop, accounts }, sql) {
  const first = await launchApp(desktop, { env: accounts.env });
  try {
    const page = mainPage(first);
    await page.click('Continue with Google');
    await page.shows("Today's Focus Deck", 30000);
    await closeMainWindow(first);
  } finally {
    await first.stop();
  }
  await loadIntoDatabase(join(desktop.dataDir, 'focus.db'), sql);
  return launchApp(desktop, { env: accounts.env });
}

// Closes the main window with the title bar's Close, as its user does; the app saves what is
// pending and ends with code 0. The app may end before the driver answers the click.
export async function closeMainWindow(app) {
  await app.window('TAVRIN');
  const close = await app.driver.findElement(By.css('button[aria-label="Close"]'));
  const clicked = close.click().then(
    () => null,
    (e) => e,
  );
  const exit = await Promise.race([app.exited, sleep(10000).then(() => null)]);
  if (!exit)
    throw new Error(`the app did not end after Close (${(await clicked)?.message ?? 'clicked'})`);
  if (exit.code !== 0) {
    throw new Error(`the app ended with ${exit.code ?? exit.signal} after Close, not with code 0`);
  }
}

// Runs an SQL script on a database file in one transaction, through the host's own data store
// (the test harness program), while no app has the file open.
export async function loadIntoDatabase(file, sql) {
  const harness = spawn(join(BUILD, 'tests/harness/quillet_harness'), [file], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const answer = readLine(harness);
  harness.stdin.end(`${JSON.stringify({ id: 1, cmd: 'harness:load', args: { sql } })}\n`);
  const reply = JSON.parse(await answer);
  await new Promise((res) => (harness.exitCode === null ? harness.once('exit', res) : res()));
  if (!reply.ok) throw new Error(`harness:load: ${reply.error}`);
}

const SYSTEM_SERVICES = join(BUILD, 'tools/test-programs/desktop/quillet-test-system-services');

// A stand-in for desktop services (quillet-test-system-services with `options`, e.g. ['--logind'])
// on the bus at `address`, once its names are owned; `command` answers the stand-in's line.
export async function startStandIn(address, options) {
  const child = spawn(SYSTEM_SERVICES, ['--address', address, ...options], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const next = lines(child);
  const ready = await next();
  if (ready !== 'ready') throw new Error(`the stand-in services did not start: ${ready}`);
  return {
    async command(line) {
      child.stdin.write(`${line}\n`);
      return next();
    },
    stop() {
      kill(child);
    },
  };
}

// A private "system" bus (TAVRIN_DEV_SYSTEM_BUS_ADDRESS) with the logind stand-in on it.
export async function startLogind(desktop) {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    env: desktop.env,
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const address = await lines(daemon)();
  const logind = await startStandIn(address, ['--logind']);
  return {
    address,
    command: (line) => logind.command(line),
    stop() {
      logind.stop();
      kill(daemon);
    },
  };
}
