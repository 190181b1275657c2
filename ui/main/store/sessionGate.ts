import type { FocusSession } from '../../shared/session/records';

/*
 * The gate in front of the focus session's transitions: one intent, one action. A transition
 * takes a moment (its write, then the refresh), and when it lands the panel draws other controls
 * where the pressed one was: the opposite one ("Resume" where "Pause" was), the check-in's
 * "Resume" under "I got distracted". The second press of a double click, a bouncing key or a
 * menu item chosen twice then acts again, on the new state. So while a transition is in flight
 * another is ignored (its caller gets the one in flight), and after the session shown changes
 * every transition is ignored for a settle time about as long as a double click. A click counts
 * from its press: one whose press began while presses were ignored is ignored too, however long
 * the button was held. None of these writes anything or shows a notice: the user's one intent
 * already happened.
 */

/** How long the session controls ignore presses after the session shown changed. */
export const SESSION_SETTLE_MS = 400;

export interface SessionGate {
  /**
   * Runs `transition`, unless one is in flight (answers that one) or the session shown changed
   * less than the settle time ago (answers at once); either way nothing else runs. With
   * `settled: false` only the first holds: for an answer to a question that appeared on its
   * own, not under a press.
   */
  pass: (transition: () => Promise<void>, options?: { settled?: boolean }) => Promise<void>;
  /** The session shown changed: transitions wait out the settle time from now. */
  settle: () => void;
  /**
   * A pointer press began (`true`) or ended (`false`). The press's own click comes right after
   * its end, so what the press began under is forgotten only after that click.
   */
  pointer: (down: boolean) => void;
}

/**
 * What the session controls are drawn from: a change of it redraws them. Read from the session
 * slice's `activeSession` and `completed`.
 */
export function sessionShownOf(state: {
  activeSession: FocusSession | null;
  completed: { session: FocusSession } | null;
}): string {
  const session = state.activeSession;
  return [session?.id, session?.status, session?.pauseReason, state.completed?.session.id].join(
    '|',
  );
}

/**
 * A gate whose settle time is `settleMs` (0: none); `onBusy` hears when it starts and stops
 * ignoring presses, so that the views can say so.
 */
export function createSessionGate(settleMs: number, onBusy: (busy: boolean) => void): SessionGate {
  let inFlight: Promise<void> | null = null;
  let settling: ReturnType<typeof setTimeout> | null = null;
  let busy = false;
  let pressIgnored = false;
  const update = () => {
    const now = inFlight !== null || settling !== null;
    if (now === busy) return;
    busy = now;
    onBusy(now);
  };

  return {
    pass(transition, { settled = true } = {}) {
      if (inFlight) return inFlight;
      if (settled && (settling !== null || pressIgnored)) return Promise.resolve();
      const running = transition().finally(() => {
        inFlight = null;
        update();
      });
      inFlight = running;
      update();
      return running;
    },

    settle() {
      if (settleMs <= 0) return;
      if (settling !== null) clearTimeout(settling);
      settling = setTimeout(() => {
        settling = null;
        update();
      }, settleMs);
      update();
    },

    pointer(down) {
      if (down) pressIgnored = inFlight !== null || settling !== null;
      else
        setTimeout(() => {
          pressIgnored = false;
        }, 0);
    },
  };
}
