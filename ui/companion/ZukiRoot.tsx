/*
 * The companion window's one view: the character with its timer pill, the focus card beside it
 * and the current nudge's bubble above or below it. It keeps no data of its own but its
 * placement: it draws the main window's last snapshot and sends the user's commands back. It
 * decides when the card opens and closes, sizes the window to what it shows (through the
 * placement's queue), lets the user drag the window, asks the host to hide it while a full-screen
 * application covers it, and applies click-through and always-on-top.
 *
 * Its state moves only through zukiReducer; the hooks beside it do the host's part, the timers
 * and the window's size, and ZukiCharacter draws the character.
 */
import { useCallback, useReducer, useState } from 'react';
import {
  dockToMonitor,
  ensurePlaced,
  growthFor,
  holdResizes,
  resizeZukiWindow,
  watchUserMoves,
} from '../shared/companion/placement';
import type { Placement } from '../shared/companion/placement';
import type { NudgeAction } from '../shared/host';
import { DEFAULT_COMPANION_SETTINGS } from '../shared/companion/settings';
import { companionStateAt, isResting } from '../shared/companion/snapshot';
import { useDevicePixelRatio } from '../shared/companion/spriteHooks';
import { cx } from '../shared/cx';
import { useNow } from '../shared/hooks/useNow';
import { FocusCard, sendCompanionCommand } from './FocusCard';
import { SpeechBubble } from './SpeechBubble';
import { useMeasuredBubble, useMeasuredCard, useWindowFit } from './useWindowFit';
import { useWindowShape } from './useWindowShape';
import {
  useCardReport,
  useFullscreenSuppression,
  useHostEvents,
  useWindowFlags,
} from './useZukiHost';
import { characterColumn, glowFor, ZukiCharacter } from './ZukiCharacter';
import { shownNudge } from './zukiRules';
import { INITIAL_ZUKI_STATE, zukiReducer } from './zukiState';
import { useCardLife, useCelebration, useCompanionClock, useWindowMoves } from './zukiTimers';

/** The page's one placement; tests give ZukiRoot a fresh one. */
const PAGE_PLACEMENT: Placement = {
  ensurePlaced,
  watchUserMoves,
  growthFor,
  resizeZukiWindow,
  dockToMonitor,
  holdResizes,
};

export function ZukiRoot({ placement = PAGE_PLACEMENT }: { placement?: Placement }) {
  const [state, dispatch] = useReducer(zukiReducer, INITIAL_ZUKI_STATE);
  const { snapshot, card } = state;
  const settings = snapshot?.settings ?? DEFAULT_COMPANION_SETTINGS;
  const ratio = useDevicePixelRatio();

  useHostEvents(placement, dispatch);
  const { settledMoves, held, startHold } = useWindowMoves(dispatch);
  const [pressed, setPressedState] = useState(false);
  // A press stops resizes at once, before the view draws again: a resize under a press that the
  // window manager then takes for a move would carry the character away from the pointer.
  const setPressed = useCallback(
    (on: boolean) => {
      if (on) placement.holdResizes(true);
      setPressedState(on);
    },
    [placement],
  );

  // Click-through and always-on-top, the full-screen request and the card's report.
  const hasSnapshot = snapshot !== null;
  const clickThrough = hasSnapshot && settings.clickThrough;
  useWindowFlags(hasSnapshot, settings);
  const suppressed = useFullscreenSuppression(
    hasSnapshot,
    settings.autoHideFullscreen,
    state.fullscreen,
  );
  const cardShown = card.mode !== 'closed' && !clickThrough && hasSnapshot;
  useCardReport(cardShown);
  useCardLife(card, held, dispatch);
  useCelebration(state.celebrationEndsAtMs, dispatch);

  // Clocks and the displayed state.
  const cardClockOn =
    snapshot !== null &&
    (snapshot.session?.status === 'running' ||
      state.celebrationEndsAtMs !== null ||
      snapshot.snoozedUntilMs !== null);
  const cardNow = useCompanionClock(snapshot, cardClockOn);
  const nudge = snapshot?.nudge ?? null;
  const expiringAt = nudge?.expiresAtMs ?? null;
  const bubbleNow = useNow(expiringAt !== null, 1000);
  const displayed = snapshot ? companionStateAt(snapshot, cardNow) : 'IDLE';
  const resting = snapshot ? isResting(snapshot, cardNow) : false;
  const shown = shownNudge(snapshot, bubbleNow, state.answered, cardShown);
  const bubbleShown = shown !== null;

  // The window's size follows what it shows.
  const measuredCard = useMeasuredCard();
  const measuredBubble = useMeasuredBubble();
  const scale = settings.scale;
  const growth = useWindowFit({
    placement,
    scale,
    ratio,
    settledMoves,
    shownId: shown?.id ?? null,
    cardShown,
    cardBox: measuredCard.box,
    bubbleShown,
    bubbleHeight: measuredBubble.height,
    // The window manager moves the window while the button is down on it.
    frozen: pressed || held,
  });

  // Only the parts drawn take the pointer (and, without a compositor, are on the screen).
  const [root, setRoot] = useState<HTMLDivElement | null>(null);
  useWindowShape(root);

  const onWindowEnter = useCallback(
    () => dispatch({ type: 'pointerEntered', nowMs: Date.now() }),
    [],
  );
  const onWindowMove = useCallback(() => dispatch({ type: 'pointerMoved', nowMs: Date.now() }), []);
  const onWindowLeave = useCallback(() => dispatch({ type: 'pointerLeft', nowMs: Date.now() }), []);

  const answer = (action: NudgeAction) => {
    if (!shown) return;
    dispatch({ type: 'nudgeAnswered', id: shown.id });
    sendCompanionCommand({ type: 'nudge', id: shown.id, action });
  };

  const placementSide = growth.y === 'up' ? 'above' : 'below';
  const bubble = shown && (
    <SpeechBubble
      nudge={shown}
      now={bubbleNow}
      onAnswer={answer}
      bubbleRef={measuredBubble.bubbleRef}
      placement={placementSide}
      side={growth.x === 'left' ? 'right' : 'left'}
      tailCentre={characterColumn(scale, ratio) / 2}
    />
  );

  return (
    <div
      ref={setRoot}
      className={cx(
        'flex h-screen w-screen flex-col gap-2 overflow-hidden p-2 select-none',
        growth.y === 'up' ? 'justify-end' : 'justify-start',
        growth.x === 'left' ? 'items-end' : 'items-start',
      )}
      onPointerEnter={onWindowEnter}
      onPointerMove={onWindowMove}
      onPointerLeave={onWindowLeave}
    >
      {placementSide === 'above' && bubble}
      {/* The card goes on the side the window grew toward, the character stays where it was. */}
      <div
        className={cx(
          'flex gap-2',
          growth.x === 'left' ? 'flex-row' : 'flex-row-reverse',
          growth.y === 'up' ? 'items-end' : 'items-start',
        )}
      >
        {cardShown && snapshot && (
          <FocusCard
            snapshot={snapshot}
            now={cardNow}
            cardRef={measuredCard.cardRef}
            menuRef={measuredCard.menuRef}
            menuBelow={growth.y === 'down'}
            onSnoozed={() => dispatch({ type: 'closeCard' })}
          />
        )}
        <ZukiCharacter
          snapshot={snapshot}
          settings={settings}
          displayed={displayed}
          resting={resting}
          glow={glowFor(displayed, shown?.type ?? null)}
          ratio={ratio}
          now={cardNow}
          hover={state.hover}
          held={held}
          pressed={pressed}
          setPressed={setPressed}
          suppressed={suppressed}
          clickThrough={clickThrough}
          onEnter={() => dispatch({ type: 'characterEntered', nowMs: Date.now() })}
          onLeave={() => dispatch({ type: 'characterLeft' })}
          onPin={() => dispatch({ type: 'pin', nowMs: Date.now() })}
          startHold={startHold}
        />
      </div>
      {placementSide === 'below' && bubble}
    </div>
  );
}
