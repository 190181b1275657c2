// CPU time of a process and everything it started, from /proc: for the end-to-end benchmarks.

import { readFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';

export const TICKS = Number(spawnSync('getconf', ['CLK_TCK'], { encoding: 'utf8' }).stdout) || 100;

// The process and its descendants (the app's web and network processes).
export function tree(pid) {
  const children = spawnSync('ps', ['-o', 'pid=', '--ppid', String(pid)], { encoding: 'utf8' })
    .stdout.split('\n')
    .map((p) => Number(p.trim()))
    .filter((p) => p > 0);
  return [pid, ...children.flatMap(tree)];
}

// utime + stime of each process, in clock ticks.
export function cpuTicks(pids) {
  let sum = 0;
  for (const pid of pids) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      sum += Number(fields[11]) + Number(fields[12]);
    } catch {
      // a process that ended
    }
  }
  return sum;
}
