/*
 * Quitting from the main window: the host asks ("app://quit-requested"), the page saves what it
 * can within the host's grace period, then tells the host to exit.
 */
import { hostCommands } from '../../shared/host';
import { logFailure } from '../../shared/logFailure';
import { holdListener } from '../hostEvents';
import type { AppStore } from '../store';

/** Window event that asks every open autosaving editor to save now. */
export const FLUSH_DRAFTS_EVENT = 'focus:flush-drafts';

/** How long quitting waits for pending writes; the host ends the process 2 s after asking. */
export const QUIT_FLUSH_TIMEOUT_MS = 1500;

function quitNow(): Promise<void> {
  // A failure is only logged: the host's watchdog ends the process anyway.
  return hostCommands.quitApp().catch(logFailure('app', 'quit'));
}

/**
 * Saves what can be saved, then quits: editors flush their drafts (each save registers itself in
 * the write queue or the tracked writes of `store` during the dispatch), then quitting waits for
 * all pending writes, at most `timeoutMs`.
 */
export async function flushAndQuit(
  store: AppStore,
  timeoutMs = QUIT_FLUSH_TIMEOUT_MS,
): Promise<void> {
  window.dispatchEvent(new Event(FLUSH_DRAFTS_EVENT));
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, timeoutMs);
  });
  await Promise.race([store.getState().flushPendingWrites(), timeout]);
  clearTimeout(timer);
  await quitNow();
}

/** While the data is not loaded there is nothing to save: a quit request quits at once. */
export function watchQuitWhileNotReady(): () => void {
  return holdListener('app://quit-requested', () => void quitNow());
}
