/*
 * The main window's watch for time away while the data is loaded: a heartbeat tick that renews
 * the running session's last-seen time and notices missed ticks (a frozen or suspended process),
 * the host's lock, unlock, suspend and resume events, the user's input after a lock whose end
 * the desktop never reported, and the wall clock being set (which is no time away).
 *
 * Every write goes through one chain in the order its cause arrived: a wake's end must never be
 * stored before the suspend's start, however the host answers.
 */
import {
  AwayTracker,
  detectHeartbeatGap,
  heartbeatGapMs,
  heartbeatIntervalMs,
  WallClockWatch,
} from '../../shared/session/away';
import { logFailure } from '../../shared/logFailure';
import { holdListener } from '../hostEvents';
import type { AppStore } from '../store/appStore';
import { awayThresholdMs } from './awayConfig';

export interface AwayWatcherOptions {
  thresholdMs?: number;
  now?: () => number;
  /** A monotonic clock in milliseconds (the page's `performance.now`). */
  mono?: () => number;
  /**
   * The time of the lock the desktop is in, or null: asked once, for a page loaded in a lock.
   * Without it the page starts as unlocked.
   */
  lockedSince?: () => Promise<number | null>;
  /** Where the user's input is heard. */
  inputTarget?: Pick<EventTarget, 'addEventListener' | 'removeEventListener'>;
}

/** How often the wall clock is read against the monotonic one. */
export const CLOCK_CHECK_MS = 500;
/**
 * How long a jump of the wall clock waits for the sleep signals before it counts as a clock
 * change: a host that read a suspend late sends both signals just after the page wakes.
 */
export const CLOCK_JUMP_GRACE_MS = 1_500;

const log = (what: string) => logFailure('away', what);

/** Stops the watch; `settled` waits for every write queued so far (for tests). */
export type AwayWatch = (() => void) & { settled: () => Promise<void> };

/** Starts the watch on `store`; answers the function that stops its timers and listeners. */
export function startAwayWatcher(store: AppStore, options: AwayWatcherOptions = {}): AwayWatch {
  const threshold = options.thresholdMs ?? awayThresholdMs();
  const now = options.now ?? Date.now;
  const mono = options.mono ?? (() => performance.now());
  const inputTarget = options.inputTarget ?? window;
  const tracker = new AwayTracker();
  const clock = new WallClockWatch(now(), mono());
  let lastTick: number | null = null;
  let busy = false;
  let stopped = false;

  // The sleep signals as evidence that a jump of the wall clock was a sleep.
  let suspended = false;
  let lastSleepSignalMono = -Infinity;
  let sleepSignals = 0;
  let powerEvents = 0;
  // A jump seen and not yet judged: when it was seen and how many sleep signals had come then.
  let jump: { atMono: number; sleepSignals: number } | null = null;

  let chain: Promise<unknown> = Promise.resolve();
  /** Runs `write` after every write queued before it; a failure is logged, the chain goes on. */
  const enqueue = (what: string, write: () => Promise<unknown>) => {
    const next = chain.then(write).catch(log(what));
    chain = next;
    return next;
  };

  const running = () => {
    const { status, activeSession } = store.getState();
    return status === 'ready' && activeSession?.status === 'running';
  };

  /** The start of an absence reported at `atMs`: the last tick when the page missed ticks. */
  const absenceStart = (atMs: number) =>
    lastTick !== null && atMs - lastTick >= heartbeatGapMs(threshold)
      ? Math.min(lastTick, atMs)
      : atMs;

  /** Judges a jump of the wall clock once it is known whether a sleep signal came with it. */
  const judgeClock = (settle: boolean) => {
    const [wall, m] = [now(), mono()];
    if (jump) {
      const slept = suspended || sleepSignals > jump.sleepSignals;
      if (!slept && !settle && m - jump.atMono < CLOCK_JUMP_GRACE_MS) return;
      const delta = clock.read(wall, m);
      clock.accept(wall, m);
      jump = null;
      if (slept || delta === 0) return;
      clockMoved(delta);
      return;
    }
    const delta = clock.read(wall, m);
    if (delta === 0) return;
    if (suspended || m - lastSleepSignalMono <= CLOCK_JUMP_GRACE_MS) {
      clock.accept(wall, m);
      return;
    }
    jump = { atMono: m, sleepSignals };
  };

  /** The wall clock was set: what is measured from it moves with it; no time away. */
  const clockMoved = (deltaMs: number) => {
    if (lastTick !== null) lastTick += deltaMs;
    tracker.shift(deltaMs);
    if (running()) void enqueue('clock', () => store.getState().clockMoved(deltaMs));
  };

  const tick = async () => {
    if (busy) return;
    if (!running()) {
      lastTick = null;
      return;
    }
    judgeClock(false);
    if (jump) return;
    busy = true;
    const at = now();
    try {
      await enqueue('tick', async () => {
        const s = store.getState();
        if (detectHeartbeatGap(lastTick, at, threshold)) {
          // A lock or sleep still pending is this same absence: the tick takes it, so the wake
          // or unlock that follows does not report it again.
          const pending = tracker.consume();
          if (pending) await s.awayEnded(pending.source, pending.atMs, at);
          else await s.awayEnded('heartbeat', lastTick ?? at, at);
        } else {
          await s.heartbeat();
        }
      });
    } finally {
      lastTick = at;
      busy = false;
    }
  };

  const timer = setInterval(() => void tick(), heartbeatIntervalMs(threshold));
  const clockTimer = setInterval(() => judgeClock(false), CLOCK_CHECK_MS);

  // A session that starts running again starts the count afresh: a pause is no missed tick.
  let wasRunning = running();
  if (wasRunning) lastTick = now();
  const unsubscribe = store.subscribe(() => {
    const isRunning = running();
    if (isRunning && !wasRunning) lastTick = now();
    wasRunning = isRunning;
  });

  const leave = (source: 'lock' | 'sleep', atMs: number) => {
    const start = tracker.leave(source, absenceStart(atMs));
    if (start && running()) {
      void enqueue('start', () => store.getState().awayStarted(start.source, start.atMs));
    }
  };

  const stopPower = holdListener('power://event', (event) => {
    powerEvents++;
    const s = store.getState();
    if (event.kind === 'suspend' || event.kind === 'resume') {
      suspended = event.kind === 'suspend';
      sleepSignals++;
      lastSleepSignalMono = mono();
      // A jump still waiting for its verdict was this sleep.
      if (jump) judgeClock(true);
    }
    if (event.kind === 'lock' || event.kind === 'suspend') {
      leave(event.kind === 'lock' ? 'lock' : 'sleep', event.atMs);
      return;
    }
    s.checkDay().catch(log('day check'));
    const interval = tracker.back(event.kind, event.atMs);
    if (!interval) return;
    const fromMs = absenceStart(interval.fromMs);
    // When the page missed ticks the absence stands from the last one and the count is not
    // reset: the time is settled by the away rules, not counted as focus.
    if (fromMs === interval.fromMs) lastTick = now();
    void enqueue('end', () => s.awayEnded(interval.source, fromMs, interval.toMs));
  });

  // The user's first input after a lock ends it, even when the desktop never says so. The key or
  // click is taken as the return: its own action would act on a session about to be settled.
  const onInput = (event: Event) => {
    if (!tracker.isLocked) return;
    const interval = tracker.inputAfterLock(now());
    if (!interval || !running()) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (event.type === 'pointerdown') swallowNextClick();
    lastTick = now();
    void enqueue('input', () =>
      store.getState().awayEnded(interval.source, interval.fromMs, interval.toMs),
    );
  };
  const swallowNextClick = () => {
    const swallow = (click: Event) => {
      click.preventDefault();
      click.stopImmediatePropagation();
    };
    inputTarget.addEventListener('click', swallow, { capture: true, once: true });
    setTimeout(() => inputTarget.removeEventListener('click', swallow, { capture: true }), 1_000);
  };
  inputTarget.addEventListener('keydown', onInput, { capture: true });
  inputTarget.addEventListener('pointerdown', onInput, { capture: true });

  // A page loaded during a lock: the desktop's lock goes on where the page before left it.
  const eventsBeforeAnswer = powerEvents;
  (options.lockedSince ?? (() => Promise.resolve(null)))().then((since) => {
    if (stopped || since === null || powerEvents !== eventsBeforeAnswer) return;
    leave('lock', since);
  }, log('lock state'));

  const settled = async () => {
    let seen: Promise<unknown> | null = null;
    while (seen !== chain) {
      seen = chain;
      await chain;
    }
  };

  const stop = () => {
    stopped = true;
    clearInterval(timer);
    clearInterval(clockTimer);
    unsubscribe();
    stopPower();
    inputTarget.removeEventListener('keydown', onInput, { capture: true });
    inputTarget.removeEventListener('pointerdown', onInput, { capture: true });
  };
  return Object.assign(stop, { settled });
}
