// Faults for end-to-end tests, made on command: the user's data folder on a small file system
// that fills up and is freed again, a data folder that turns read-only, and a probe on the main
// page's channel to the host that records every write with its answer and holds chosen
// messages until the test lets them go (a load or a save that is "still on its way").
//
// Mounting needs root; every mount is undone by the returned `release`/`unmount`, which the test
// calls before the desktop's folder is removed.

import { spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, statfsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor } from './harness.mjs';

function run(argv) {
  const r = spawnSync(argv[0], argv.slice(1), { encoding: 'utf8' });
  if (r.status !== 0) throw new Error(`${argv.join(' ')}: ${r.stderr || r.status}`);
  return r.stdout;
}

// Puts `folder` (made if missing) on a tmpfs of `sizeMb` megabytes. `fill()` takes every free
// byte with a filler file, `free()` removes it; `unmount()` ends it (lazily, so that a process
// still holding a file there does not keep the folder busy).
//
// The web views keep their storage in the data folder's `webview/` too, and WebKit frees and
// takes space there on its own schedule (checkpoints, cache trims): a few freed pages would let
// a write through now and then. That folder is therefore bound to one on the ordinary disk, so
// only the app's own files share the small one; with `webviewElsewhere` false (a data home
// filled before the app first starts, when WebKit has nothing there to free) it stays.
export function smallFileSystem(folder, sizeMb = 16, { webviewElsewhere = true } = {}) {
  mkdirSync(folder, { recursive: true });
  run(['mount', '-t', 'tmpfs', '-o', `size=${sizeMb}m,mode=0700`, 'tmpfs', folder]);
  const webview = join(folder, 'webview');
  if (webviewElsewhere) {
    mkdirSync(webview);
    mkdirSync(`${folder}.webview`, { recursive: true });
    run(['mount', '--bind', `${folder}.webview`, webview]);
  }
  const filler = join(folder, '.e2e-filler');
  const available = () => {
    const s = statfsSync(folder);
    return s.bavail * s.bsize;
  };
  return {
    available,
    fill() {
      // dd stops with "No space left on device": that is the point.
      spawnSync('dd', ['if=/dev/zero', `of=${filler}`, 'bs=64k'], { stdio: 'ignore' });
      spawnSync('dd', ['if=/dev/zero', `of=${filler}`, 'bs=512', 'oflag=append', 'conv=notrunc'], {
        stdio: 'ignore',
      });
      if (available() !== 0) throw new Error(`the disk is not full: ${available()} bytes free`);
    },
    free() {
      rmSync(filler, { force: true });
    },
    unmount() {
      if (webviewElsewhere) spawnSync('umount', ['-l', webview], { stdio: 'ignore' });
      spawnSync('umount', ['-l', folder], { stdio: 'ignore' });
    },
  };
}

// Why a small file system cannot be mounted here (not root, no mount in this sandbox), or null
// when it can: a test that needs one skips with this reason.
export function mountRefusal() {
  const probe = mkdtempSync(join(tmpdir(), 'quillet-mount-'));
  try {
    const r = spawnSync('mount', ['-t', 'tmpfs', '-o', 'size=1m', 'tmpfs', probe], {
      encoding: 'utf8',
    });
    if (r.status !== 0) {
      return `a tmpfs cannot be mounted here (${(r.stderr || r.error?.message || `exit ${r.status}`).trim()})`;
    }
    spawnSync('umount', [probe], { stdio: 'ignore' });
    return null;
  } finally {
    rmSync(probe, { recursive: true, force: true });
  }
}

// Makes `folder` read-only for everyone, root included, with a read-only bind mount of the folder
// onto itself (root ignores file modes, so permissions alone would not bite). `writable()` turns
// the same mount writable again, as permissions coming back would, while the app keeps running;
// `unmount()` removes it.
export function readOnlyFolder(folder) {
  mkdirSync(folder, { recursive: true });
  run(['mount', '--bind', folder, folder]);
  run(['mount', '-o', 'remount,bind,ro', folder]);
  return {
    writable() {
      run(['mount', '-o', 'remount,bind,rw', folder]);
    },
    unmount() {
      spawnSync('umount', ['-l', folder], { stdio: 'ignore' });
    },
  };
}

// The probe, installed once per page load around the main page's bridge object. Every message
// but a read is logged as {cmd, text, state: 'held'|'sent'|'done'|'broken', ok, error}; a message
// matching a hold (its command, and every string of `includes` in its JSON text) waits until
// released. A hold made with `untilQuit` is released by the app's own quit request.
const PROBE = `
const bridge = window.__tavrinBridge;
if (!bridge.__e2eProbe) {
  const probe = { log: [], holds: [], held: [] };
  const post = bridge.post.bind(bridge);
  probe.release = () => {
    probe.holds = [];
    for (const go of probe.held.splice(0)) go();
  };
  bridge.post = (text) => {
    const message = JSON.parse(text);
    const entry = { cmd: message.cmd, text, state: 'sent', ok: null, error: null };
    if (message.cmd !== 'sql:select') probe.log.push(entry);
    const send = () => {
      entry.state = 'sent';
      return post(text).then(
        (reply) => {
          entry.state = 'done';
          try {
            const answer = JSON.parse(reply);
            entry.ok = answer.ok;
            entry.error = answer.error ?? null;
          } catch {}
          return reply;
        },
        (failure) => {
          entry.state = 'broken';
          throw failure;
        },
      );
    };
    const hold = probe.holds.find(
      (h) => h.cmds.includes(message.cmd) && h.includes.every((part) => text.includes(part)),
    );
    if (!hold) return send();
    entry.state = 'held';
    if (message.cmd === 'sql:select') probe.log.push(entry);
    return new Promise((resolve, reject) => probe.held.push(() => send().then(resolve, reject)));
  };
  bridge.__e2eProbe = probe;
}
`;

// The probe on the main window's page of `app` (see PROBE above).
export function channelProbe(app) {
  const exec = async (script, ...args) => {
    await app.window('TAVRIN');
    return app.driver.executeScript(
      `${PROBE}\nconst probe = window.__tavrinBridge.__e2eProbe;\n${script}`,
      ...args,
    );
  };
  const probe = {
    install: () => exec('return true;'),
    // Holds the messages of `cmds` whose JSON text holds every string of `includes`.
    hold: (cmds, includes = [], { untilQuit = false } = {}) =>
      exec(
        `probe.holds.push({ cmds: arguments[0], includes: arguments[1] });
         if (arguments[2] && !probe.quitListener) {
           probe.quitListener = true;
           window.__host.listen('app://quit-requested', () => probe.release());
         }
         return true;`,
        cmds,
        includes,
        untilQuit,
      ),
    release: () => exec('probe.release(); return true;'),
    heldCount: () => exec('return probe.held.length;'),
    // The logged messages so far, oldest first, each with its JSON text.
    writes: () =>
      exec(
        `return probe.log.map((e) => ({ cmd: e.cmd, state: e.state, ok: e.ok, error: e.error, text: e.text }));`,
      ),
    // Where the log stands now, for `since` below.
    mark: () => exec('return probe.log.length;'),
    // Waits for an answered message, logged at `since` or later (of command `cmd`, when given),
    // whose text holds `part` and whose answer is `ok`; answers it.
    async waitForWrite(part, { ok, since = 0, cmd = null, timeoutMs = 30000 } = {}) {
      return waitFor(
        `a ${ok ? 'stored' : 'failed'} write holding ${JSON.stringify(part)}`,
        async () =>
          (await probe.writes())
            .slice(since)
            .find(
              (w) =>
                w.state === 'done' &&
                w.ok === ok &&
                (cmd === null || w.cmd === cmd) &&
                w.text.includes(part),
            ),
        timeoutMs,
        100,
      );
    },
  };
  return probe;
}
