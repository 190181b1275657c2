// End-to-end tests' children: the paths of the build, waits, a child's lines, free ports and the
// processes below a process.

import { readdirSync, readFileSync, readlinkSync } from 'node:fs';
import { createServer } from 'node:net';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { setTimeout as sleep } from 'node:timers/promises';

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
export async function portHolder(child, port) {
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

export async function waitFor(what, fn, timeoutMs = 15000, stepMs = 50) {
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

export function readLine(child, stream = 'stdout') {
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

export function kill(child) {
  if (child && child.exitCode === null && child.signalCode === null) child.kill('SIGTERM');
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
export function isRunning(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat[stat.lastIndexOf(')') + 2] !== 'Z';
  } catch {
    return false;
  }
}

export { sleep };
