/*
 * Quitting from the main window: the host asks ("app://quit-requested"), the page saves what it
 * can within the host's grace period, hands the host what is still not stored (the host writes it
 * to the user's recovery file as it exits), then tells the host to exit.
 */
import { hostCommands } from '../../shared/host';
import { logFailure } from '../../shared/logFailure';
import { holdListener } from '../hostEvents';
import type { AppStore } from '../store/appStore';

/** How long quitting waits for pending writes; the host ends the process 2 s after asking. */
export const QUIT_FLUSH_TIMEOUT_MS = 1500;

function quitNow(): Promise<void> {
  // A failure is only logged: the host's watchdog ends the process anyway.
  return hostCommands.quitApp().catch(logFailure('app', 'quit'));
}

/**
 * Saves what can be saved, then quits: every draft not stored is saved and quitting waits for
 * every queued write, at most `timeoutMs`; what is still not stored then goes to the host.
 */
export async function flushAndQuit(
  store: AppStore,
  timeoutMs = QUIT_FLUSH_TIMEOUT_MS,
): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, timeoutMs);
  });
  await Promise.race([store.getState().flushPendingWrites(), timeout]);
  clearTimeout(timer);
  await store.getState().keepUnstored();
  await quitNow();
}

/** While the data is not loaded there is nothing to save: a quit request quits at once. */
export function watchQuitWhileNotReady(): () => void {
  return holdListener('app://quit-requested', () => void quitNow());
}
