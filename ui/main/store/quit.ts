import { invoke } from '../../shared/host';
import { holdListener } from '../hostEvents';
import { useAppStore } from './appStore';

/** Window event that asks every open autosaving editor to save now. */
export const FLUSH_DRAFTS_EVENT = 'focus:flush-drafts';

/** How long quitting waits for pending writes; the host ends the process 2 s after asking. */
export const QUIT_FLUSH_TIMEOUT_MS = 1500;

function quitNow(): Promise<void> {
  return invoke<void>('quit_app').catch((failure: unknown) => {
    // The host's watchdog ends the process anyway.
    console.error('[app] quit', failure);
  });
}

/**
 * Saves what can be saved, then quits: editors flush their drafts (each save registers itself in
 * the write queue or the tracked writes during the dispatch), then quitting waits for all pending
 * writes, at most `timeoutMs`.
 */
export async function flushAndQuit(timeoutMs = QUIT_FLUSH_TIMEOUT_MS): Promise<void> {
  window.dispatchEvent(new Event(FLUSH_DRAFTS_EVENT));
  let timer: ReturnType<typeof setTimeout> | undefined;
  const timeout = new Promise<void>((resolve) => {
    timer = setTimeout(resolve, timeoutMs);
  });
  await Promise.race([useAppStore.getState().flushPendingWrites(), timeout]);
  clearTimeout(timer);
  await quitNow();
}

/** While the data is not loaded there is nothing to save: a quit request quits at once. */
export function watchQuitWhileNotReady(): () => void {
  return holdListener('app://quit-requested', () => void quitNow());
}
