// The frameless main window on a compositing desktop whose window manager takes client-side
// frames (xfwm4, like GNOME's, KDE's and Xfce's): GTK draws the window's shadow itself, and the
// edges for resizing lie in that shadow, just outside what the user sees.

import assert from 'node:assert/strict';
import { after, before, describe, it } from 'node:test';
import { dragPointer, launchApp, startDesktop, waitFor, xWindow } from './lib/harness.mjs';

describe('the main window on a compositing desktop', () => {
  let desktop;
  let app;
  before(async () => {
    desktop = await startDesktop({ keyring: false, windowManager: 'xfwm4' });
    app = await launchApp(desktop);
  });
  after(async () => {
    await app?.stop();
    await desktop?.stop();
  });

  it('casts a shadow and resizes from the edges in it', async () => {
    const before = await waitFor('the main window', () => xWindow(desktop, 'TAVRIN'));
    assert.ok(before.frameExtents, 'GTK draws no frame of its own');
    const [left, right, top, bottom] = before.frameExtents;
    for (const side of [left, right, top, bottom]) assert.ok(side > 0, `${before.frameExtents}`);

    // A few pixels outside the visible right edge, in the shadow.
    const edge = [before.x + before.width - right + 4, before.y + Math.round(before.height / 2)];
    dragPointer(desktop, edge, [edge[0] + 120, edge[1]]);
    await waitFor('the wider window', () => {
      const w = xWindow(desktop, 'TAVRIN');
      return w && w.width >= before.width + 100;
    });
  });

  it('drops the shadow while maximised', async () => {
    await app.invoke('TAVRIN', 'window:toggle_maximize');
    await waitFor('the maximised window without a shadow', () => {
      const w = xWindow(desktop, 'TAVRIN');
      return w && w.frameExtents && w.frameExtents.every((side) => side === 0);
    });
    await app.invoke('TAVRIN', 'window:toggle_maximize');
    await waitFor('the shadow back', () => {
      const w = xWindow(desktop, 'TAVRIN');
      return w && w.frameExtents && w.frameExtents.every((side) => side > 0);
    });
  });
});
