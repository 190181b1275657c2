// Focus time against the clocks and the desktop's signals, for the end-to-end tests of time away:
// a wall clock the test moves in every process of the app (libfaketime), the focus a test really
// spent (by this process's monotonic clock), the session's stored rows, and checks that report
// every broken promise of one run at once.

import assert from 'node:assert/strict';
import { renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { performance } from 'node:perf_hooks';
import { By } from 'selenium-webdriver';
import { BUILD, mainPage, pageSettled, processTree, waitFor } from './harness.mjs';

const LIBFAKETIME = '/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1';
// Our own stand-in for a machine that slept: CLOCK_BOOTTIME moved on by the seconds in a file.
const BOOTTIME_SHIFT = join(BUILD, 'tools/test-programs/clocks/libquillet-test-boottime.so');

// Replaced whole, so that a process reading it never sees it half written.
function writeWhole(file, text) {
  writeFileSync(`${file}.new`, text);
  renameSync(`${file}.new`, file);
}

// A wall clock the test moves. The environment makes every process of the app (the host and
// WebKit's web and network processes, which inherit it) read CLOCK_REALTIME shifted by the
// offset in a file read on every call; monotonic clocks (CLOCK_MONOTONIC, performance.now())
// are left alone, as a clock change leaves them. CLOCK_BOOTTIME, which also counts the time the
// machine slept, is moved by `sleepBoot` alone.
export function fakeWallClock(desktop) {
  const file = join(desktop.home, 'faketime');
  const bootFile = join(desktop.home, 'boottime');
  let offset = 0;
  let boot = 0;
  const write = () => writeWhole(file, `${offset >= 0 ? '+' : ''}${offset}\n`);
  write();
  writeWhole(bootFile, '0\n');
  return {
    env: {
      // The shift first: libfaketime reaches the next clock_gettime by a versioned look-up that
      // skips an unversioned one after it, so placed second the shift would never be called.
      LD_PRELOAD: `${BOOTTIME_SHIFT}:${LIBFAKETIME}`,
      FAKETIME_TIMESTAMP_FILE: file,
      FAKETIME_NO_CACHE: '1',
      FAKETIME_DONT_FAKE_MONOTONIC: '1',
      QUILLET_TEST_BOOTTIME_FILE: bootFile,
    },
    // Moves CLOCK_BOOTTIME on by `seconds`, as a suspend of that length does.
    sleepBoot(seconds) {
      boot += seconds;
      writeWhole(bootFile, `${boot}\n`);
    },
    // The app's wall-clock time now, in milliseconds since the epoch.
    now: () => Date.now() + offset * 1000,
    offsetMs: () => offset * 1000,
    // Moves the app's wall clock by `seconds` (back when negative).
    shift(seconds) {
      offset += seconds;
      write();
    },
  };
}

// A time zone in which it is about noon now, so that moving the clock by a few hours in either
// direction stays within the same day. (Etc/GMT+n is n hours behind UTC.)
export function noonZone(now = new Date()) {
  const n = now.getUTCHours() - 12;
  if (n === 0) return 'Etc/GMT';
  return n > 0 ? `Etc/GMT+${n}` : `Etc/GMT${n}`;
}

// Checks that all run: one run reports every broken promise, `done` fails with their list.
export function checks() {
  const failed = [];
  return {
    ok(condition, message) {
      if (!condition) failed.push(message);
    },
    done() {
      assert.deepEqual(failed, [], `${failed.length} check(s) failed:\n- ${failed.join('\n- ')}`);
    },
  };
}

// The focus really spent, as bounds in seconds: each running stretch lies between the moment
// the step that started it was seen stored and the moment the step that ended it was asked for
// (the least), and between asking for its start and seeing its end stored (the most).
export function focusMeter() {
  let least = 0;
  let most = 0;
  let start = null;
  return {
    began(step) {
      start = step;
    },
    ended(step) {
      least += step.askedAt - start.seenAt;
      most += step.seenAt - start.askedAt;
      start = null;
    },
    // The bounds so far, a running stretch counted up to now.
    bounds(now = performance.now()) {
      const open = start ? [now - start.seenAt, now - start.askedAt] : [0, 0];
      return [(least + open[0]) / 1000, (most + open[1]) / 1000];
    },
    // Whether `seconds` of stored focus (whole seconds, halves up) is the focus spent.
    holds(seconds) {
      const [lo, hi] = this.bounds();
      return seconds >= Math.floor(lo) - 1 && seconds <= Math.ceil(hi) + 1;
    },
    text() {
      const [lo, hi] = this.bounds();
      return `${lo.toFixed(1)}–${hi.toFixed(1)} s`;
    },
  };
}

// "M:SS" or "H:MM:SS" as seconds.
export function clockSeconds(text) {
  return text
    .split(':')
    .map(Number)
    .reduce((total, part) => total * 60 + part, 0);
}

// Events that carry an earlier time by design: a resolution writes them with the gap's times.
const PAST_BY_DESIGN = new Set(['break_start', 'break_end', 'interrupt', 'return']);

// The neighbours in a session's log (by seq) whose times run backwards, as texts.
export function backwardsEvents(events) {
  const out = [];
  const timed = events.filter((e) => !PAST_BY_DESIGN.has(e.type));
  for (let i = 1; i < timed.length; i++) {
    const [a, b] = [timed[i - 1], timed[i]];
    if (Date.parse(b.at) < Date.parse(a.at)) out.push(`${b.type} ${b.at} after ${a.type} ${a.at}`);
  }
  return out;
}

// Keeps the power events ("power://event") the main page hears from now on; answers the function
// that reads them, in order, as {kind, atMs}.
export async function hearPowerEvents(app) {
  await app.window('TAVRIN');
  await app.driver.executeScript(`
    const bridge = window.__tavrinBridge;
    window.__powerEvents = [];
    const deliver = bridge.onEvent;
    bridge.onEvent = (name, payload) => {
      if (name === 'power://event') window.__powerEvents.push(JSON.parse(payload));
      return deliver(name, payload);
    };`);
  return async () => {
    await app.window('TAVRIN');
    return app.driver.executeScript('return window.__powerEvents');
  };
}

// The process ids of the app and everything it started.
export const appProcesses = (pid) => processTree(pid).map((p) => p.pid);

// The main window's focus session as its user drives it and as its rows store it.
export function focusSession(app) {
  const page = mainPage(app);
  const s = {
    page,
    // The newest session (the clock may have been moved back, so newest by insertion).
    async session() {
      const rows = await page.sql(
        'SELECT id, status, pause_reason, started_at, ended_at, elapsed_seconds, segment_started_at, last_seen_at FROM focus_sessions ORDER BY rowid DESC LIMIT 1',
      );
      return rows[0] ?? null;
    },
    async events(id) {
      const rows = await page.sql(
        'SELECT seq, type, at, payload FROM focus_session_events WHERE session_id = ? ORDER BY seq',
        [id],
      );
      return rows.map((r) => ({
        seq: r.seq,
        type: r.type,
        at: r.at,
        payload: JSON.parse(r.payload),
      }));
    },
    async gaps(id) {
      return (await s.events(id)).filter((e) => e.type === 'sleep_gap').map((e) => e.payload);
    },
    // The log in short: "type at {payload}" a line.
    async log(id) {
      return (await s.events(id))
        .map((e) => `${e.seq} ${e.type} ${e.at} ${JSON.stringify(e.payload)}`)
        .join('\n    ');
    },
    async waitSession(what, test, timeoutMs = 20000) {
      try {
        return await waitFor(
          what,
          async () => {
            const row = await s.session();
            return row && test(row) ? row : null;
          },
          timeoutMs,
        );
      } catch (e) {
        throw new Error(`${e.message}\nsession: ${JSON.stringify(await s.session())}`, {
          cause: e,
        });
      }
    },
    // The newest session once `test` holds, or null when it does not within the time.
    async sessionWhen(what, test, timeoutMs) {
      return s.waitSession(what, test, timeoutMs).catch(() => null);
    },
    // A key pressed on the page with nothing focused, as the session keys expect, once the
    // session controls have settled (they ignore presses for a moment after they change).
    async press(key) {
      await pageSettled(app);
      await app.driver.executeScript('document.activeElement?.blur()');
      await app.driver.actions().sendKeys(key).perform();
    },
    // Runs `act` and waits until the stored session passes `test`: {askedAt, seenAt, row}.
    async step(what, act, test, timeoutMs) {
      const askedAt = performance.now();
      await act();
      const row = await s.waitSession(what, test, timeoutMs);
      return { askedAt, seenAt: performance.now(), row };
    },
    // Each waits until the page shows what it stored as well, so that the next key acts on it.
    async pause() {
      const step = await s.step(
        'paused',
        () => s.press(' '),
        (x) => x.status === 'paused',
      );
      if (step.row.pause_reason === 'manual') await page.shows('Space to resume');
      return step;
    },
    async resume() {
      const step = await s.step(
        'running again',
        () => s.press(' '),
        (x) => x.status === 'running',
      );
      await page.shows('Space to pause');
      return step;
    },
    async welcomeBack() {
      await app.window('TAVRIN');
      const found = await app.driver.findElements(
        By.css('[role="dialog"][aria-label="Welcome back"]'),
      );
      return found.length > 0;
    },
    // The focus clock's label as shown, e.g. "24:52 remaining of 25:00".
    async shownClock() {
      await app.window('TAVRIN');
      const timers = await app.driver.findElements(By.css('[role="timer"]'));
      return timers.length > 0 ? timers[0].getAttribute('aria-label') : '';
    },
    // The page's own clocks: [Date.now(), performance.now()].
    async pageClocks() {
      await app.window('TAVRIN');
      return app.driver.executeScript('return [Date.now(), performance.now()]');
    },
    // Waits until the page reads the wall clock as the test's `clock` has moved it.
    pageFollows(clock) {
      return waitFor('the page to read the moved clock', async () => {
        const [wall] = await s.pageClocks();
        return Math.abs(wall - clock.now()) < 2000;
      });
    },
    // Waits until the page shows the active session (running, or the prompt for time away).
    async loaded() {
      await waitFor(
        'the session on the page',
        async () => /Focusing|Welcome back/.test(await page.text()),
        60000,
      );
    },
    // Ends whatever session is active and starts a new one with S: its first step, once the
    // page shows it running.
    async fresh() {
      const latest = await s.session();
      if (latest && (latest.status === 'running' || latest.status === 'paused')) {
        await page.click((await s.welcomeBack()) ? 'End the session' : 'Finish session');
        await s.waitSession('the session ended', (x) => x.status === 'completed');
        await page.shows('Back to Today');
      }
      if ((await page.text()).includes('Back to Today')) await page.click('Back to Today');
      await page.shows('Press S to start');
      const start = await s.step(
        'a new running session',
        () => s.press('s'),
        (x) => x.id !== latest?.id && x.status === 'running',
      );
      // The page knows it runs (its watch acts only on a session it has read as running).
      await page.shows('Space to pause');
      return start;
    },
    // A new session with a meter of its focus: {meter, start, id}.
    async focusing() {
      const meter = focusMeter();
      const start = await s.fresh();
      meter.began(start);
      return { meter, start, id: start.row.id };
    },
    // Pauses; checks (with `c`) that the focus stored is the focus `meter` measured.
    async pauseMeasured(c, meter) {
      const pause = await s.pause();
      meter.ended(pause);
      const stored = pause.row.elapsed_seconds;
      c.ok(meter.holds(stored), `Pause stored ${stored} s of focus after ${meter.text()} of focus`);
      return pause.row;
    },
    // The session once the page's next tick has found the wall clock at `wallMs` or later: the
    // tick's heartbeat, or the time away it recorded.
    tickAfter(wallMs, timeoutMs = 45000) {
      return s.waitSession(
        "the page's next tick",
        (x) => x.status !== 'running' || Date.parse(x.last_seen_at) >= wallMs,
        timeoutMs,
      );
    },
    // The time away the Welcome back prompt names, when it shows.
    async awayPrompt() {
      if (!(await s.welcomeBack())) return null;
      return (await page.text()).match(/You were away for [^.]*/)?.[0] ?? 'Welcome back';
    },
    // Signs in through the development account service and makes a new task the mission.
    async signInWithMission(title = 'Write the report') {
      await page.click('Continue with Google');
      await page.shows("Today's Focus Deck", 60000);
      await app.window('TAVRIN');
      await page.planMission(title);
      await page.shows('START FOCUS SESSION');
    },
  };
  return s;
}
