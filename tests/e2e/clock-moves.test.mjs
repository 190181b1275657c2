// Focus time when the wall clock moves under a running session, in the real app: the clock set
// back (an NTP correction, a user fixing it) or forward, with no time passing by the monotonic
// clocks; and a suspend that the host reads only at the wake, where the wall clock jumps while
// the monotonic clock stands still, as it does across a real suspend. The wall clock of every
// process of the app is moved with libfaketime; the stored rows are read back from the user's
// file. The away threshold is the standard 5 minutes (heartbeat every 30 s).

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
} from './lib/harness.mjs';
import {
  appProcesses,
  backwardsEvents,
  checks,
  clockSeconds,
  fakeWallClock,
  focusSession,
  noonZone,
} from './lib/focusTime.mjs';

describe('focus time when the wall clock moves', () => {
  let desktop;
  let accounts;
  let logind;
  let clock;
  let app;
  let s;

  before(async () => {
    desktop = await startDesktop();
    accounts = await startAccountService(desktop);
    logind = await startLogind(desktop);
    clock = fakeWallClock(desktop);
    app = await launchApp(desktop, {
      env: {
        ...accounts.env,
        ...clock.env,
        TZ: noonZone(),
        TAVRIN_DEV_SYSTEM_BUS_ADDRESS: logind.address,
      },
    });
    s = focusSession(app);
    await s.signInWithMission();
  });
  after(async () => {
    await app?.stop();
    logind?.stop();
    accounts?.stop();
    await desktop?.stop();
  });

  it('moves the wall clock of every process of the app and leaves monotonic time alone', async () => {
    for (const pid of appProcesses(app.app.pid)) {
      const environ = readFileSync(`/proc/${pid}/environ`, 'utf8');
      assert.ok(environ.includes('libfaketime'), `process ${pid} runs without libfaketime`);
    }
    const [wall0, mono0] = await s.pageClocks();
    const here0 = performance.now();
    clock.shift(-600);
    await s.pageFollows(clock);
    const [wall1, mono1] = await s.pageClocks();
    const here1 = performance.now();
    assert.ok(Math.abs(wall1 - wall0 - (here1 - here0) + 600_000) < 2000, 'Date.now() moved back');
    assert.ok(Math.abs(mono1 - mono0 - (here1 - here0)) < 2000, 'performance.now() kept going');
    clock.shift(600);
    await s.pageFollows(clock);
  });

  it('keeps counting the running segment when the clock is set back an hour', async () => {
    const c = checks();
    const { meter, id } = await s.focusing();
    await sleep(4000);
    const shownBefore = await s.shownClock();
    clock.shift(-3600);
    await s.pageFollows(clock);
    await sleep(3000);
    const shownAfter = await s.shownClock();
    c.ok(
      clockSeconds(shownAfter.split(' ')[0]) < clockSeconds(shownBefore.split(' ')[0]),
      `the focus clock went from "${shownBefore}" to "${shownAfter}" when the clock was set back`,
    );
    await s.pauseMeasured(c, meter);
    const backwards = backwardsEvents(await s.events(id));
    c.ok(backwards.length === 0, `the log runs backwards: ${backwards.join('; ')}`);
    c.done();
  });

  it('ends after it began, with the log in order, when the clock is set back before Finish', async () => {
    const c = checks();
    const { meter, id } = await s.focusing();
    await sleep(3000);
    meter.ended(await s.pause());
    meter.began(await s.resume());
    clock.shift(-3600);
    await s.pageFollows(clock);
    await sleep(3000);
    meter.ended(await s.pause());
    meter.began(await s.resume());
    await sleep(2000);
    const finish = await s.step(
      'completed',
      () => s.page.click('Finish session'),
      (x) => x.status === 'completed',
    );
    meter.ended(finish);
    const row = finish.row;
    c.ok(
      Date.parse(row.ended_at) >= Date.parse(row.started_at),
      `ended_at ${row.ended_at} lies before started_at ${row.started_at}`,
    );
    c.ok(
      meter.holds(row.elapsed_seconds),
      `Finish stored ${row.elapsed_seconds} s of focus after ${meter.text()} of focus`,
    );
    await s.page.shows('Session complete');
    const summary = (await s.page.text()).match(/(\d+(?::\d\d)+) focused/)?.[1] ?? '(none)';
    c.ok(
      meter.holds(clockSeconds(summary)),
      `the summary says "${summary} focused" after ${meter.text()} of focus`,
    );
    const backwards = backwardsEvents(await s.events(id));
    c.ok(backwards.length === 0, `the log runs backwards: ${backwards.join('; ')}`);
    c.done();
  });

  // Just under five minutes: at the standard threshold the next tick then finds less than the
  // heartbeat gap (330 s) since the last one, so nothing prompts and the jump is simply counted.
  it('charges no focus for a clock set forward by almost five minutes', async () => {
    const c = checks();
    const { meter, id } = await s.focusing();
    await sleep(5000);
    clock.shift(290);
    await s.tickAfter(clock.now());
    const gaps = await s.gaps(id);
    c.ok(gaps.length === 0, `the clock change was taken as time away: ${JSON.stringify(gaps)}`);
    c.ok((await s.awayPrompt()) === null, 'a "Welcome back" prompt for a clock change');
    await s.pauseMeasured(c, meter);
    c.done();
  });

  it('takes a clock set forward by three hours as no time away and keeps the focus before it', async () => {
    const c = checks();
    const { meter, id } = await s.focusing();
    await sleep(5000);
    const [beforeMove] = meter.bounds();
    clock.shift(3 * 3600);
    const movedAt = clock.now();
    await s.pageFollows(clock);
    await sleep(2000);
    const shown = await s.shownClock();
    c.ok(!shown.includes('reached'), `the focus clock shows "${shown}" after the clock change`);
    const row = await s.tickAfter(movedAt);
    const gaps = await s.gaps(id);
    c.ok(gaps.length === 0, `the clock change was taken as time away: ${JSON.stringify(gaps)}`);
    const prompt = await s.awayPrompt();
    c.ok(prompt === null, `a false prompt: "${prompt}"`);
    const stored = row.status === 'running' ? await s.pauseMeasured(c, meter) : row;
    c.ok(
      stored.elapsed_seconds >= Math.floor(beforeMove) - 1,
      `${stored.elapsed_seconds} s of focus stored, though ${beforeMove.toFixed(1)} s were focused before the clock change`,
    );
    c.done();
  });

  // The host is stopped when logind announces the suspend, so logind's delay runs out and the
  // machine sleeps before the host reads the signal; across the sleep the wall clock moves on
  // 30 minutes while the monotonic clocks stand still (as CLOCK_MONOTONIC does across a real
  // suspend, so the page's timers are not late at the wake). At the wake the host reads both
  // signals at once and stamps both with the wake's time.
  it('counts a suspend that the host reads only at the wake as time away', async () => {
    const c = checks();
    const { meter, id } = await s.focusing();
    // A heartbeat just written: the page's next tick is 30 s away, after the wake.
    const seen = (await s.session()).last_seen_at;
    await s.waitSession('a heartbeat', (x) => x.last_seen_at !== seen, 45000);

    const host = app.app.pid;
    const others = appProcesses(host).filter((p) => p !== host);
    process.kill(host, 'SIGSTOP');
    let answer;
    try {
      answer = await logind.command('sleep 1');
    } finally {
      if (answer !== 'ok timeout') process.kill(host, 'SIGCONT');
    }
    assert.equal(answer, 'ok timeout', 'logind waited out its delay for the stopped host');
    others.forEach((p) => process.kill(p, 'SIGSTOP'));
    const [, focusedBeforeSleep] = meter.bounds();
    const sleptAt = clock.now();
    clock.shift(1800);
    assert.equal(await logind.command('sleep 0'), 'ok');
    process.kill(host, 'SIGCONT');
    others.forEach((p) => process.kill(p, 'SIGCONT'));
    const wokeAt = clock.now();

    // The wake reaches the page at once; its next tick follows on its own schedule.
    const row = await s.tickAfter(wokeAt);
    const log = await s.log(id);
    c.ok(
      row.status === 'paused' && row.pause_reason === 'away',
      `the session is ${row.status} (${row.pause_reason}) after a 30-minute sleep; its log:\n    ${log}`,
    );
    const gap = (await s.gaps(id)).find((g) => g.seconds >= 1800);
    c.ok(gap, 'no sleep_gap of the 30 minutes asleep');
    c.ok(
      !gap || Date.parse(gap.from) <= sleptAt,
      `the time away starts at ${gap?.from}, after the suspend at ${new Date(sleptAt).toISOString()}`,
    );
    c.ok((await s.awayPrompt()) !== null, 'no "Welcome back" prompt after the sleep');
    const stored = row.status === 'running' ? (await s.pause()).row : row;
    c.ok(
      stored.elapsed_seconds <= Math.ceil(focusedBeforeSleep) + 1,
      `${stored.elapsed_seconds} s of focus stored; at most ${focusedBeforeSleep.toFixed(1)} s were focused before the sleep`,
    );
    c.done();
  });
});
