/*
 * The main window's wiring to the host while the data is loaded: the minute tick (the Day Wrap's
 * due flag, the end of a snooze, the day check), the day-rollover watch, saving before quit, and
 * the desktop flags (full screen, battery saver) from the host's answer and then its events.
 */
import { hostCommands } from '../../shared/host';
import { logFailure } from '../../shared/logFailure';
import { holdListener } from '../hostEvents';
import type { AppStore } from '../store/appStore';
import { watchDayRollover } from './dayRollover';
import { flushAndQuit } from './quit';

/** The shell's periodic tick while the data is loaded. */
export const SHELL_TICK_MS = 60_000;

/** Starts the wiring on `store`; answers the function that stops all of it. */
export function startHostWiring(store: AppStore): () => void {
  let running = true;
  const get = store.getState;

  const listeners = [
    holdListener('desktop://fullscreen', ({ fullscreen }) => get().setFullscreen(fullscreen)),
    holdListener('desktop://battery-saver', (on) => get().setBatterySaver(on)),
    holdListener('app://quit-requested', () => void flushAndQuit(store)),
  ];

  hostCommands.getDesktopState().then(
    ({ fullscreen, batterySaver }) => {
      if (!running) return;
      get().setFullscreen(fullscreen.fullscreen);
      get().setBatterySaver(batterySaver);
    },
    logFailure('app', 'desktop state'),
  );

  const tick = setInterval(() => {
    const s = get();
    s.updateReflectionDue();
    s.expireSnooze();
    s.checkDay().catch(logFailure('app', 'day check'));
  }, SHELL_TICK_MS);
  const stopRollover = watchDayRollover({ check: () => get().checkDay() });

  return () => {
    if (!running) return;
    running = false;
    clearInterval(tick);
    stopRollover();
    for (const stop of listeners) stop();
  };
}
