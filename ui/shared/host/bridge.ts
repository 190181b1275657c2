/*
 * The channel to the host beneath the contract: it sends a command by name and hands out events
 * by name, with the JSON texts, the reply checks and the queue of early events. The rest of the
 * UI goes through contract.ts, which names and types what travels here.
 *
 * The host's failures reject as a `HostError`: its text and its code. A failure of the channel
 * itself (no bridge, a broken channel, an unreadable reply) rejects with a plain string, as it did
 * before the host answered codes.
 */
/* eslint-disable @typescript-eslint/only-throw-error, @typescript-eslint/prefer-promise-reject-errors */
import { isRecord } from '../decode';
import { HostError, asHostErrorCode } from './hostError';

/**
 * The channel object that the host injects into every page before any page script runs.
 * Nothing outside ui/shared/host/ may touch it.
 */
export interface TavrinBridge {
  /** This window's label: "main" or "zuki". */
  label: string;
  /** True only when the app runs under --automation (end-to-end tests); read-only. */
  readonly automation?: boolean;
  /**
   * Sends `{"cmd": string, "args": object}` as JSON text. Resolves with the JSON text
   * `{"ok":true,"value":...}` or `{"ok":false,"error":"...","code":"..."}`; rejects only when the
   * channel breaks.
   */
  post(text: string): Promise<string>;
  /** Set by this module; the host hands every event to it, or queues the event while it is null. */
  onEvent: ((name: string, payloadJson: string) => void) | null;
  /** Events that arrived before `onEvent` was set, oldest first. */
  queued: Array<[string, string]>;
}

export type Unlisten = () => void;

interface HostHandle {
  invoke: typeof invoke;
  listen: typeof listen;
}

declare global {
  interface Window {
    __tavrinBridge?: TavrinBridge;
    /** invoke and listen, for end-to-end tests through WebDriver; only under automation. */
    __host?: HostHandle;
  }
}

export const BRIDGE_UNAVAILABLE = 'host bridge unavailable';

function currentBridge(): TavrinBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__tavrinBridge;
}

function describe(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  return typeof failure === 'string' ? failure : (JSON.stringify(failure) ?? String(failure));
}

function decodeReply(cmd: string, text: unknown): unknown {
  const malformed = (why: string) => `malformed host reply to ${cmd}: ${why}`;
  if (typeof text !== 'string') throw malformed('not text');
  let reply: unknown;
  try {
    reply = JSON.parse(text);
  } catch {
    throw malformed('not JSON');
  }
  if (!isRecord(reply) || typeof reply.ok !== 'boolean') throw malformed('no "ok" flag');
  if (reply.ok) {
    if (!('value' in reply)) throw malformed('no "value"');
    return reply.value;
  }
  if (typeof reply.error !== 'string') throw malformed('no error text');
  throw new HostError(reply.error, asHostErrorCode(reply.code));
}

/**
 * Runs a host command. Resolves with its value; rejects with a `HostError` (the host's text and
 * code), or with a plain string for a missing bridge, a broken channel or an unreadable reply.
 * The value is not checked against `T`: callers that depend on its shape decode it.
 */
export async function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = currentBridge();
  if (!bridge) throw BRIDGE_UNAVAILABLE;
  let text: string;
  try {
    text = JSON.stringify({ cmd, args });
  } catch (failure) {
    throw `cannot send ${cmd}: ${describe(failure)}`;
  }
  let reply: unknown;
  try {
    reply = await bridge.post(text);
  } catch (failure) {
    throw `host channel failed during ${cmd}: ${describe(failure)}`;
  }
  return decodeReply(cmd, reply) as T;
}

interface Subscription {
  handler: (payload: unknown) => void;
  active: boolean;
}

interface Registry {
  byEvent: Map<string, Subscription[]>;
  installing: boolean;
}

// One registry per bridge object, so a test that swaps the bridge starts from nothing.
const registries = new WeakMap<TavrinBridge, Registry>();

function registryOf(bridge: TavrinBridge): Registry {
  let registry = registries.get(bridge);
  if (!registry) {
    registry = { byEvent: new Map(), installing: false };
    registries.set(bridge, registry);
  }
  return registry;
}

function dispatch(registry: Registry, name: string, payloadJson: string): void {
  const subscriptions = registry.byEvent.get(name);
  if (!subscriptions || subscriptions.length === 0) return;
  let payload: unknown;
  try {
    payload = JSON.parse(payloadJson);
  } catch {
    console.error('[host] event', name, 'has a malformed payload', payloadJson);
    return;
  }
  // A copy, so that handlers may listen or unlisten while this event is being handed out.
  for (const subscription of [...subscriptions]) {
    if (!subscription.active) continue;
    try {
      subscription.handler(payload);
    } catch (failure) {
      // One failing handler must not keep the event from the others, nor throw into the host.
      console.error('[host] event handler', name, failure);
    }
  }
}

function install(bridge: TavrinBridge, registry: Registry): void {
  // Hand out what arrived before any listener existed, oldest first. Events that a handler
  // causes while this runs join the end of the queue and keep their order.
  const queued = Array.isArray(bridge.queued) ? bridge.queued : [];
  for (let next = queued.shift(); next !== undefined; next = queued.shift()) {
    dispatch(registry, next[0], next[1]);
  }
  bridge.onEvent = (name, payloadJson) => dispatch(registry, name, payloadJson);
}

/**
 * Calls `handler` with the parsed payload of every host event `event` until the answered
 * function is called. The first listener takes over event delivery on a microtask, so every
 * listener registered in the same turn also receives the events queued before it.
 */
export function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const bridge = currentBridge();
  if (!bridge) return Promise.reject(BRIDGE_UNAVAILABLE);
  const registry = registryOf(bridge);
  const subscription: Subscription = {
    handler: handler as (payload: unknown) => void,
    active: true,
  };
  const list = registry.byEvent.get(event) ?? [];
  list.push(subscription);
  registry.byEvent.set(event, list);
  if (!registry.installing) {
    registry.installing = true;
    queueMicrotask(() => install(bridge, registry));
  }
  return Promise.resolve(() => {
    if (!subscription.active) return;
    subscription.active = false;
    const current = registry.byEvent.get(event);
    if (!current) return;
    const rest = current.filter((s) => s !== subscription);
    if (rest.length > 0) registry.byEvent.set(event, rest);
    else registry.byEvent.delete(event);
  });
}

/**
 * Hands `invoke` and `listen` to end-to-end tests as `window.__host`, only when the host said at
 * start that it runs under automation; otherwise the raw channel stays inside this module.
 */
export function exposeForAutomation(): void {
  if (currentBridge()?.automation !== true) return;
  window.__host = { invoke, listen };
}

/** This window's label. Throws when the page runs without a host. */
export function currentLabel(): string {
  const bridge = currentBridge();
  if (!bridge) throw new Error(BRIDGE_UNAVAILABLE);
  return bridge.label;
}
