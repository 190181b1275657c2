// Screenshots of the real companion window on an X desktop (Xvfb, openbox, xcompmgr, a plain
// background), signed in as the development user, under both of the app's drawing settings:
// TAVRIN_COMPOSITING=on into the out-dir, =off into build/screenshots/non-composited (the
// transparent companion window keeps WebKit's default under both; the shots hold it to that). The
// clear parts show the desktop behind in both; each pair is compared (tools/compare-shots) and the
// script ends non-zero when one does not read the same (images of where in
// build/screenshots/differences). The sprite and the pulsing dots hold still (the desktop asks
// for reduced motion), so a pair differs only in how it is drawn. Each scene is a snapshot handed
// to the companion window the way the main window hands it over ("companion://snapshot"), so
// every state can be shown without living through it. Files, in docs/screenshots:
//   zuki-idle, zuki-focusing (the timer pill), zuki-break, zuki-away (card with "Log time
//   away"), zuki-resting, zuki-running-card, zuki-snooze-menu, zuki-click-through,
//   zuki-bubble-<kind>-above and -below for the five nudge kinds, zuki-scale2-idle and
//   zuki-scale2-card (GDK_SCALE=2)
//
//   node tests/e2e/shoot-companion.mjs [out-dir]     (default: docs/screenshots; build first)

import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import { join, resolve } from 'node:path';
import { By } from 'selenium-webdriver';
import {
  ROOT,
  drawingModes,
  clickButton,
  launchApp,
  middayTimeZone,
  screenshot,
  sleep,
  startAccountService,
  startDesktop,
  visibleText,
  waitFor,
  xWindow,
} from './lib/harness.mjs';
import { allTheSame, compareFolders, report } from '../../tools/compare-shots/compare-shots.mjs';

const outDir = resolve(process.argv[2] ?? join(ROOT, 'docs', 'screenshots'));
const { modes: MODES, diffDir: DIFF_DIR } = drawingModes(outDir);
// The folder and the names of the shots of the mode being shot.
let shotDir = outDir;
const shotNames = new Set();

const iso = (ms) => new Date(ms).toISOString();
const SETTINGS = {
  companionId: 'zuki',
  scale: 3,
  opacity: 95,
  alwaysOnTop: true,
  clickThrough: false,
  showFocusCard: false,
  autoHideFullscreen: true,
  quietStart: '23:00',
  quietEnd: '07:00',
  defaultSnooze: '1h',
};
const snapshot = (over = {}) => ({
  version: 4,
  state: 'IDLE',
  missionTitle: 'Draft the onboarding flow',
  session: null,
  completedMinutes: null,
  prompt: null,
  awaySeconds: null,
  lastReturnAtMs: null,
  returns: 0,
  reflectionDue: false,
  dayCompletedAtMs: null,
  breakStartedAtMs: null,
  snoozedUntilMs: null,
  fullscreen: false,
  batterySaver: false,
  nudge: null,
  ...over,
  settings: { ...SETTINGS, ...over.settings },
});
// Times are relative to the moment a scene is sent, so both modes' shots read the same clock.
const running = () => ({
  status: 'running',
  elapsedSeconds: 0,
  segmentStartedAt: iso(Date.now() - 10 * 60_000),
  plannedDurationSeconds: 25 * 60,
  pauseReason: null,
});
const paused = (pauseReason, elapsedSeconds = 14 * 60) => ({
  status: 'paused',
  elapsedSeconds,
  segmentStartedAt: null,
  plannedDurationSeconds: 25 * 60,
  pauseReason,
});
// A nudge that stays long enough to be shot with its bar part-way down.
const nudge = (type, text, primary, secondary, lessOften, persistent = false) => ({
  id: `${type}-${Date.now()}`,
  type,
  text,
  primary,
  secondary,
  lessOften,
  shownAtMs: Date.now() - 3000,
  expiresAtMs: persistent ? null : Date.now() + 20_000,
});
const NUDGES = {
  mission_reminder: () =>
    nudge('mission_reminder', 'Ready to return to your mission?', 'Return', 'Dismiss', true),
  planned_end: () =>
    nudge('planned_end', "Time's up. Keep going, or wrap up?", 'Take 5m Break', 'Wrap Up', true),
  break_over: () =>
    nudge('break_over', "Break's done. Ready to get back to it?", 'Back to focus', 'Dismiss', true),
  reflection_time: () =>
    nudge('reflection_time', 'Ready to wrap up the day?', 'Wrap up', 'Later', false, true),
  focus_check_in: () =>
    nudge('focus_check_in', 'Still with the draft? One small next step.', 'Keep going', null, true),
};

async function zukiPage(app) {
  await app.window('Zuki');
  return app.driver;
}

async function send(app, event, payload) {
  const driver = await zukiPage(app);
  await driver.executeScript(
    'return window.__host.invoke("event:emit", { event: arguments[0], payload: arguments[1] })',
    event,
    payload,
  );
}

// A click on the character closes a pinned card (and pins any other).
async function closeCard(app, clicks = 1) {
  const driver = await zukiPage(app);
  await driver.executeScript(
    `const c = document.querySelector('[role="button"][aria-label^="Zuki, "]');
     for (let i = 0; i < arguments[0]; i += 1) {
       for (const type of ['pointerdown', 'pointerup']) {
         c.dispatchEvent(new PointerEvent(type, { bubbles: true, button: 0, buttons: type === 'pointerdown' ? 1 : 0 }));
       }
     }`,
    clicks,
  );
}

function pointerAway(desktop) {
  spawnSync('xdotool', ['mousemove', '5', '5'], { env: desktop.env });
}

// The companion window with a margin of desktop around it, once it has stopped changing size
// and two shots in a row are the same: on a loaded machine the page paints well after the
// window took its size.
async function shoot(desktop, name) {
  pointerAway(desktop);
  let last = '';
  await waitFor(
    'the window at rest',
    async () => {
      await sleep(400);
      const w = xWindow(desktop, 'Zuki');
      const now = w ? `${w.x},${w.y},${w.width},${w.height}` : '';
      const same = now !== '' && now === last;
      last = now;
      return same;
    },
    15000,
    0,
  );
  const w = xWindow(desktop, 'Zuki');
  const margin = 28;
  const region = {
    x: w.x - margin,
    y: w.y - margin,
    width: w.width + 2 * margin,
    height: w.height + 2 * margin,
  };
  const file = join(shotDir, `${name}.png`);
  // A ticking clock may keep it from ever holding still: the last of a few shots is taken then.
  let previous = null;
  for (let attempt = 0; attempt < 8; attempt += 1) {
    await sleep(500);
    screenshot(desktop, file, region);
    const now = readFileSync(file);
    if (previous !== null && now.equals(previous)) break;
    previous = now;
  }
  shotNames.add(`${name}.png`);
  console.log(name);
}

// At local midday, so that the shots never fall in the default quiet hours (an idle Zuki sleeps then).
async function signedIn(desktop, accounts, env) {
  const app = await launchApp(desktop, {
    env: { TZ: middayTimeZone(), ...accounts.env, ...env },
  });
  await waitFor(
    'the shell',
    async () => {
      const text = await visibleText(app);
      if (text.includes('Continue with Google')) await clickButton(app, 'Continue with Google');
      return text.includes("Today's Focus Deck");
    },
    40000,
  );
  await waitFor('Zuki on screen', () => xWindow(desktop, 'Zuki'), 20000);
  // Only the desktop behind the companion.
  await app.invoke('TAVRIN', 'window:minimize');
  await sleep(1000);
  return app;
}

async function shootAll(mode) {
  shotDir = mode.dir;
  const desktop = await startDesktop({
    windowManager: 'openbox',
    compositor: ['xcompmgr'],
    background: '#3f5f7a',
  });
  // GTK's animations off: WebKit then reports reduced motion to the pages.
  mkdirSync(join(desktop.env.XDG_CONFIG_HOME, 'gtk-3.0'), { recursive: true });
  writeFileSync(
    join(desktop.env.XDG_CONFIG_HOME, 'gtk-3.0', 'settings.ini'),
    '[Settings]\ngtk-enable-animations=false\n',
  );
  const accounts = await startAccountService(desktop);
  try {
    let app = await signedIn(desktop, accounts, mode.env);
    try {
      // The main window may send its own snapshot meanwhile: a shot is taken again until the
      // window showed the scene's snapshot before and after it.
      const shows = async (payload, card) => {
        const driver = await zukiPage(app);
        return driver.executeScript(
          `const bubble = document.querySelector('[role="status"]') !== null;
           const card = document.querySelector('button[aria-label="Open TAVRIN"]') !== null;
           return bubble === arguments[0] && card === arguments[1];`,
          payload.nudge !== null,
          card,
        );
      };
      // A loaded machine draws a snapshot late: the scene is looked for a few times before it
      // counts as replaced by the main window's own.
      const showsSoon = async (payload, card) => {
        for (let look = 0; look < 8; look += 1) {
          await sleep(300);
          if (await shows(payload, card)) return true;
        }
        return false;
      };
      // `card`: pinned open for the shot; `auto`: the snapshot opens it itself.
      // `payload` may be a function: a nudge is made anew for each attempt, with its life ahead.
      const scene = async (name, make, { card = false, auto = false } = {}) => {
        for (let attempt = 0; attempt < 8; attempt += 1) {
          const payload = typeof make === 'function' ? make() : make;
          await send(app, 'companion://snapshot', payload);
          if (card) await send(app, 'zuki://open-card', null);
          if (!(await showsSoon(payload, card || auto))) {
            // A card the main window's own snapshot opened: pinned by one click, closed by two.
            if (!card && !auto) await closeCard(app, 2);
            continue;
          }
          await shoot(desktop, name);
          const kept = await shows(payload, card || auto);
          // Close a pinned card for the next scene.
          if (card) await closeCard(app);
          if (kept) return;
        }
        throw new Error(`the scene ${name} did not hold`);
      };
      await scene('zuki-idle', snapshot());
      await scene('zuki-focusing', snapshot({ state: 'FOCUSING', session: running() }));
      await scene(
        'zuki-break',
        snapshot({
          state: 'BREAK',
          session: paused('break'),
          breakStartedAtMs: Date.now() - 60_000,
        }),
      );
      await scene(
        'zuki-away',
        snapshot({ state: 'PAUSED', session: paused('away'), prompt: 'away', awaySeconds: 1260 }),
        { auto: true },
      );
      await sleep(6500); // the away card closes by itself
      await scene('zuki-resting', snapshot({ snoozedUntilMs: Date.now() + 3_600_000 }));
      await scene(
        'zuki-running-card',
        snapshot({ state: 'FOCUSING', session: running(), returns: 2 }),
        {
          card: true,
        },
      );

      await send(app, 'companion://snapshot', snapshot({ state: 'FOCUSING', session: running() }));
      await send(app, 'zuki://open-card', null);
      const driver = await zukiPage(app);
      const snooze = await waitFor(
        'the snooze button',
        async () => (await driver.findElements(By.css('button[aria-label="Snooze Zuki"]')))[0],
      );
      await driver.executeScript('arguments[0].click()', snooze);
      await shoot(desktop, 'zuki-snooze-menu');
      await closeCard(app);

      await scene(
        'zuki-click-through',
        snapshot({ state: 'FOCUSING', session: running(), settings: { clickThrough: true } }),
      );
      await send(app, 'companion://snapshot', snapshot());

      for (const where of ['above', 'below']) {
        if (where === 'below') {
          // Near the top of the screen the window grows downward for the bubble.
          await app.invoke('Zuki', 'window:set_position', { x: 1300, y: 40 });
          await sleep(1500);
        }
        for (const [kind, make] of Object.entries(NUDGES)) {
          const state =
            kind === 'break_over' ? 'BREAK' : kind === 'reflection_time' ? 'IDLE' : 'FOCUSING';
          const session =
            state === 'FOCUSING' ? running() : state === 'BREAK' ? paused('break') : null;
          await scene(`zuki-bubble-${kind}-${where}`, () =>
            snapshot({ state, session, nudge: make() }),
          );
          await send(app, 'companion://snapshot', snapshot());
          await sleep(300);
        }
      }
    } finally {
      await app.stop();
    }

    app = await signedIn(desktop, accounts, { ...mode.env, GDK_SCALE: '2' });
    try {
      await send(app, 'companion://snapshot', snapshot());
      await shoot(desktop, 'zuki-scale2-idle');
      await send(app, 'companion://snapshot', snapshot({ state: 'FOCUSING', session: running() }));
      await send(app, 'zuki://open-card', null);
      await shoot(desktop, 'zuki-scale2-card');
    } finally {
      await app.stop();
    }
  } finally {
    accounts.stop();
    await desktop.stop();
  }
}

for (const mode of MODES) {
  console.log(`drawing mode: ${mode.name}`);
  await shootAll(mode);
}
const entries = compareFolders(MODES[0].dir, MODES[1].dir, {
  names: [...shotNames],
  diffDir: DIFF_DIR,
});
for (const line of report(entries)) console.log(line);
if (!allTheSame(entries)) {
  console.error(`some shots differ between the drawing modes; see ${DIFF_DIR}`);
  process.exitCode = 1;
}
console.log(`screenshots in ${outDir}`);
