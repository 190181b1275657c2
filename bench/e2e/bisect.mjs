// Where the app's surplus over its floor lies: one launch of the app and of its floor program side
// by side (floorPair.mjs), the app brought to one still scene, then counted over the same seconds
// as the floor with each probe in turn: a style sheet put into the app's page that takes one part
// of the page away (hidden, or out of the layout). A probe that brings the app to its floor names
// the part whose drawing or upkeep is the surplus.
//
//   node bench/e2e/bisect.mjs [--scene rest|session|clock] [--rounds 2] [--seconds 20]
//                             [--probes base,sprites-only,...] [--perf]
//
// The scenes are those of cpu.mjs, Zuki hidden: "rest" (Today with a planned mission, from 35 s
// after planning it), "session" (a running session) and "clock" (the session with only its
// clocks visible). Each round takes the probes in turn, in the opposite order every other round.
// --perf samples both programs' web processes (`perf record`) over the counted seconds and prints
// the samples' shares by thread and shared object (WebKit's own functions carry no names in a
// distribution's build, its libraries do: cairo and pixman paint, the kernel allocates and clears).

import { spawn, spawnSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { parseArgs } from 'node:util';
import { processTree, sleep, waitFor, xWindow } from '../../tests/e2e/lib/harness.mjs';
import { sideBySide, startApp, startFloor } from './floorPair.mjs';

// Each probe's style sheet; the sprites' canvases keep their place in all of them.
const HIDE_ALL_BUT_SPRITES =
  'body * { visibility: hidden !important; } canvas { visibility: visible !important; }';
const PROBES = {
  base: '',
  // Nothing of the page is painted but the sprites: what remains is their frames' own cost.
  'sprites-only': HIDE_ALL_BUT_SPRITES,
  // Only the parts that hold no sprite are laid out: the page's size without its paint.
  'sprites-only-laid-out': 'body *:not(:has(canvas)):not(canvas) { display: none !important; }',
  // The sprites hidden: what the page costs while none of them draws.
  'no-sprites': 'canvas { visibility: hidden !important; }',
  // No sprite drawn at all (a canvas out of the layout takes no repaint): what asks for frames
  // when nothing on the page changes.
  'sprites-stopped': 'canvas { display: none !important; }',
  'no-radius': '* { border-radius: 0 !important; }',
  'no-backgrounds':
    '* { background: none !important; border-color: transparent !important; box-shadow: none !important; }',
  'no-text': '* { color: transparent !important; }',
  'no-scroller': 'main, main * { overflow: visible !important; }',
  'sprite-layer': 'canvas { will-change: transform; }',
  'sprite-contained': 'canvas { contain: strict; }',
  'dots-hidden': 'span[aria-hidden].rounded-full { visibility: hidden !important; }',
  'clocks-only': 'canvas, span[aria-hidden].rounded-full { visibility: hidden !important; }',
};

// Probes that run a script in the page instead; they cannot be undone, so one comes last in a
// run of one round.
const SCRIPTS = {
  // Every 2D drawing call a no-op: the sprites' timers run, but nothing is drawn or asks WebKit
  // for a rendering update.
  'no-draws': `for (const m of ['drawImage', 'fillRect', 'clearRect', 'putImageData'])
                 CanvasRenderingContext2D.prototype[m] = () => {};`,
};

const { values: opts } = parseArgs({
  options: {
    scene: { type: 'string', default: 'rest' },
    rounds: { type: 'string', default: '2' },
    seconds: { type: 'string', default: '20' },
    probes: { type: 'string', default: 'base,sprites-only,sprites-only-laid-out,no-sprites' },
    perf: { type: 'boolean', default: false },
  },
});
const SECONDS = Number(opts.seconds);
const probes = opts.probes.split(',');
for (const name of probes) {
  if (!(name in PROBES) && !(name in SCRIPTS)) throw new Error(`no probe "${name}"`);
}
if (
  probes.slice(0, -1).some((name) => name in SCRIPTS) ||
  (probes.at(-1) in SCRIPTS && opts.rounds !== '1')
) {
  throw new Error('a script probe comes last, in a run of one round');
}

async function toScene(app, floor) {
  const { page } = app;
  await app.app.window('TAVRIN');
  await page.shows('Continue with Google', 30000);
  await page.click('Continue with Google');
  await page.shows("Today's Focus Deck", 30000);
  await waitFor('Zuki on screen', () => xWindow(app.desktop, 'Zuki'), 20000);
  await page.planMission();
  const planned = Date.now();
  await app.app.invoke('TAVRIN', 'set_zuki_visible', { visible: false });
  await waitFor('Zuki hidden', () => xWindow(app.desktop, 'Zuki') === null);
  await app.app.window('TAVRIN');
  if (opts.scene !== 'rest') {
    await page.click('START FOCUS SESSION');
    await page.shows('Space to pause');
  }
  await app.app.driver.executeScript('document.activeElement?.blur()');
  await floor.show(opts.scene === 'clock' ? 'clock' : opts.scene);
  // The companion's first speech bubble comes and goes within 35 s of planning.
  await sleep(Math.max(0, planned + 35_000 - Date.now()));
}

const webProcesses = (pid) =>
  processTree(pid)
    .filter((p) => p.command.includes('WebKitWebProcess'))
    .map((p) => p.pid);

// Samples the processes for `seconds`; resolves to a function that prints their shares.
function perfOver(pids, seconds) {
  const dir = mkdtempSync(join(tmpdir(), 'bisect-perf-'));
  const file = join(dir, 'perf.data');
  const record = spawn(
    'perf',
    ['record', '-q', '-F', '499', '-p', pids.join(','), '-o', file, '--', 'sleep', String(seconds)],
    { stdio: 'ignore' },
  );
  return new Promise((done) =>
    record.on('exit', () => {
      const report = spawnSync(
        'perf',
        ['report', '-i', file, '--stdio', '--sort', 'comm,dso', '--percent-limit', '2'],
        { encoding: 'utf8' },
      );
      rmSync(dir, { recursive: true, force: true });
      done(
        report.stdout
          .split('\n')
          .filter((line) => line.trim() && !line.startsWith('#'))
          .map((line) => `    ${line.trim().replace(/\s+/g, ' ')}`)
          .join('\n'),
      );
    }),
  );
}

async function probe(app, css) {
  await app.app.window('TAVRIN');
  await app.app.driver.executeScript(
    `let sheet = document.getElementById('bisect-probe');
     if (!sheet) {
       sheet = document.createElement('style');
       sheet.id = 'bisect-probe';
       document.head.append(sheet);
     }
     sheet.textContent = arguments[0];`,
    css,
  );
}

const results = new Map(probes.map((name) => [name, []]));
const [app, floor] = await Promise.all([startApp(), startFloor()]);
try {
  await toScene(app, floor);
  const base = opts.scene === 'clock' ? PROBES['clocks-only'] : '';
  for (let round = 0; round < Number(opts.rounds); round++) {
    const order = round % 2 === 0 ? probes : [...probes].reverse();
    for (const name of order) {
      if (name in SCRIPTS) {
        await app.app.window('TAVRIN');
        await app.app.driver.executeScript(SCRIPTS[name]);
      } else await probe(app, `${base}\n${PROBES[name]}`);
      const sampled = opts.perf
        ? [app.app.app.pid, floor.floor.app.pid].map((pid) =>
            sleep(3000).then(() => perfOver(webProcesses(pid), SECONDS)),
          )
        : [];
      const { app: a, floor: f } = await sideBySide(app, floor, SECONDS);
      results.get(name).push(a.percent / f.percent);
      console.error(
        `round ${round + 1}, ${opts.scene}, ${name}: app ${a.percent.toFixed(2)} %, floor ` +
          `${f.percent.toFixed(2)} %, ${(a.percent / f.percent).toFixed(2)}×\n` +
          `  app's threads: ${a.byThread}\n  floor's threads: ${f.byThread}`,
      );
      if (opts.perf) {
        const [appSamples, floorSamples] = await Promise.all(sampled);
        console.error(`  app's web process:\n${appSamples}\n  floor's:\n${floorSamples}`);
      }
    }
  }
} finally {
  await Promise.all([app.stop(), floor.stop()]);
}

console.log(`\n${opts.scene}, ${opts.rounds} round(s) of ${SECONDS} s; app / floor`);
for (const [name, ratios] of results) {
  console.log(`${name}: ${ratios.map((r) => r.toFixed(2)).join(', ')}×`);
}
