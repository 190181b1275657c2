/*
 * Host event listeners that a view or a start function holds until it stops: the registration
 * is asynchronous, the stop is not.
 */
import { listen } from '../shared/host';
import type { EventName, ReceivedPayload, Unlisten } from '../shared/host';
import { logFailure } from '../shared/logFailure';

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
    logFailure('host', `listen ${what}`),
  );
  return () => {
    if (stopped) return;
    stopped = true;
    unlisten?.();
    unlisten = null;
  };
}

/** Listens for a host event until the returned function is called; nothing arrives after that. */
export function holdListener<E extends EventName>(
  event: E,
  handler: (payload: ReceivedPayload<E>) => void,
): () => void {
  let active = true;
  const stop = holdRegistration(
    event,
    listen(event, (payload) => {
      if (active) handler(payload);
    }),
  );
  return () => {
    active = false;
    stop();
  };
}
