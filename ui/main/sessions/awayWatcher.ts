/*
 * The main window's watch for time away while the data is loaded: a heartbeat tick that renews
 * the running session's last-seen time and notices missed ticks (a frozen or suspended process),
 * and the host's lock, unlock, suspend and resume events.
 */
import { AwayTracker, detectHeartbeatGap, heartbeatIntervalMs } from '../../shared/session/away';
import { logFailure } from '../../shared/logFailure';
import { holdListener } from '../hostEvents';
import type { AppStore } from '../store';
import { awayThresholdMs } from './awayConfig';

export interface AwayWatcherOptions {
  thresholdMs?: number;
  now?: () => number;
}

const log = (what: string) => logFailure('away', what);

/** Starts the watch on `store`; answers the function that stops its timer and listeners. */
export function startAwayWatcher(store: AppStore, options: AwayWatcherOptions = {}): () => void {
  const threshold = options.thresholdMs ?? awayThresholdMs();
  const now = options.now ?? Date.now;
  const tracker = new AwayTracker();
  let lastTick: number | null = null;
  let busy = false;

  const running = () => {
    const { status, activeSession } = store.getState();
    return status === 'ready' && activeSession?.status === 'running';
  };

  const tick = async () => {
    if (busy) return;
    if (!running()) {
      lastTick = null;
      return;
    }
    busy = true;
    const at = now();
    try {
      const s = store.getState();
      if (detectHeartbeatGap(lastTick, at, threshold)) {
        // A lock or sleep still pending is this same absence: the tick takes it, so the wake or
        // unlock that follows does not report it again.
        const pending = tracker.consume();
        if (pending) await s.awayEnded(pending.source, pending.atMs, at);
        else await s.awayEnded('heartbeat', lastTick ?? at, at);
      } else {
        await s.heartbeat();
      }
    } catch (failure) {
      log('tick')(failure);
    } finally {
      lastTick = at;
      busy = false;
    }
  };

  const timer = setInterval(() => void tick(), heartbeatIntervalMs(threshold));

  // A session that starts running again starts the count afresh: a pause is no missed tick.
  let wasRunning = running();
  if (wasRunning) lastTick = now();
  const unsubscribe = store.subscribe(() => {
    const isRunning = running();
    if (isRunning && !wasRunning) lastTick = now();
    wasRunning = isRunning;
  });

  const stopPower = holdListener('power://event', (event) => {
    const s = store.getState();
    if (event.kind === 'lock' || event.kind === 'suspend') {
      const start = tracker.leave(event.kind === 'lock' ? 'lock' : 'sleep', event.atMs);
      if (start && running()) s.awayStarted(start.source, start.atMs).catch(log('start'));
      return;
    }
    s.checkDay().catch(log('day check'));
    const interval = tracker.back(event.kind, event.atMs);
    if (interval) {
      lastTick = now();
      s.awayEnded(interval.source, interval.fromMs, interval.toMs).catch(log('end'));
    }
  });

  return () => {
    clearInterval(timer);
    unsubscribe();
    stopPower();
  };
}
