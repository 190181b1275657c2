import { invoke } from '../../shared/host';
import { holdListener } from '../hostEvents';
import { useAppStore } from '../store/appStore';
import { watchDayRollover } from '../store/dayRollover';
import { flushAndQuit } from '../store/quit';

/** The shell's periodic tick while the data is loaded. */
export const SHELL_TICK_MS = 60_000;

/** Shows or hides the companion window; the host answers with "zuki://visibility". */
export function setZukiVisible(visible: boolean): Promise<void> {
  return invoke<void>('set_zuki_visible', { visible });
}

/**
 * The main window's hub for the companion, run while a user is signed in and the data is loaded.
 * It follows the companion window's shown state and runs the shell's duties: the minute tick, the
 * day-rollover watch and saving before quit. Returns the function that stops all of it.
 */
export function startCompanionBridge(): () => void {
  let running = true;

  const stopVisibility = holdListener<unknown>('zuki://visibility', (visible) => {
    if (typeof visible === 'boolean') useAppStore.setState({ zukiVisible: visible });
  });

  invoke<unknown>('get_zuki_visible').then(
    (visible) => {
      if (running && typeof visible === 'boolean') useAppStore.setState({ zukiVisible: visible });
    },
    (failure: unknown) => console.error('[companion] visibility', failure),
  );

  const tick = setInterval(() => {
    const store = useAppStore.getState();
    store.updateReflectionDue();
    store.expireSnooze();
    store.checkDay().catch((failure: unknown) => console.error('[app] day check', failure));
  }, SHELL_TICK_MS);
  const stopRollover = watchDayRollover({ check: () => useAppStore.getState().checkDay() });
  const stopQuit = holdListener('app://quit-requested', () => void flushAndQuit());

  return () => {
    running = false;
    clearInterval(tick);
    stopRollover();
    stopQuit();
    stopVisibility();
  };
}
