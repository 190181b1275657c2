// The Today page in the real app: a day planned, a focus session run through its states, and
// time away (locks, a suspend, a frozen process, a crash) detected and settled, read back from
// the stored rows. A private "system" bus carries the logind stand-in; a short away threshold
// (TAVRIN_DEV_AWAY_THRESHOLD_MS) keeps the waits short.

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { By, Key } from 'selenium-webdriver';
import {
  BUILD,
  launchApp,
  lines,
  NOT_BUSY,
  pageSettled,
  processTree,
  sleep,
  startAccountService,
  startDesktop,
  waitFor,
} from './lib/harness.mjs';

const THRESHOLD_MS = 6000; // heartbeat every 1.5 s, missed ticks count after 7.5 s
const DB = 'sqlite:tavrin-active-user';
const STAND_IN = join(BUILD, 'tools/test-programs/desktop/quillet-test-system-services');

// A private bus with the logind stand-in; `command` answers the stand-in's line.
async function startSystemBus(desktop) {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], {
    env: desktop.env,
    stdio: ['ignore', 'pipe', 'ignore'],
  });
  const address = await lines(daemon)();
  const logind = spawn(STAND_IN, ['--address', address, '--logind'], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const next = lines(logind);
  assert.equal(await next(), 'ready');
  return {
    address,
    async command(line) {
      logind.stdin.write(`${line}\n`);
      return next();
    },
    stop() {
      logind.kill();
      daemon.kill();
    },
  };
}

// The app and every process it started (its web and network processes), as a suspended
// machine stops them all.
const appProcesses = (pid) => processTree(pid).map((p) => p.pid);
const signalAll = (pids, signal) => pids.forEach((p) => process.kill(p, signal));

function helpers(app) {
  const h = {
    async sql(query, values = []) {
      const answer = await app.invoke('TAVRIN', 'sql:select', { db: DB, query, values });
      assert.ok(answer.ok, answer.error);
      return answer.value;
    },
    async session() {
      const rows = await h.sql(
        'SELECT id, status, pause_reason, elapsed_seconds, last_seen_at FROM focus_sessions ORDER BY started_at DESC LIMIT 1',
      );
      return rows[0];
    },
    async events(id) {
      const rows = await h.sql(
        'SELECT type, at, payload FROM focus_session_events WHERE session_id = ? ORDER BY seq',
        [id],
      );
      return rows.map((r) => ({ type: r.type, at: r.at, payload: JSON.parse(r.payload) }));
    },
    async types(id) {
      return (await h.events(id)).map((e) => e.type);
    },
    async waitSession(what, test, timeoutMs = 20000) {
      try {
        return await waitFor(
          what,
          async () => {
            const s = await h.session();
            return s && test(s) ? s : null;
          },
          timeoutMs,
        );
      } catch (e) {
        // What the page showed (a notice, a stale panel) tells a lost click from a refused one.
        const page = await h.text().catch(() => '(page unreadable)');
        throw new Error(
          `${e.message}\nsession: ${JSON.stringify(await h.session())}\npage: ${page}`,
          { cause: e },
        );
      }
    },
    async text() {
      await app.window('TAVRIN');
      return app.driver.executeScript('return document.body.innerText');
    },
    async click(text) {
      await app.window('TAVRIN');
      const button = await waitFor(`the "${text}" button`, async () => {
        const found = await app.driver.findElements(
          By.xpath(
            `//button[contains(normalize-space(.), ${JSON.stringify(text)}) and ${NOT_BUSY}]`,
          ),
        );
        for (const b of found) if (await b.isEnabled()) return b;
        return null;
      });
      await button.click();
    },
    // A key pressed on the page with nothing focused, as the session keys expect.
    async press(key) {
      await pageSettled(app);
      await app.driver.executeScript('document.activeElement?.blur()');
      await app.driver.actions().sendKeys(key).perform();
    },
    async addTask(title) {
      await app.window('TAVRIN');
      const field = await app.driver.findElement(By.css('input[aria-label="New task title"]'));
      await field.sendKeys(title, Key.ENTER);
      await waitFor(`the task "${title}"`, async () => (await h.text()).includes(title));
    },
    async noNotice() {
      const notices = await app.driver.findElements(
        By.css('[role="status"] button[aria-label="Dismiss"]'),
      );
      assert.equal(notices.length, 0, `a notice: ${await h.text()}`);
    },
    async gapsOf(id) {
      return (await h.events(id)).filter((e) => e.type === 'sleep_gap').map((e) => e.payload);
    },
    // Waits for the page's own heartbeat to renew the running session twice: its watch has
    // then seen the session running, so a freeze from here on is a run of missed ticks.
    async heartbeats() {
      let seen = (await h.session()).last_seen_at;
      for (const n of [1, 2]) {
        const from = seen;
        seen = await waitFor(`heartbeat ${n}`, async () => {
          const s = await h.session();
          return s.status === 'running' && s.last_seen_at !== from ? s.last_seen_at : null;
        });
      }
    },
    async dialogShown() {
      await waitFor(
        'the Welcome back dialog',
        async () =>
          (await app.driver.findElements(By.css('[role="dialog"][aria-label="Welcome back"]')))
            .length > 0,
      );
    },
  };
  return h;
}

describe('the Today page and time away', () => {
  let desktop;
  let accounts;
  let bus;
  let wm;
  let lastSeenBeforeCrash = '';
  const envFor = (threshold) => ({
    ...accounts.env,
    TAVRIN_DEV_SYSTEM_BUS_ADDRESS: bus.address,
    TAVRIN_DEV_AWAY_THRESHOLD_MS: String(threshold),
  });

  before(async () => {
    desktop = await startDesktop();
    accounts = await startAccountService(desktop);
    bus = await startSystemBus(desktop);
    // A window manager, so that the window can be minimised.
    wm = spawn('openbox', [], { env: desktop.env, stdio: 'ignore' });
  });
  after(async () => {
    wm?.kill();
    bus?.stop();
    accounts?.stop();
    await desktop?.stop();
  });

  it('plans the day, runs a session and settles every kind of time away', async () => {
    const app = await launchApp(desktop, { env: envFor(THRESHOLD_MS) });
    const h = helpers(app);
    try {
      await h.click('Continue with Google');
      await waitFor(
        'the Today page',
        async () => (await h.text()).includes("Today's Focus Deck"),
        30000,
      );

      // Plan: two tasks, the first one the mission.
      await h.addTask('Write the report');
      await h.addTask('Plan tomorrow');
      await h.click('Make it my mission');
      await waitFor('the start panel', async () =>
        (await h.text()).includes('START FOCUS SESSION'),
      );

      // A session through its states, by keys and buttons.
      await h.click('START FOCUS SESSION');
      let s = await h.waitSession('a running session', (x) => x.status === 'running');
      const first = s.id;
      // Each key acts on the state the page shows, so each waits for the page to show it.
      const shows = (text) => waitFor(`"${text}"`, async () => (await h.text()).includes(text));
      await shows('Space to pause');
      await h.press(' ');
      await h.waitSession('paused', (x) => x.pause_reason === 'manual');
      await shows('Space to resume');
      await h.press(' ');
      await h.waitSession('running again', (x) => x.status === 'running');
      await shows('Space to pause');
      await h.press('d');
      await h.waitSession('a distraction', (x) => x.pause_reason === 'distraction');
      await h.click('Phone');
      await waitFor('the category', async () => {
        const rows = await h.sql('SELECT category FROM interruptions WHERE session_id = ?', [
          first,
        ]);
        return rows[0]?.category === 'phone';
      });
      await h.click('Take a break');
      await h.waitSession('a break', (x) => x.pause_reason === 'break');
      await h.click('Back to focus');
      await h.waitSession('back to focus', (x) => x.status === 'running');
      // The break panel has its own "Finish session": wait until the page has left it.
      await shows('Space to pause');
      await h.click('Finish session');
      await h.waitSession('completed', (x) => x.status === 'completed');
      assert.deepEqual(await h.types(first), [
        'start',
        'pause',
        'resume',
        'interrupt',
        'break_start',
        'break_end',
        'return',
        'resume',
        'complete',
      ]);
      await waitFor('the summary', async () => (await h.text()).includes('Session complete'));
      await h.click('Back to Today');

      // A new session, started with S.
      await waitFor('the start panel', async () => (await h.text()).includes('Press S to start'));
      await h.press('s');
      s = await h.waitSession('a second session', (x) => x.id !== first && x.status === 'running');
      const id = s.id;

      // A lock under the threshold is logged and counts as focus.
      assert.equal(await bus.command('lock'), 'ok');
      await sleep(2000);
      assert.equal(await bus.command('unlock'), 'ok');
      await waitFor('the short lock', async () => (await h.types(id)).includes('away_end'));
      assert.equal((await h.session()).status, 'running');

      // A lock over it pauses the session at the lock; "I took a break".
      assert.equal(await bus.command('lock'), 'ok');
      await sleep(THRESHOLD_MS + 1500);
      assert.equal(await bus.command('unlock'), 'ok');
      await h.waitSession('paused away by the lock', (x) => x.pause_reason === 'away');
      assert.deepEqual(
        (await h.gapsOf(id)).map((g) => g.source),
        ['lock'],
      );
      await h.dialogShown();
      await h.click('I took a break');
      await h.waitSession('running after the break', (x) => x.status === 'running');
      assert.deepEqual((await h.types(id)).slice(-4), [
        'break_start',
        'break_end',
        'sleep_gap_resolved',
        'resume',
      ]);

      // Suspend: logind waits for the app to let go, the process sleeps past the threshold,
      // and wakes. One gap from the suspend, recorded once, without a notice.
      const before = (await h.session()).elapsed_seconds;
      const starts = async () => (await h.types(id)).filter((t) => t === 'away_start').length;
      const startsBefore = await starts();
      assert.equal(await bus.command('sleep 1'), 'ok', 'the app released its sleep delay');
      await waitFor('the suspend logged', async () => (await starts()) > startsBefore);
      let frozen = appProcesses(app.app.pid);
      signalAll(frozen, 'SIGSTOP');
      await sleep(THRESHOLD_MS + 3000);
      signalAll(frozen, 'SIGCONT');
      assert.equal(await bus.command('sleep 0'), 'ok');
      await h.waitSession('paused away by the sleep', (x) => x.pause_reason === 'away');
      await sleep(2000);
      const gaps = await h.gapsOf(id);
      assert.equal(gaps.length, 2, JSON.stringify(gaps));
      const suspendAt = (await h.events(id)).filter((e) => e.type === 'away_start').at(-1).at;
      assert.equal(gaps[1].source, 'sleep');
      assert.equal(gaps[1].from, suspendAt, 'the gap starts at the suspend, not at the wake');
      assert.ok(gaps[1].seconds >= THRESHOLD_MS / 1000, JSON.stringify(gaps[1]));
      await h.noNotice();
      await h.dialogShown();
      await h.click('I was still focused');
      await h.click('Yes, count');
      s = await h.waitSession('running, the sleep counted', (x) => x.status === 'running');
      assert.ok(s.elapsed_seconds >= before + gaps[1].seconds, JSON.stringify(s));

      // Frozen without any signal: missed heartbeats; "I got distracted".
      await h.heartbeats();
      frozen = appProcesses(app.app.pid);
      signalAll(frozen, 'SIGSTOP');
      await sleep(THRESHOLD_MS + 3500);
      signalAll(frozen, 'SIGCONT');
      await h.waitSession('paused away by missed ticks', (x) => x.pause_reason === 'away');
      assert.equal((await h.gapsOf(id)).at(-1).source, 'heartbeat');
      await h.dialogShown();
      await h.click('I got distracted');
      await h.waitSession('running after the distraction', (x) => x.status === 'running');
      const away = await h.sql(
        'SELECT source, resolution FROM interruptions WHERE session_id = ?',
        [id],
      );
      assert.deepEqual(away, [{ source: 'away', resolution: 'resumed' }]);

      // Minimised past the threshold: the app runs on, nothing is away.
      const gapCount = (await h.gapsOf(id)).length;
      assert.ok((await app.invoke('TAVRIN', 'window:minimize')).ok);
      await sleep(THRESHOLD_MS + 3000);
      assert.ok((await app.invoke('TAVRIN', 'show_main_window')).ok);
      assert.equal((await h.gapsOf(id)).length, gapCount);
      assert.equal((await h.session()).status, 'running');

      // One more lock over the threshold; "End the session".
      assert.equal(await bus.command('lock'), 'ok');
      await sleep(THRESHOLD_MS + 1500);
      assert.equal(await bus.command('unlock'), 'ok');
      await h.dialogShown();
      await h.click('End the session');
      await h.waitSession('ended', (x) => x.status === 'completed');
      assert.equal((await h.events(id)).at(-1).payload.reason, 'away_end');
      await waitFor('the summary', async () => (await h.text()).includes('Session complete'));
      await h.noNotice();

      // A session left running when the app is killed.
      await h.click('Back to Today');
      await h.press('s');
      await h.waitSession('a third session', (x) => x.id !== id && x.status === 'running');
      lastSeenBeforeCrash = (await h.session()).last_seen_at;
    } finally {
      app.app.kill('SIGKILL');
      await app.stop();
    }
  });

  it('recovers a session left running by a crash, by how long the app was gone', async () => {
    // Back within the threshold (60 s here): still running, the heartbeat renewed.
    let app = await launchApp(desktop, { env: envFor(60_000) });
    let h = helpers(app);
    try {
      // Once the page shows, the start-up check has run.
      await waitFor('the Today page', async () => (await h.text()).includes('Focusing'), 30000);
      const s = await h.session();
      assert.equal(s.status, 'running');
      assert.ok(s.last_seen_at > lastSeenBeforeCrash, `${s.last_seen_at} ≤ ${lastSeenBeforeCrash}`);
      assert.equal((await h.gapsOf(s.id)).length, 0);
    } finally {
      app.app.kill('SIGKILL');
      await app.stop();
    }

    // Gone past it: paused away from the last heartbeat, with source "restart".
    await sleep(THRESHOLD_MS + 1000);
    app = await launchApp(desktop, { env: envFor(THRESHOLD_MS) });
    h = helpers(app);
    try {
      const s = await h.waitSession('paused away', (x) => x.pause_reason === 'away', 30000);
      assert.equal((await h.gapsOf(s.id)).at(-1).source, 'restart');
      await h.dialogShown();
    } finally {
      await app.stop();
    }
  });
});
