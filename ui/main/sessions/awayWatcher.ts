/*
 * The main window's watch for time away while the data is loaded: a heartbeat tick that renews
 * the running session's last-seen time and notices missed ticks (a frozen or suspended process),
 * and the host's lock, unlock, suspend and resume events.
 */
import { AwayTracker, detectHeartbeatGap, heartbeatIntervalMs } from '../../shared/session/away';
import { holdListener } from '../hostEvents';
import { useAppStore } from '../store/appStore';
import { awayThresholdMs } from './awayConfig';

export interface PowerEvent {
  kind: 'lock' | 'unlock' | 'suspend' | 'resume';
  atMs: number;
}

export interface AwayWatcherOptions {
  thresholdMs?: number;
  now?: () => number;
}

function isPowerEvent(value: unknown): value is PowerEvent {
  if (!value || typeof value !== 'object') return false;
  const { kind, atMs } = value as Record<string, unknown>;
  return (
    (kind === 'lock' || kind === 'unlock' || kind === 'suspend' || kind === 'resume') &&
    typeof atMs === 'number' &&
    Number.isFinite(atMs)
  );
}

const log = (what: string) => (failure: unknown) => console.error('[away]', what, failure);

/** Starts the watch; answers the function that stops its timer, subscription and listener. */
export function startAwayWatcher(options: AwayWatcherOptions = {}): () => void {
  const threshold = options.thresholdMs ?? awayThresholdMs();
  const now = options.now ?? Date.now;
  const tracker = new AwayTracker();
  let lastTick: number | null = null;
  let busy = false;

  const running = () => {
    const { status, activeSession } = useAppStore.getState();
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
      const store = useAppStore.getState();
      if (detectHeartbeatGap(lastTick, at, threshold)) {
        // A lock or sleep still pending is this same absence: the tick takes it, so the wake or
        // unlock that follows does not report it again.
        const pending = tracker.consume();
        if (pending) await store.awayEnded(pending.source, pending.atMs, at);
        else await store.awayEnded('heartbeat', lastTick ?? at, at);
      } else {
        await store.heartbeat();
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
  const unsubscribe = useAppStore.subscribe(() => {
    const isRunning = running();
    if (isRunning && !wasRunning) lastTick = now();
    wasRunning = isRunning;
  });

  const stopPower = holdListener<unknown>('power://event', (event) => {
    if (!isPowerEvent(event)) return;
    const store = useAppStore.getState();
    if (event.kind === 'lock' || event.kind === 'suspend') {
      const start = tracker.leave(event.kind === 'lock' ? 'lock' : 'sleep', event.atMs);
      if (start && running()) store.awayStarted(start.source, start.atMs).catch(log('start'));
      return;
    }
    store.checkDay().catch(log('day check'));
    const interval = tracker.back(event.kind, event.atMs);
    if (interval) {
      lastTick = now();
      store.awayEnded(interval.source, interval.fromMs, interval.toMs).catch(log('end'));
    }
  });

  return () => {
    clearInterval(timer);
    unsubscribe();
    stopPower();
  };
}
