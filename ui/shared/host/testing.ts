/*
 * A stand-in host for unit tests: an in-memory command table behind a real bridge object, so
 * the code under test goes through the same JSON texts as in the application.
 *
 *   const host = installFakeHost({ commands: { auth_status: () => ({ state: 'signed_out' }) } });
 *   host.failCommand('open_user_database', 'database_owner_mismatch', 'database_owner_mismatch');
 *   host.emitHostEvent('zuki://visibility', true);
 *   afterEach(() => host.uninstall());
 */
import type { TavrinBridge } from './bridge';
import type { CommandArgs, CommandName } from './contract';
import { HostError } from './hostError';
import type { HostErrorCode } from './hostError';

/**
 * Answers a command: return (or resolve) the value; throw (or reject) to fail with its text (and,
 * for a `HostError`, its code; anything else fails with the code "failed"). The
 * arguments are what the page sent (typed by the contract for one named command); the answer is
 * left open, since a test may answer what the host never would, to see the page refuse it.
 */
export type CommandHandler<K extends CommandName = CommandName> = (
  args: CommandName extends K ? Record<string, unknown> : CommandArgs<K> & Record<string, unknown>,
) => unknown;

/** A command table for the fake, by the contract's names. */
export type FakeCommands = { [K in CommandName]?: CommandHandler<K> };

export interface Invocation {
  cmd: string;
  args: Record<string, unknown>;
}

export interface FakeHostOptions {
  /** The window this page plays; "main" unless given. */
  label?: string;
  /** What the host says of running under automation; unsaid unless given. */
  automation?: boolean;
  commands?: FakeCommands;
}

export interface FakeHost {
  readonly label: string;
  readonly bridge: TavrinBridge;
  /** Every command the page sent, in order, with its decoded arguments. */
  readonly invocations: Invocation[];
  /** The arguments of every invocation of `cmd`, in order. */
  calls(cmd: CommandName): Array<Record<string, unknown>>;
  setCommand<K extends CommandName>(name: K, handler: CommandHandler<K>): void;
  /** From now on `name` fails with `errorText` and `code` ("failed" unless given). */
  failCommand(name: CommandName, errorText: string, code?: HostErrorCode): void;
  /** Delivers a host event to the page, as the host would (queued until the page listens). */
  emitHostEvent(name: string, payload: unknown): void;
  /** Delivers an event whose payload text is given as is, e.g. a malformed one. */
  emitRawHostEvent(name: string, payloadJson: string): void;
  /** Removes the bridge and restores what was there before. */
  uninstall(): void;
}

/** The error text of a command that the fake's table does not hold. */
export const unknownCommandText = (cmd: string) => `unknown command: ${cmd}`;

/** The reply of a failed command, as the host's channel sends it. */
function failureReply(failure: unknown): string {
  const error = failure instanceof Error ? failure.message : String(failure);
  const code: HostErrorCode = failure instanceof HostError ? failure.code : 'failed';
  return JSON.stringify({ ok: false, error, code });
}

export function installFakeHost(options: FakeHostOptions = {}): FakeHost {
  const label = options.label ?? 'main';
  // Keyed by any text: the page may send a name that the contract does not know.
  const table = new Map<string, (args: Record<string, unknown>) => unknown>();
  const invocations: Invocation[] = [];

  const deliver = (name: string, payloadJson: string) => {
    if (bridge.onEvent) bridge.onEvent(name, payloadJson);
    else bridge.queued.push([name, payloadJson]);
  };

  // Events go to every window; this page is the only one there is.
  table.set('event:emit', (args) => {
    deliver(String(args.event), JSON.stringify(args.payload ?? null));
    return null;
  });
  table.set('event:emit_to', (args) => {
    if (args.target === label) deliver(String(args.event), JSON.stringify(args.payload ?? null));
    return null;
  });
  for (const [name, handler] of Object.entries(options.commands ?? {})) {
    table.set(name, handler as (args: Record<string, unknown>) => unknown);
  }

  const bridge: TavrinBridge = {
    label,
    ...(options.automation === undefined ? {} : { automation: options.automation }),
    onEvent: null,
    queued: [],
    async post(text: string): Promise<string> {
      const request = JSON.parse(text) as { cmd: string; args: Record<string, unknown> };
      invocations.push({ cmd: request.cmd, args: request.args });
      const handler = table.get(request.cmd);
      if (!handler)
        return failureReply(new HostError(unknownCommandText(request.cmd), 'unknown_command'));
      try {
        const value = await handler(request.args);
        return JSON.stringify({ ok: true, value: value ?? null });
      } catch (failure) {
        return failureReply(failure);
      }
    },
  };

  const hadBridge = '__tavrinBridge' in window;
  const previous = window.__tavrinBridge;
  window.__tavrinBridge = bridge;

  return {
    label,
    bridge,
    invocations,
    calls: (cmd) => invocations.filter((i) => i.cmd === cmd).map((i) => i.args),
    setCommand: (name, handler) =>
      void table.set(name, handler as (args: Record<string, unknown>) => unknown),
    failCommand: (name, text, code = 'failed') =>
      void table.set(name, () => {
        throw new HostError(text, code);
      }),
    emitHostEvent: (name, payload) => deliver(name, JSON.stringify(payload ?? null)),
    emitRawHostEvent: deliver,
    uninstall: () => {
      bridge.onEvent = null;
      if (window.__tavrinBridge !== bridge) return;
      if (hadBridge) window.__tavrinBridge = previous;
      else delete window.__tavrinBridge;
    },
  };
}
