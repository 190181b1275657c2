// The app and its floor program (bench/startup/bare_webview.cpp serving bench/floor/), each on a
// private desktop of its own (Xvfb, openbox and xcompmgr, as a user's desktop with a compositing
// manager), counted over the same seconds: shared by cpu.mjs and bisect.mjs.

import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import {
  APP,
  BUILD,
  ROOT,
  launchApp,
  mainPage,
  sleep,
  startAccountService,
  startDesktop,
} from '../../tests/e2e/lib/harness.mjs';
import { cpuOver } from './processes.mjs';

const DESKTOP = { windowManager: 'openbox', compositor: ['xcompmgr'] };
const FLOOR_PAGES = join(ROOT, 'bench', 'floor');
// The floor draws without WebKit's compositing, as the app does where no GPU is found
// (TAVRIN_COMPOSITING=on in the environment gives both WebKit's default).
export const COMPOSITED = process.env.TAVRIN_COMPOSITING === 'on';

const parkPointer = (desktop) =>
  spawnSync('xdotool', ['mousemove', '1595', '995'], { env: desktop.env });

export async function startApp(binary = APP) {
  const desktop = await startDesktop(DESKTOP);
  const accounts = await startAccountService(desktop);
  const app = await launchApp(desktop, { env: accounts.env, binary });
  return {
    desktop,
    app,
    page: mainPage(app),
    stop: async () => {
      await app.stop();
      accounts.stop();
      await desktop.stop();
    },
  };
}

export async function startFloor() {
  const desktop = await startDesktop(DESKTOP);
  const floor = await launchApp(desktop, {
    binary: join(BUILD, 'bench', 'startup', 'quillet_bare_webview'),
    args: ['--pages', FLOOR_PAGES],
    env: COMPOSITED ? {} : { WEBKIT_DISABLE_COMPOSITING_MODE: '1' },
  });
  await floor.window('TAVRIN');
  return {
    desktop,
    floor,
    show: async (scene) => {
      await floor.window('TAVRIN');
      await floor.driver.get(`bare://localhost/index.html?${scene}`);
    },
    stop: async () => {
      await floor.stop();
      await desktop.stop();
    },
  };
}

// Both settle for 3 s with the pointer away, then both are counted over the same seconds.
export async function sideBySide(app, floor, seconds) {
  parkPointer(app.desktop);
  if (floor) parkPointer(floor.desktop);
  await sleep(3000);
  const [a, f] = await Promise.all([
    cpuOver(app.app.app.pid, seconds),
    floor ? cpuOver(floor.floor.app.pid, seconds) : null,
  ]);
  return { app: a, floor: f };
}
