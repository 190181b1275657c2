// A private desktop (Xvfb, a session bus, an unlocked keyring, private XDG folders) and the
// services a test starts beside it: the development account service and the system bus stand-ins.

import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before } from 'node:test';
import { BUILD, kill, lines, readLine, ROOT, waitFor } from './process.mjs';
import { desktopTraits, SCREEN_TOOL, setMonitors } from './x11.mjs';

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

// Xvfb on a display number it picks itself (free of every other server on the machine), with
// `args` after -displayfd; answers {process, display}.
export async function startXvfb(args) {
  const xvfb = spawn('Xvfb', ['-displayfd', '1', ...args], {
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  return { process: xvfb, display: `:${await readLine(xvfb)}` };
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
