// The X screen of a private desktop as a user and a window manager see it: windows, the pointer,
// RandR monitors and screenshots.

import { spawnSync } from 'node:child_process';
import { join } from 'node:path';
import { BUILD } from './process.mjs';

export const SCREEN_TOOL = join(BUILD, 'tools/test-programs/desktop/quillet-test-screen');

// What runs on the desktop's screen: "wm", "compositor", "frames" (see quillet-test-screen).
export function desktopTraits(desktop) {
  const r = spawnSync(SCREEN_TOOL, ['desktop'], { env: desktop.env, encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`quillet-test-screen desktop: ${r.stderr}`);
  return r.stdout.split('\n').filter(Boolean);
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

export function sendWindowClose(desktop, title) {
  const r = spawnSync(join(BUILD, 'send_wm_close'), [title], { env: desktop.env });
  if (r.status !== 0) throw new Error(`no window titled ${title} to close`);
}
