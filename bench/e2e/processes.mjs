// CPU time of a process and everything it started, from /proc: for the end-to-end benchmarks.

import { readdirSync, readFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { setTimeout as sleep } from 'node:timers/promises';
import { processTree } from '../../tests/e2e/lib/harness.mjs';

export const TICKS = Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout) || 100;

// The process and its descendants (the app's web and network processes).
export const tree = (pid) => processTree(pid).map((p) => p.pid);

// utime + stime of one process in clock ticks, with its name; 0 once it ended.
export function processTicks(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
    const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
    return { name, ticks: Number(fields[11]) + Number(fields[12]) };
  } catch {
    return { name: '?', ticks: 0 };
  }
}

// utime + stime of each thread of a process, by "process/thread" name and thread id.
export function threadTicks(pid) {
  const name = processTicks(pid).name;
  let tids;
  try {
    tids = readdirSync(`/proc/${pid}/task`);
  } catch {
    return [];
  }
  return tids.map((tid) => {
    const thread = processTicks(`${pid}/task/${tid}`);
    return { key: `${pid}/${tid}`, name: `${name}/${thread.name}`, ticks: thread.ticks };
  });
}

// utime + stime of all the processes, in clock ticks.
export function cpuTicks(pids) {
  return pids.reduce((sum, pid) => sum + processTicks(pid).ticks, 0);
}

// CPU time of a process and everything it started over `seconds` of wall time: the total in
// seconds and in percent of one core, each process's share as "name 0.12 s", and the busiest
// threads (the same threads of all processes summed by name) as "process/thread 0.12 s".
export async function cpuOver(pid, seconds) {
  const pids = tree(pid);
  const t0 = Date.now();
  const before = pids.map(processTicks);
  const threadsBefore = new Map(pids.flatMap(threadTicks).map((t) => [t.key, t.ticks]));
  await sleep(seconds * 1000);
  const after = pids.map(processTicks);
  const byName = new Map();
  for (const t of pids.flatMap(threadTicks)) {
    const spent = (t.ticks - (threadsBefore.get(t.key) ?? 0)) / TICKS;
    byName.set(t.name, (byName.get(t.name) ?? 0) + spent);
  }
  const byThread = [...byName]
    .filter(([, spent]) => spent > 0)
    .sort((a, b) => b[1] - a[1])
    .slice(0, 8)
    .map(([name, spent]) => `${name} ${spent.toFixed(2)} s`)
    .join(', ');
  const wall = (Date.now() - t0) / 1000;
  const shares = after.map(({ ticks }, i) => (ticks - before[i].ticks) / TICKS);
  const cpu = shares.reduce((sum, s) => sum + s, 0);
  return {
    processes: pids.length,
    wall,
    cpu,
    percent: (100 * cpu) / wall,
    byProcess: after.map(({ name }, i) => `${name} ${shares[i].toFixed(2)} s`).join(', '),
    byThread,
  };
}
