/*
 * The main window's watch for time away while the data is loaded: the shell around the pure
 * machine of ui/shared/session/awayMachine.ts. It feeds the machine the heartbeat's and the
 * clock check's timers, the host's lock, unlock, suspend and resume events, the user's input
 * and whether the store's session runs, with the clocks of that moment, and carries out what
 * the machine answers.
 *
 * Every write joins the store's one write queue under one key, in the order its cause arrived: a
 * wake's end must never be stored before the suspend's start, however the host answers, and
 * quitting waits for them as for every other write.
 */
import { heartbeatIntervalMs } from '../../shared/session/away';
import { initialAwayState, stepAway } from '../../shared/session/awayMachine';
import type { AwayEvent, AwayWrite, Clocks } from '../../shared/session/awayMachine';
import { logFailure } from '../../shared/logFailure';
import { holdListener } from '../hostEvents';
import type { AppStore } from '../store/appStore';
import { awayThresholdMs } from './awayConfig';

export interface AwayWatcherOptions {
  thresholdMs?: number;
  now?: () => number;
  /**
   * A monotonic clock in milliseconds: the page's `performance.now`, which WebKit on Linux reads
   * from CLOCK_MONOTONIC, so it stands still while the machine sleeps.
   */
  mono?: () => number;
  /**
   * The time of the lock the desktop is in, or null: asked once, for a page loaded in a lock.
   * Without it the page starts as unlocked.
   */
  lockedSince?: () => Promise<number | null>;
  /** Where the user's input is heard. */
  inputTarget?: Pick<EventTarget, 'addEventListener' | 'removeEventListener'>;
}

/** The write queue's key of the away watch's writes. */
const AWAY_WRITES = 'session:away';

/** How often the wall clock is read against the monotonic one. */
export const CLOCK_CHECK_MS = 500;

const log = (what: string) => logFailure('away', what);

/** Stops the watch; `settled` waits for every write queued so far (for tests). */
export type AwayWatch = (() => void) & { settled: () => Promise<void> };

/** Starts the watch on `store`; answers the function that stops its timers and listeners. */
export function startAwayWatcher(store: AppStore, options: AwayWatcherOptions = {}): AwayWatch {
  const threshold = options.thresholdMs ?? awayThresholdMs();
  const now = options.now ?? Date.now;
  const mono = options.mono ?? (() => performance.now());
  const inputTarget = options.inputTarget ?? window;
  // The page has no boot-time clock: the host reports the sleeps it tells from its own.
  const clocks = (): Clocks => ({ wallMs: now(), monoMs: mono(), bootMs: null });
  const running = () => {
    const { status, activeSession } = store.getState();
    return status === 'ready' && activeSession?.status === 'running';
  };
  let state = initialAwayState(threshold, clocks(), running());
  let stopped = false;

  let last: Promise<unknown> = Promise.resolve();
  /** Runs `write` after every away write queued before it; a failure is logged, the queue goes on. */
  const enqueue = (what: string, write: () => Promise<unknown>) => {
    last = store.getState().queueWrite(AWAY_WRITES, write).catch(log(what));
  };

  const perform = (write: AwayWrite) => {
    const s = store.getState();
    switch (write.kind) {
      case 'heartbeat':
        return enqueue('tick', () => s.heartbeat());
      case 'awayStarted':
        return enqueue('start', () => s.awayStarted(write.source, write.atMs));
      case 'awayEnded':
        return enqueue('end', () => s.awayEnded(write.source, write.fromMs, write.toMs));
      case 'clockMoved':
        return enqueue('clock', () => s.clockMoved(write.deltaMs));
      case 'checkDay':
        s.checkDay().catch(log('day check'));
        return;
    }
  };

  /** Steps the machine; answers whether the event was the user's return. */
  const dispatch = (event: AwayEvent): boolean => {
    if (stopped) return false;
    const step = stepAway(state, event, clocks());
    state = step.state;
    step.writes.forEach(perform);
    return step.takeInput;
  };

  const timer = setInterval(() => dispatch({ type: 'tick' }), heartbeatIntervalMs(threshold));
  const clockTimer = setInterval(() => dispatch({ type: 'clockCheck' }), CLOCK_CHECK_MS);
  const unsubscribe = store.subscribe(() => {
    const isRunning = running();
    if (isRunning !== state.running) dispatch({ type: 'session', running: isRunning });
  });
  const stopPower = holdListener('power://event', ({ kind, atMs }) => {
    dispatch({ type: 'power', kind, atMs });
  });

  // The user's first input after a lock ends it, even when the desktop never says so. The key or
  // click is taken as the return: its own action would act on a session about to be settled.
  const onInput = (event: Event) => {
    if (!dispatch({ type: 'input' })) return;
    event.preventDefault();
    event.stopImmediatePropagation();
    if (event.type === 'pointerdown') swallowNextClick();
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
  (options.lockedSince ?? (() => Promise.resolve(null)))().then((since) => {
    if (since !== null) dispatch({ type: 'lockedAtStart', sinceMs: since });
  }, log('lock state'));

  const settled = async () => {
    let seen: Promise<unknown> | null = null;
    while (seen !== last) {
      seen = last;
      await last;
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
