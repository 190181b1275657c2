/*
 * The companion window's timers: its clock, the focus card's life, the celebration after a day
 * completion, and the window's moves (a move settles after a quiet time; a drag holds the
 * character until the window stops moving). Each ends with the view.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import type { Dispatch } from 'react';
import { nextQuietEdge } from '../shared/companion/quietHours';
import { usePageVisible } from '../shared/companion/spriteHooks';
import type { CompanionSnapshot } from '../shared/companion/snapshot';
import { useTimeState, watchClock } from '../shared/hooks/useNow';
import { currentWindow } from '../shared/host';
import { releaseAll } from './useZukiHost';
import { cardDeadline } from './zukiRules';
import type { CardState } from './zukiRules';
import type { ZukiAction } from './zukiState';

/** Quiet time after the last window move: a settled move, and the end of the held state. */
const SETTLE_MS = 400;

/**
 * The time the window draws by. It ticks every second while `ticking` (a session, a celebration
 * or a snooze runs) and the window is shown; otherwise it is read when a snapshot arrives, when
 * the quiet hours begin or end, and when the window gains focus or is shown again (timers stall
 * while the machine sleeps), so that an idle companion falls asleep and wakes on time without a
 * clock that runs, and a hidden one renders nothing each second.
 */
export function useCompanionClock(snapshot: CompanionSnapshot | null, ticking: boolean): number {
  const [now, setNow] = useTimeState(() => Date.now());
  const visible = usePageVisible();
  useEffect(() => {
    if (ticking && visible) return watchClock(1000, () => setNow(Date.now()));
  }, [ticking, visible, setNow]);

  // Each snapshot reads the clock again and sets the timer to the next edge of its quiet hours.
  useEffect(() => {
    if (ticking || snapshot === null) return;
    const { quietStart, quietEnd } = snapshot.settings;
    let timer: ReturnType<typeof setTimeout> | undefined;
    // A timer that fires early finds the same edge ahead and waits for the rest.
    const wake = () => {
      setNow(Date.now());
      clearTimeout(timer);
      const edge = nextQuietEdge(Date.now(), quietStart, quietEnd);
      if (edge !== null) timer = setTimeout(wake, edge - Date.now());
    };
    wake();
    window.addEventListener('focus', wake);
    document.addEventListener('visibilitychange', wake);
    return () => {
      clearTimeout(timer);
      window.removeEventListener('focus', wake);
      document.removeEventListener('visibilitychange', wake);
    };
  }, [ticking, snapshot, setNow]);
  return now;
}

/**
 * Closes the card when its life runs out, and when the page is hidden (the host hid the window).
 * While `frozen` (a drag holds the window) the life stands still.
 */
export function useCardLife(card: CardState, frozen: boolean, dispatch: Dispatch<ZukiAction>) {
  useEffect(() => {
    if (card.mode === 'closed' || frozen) return;
    const { life } = card;
    let timer: ReturnType<typeof setTimeout>;
    const wait = () => {
      timer = setTimeout(
        () => {
          if (Date.now() >= cardDeadline(life)) dispatch({ type: 'cardExpired', card });
          else wait();
        },
        Math.max(0, cardDeadline(life) - Date.now()),
      );
    };
    wait();
    return () => clearTimeout(timer);
  }, [card, frozen, dispatch]);

  useEffect(() => {
    const onVisibility = () => {
      if (document.hidden) dispatch({ type: 'closeCard' });
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => document.removeEventListener('visibilitychange', onVisibility);
  }, [dispatch]);
}

/** Ends the celebration at its time; a later day completion moves that time on. */
export function useCelebration(endsAtMs: number | null, dispatch: Dispatch<ZukiAction>) {
  useEffect(() => {
    if (endsAtMs === null) return;
    const timer = setTimeout(
      () => dispatch({ type: 'celebrationOver', endsAtMs }),
      Math.max(0, endsAtMs - Date.now()),
    );
    return () => clearTimeout(timer);
  }, [endsAtMs, dispatch]);
}

/** The longest a drag is taken as held without word of the button's release. */
const RELEASE_WAIT_MS = 60_000;

/**
 * Counts settled window moves (the growth is asked again after each) and holds the character
 * from the start of a drag until the button is up and the window has not moved for a while; the
 * card's life stands still meanwhile ("dragStarted", "dragEnded"). The window manager takes the
 * release; the shell hands the page a release once the button is up (or the next press shows it
 * was), and should neither come the hold ends after a minute without a move.
 */
export function useWindowMoves(dispatch: Dispatch<ZukiAction>): {
  settledMoves: number;
  held: boolean;
  startHold: () => void;
} {
  const [settledMoves, setSettledMoves] = useState(0);
  const [held, setHeld] = useState(false);
  const heldRef = useRef(false);
  const buttonDown = useRef(false);
  const heldTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  const hold = useCallback(
    (on: boolean) => {
      if (heldRef.current !== on) {
        dispatch({ type: on ? 'dragStarted' : 'dragEnded', nowMs: Date.now() });
      }
      heldRef.current = on;
      setHeld(on);
    },
    [dispatch],
  );

  // The hold ends once the window has been still for a while with the button up.
  const endWhenStill = useCallback(() => {
    clearTimeout(heldTimer.current);
    heldTimer.current = setTimeout(
      () => {
        buttonDown.current = false;
        hold(false);
      },
      buttonDown.current ? RELEASE_WAIT_MS : SETTLE_MS,
    );
  }, [hold]);

  useEffect(() => {
    let settle: ReturnType<typeof setTimeout> | undefined;
    const unlisten = currentWindow.onMoved(() => {
      clearTimeout(settle);
      settle = setTimeout(() => setSettledMoves((n) => n + 1), SETTLE_MS);
      if (heldRef.current) endWhenStill();
    });
    const released = () => {
      if (!buttonDown.current) return;
      buttonDown.current = false;
      if (heldRef.current) endWhenStill();
    };
    const events = ['pointerup', 'mouseup', 'pointerdown', 'mousedown'] as const;
    for (const e of events) window.addEventListener(e, released, true);
    return () => {
      clearTimeout(settle);
      clearTimeout(heldTimer.current);
      for (const e of events) window.removeEventListener(e, released, true);
      releaseAll([unlisten]);
    };
  }, [hold, endWhenStill]);

  const startHold = useCallback(() => {
    buttonDown.current = true;
    hold(true);
    endWhenStill();
  }, [hold, endWhenStill]);

  return { settledMoves, held, startHold };
}
