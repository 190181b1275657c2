import { listen } from '../shared/host';
import type { Unlisten } from '../shared/host';

/**
 * Keeps a listener registration (the promise of its removal function) until the returned stop
 * function is called. Stopping before the registration has completed removes the listener as
 * soon as it has. A failed registration is logged.
 */
export function holdRegistration(what: string, registration: Promise<Unlisten>): () => void {
  let stopped = false;
  let unlisten: Unlisten | null = null;
  registration.then(
    (remove) => {
      if (stopped) remove();
      else unlisten = remove;
    },
    (failure: unknown) => console.error('[host] listen', what, failure),
  );
  return () => {
    if (stopped) return;
    stopped = true;
    unlisten?.();
    unlisten = null;
  };
}

/** Listens for a host event until the returned function is called; nothing arrives after that. */
export function holdListener<T>(event: string, handler: (payload: T) => void): () => void {
  let active = true;
  const stop = holdRegistration(
    event,
    listen<T>(event, (payload) => {
      if (active) handler(payload);
    }),
  );
  return () => {
    active = false;
    stop();
  };
}
