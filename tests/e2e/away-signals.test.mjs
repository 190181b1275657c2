// Time away from the desktop's signals in the real app, where they come in an unlucky order:
// suspends and resumes back to back, a restart after the log they leave, a page reloaded
// during a lock, a host restarted during a lock, and a lock whose unlock logind never hears of. The logind stand-in is on a
// private "system" bus, a screen-saver stand-in on the session bus; the stored rows are read
// back from the user's file.

import assert from 'node:assert/strict';
import { performance } from 'node:perf_hooks';
import { after, before, describe, it } from 'node:test';
import {
  launchApp,
  processTree,
  sleep,
  startAccountService,
  startDesktop,
  startLogind,
  startStandIn,
  waitFor,
} from './lib/harness.mjs';
import { checks, focusSession, hearPowerEvents } from './lib/focusTime.mjs';

const DB = 'sqlite:tavrin-active-user';

// A desktop with the account service and logind's stand-in, for the tests of the enclosing
// describe block; `launch` starts the app on it with the given away threshold.
function desktopWithLogind() {
  const setup = {};
  before(async () => {
    setup.desktop = await startDesktop();
    setup.accounts = await startAccountService(setup.desktop);
    setup.logind = await startLogind(setup.desktop);
  });
  after(async () => {
    await setup.app?.stop();
    setup.logind?.stop();
    setup.accounts?.stop();
    await setup.desktop?.stop();
  });
  setup.launch = async (thresholdMs) => {
    setup.app = await launchApp(setup.desktop, {
      env: {
        ...setup.accounts.env,
        TAVRIN_DEV_SYSTEM_BUS_ADDRESS: setup.logind.address,
        TAVRIN_DEV_AWAY_THRESHOLD_MS: String(thresholdMs),
      },
    });
    return focusSession(setup.app);
  };
  // The session locked by the locker: logind's Lock, then its locked flag.
  setup.lock = async () => {
    assert.equal(await setup.logind.command('lock'), 'ok');
    assert.equal(await setup.logind.command('locked-hint 1'), 'ok');
  };
  setup.unlock = async () => {
    assert.equal(await setup.logind.command('unlock'), 'ok');
    assert.equal(await setup.logind.command('locked-hint 0'), 'ok');
  };
  return setup;
}

const awayEvents = (events) => events.filter((e) => e.type.startsWith('away_'));

// Waits until the log holds `n` away events more than `from` (a log of the same session).
async function awayLogged(s, id, from, n, timeoutMs = 20000) {
  return waitFor(
    `${n} away events`,
    async () => awayEvents(await s.events(id)).length >= from + n,
    timeoutMs,
  ).catch(() => false);
}

// Holds the page's write of an away_start back until a later away write (away_end, sleep_gap)
// has been answered, or for 1.5 s: a host that answers one write late, as a loaded machine
// does. Writes issued one after the other are not reordered by it; only writes that race are.
const HOLD_AWAY_START = `
  const bridge = window.__tavrinBridge;
  bridge.originalPost ??= bridge.post;
  const post = (text) => bridge.originalPost.call(bridge, text);
  const held = [];
  const writes = (message, type) =>
    message.cmd !== 'sql:select' && JSON.stringify(message.args).includes('"' + type + '"');
  bridge.post = (text) => {
    let message;
    try {
      message = JSON.parse(text);
    } catch {
      return post(text);
    }
    if (writes(message, 'away_start')) {
      return new Promise((resolve) => {
        let sent = false;
        const release = () => {
          if (sent) return;
          sent = true;
          clearTimeout(timer);
          held.splice(held.indexOf(release), 1);
          resolve(post(text));
        };
        const timer = setTimeout(release, 1500);
        held.push(release);
      });
    }
    const answer = post(text);
    if (writes(message, 'away_end') || writes(message, 'sleep_gap')) {
      const waiting = held.slice();
      const releaseAll = () => waiting.forEach((release) => release());
      answer.then(releaseAll, releaseAll);
    }
    return answer;
  };`;
const RELEASE_AWAY_START = `
  const bridge = window.__tavrinBridge;
  if (bridge.originalPost) bridge.post = bridge.originalPost;`;

describe('away writes in the order they happened', () => {
  const THRESHOLD_MS = 60_000; // heartbeat every 15 s
  const setup = desktopWithLogind();
  let s;
  let sessionId;

  before(async () => {
    s = await setup.launch(THRESHOLD_MS);
    await s.signInWithMission();
  });

  it('logs each away_start before its away_end through ten suspends and resumes back to back', async () => {
    const c = checks();
    const start = await s.fresh();
    sessionId = start.row.id;
    await setup.app.window('TAVRIN');
    await setup.app.driver.executeScript(HOLD_AWAY_START);
    try {
      for (let i = 0; i < 10; i++) {
        assert.equal(await setup.logind.command('sleep 1'), 'ok', 'the suspend was handed over');
        assert.equal(await setup.logind.command('sleep 0'), 'ok');
      }
      await awayLogged(s, sessionId, 0, 20, 40000);
    } finally {
      await setup.app.driver.executeScript(RELEASE_AWAY_START);
    }
    const away = awayEvents(await s.events(sessionId));
    const order = away.map((e) => (e.type === 'away_start' ? 'S' : 'E')).join('');
    c.ok(
      order === 'SE'.repeat(10),
      `away events in log order: ${order} (S away_start, E away_end); the log:\n    ${await s.log(sessionId)}`,
    );
    c.ok(away.at(-1)?.type !== 'away_start', 'the log ends with a sleep still pending');
    const row = await s.session();
    c.ok(row.status === 'running', `the session is ${row.status} after ten short sleeps`);
    c.done();
  });

  // A 3-s kill and restart, a minute after a log that says a sleep is pending. Where the log
  // above holds none, one is added as the app before this change left them in users' files.
  it('does not count a restart from a pending start older than the heartbeats after it', async () => {
    const c = checks();
    const away = awayEvents(await s.events(sessionId));
    if (away.at(-1)?.type !== 'away_start') {
      const now = new Date().toISOString();
      const answer = await setup.app.invoke('TAVRIN', 'sql:execute', {
        db: DB,
        query:
          'INSERT INTO focus_session_events (id, session_id, seq, type, at, payload, created_at) ' +
          "SELECT ?, ?, COALESCE(MAX(seq), 0) + 1, 'away_start', ?, ?, ? FROM focus_session_events WHERE session_id = ?",
        values: [`e2e-${Date.now()}`, sessionId, now, '{"source":"sleep"}', now, sessionId],
      });
      assert.ok(answer.ok, answer.error);
    }
    const running = await s.waitSession('running', (x) => x.status === 'running');
    const elapsedBefore = running.elapsed_seconds;
    const runningSince = performance.now();
    // Past the threshold, with the heartbeat renewed meanwhile.
    await sleep(THRESHOLD_MS + 5000);
    const lastSeen = (await s.session()).last_seen_at;
    const killedAt = performance.now();
    setup.app.app.kill('SIGKILL');
    await setup.app.stop();
    await sleep(3000);
    s = await setup.launch(THRESHOLD_MS);
    await s.loaded();
    const row = await s.session();
    const gaps = await s.gaps(sessionId);
    c.ok(
      gaps.length === 0,
      `a restart ${((Date.now() - Date.parse(lastSeen)) / 1000).toFixed(0)} s after the last heartbeat (${lastSeen}) recorded time away: ${JSON.stringify(gaps)}`,
    );
    c.ok(
      row.status === 'running',
      `the session is ${row.status} (${row.pause_reason}) after the restart`,
    );
    const prompt = await s.awayPrompt();
    c.ok(prompt === null, `a false prompt: "${prompt}"`);
    const stored = row.status === 'running' ? (await s.pause()).row : row;
    const worked = (killedAt - runningSince) / 1000;
    c.ok(
      stored.elapsed_seconds >= elapsedBefore + Math.floor(worked) - 1,
      `${stored.elapsed_seconds - elapsedBefore} s of the ${worked.toFixed(0)} s of focus before the kill were kept`,
    );
    c.done();
  });

  // The host also looks for sleeps on the boot-time clock; with logind telling each one, the page
  // hears every suspend and resume once.
  it('hears each suspend and resume that logind announces once', async () => {
    const heard = await hearPowerEvents(setup.app);
    for (let i = 0; i < 3; i++) {
      assert.equal(await setup.logind.command('sleep 1'), 'ok');
      assert.equal(await setup.logind.command('sleep 0'), 'ok');
    }
    await sleep(5000); // more than two polls of the desktop, each a look at the clocks
    assert.deepEqual(
      (await heard()).map((e) => e.kind),
      ['suspend', 'resume', 'suspend', 'resume', 'suspend', 'resume'],
    );
  });
});

describe('a lock across a page reload, and a lock that never ends', () => {
  const THRESHOLD_MS = 15_000; // heartbeat every 3.75 s
  const SAVERS = ['org.freedesktop.ScreenSaver', 'org.gnome.ScreenSaver'];
  const setup = desktopWithLogind();
  const savers = {};
  let s;

  before(async () => {
    // The desktop's screen savers, there before the app starts as on a real desktop.
    for (const name of SAVERS) {
      savers[name] = await startStandIn(setup.desktop.env.DBUS_SESSION_BUS_ADDRESS, [
        '--screensaver',
        name,
      ]);
    }
    s = await setup.launch(THRESHOLD_MS);
    await s.signInWithMission();
  });
  after(() => Object.values(savers).forEach((saver) => saver.stop()));

  // A new session focused for 2 s, then locked: {id, lock: {at, awayBefore}, focusedBeforeLock},
  // once the lock's away_start is logged (awayBefore: the away events logged before it).
  async function focusThenLock() {
    const { meter, id } = await s.focusing();
    await sleep(2000);
    const [, focusedBeforeLock] = meter.bounds();
    const before = awayEvents(await s.events(id)).length;
    const at = Date.now();
    await setup.lock();
    assert.ok(await awayLogged(s, id, before, 1), 'the lock was not logged');
    return { id, lock: { at, awayBefore: before }, focusedBeforeLock };
  }

  // The session once it is no longer running (or after a while, unchanged).
  const settled = () => s.sessionWhen('time away settled', (x) => x.status !== 'running', 20000);

  // The checks of a lock that was time away: paused away at the lock, a lock gap of at least
  // the threshold, the prompt, and no focus counted for it.
  async function checkLockAway(c, id, lock, focusedBeforeLock) {
    const row = (await settled()) ?? (await s.session());
    const log = await s.log(id);
    c.ok(
      row.status === 'paused' && row.pause_reason === 'away',
      `the session is ${row.status} (${row.pause_reason}) after the lock; its log:\n    ${log}`,
    );
    const gap = (await s.gaps(id)).find((g) => g.source === 'lock');
    c.ok(
      gap && gap.seconds >= THRESHOLD_MS / 1000,
      `no lock gap of the threshold: ${JSON.stringify(gap)}`,
    );
    c.ok(
      !gap || Math.abs(Date.parse(gap.from) - lock.at) < 3000,
      `the lock gap starts at ${gap?.from}, not at the lock (${new Date(lock.at).toISOString()})`,
    );
    c.ok((await s.awayPrompt()) !== null, 'no "Welcome back" prompt after the lock');
    const stored = row.status === 'running' ? (await s.pause()).row : row;
    c.ok(
      stored.elapsed_seconds <= Math.ceil(focusedBeforeLock) + 1,
      `${stored.elapsed_seconds} s of focus stored; at most ${focusedBeforeLock.toFixed(1)} s were focused before the lock`,
    );
  }

  it('settles a lock across a reload of the page once the session is unlocked', async () => {
    const c = checks();
    const { id, lock, focusedBeforeLock } = await focusThenLock();

    // The web process dies; the page loads again while the session is still locked.
    const webProcess = () =>
      processTree(setup.app.app.pid).find((p) => p.command.endsWith('/WebKitWebProcess'));
    const crashed = webProcess();
    process.kill(crashed.pid, 'SIGKILL');
    await waitFor(
      'a new web process',
      () => webProcess()?.pid > 0 && webProcess().pid !== crashed.pid,
    );
    await sleep(500);
    await setup.app.reconnect();
    s = focusSession(setup.app);
    await s.loaded();
    const closed = awayEvents(await s.events(id)).slice(lock.awayBefore + 1);
    c.ok(
      closed.length === 0,
      `start-up recovery closed the lock while still locked: ${JSON.stringify(closed)}`,
    );

    await sleep(Math.max(0, lock.at + THRESHOLD_MS + 5000 - Date.now()));
    await setup.unlock();
    await checkLockAway(c, id, lock, focusedBeforeLock);
    c.done();
  });

  for (const name of SAVERS) {
    it(`ends a lock that logind never hears the end of at ${name}'s ActiveChanged`, async () => {
      const c = checks();
      const { id, lock, focusedBeforeLock } = await focusThenLock();
      assert.equal(await savers[name].command('active 1'), 'ok');
      try {
        await sleep(THRESHOLD_MS + 5000);
        assert.equal(await savers[name].command('active 0'), 'ok');
        await checkLockAway(c, id, lock, focusedBeforeLock);
      } finally {
        // logind hears of the unlock at last, so the next test starts unlocked.
        await setup.unlock();
        await sleep(1000);
      }
      c.done();
    });
  }

  it("ends a lock that logind never hears the end of at the user's input, and logs the next sleep", async () => {
    const c = checks();
    const { id, lock, focusedBeforeLock } = await focusThenLock();
    try {
      await sleep(THRESHOLD_MS + 5000);
      // Back at the computer: the user presses Space in the app.
      await s.press(' ');
      await checkLockAway(c, id, lock, focusedBeforeLock);

      // Running again, a short suspend and resume are logged as such.
      if (await s.welcomeBack()) await s.page.click('I took a break');
      else await s.press(' ');
      await s.waitSession('running again', (x) => x.status === 'running');
      const before = awayEvents(await s.events(id)).length;
      assert.equal(await setup.logind.command('sleep 1'), 'ok');
      assert.equal(await setup.logind.command('sleep 0'), 'ok');
      const logged = await awayLogged(s, id, before, 2, 15000);
      c.ok(
        logged,
        `a short sleep after the lock left no away_start and away_end; the log:\n    ${await s.log(id)}`,
      );
    } finally {
      await setup.unlock();
    }
    c.done();
  });
});

// The host restarted while the session stays locked: it reads the lock at start (logind's
// LockedHint), so the page knows the user has not come back, and the unlock past the threshold
// settles the time away instead of counting the lock as focus.
describe('a host restarted during a lock', () => {
  const THRESHOLD_MS = 15_000;
  const setup = desktopWithLogind();
  let s;

  before(async () => {
    s = await setup.launch(THRESHOLD_MS);
    await s.signInWithMission();
  });

  it('answers the lock at start and settles the time away at the unlock', async () => {
    const c = checks();
    const { id } = await s.focusing();
    await sleep(2000);
    // Counted before the lock: its away_start may be logged before the lock command returns.
    const awayBefore = awayEvents(await s.events(id)).length;
    const lockedAt = Date.now();
    await setup.lock();
    assert.ok(await awayLogged(s, id, awayBefore, 1), 'the lock was not logged');
    setup.app.app.kill('SIGKILL');
    await setup.app.stop();
    s = await setup.launch(THRESHOLD_MS);
    const startedAt = Date.now();
    await s.loaded();
    const state = await setup.app.invoke('TAVRIN', 'get_desktop_state');
    c.ok(
      state.ok && typeof state.value.lockedSinceMs === 'number',
      `the host does not know the session is locked: ${JSON.stringify(state)}`,
    );
    c.ok(
      !state.ok ||
        (state.value.lockedSinceMs >= lockedAt && state.value.lockedSinceMs <= startedAt + 1000),
      `the lock is known from ${state.value?.lockedSinceMs}, not from the host's start`,
    );

    await sleep(THRESHOLD_MS + 5000);
    const unlockedAt = Date.now();
    await setup.unlock();
    const row =
      (await s.sessionWhen('time away settled', (x) => x.status !== 'running', 20000)) ??
      (await s.session());
    c.ok(
      row.status === 'paused' && row.pause_reason === 'away',
      `the session is ${row.status} (${row.pause_reason}) after the unlock; its log:\n    ${await s.log(id)}`,
    );
    const gap = (await s.gaps(id)).find((g) => g.source === 'lock');
    c.ok(gap && gap.seconds >= THRESHOLD_MS / 1000, `no lock gap: ${JSON.stringify(gap)}`);
    c.ok((await s.awayPrompt()) !== null, 'no "Welcome back" prompt after the unlock');
    const stored = row.status === 'running' ? (await s.pause()).row : row;
    const atMost = (startedAt - lockedAt) / 1000 + 5;
    c.ok(
      stored.elapsed_seconds <= atMost,
      `${stored.elapsed_seconds} s of focus stored; the lock after the restart (${((unlockedAt - startedAt) / 1000).toFixed(0)} s) counted as focus`,
    );
    c.done();
  });
});
