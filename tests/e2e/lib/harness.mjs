// End-to-end harness: a private desktop (Xvfb, a session bus, an unlocked keyring, private XDG
// folders) and the real executable driven through WebKitWebDriver. The helpers live by concern in
// the modules below; tests import them from here.

export * from './process.mjs';
export * from './desktop.mjs';
export * from './x11.mjs';
export * from './tray.mjs';
export * from './app.mjs';
