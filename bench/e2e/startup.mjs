// Start-up, memory, command round trip and idle CPU of the app against the bare WebKitGTK program
// (bench/startup/bare_webview.cpp), measured interleaved in one run: each round starts both, one
// after the other on a fresh private desktop, alternating which goes first.
//
//   node bench/e2e/startup.mjs [--rounds 5] [--idle 60] [--calls 2000] [--bare-pages DIR]
//                              [--bare-related] [--before BUILD_DIR] [--app-only]
//
// Uses the build in $QUILLET_BUILD_DIR (default build/; measure a Release build, see
// bench/README.md). Figures per launch:
// - first contentful paint and load finished of the main page: the page's paint and navigation
//   timing, against the moment the process was spawned (and, to tell the host's part from the
//   page's, when the navigation started);
// - memory: PSS summed over the process and all its descendants (the WebKit web and network
//   processes) from /proc/<pid>/smaps_rollup, 3 s after the load, both windows' pages loaded and
//   the companion window hidden. The shared libraries' part of PSS shrinks while other programs
//   map the same libraries (other WebKit processes on a shared machine), so the anonymous part,
//   which only the programs' own work makes, is given too;
// - idle CPU: user + system time of the same process tree over --idle seconds while nothing
//   happens, in percent of one core (--idle 0 leaves it out);
// - command round trip: the mean of --calls calls in a row from the main page (the app's
//   get_desktop_state through its host bridge; the bare program's message handler answering at
//   once).
// --before adds a third program, the app of another build (an earlier commit), to the rounds.

import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { BUILD, launchApp, sleep, startDesktop, waitFor } from '../../tests/e2e/lib/harness.mjs';
import { cpuTicks, TICKS, tree } from './processes.mjs';

const { values: opts } = parseArgs({
  options: {
    rounds: { type: 'string', default: '5' },
    idle: { type: 'string', default: '60' },
    calls: { type: 'string', default: '2000' },
    'bare-pages': { type: 'string' },
    'bare-related': { type: 'boolean', default: false },
    before: { type: 'string' },
    'app-only': { type: 'boolean', default: false },
  },
});
const rounds = Number(opts.rounds);
const idleSeconds = Number(opts.idle);
const calls = Number(opts.calls);

const bareArgs = [];
if (opts['bare-pages']) bareArgs.push('--pages', opts['bare-pages']);
if (opts['bare-related']) bareArgs.push('--related');
const appCall = `return window.__host.invoke('get_desktop_state')`;
const programs = [
  { name: 'app', binary: join(BUILD, 'quillet'), args: [], call: appCall },
  {
    name: 'bare',
    binary: join(BUILD, 'bench', 'startup', 'quillet_bare_webview'),
    args: bareArgs,
    call: `return window.webkit.messageHandlers.bench
      .postMessage(JSON.stringify({ cmd: 'get_desktop_state', args: {} })).then(JSON.parse)`,
  },
];
if (opts.before) {
  programs.push({ name: 'before', binary: join(opts.before, 'quillet'), args: [], call: appCall });
}
if (opts['app-only']) programs.splice(1);

/** A field of smaps_rollup (Pss, Pss_Anon, …) summed over the process tree, in KiB. */
function memory(root, field) {
  let total = 0;
  for (const pid of tree(root)) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      total += Number(new RegExp(`^${field}:\\s+(\\d+) kB`, 'm').exec(rollup)[1]);
    } catch {
      // the process ended meanwhile
    }
  }
  return total;
}

async function measure(program, { warmUp = false } = {}) {
  const desktop = await startDesktop();
  const app = await launchApp(desktop, { binary: program.binary, args: program.args });
  try {
    await app.window('TAVRIN');
    const timing = await app.driver.executeScript(`
      return new Promise((resolve) => {
        const read = () => {
          const paint = performance.getEntriesByName('first-contentful-paint')[0];
          const nav = performance.getEntriesByType('navigation')[0];
          if (paint && nav && nav.loadEventEnd > 0) {
            resolve({ navigation: performance.timeOrigin,
                      paint: performance.timeOrigin + paint.startTime,
                      load: performance.timeOrigin + nav.loadEventEnd });
          } else {
            setTimeout(read, 20);
          }
        };
        read();
      });`);
    if (warmUp) return null;
    // Both windows' pages have loaded, and 3 s have passed for the rest of start-up.
    await app.window('Zuki');
    await waitFor('the companion page', () =>
      app.driver.executeScript(`return document.readyState === 'complete'`),
    );
    await app.window('TAVRIN');
    await sleep(Math.max(0, timing.load + 3000 - Date.now()));
    const pss = memory(app.app.pid, 'Pss');
    const anonymous = memory(app.app.pid, 'Pss_Anon');

    let idle = NaN;
    if (idleSeconds > 0) {
      const before = cpuTicks(tree(app.app.pid));
      const idleFrom = Date.now();
      await sleep(idleSeconds * 1000);
      idle =
        (100 * (cpuTicks(tree(app.app.pid)) - before)) / TICKS / ((Date.now() - idleFrom) / 1000);
    }

    const total = await app.driver.executeScript(`
      const call = () => { ${program.call} };
      const start = performance.now();
      for (let i = 0; i < ${calls}; i++) await call();
      return performance.now() - start;`);
    return {
      navigation: timing.navigation - app.startedAt,
      paint: timing.paint - app.startedAt,
      load: timing.load - app.startedAt,
      memory: pss / 1024,
      anonymous: anonymous / 1024,
      roundTrip: total / calls,
      idle,
    };
  } finally {
    await app.stop();
    await desktop.stop();
  }
}

const FIGURES = [
  [
    'navigation',
    "process start → navigation start of the main page (the host's first page load)",
    'ms',
    0,
  ],
  ['paint', 'process start → first contentful paint', 'ms', 0],
  ['load', 'process start → load finished', 'ms', 0],
  ['memory', 'PSS, process tree, both windows', 'MiB', 1],
  ['anonymous', "of it anonymous (the programs' own, not the libraries')", 'MiB', 1],
  ['roundTrip', `command round trip, mean of ${calls}`, 'ms', 3],
  ['idle', `idle CPU, process tree, ${idleSeconds} s`, '% of a core', 2],
];

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  const m = Math.floor(s.length / 2);
  return s.length % 2 ? s[m] : (s[m - 1] + s[m]) / 2;
};

// One launch of each first, not counted: the binaries and pages come into the page cache.
for (const program of programs) await measure(program, { warmUp: true });

const results = Object.fromEntries(programs.map((p) => [p.name, []]));
for (let round = 0; round < rounds; round++) {
  // Each round in another order, so no program always starts first.
  const order = programs.map((_, i) => programs[(i + round) % programs.length]);
  for (const program of order) {
    const r = await measure(program);
    results[program.name].push(r);
    console.error(
      `round ${round + 1} ${program.name}: ` +
        FIGURES.map(([k, , unit, d]) => `${k} ${r[k].toFixed(d)} ${unit}`).join(', '),
    );
  }
}

console.log(
  `\n${rounds} rounds, build ${BUILD}${bareArgs.length ? `, bare ${bareArgs.join(' ')}` : ''}`,
);
for (const [key, label, unit, digits] of FIGURES) {
  if (key === 'idle' && idleSeconds <= 0) continue;
  const cols = programs.map(
    (p) => `${p.name} ${median(results[p.name].map((r) => r[key])).toFixed(digits)}`,
  );
  let line = `${label} (${unit}, median): ${cols.join(', ')}`;
  for (const name of ['app', 'before']) {
    if (!results[name] || !results.bare) continue;
    const ratios = results[name].map((r, i) => r[key] / results.bare[i][key]);
    const lo = Math.min(...ratios).toFixed(2);
    const hi = Math.max(...ratios).toFixed(2);
    line += `; ${name}/bare ${median(ratios).toFixed(2)}× (${lo}–${hi}×)`;
  }
  console.log(line);
}
