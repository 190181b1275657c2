// Time away and nudges against clocks that move, in the real app: a wall clock set back while the
// app is down, a clock set forward during a break, a companion check-in shown as the clock is set
// back, a restart during a lock and a suspend that only the boot-time clock tells. The wall
// clock of every process of the app is moved with libfaketime, CLOCK_BOOTTIME with our own
// preloaded stand-in; the lock comes from logind's stand-in. What is checked is read from the
// user's file and from the screen. The away threshold is one minute (heartbeat every 15 s).

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { performance } from 'node:perf_hooks';
import { after, before, describe, it } from 'node:test';
import {
  launchApp,
  sleep,
  startAccountService,
  startDesktop,
  startLogind,
  waitFor,
} from './lib/harness.mjs';
import {
  appProcesses,
  backwardsEvents,
  checks,
  clockSeconds,
  fakeWallClock,
  focusSession,
  hearPowerEvents,
  noonZone,
} from './lib/focusTime.mjs';

const THRESHOLD_MS = 60_000;
// The lines of a check-in while focusing.
const CHECK_IN_LINES = [
  'Still with it.',
  "You're in the middle of it.",
  'Nice. Keep your attention',
  'Still focused.',
];

describe('time away and nudges when the clocks move', () => {
  let desktop;
  let accounts;
  let logind;
  let clock;
  let app;
  let s;

  const launch = async () => {
    app = await launchApp(desktop, {
      env: {
        ...accounts.env,
        ...clock.env,
        TZ: noonZone(),
        TAVRIN_DEV_SYSTEM_BUS_ADDRESS: logind.address,
        TAVRIN_DEV_AWAY_THRESHOLD_MS: String(THRESHOLD_MS),
      },
    });
    s = focusSession(app);
  };
  // The app killed, then started again once `meanwhile` has run.
  const restart = async (meanwhile = async () => {}) => {
    app.app.kill('SIGKILL');
    await app.stop();
    await meanwhile();
    await launch();
    await s.loaded();
  };

  before(async () => {
    desktop = await startDesktop();
    accounts = await startAccountService(desktop);
    logind = await startLogind(desktop);
    clock = fakeWallClock(desktop);
    await launch();
    await s.signInWithMission();
  });
  after(async () => {
    await app?.stop();
    logind?.stop();
    accounts?.stop();
    await desktop?.stop();
  });

  // The stored times of a session that no stored time runs backwards in, as broken promises.
  const storedInOrder = async (c, id) => {
    const [row] = await s.page.sql(
      'SELECT started_at, ended_at, last_seen_at, created_at, updated_at FROM focus_sessions WHERE id = ?',
      [id],
    );
    const events = await s.events(id);
    const newest = events.map((e) => e.at).reduce((a, b) => (a > b ? a : b));
    c.ok(
      row.ended_at === null || row.ended_at >= newest,
      `ended_at ${row.ended_at} before ${newest}`,
    );
    c.ok(row.last_seen_at >= row.started_at, `last_seen_at ${row.last_seen_at} before the start`);
    c.ok(row.updated_at >= row.created_at, `updated_at ${row.updated_at} before created_at`);
    const backwards = backwardsEvents(events);
    c.ok(backwards.length === 0, `the log runs backwards: ${backwards.join('; ')}`);
  };

  // A check-in of a focusing companion in its speech bubble's text.
  const checkIn = (text) =>
    text.includes('Keep going') && CHECK_IN_LINES.some((line) => text.includes(line));
  // The companion's speech bubble as shown, or the empty text.
  const companionText = async () => {
    await app.window('Zuki');
    const text = await app.driver.executeScript(
      "return document.querySelector('[role=\"status\"]')?.innerText ?? ''",
    );
    await app.window('TAVRIN');
    return text;
  };

  it("reads the page's monotonic clock from a clock that stands still while the machine sleeps", async () => {
    for (const pid of appProcesses(app.app.pid)) {
      const maps = readFileSync(`/proc/${pid}/maps`, 'utf8');
      assert.ok(maps.includes('libquillet-test-boottime'), `process ${pid} runs without the shift`);
    }
    const heard = await hearPowerEvents(app);
    const [wall0, mono0] = await s.pageClocks();
    const here0 = performance.now();
    clock.sleepBoot(600);
    // The host sees the shift: it tells the sleep from its boot-time clock at its next look.
    const told = await waitFor('the sleep told', async () => {
      const events = await heard();
      return events.length >= 2 ? events : null;
    }).catch(() => []);
    assert.deepEqual(
      told.map((e) => e.kind),
      ['suspend', 'resume'],
      `the host did not tell the boot-time clock's sleep: ${JSON.stringify(told)}`,
    );
    assert.ok(
      Math.abs(told[1].atMs - told[0].atMs - 600_000) < 3000,
      `a sleep of ${(told[1].atMs - told[0].atMs) / 1000} s told for 600 s on the boot-time clock`,
    );
    const [wall1, mono1] = await s.pageClocks();
    const here1 = performance.now();
    assert.ok(
      Math.abs(mono1 - mono0 - (here1 - here0)) < 2000,
      'performance.now() counted a sleep',
    );
    assert.ok(
      Math.abs(wall1 - wall0 - (here1 - here0)) < 2000,
      'Date.now() moved with CLOCK_BOOTTIME',
    );
  });

  it('takes down a check-in after its few seconds when the clock is set back, and shows the next', async () => {
    const { id } = await s.focusing();
    await waitFor('a check-in', async () => checkIn(await companionText()), 60000);
    clock.shift(-100);
    // It lives 8 s; kept by the wall clock it would stay until the clock caught up, 100 s on.
    await waitFor('the check-in gone', async () => !checkIn(await companionText()), 40000);
    await waitFor(
      'the next check-in',
      async () => (await companionText()).includes('Keep going'),
      90000,
    );
    const c = checks();
    await s.page.click('Finish session');
    await s.waitSession('finished', (x) => x.status === 'completed');
    await storedInOrder(c, id);
    await s.page.shows('Back to Today');
    clock.shift(100);
    c.done();
  });

  it('counts a break and a return by the time that passed when the clock is set two hours forward', async () => {
    const c = checks();
    const { id } = await s.focusing();
    await sleep(3000);
    const distracted = await s.step(
      'a distraction',
      () => s.press('d'),
      (x) => x.pause_reason === 'distraction',
    );
    await s.page.click('Take a break');
    const onBreak = await s.waitSession('a break', (x) => x.pause_reason === 'break');
    const breakSeenAt = performance.now();
    assert.ok(onBreak);
    await sleep(6000);
    clock.shift(7200);
    await s.pageFollows(clock);
    await sleep(4000);
    const askedAt = performance.now();
    await s.page.click('Back to focus');
    await s.waitSession('running again', (x) => x.status === 'running');
    const events = await s.events(id);
    const breakEnd = events.find((e) => e.type === 'break_end')?.payload.seconds;
    const back = events.find((e) => e.type === 'return')?.payload.seconds;
    const breakMost = (performance.now() - breakSeenAt) / 1000 + 2;
    const returnMost = (performance.now() - distracted.askedAt) / 1000 + 2;
    c.ok(
      breakEnd >= Math.floor((askedAt - breakSeenAt) / 1000) - 1 && breakEnd <= breakMost,
      `break_end says ${breakEnd} s for a break of at most ${breakMost.toFixed(0)} s`,
    );
    c.ok(
      back >= Math.floor((askedAt - distracted.seenAt) / 1000) - 1 && back <= returnMost,
      `return says ${back} s for a distraction of at most ${returnMost.toFixed(0)} s`,
    );
    await s.page.click('Finish session');
    await s.waitSession('finished', (x) => x.status === 'completed');
    await storedInOrder(c, id);
    await s.page.shows('Back to Today');
    clock.shift(-7200);
    await s.pageFollows(clock);
    c.done();
  });

  it('keeps the focus of a session when the clock is set back an hour while the app is down', async () => {
    const c = checks();
    const { meter, id } = await s.focusing();
    // Two heartbeats into the session, so the focus up to the last one is on file.
    const first = (await s.session()).last_seen_at;
    const seen = await s.waitSession(
      'a second heartbeat',
      (x) =>
        x.last_seen_at !== first && Date.parse(x.last_seen_at) - Date.parse(x.started_at) >= 20000,
      60000,
    );
    const [leastBefore] = meter.bounds();
    const onFile = (Date.parse(seen.last_seen_at) - Date.parse(seen.started_at)) / 1000;
    const killedAt = performance.now();
    const [, mostBefore] = meter.bounds(killedAt);
    await restart(async () => clock.shift(-3600));
    const restartedAt = performance.now();
    const first1 = await s.shownClock();
    await sleep(3000);
    const second1 = await s.shownClock();
    c.ok(
      clockSeconds(second1.split(' ')[0]) !== clockSeconds(first1.split(' ')[0]),
      `the focus clock stands at "${first1}" after the restart`,
    );
    const finish = await s.step(
      'finished',
      () => s.page.click('Finish session'),
      (x) => x.status === 'completed',
    );
    const after = (finish.seenAt - restartedAt) / 1000;
    const leastAfter = (finish.askedAt - restartedAt) / 1000;
    const stored = finish.row.elapsed_seconds;
    c.ok(
      stored >= Math.floor(Math.min(onFile, leastBefore) + leastAfter) - 1 &&
        stored <= Math.ceil(mostBefore + after) + 1,
      `Finish stored ${stored} s; ${onFile.toFixed(0)} s were on file before the app went down, ` +
        `${mostBefore.toFixed(0)} s at most were focused then and ${after.toFixed(0)} s after`,
    );
    await s.page.shows('Session complete');
    await storedInOrder(c, id);
    await s.page.click('Back to Today');
    clock.shift(3600);
    c.done();
  });

  // The host reads the desktop's lock at its start (logind's LockedHint).
  it('settles a lock that the app was restarted in from where the lock began', async () => {
    const c = checks();
    const { id } = await s.focusing();
    await sleep(5000);
    const lockedAt = clock.now();
    assert.equal(await logind.command('lock'), 'ok');
    assert.equal(await logind.command('locked-hint 1'), 'ok');
    await sleep(10000);
    await restart();
    await sleep(THRESHOLD_MS);
    assert.equal(await logind.command('unlock'), 'ok');
    assert.equal(await logind.command('locked-hint 0'), 'ok');
    const unlockedAt = clock.now();
    const row = await s.waitSession('away', (x) => x.status === 'paused', 30000);
    const gap = (await s.gaps(id)).at(-1);
    c.ok(row.pause_reason === 'away', `the session is ${row.status} (${row.pause_reason})`);
    c.ok(
      gap && Math.abs(Date.parse(gap.from) - lockedAt) < 3000,
      `the time away starts at ${gap?.from}, the lock at ${new Date(lockedAt).toISOString()}`,
    );
    c.ok(
      gap && gap.seconds >= Math.floor((unlockedAt - lockedAt) / 1000) - 3,
      `${gap?.seconds} s away for a lock of ${((unlockedAt - lockedAt) / 1000).toFixed(0)} s`,
    );
    c.ok((await s.awayPrompt()) !== null, 'no "Welcome back" prompt after the lock');
    await s.page.click('End the session');
    await s.waitSession('ended', (x) => x.status === 'completed');
    await storedInOrder(c, id);
    await s.page.click('Back to Today');
    c.done();
  });

  // The host tells a suspend from CLOCK_BOOTTIME when logind says nothing.
  it('takes a suspend that logind never reported as time away', async () => {
    const c = checks();
    const { meter, id } = await s.focusing();
    await sleep(5000);
    const all = appProcesses(app.app.pid);
    all.forEach((p) => process.kill(p, 'SIGSTOP'));
    const [, focusedBefore] = meter.bounds();
    const sleptAt = clock.now();
    clock.shift(1800);
    clock.sleepBoot(1800);
    all.forEach((p) => process.kill(p, 'SIGCONT'));
    const row = await s.waitSession('away', (x) => x.status === 'paused', 30000);
    const gap = (await s.gaps(id)).find((g) => g.seconds >= 1790);
    c.ok(row.pause_reason === 'away', `the session is ${row.status} (${row.pause_reason})`);
    c.ok(
      gap && Math.abs(Date.parse(gap.from) - sleptAt) < 5000,
      `no sleep_gap of the 30 minutes from ${new Date(sleptAt).toISOString()}: ${await s.log(id)}`,
    );
    c.ok(
      row.elapsed_seconds <= Math.ceil(focusedBefore) + 1,
      `${row.elapsed_seconds} s of focus stored; ${focusedBefore.toFixed(1)} s before the sleep`,
    );
    c.ok((await s.awayPrompt()) !== null, 'no "Welcome back" prompt after the sleep');
    await s.page.click('End the session');
    await s.waitSession('ended', (x) => x.status === 'completed');
    await storedInOrder(c, id);
    c.done();
  });
});
