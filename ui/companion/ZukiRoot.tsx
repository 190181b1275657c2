/*
 * The companion window's one view: the character with its timer pill, the focus card beside it
 * and the current nudge's bubble above or below it. It keeps no data of its own but its
 * placement: it draws the main window's last snapshot and sends the user's commands back. It
 * decides when the card opens and closes, sizes the window to what it shows (through the
 * placement's queue), lets the user drag the window, asks the host to hide it while a full-screen
 * application covers it, and applies click-through and always-on-top.
 */
import { MousePointerClick } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';
import type { KeyboardEvent, PointerEvent } from 'react';
import {
  DEFAULT_GROWTH,
  dockToMonitor,
  ensurePlaced,
  growthFor,
  rememberVisible,
  resizeZukiWindow,
  watchUserMoves,
  zukiWindowRect,
} from '../shared/companion/placement';
import type { CardBox, Growth, Placement } from '../shared/companion/placement';
import { sameGrowth, zukiWindowSize } from '../shared/companion/placementGeometry';
import { COMPANION_EVENTS } from '../shared/companion/events';
import type { NudgeAction } from '../shared/companion/events';
import { DEFAULT_COMPANION_SETTINGS } from '../shared/companion/settings';
import { companionStateAt, isResting } from '../shared/companion/snapshot';
import type { CompanionSnapshot } from '../shared/companion/snapshot';
import { CompanionSprite } from '../shared/companion/sprite';
import { useDevicePixelRatio } from '../shared/companion/spriteHooks';
import { spriteSizeForScale } from '../shared/companion/spriteSize';
import { companionStateLabels } from '../shared/companion/state';
import { cx } from '../shared/cx';
import { useNow } from '../shared/hooks/useNow';
import { currentWindow, emit, hostCommands, listen } from '../shared/host';
import type { FullscreenState, Unlisten } from '../shared/host';
import { logFailure } from '../shared/logFailure';
import { FocusCard, TimerPill, sendCompanionCommand } from './FocusCard';
import { SpeechBubble } from './SpeechBubble';
import {
  CELEBRATION_MS,
  CLOSED,
  DRAG_THRESHOLD,
  NO_SNAPSHOT_MEMORY,
  asSnapshot,
  cardDeadline,
  computeSuppressed,
  judgeSnapshot,
  newLife,
  openedBySnapshot,
  pointerEntered,
  pointerLeft,
  pointerMoved,
  shownNudge,
  togglePin,
} from './zukiRules';
import type { CardState } from './zukiRules';

/** Quiet time after the last window move: a settled move, and the end of the held state. */
const SETTLE_MS = 400;
/** The bubble height assumed when choosing which way the window grows for it. */
const BUBBLE_GUESS = 210;
const CHARACTER_COLUMN = 84;

/** The page's one placement; tests give ZukiRoot a fresh one. */
const PAGE_PLACEMENT: Placement = {
  ensurePlaced,
  watchUserMoves,
  growthFor,
  resizeZukiWindow,
  dockToMonitor,
};

const NO_FULLSCREEN: FullscreenState = { fullscreen: false, monitor: null };

/** Registers host listeners and releases them when the view goes away. */
function releaseAll(pending: Array<Promise<Unlisten>>) {
  for (const p of pending) p.then((unlisten) => unlisten()).catch(logFailure('zuki', 'unlisten'));
}

function ClickThroughBadge() {
  return (
    <div
      title="Click-through is on. Use the tray icon to turn it off."
      className="absolute -top-1 -left-1 flex size-5 items-center justify-center rounded-md border border-dashed border-hairline-strong bg-surface-high/90"
    >
      <MousePointerClick size={11} className="text-fg-subtle" aria-hidden />
    </div>
  );
}

export function ZukiRoot({ placement = PAGE_PLACEMENT }: { placement?: Placement }) {
  const [snapshot, setSnapshot] = useState<CompanionSnapshot | null>(null);
  const [card, setCard] = useState<CardState>(CLOSED);
  const [celebrating, setCelebrating] = useState(false);
  const [fullscreen, setFullscreen] = useState<FullscreenState>(NO_FULLSCREEN);
  const [suppressed, setSuppressed] = useState(false);
  const [answered, setAnswered] = useState<string | null>(null);
  const [bubbleGrowth, setBubbleGrowth] = useState<Growth>({ ...DEFAULT_GROWTH });
  const [settledMoves, setSettledMoves] = useState(0);
  const [held, setHeld] = useState(false);
  const [pressed, setPressed] = useState(false);
  const [hover, setHover] = useState(false);
  const [cardEl, setCardEl] = useState<HTMLDivElement | null>(null);
  const [menuEl, setMenuEl] = useState<HTMLDivElement | null>(null);
  const [bubbleEl, setBubbleEl] = useState<HTMLDivElement | null>(null);
  // A measurement counts only while the element it was taken on is the one shown.
  const [cardMeasure, setCardMeasure] = useState<{ el: Element; box: CardBox } | null>(null);
  const [bubbleMeasure, setBubbleMeasure] = useState<{ el: Element; height: number } | null>(null);

  const domainClosed = useRef(false);
  const memory = useRef(NO_SNAPSHOT_MEMORY);
  const pointerInWindow = useRef(false);
  const dragStart = useRef<{ x: number; y: number } | null>(null);
  const heldTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const celebrationTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  const heldRef = useRef(false);
  // The setting of the last snapshot taken; on before the first.
  const opensOnHover = useRef(true);

  const settings = snapshot?.settings ?? DEFAULT_COMPANION_SETTINGS;
  const ratio = useDevicePixelRatio();

  const hold = useCallback((on: boolean) => {
    heldRef.current = on;
    setHeld(on);
  }, []);

  // ---- 1. start, and the events of other windows and the host --------------------------------
  useEffect(() => {
    const p = placement;
    const pending: Array<Promise<Unlisten>> = [];
    let moves: Unlisten | null = null;
    let gone = false;

    const onSnapshot = (payload: unknown) => {
      const next = asSnapshot(payload);
      if (!next || domainClosed.current) return;
      const verdict = judgeSnapshot(memory.current, next);
      memory.current = verdict.memory;
      opensOnHover.current = next.settings.showFocusCard;
      if (verdict.dayCompleted) {
        setCelebrating(true);
        clearTimeout(celebrationTimer.current);
        celebrationTimer.current = setTimeout(() => setCelebrating(false), CELEBRATION_MS);
      }
      if (verdict.opensCard) {
        setCard((c) => openedBySnapshot(c, Date.now(), pointerInWindow.current));
      }
      setSnapshot(next);
    };
    const snapshotListener = listen(COMPANION_EVENTS.snapshot, onSnapshot);
    pending.push(snapshotListener);
    snapshotListener
      .then(() => emit(COMPANION_EVENTS.request))
      .catch(logFailure('zuki', 'snapshot request'));

    pending.push(
      listen(COMPANION_EVENTS.domain, (open) => {
        if (open) {
          domainClosed.current = false;
          emit(COMPANION_EVENTS.request).catch(logFailure('zuki', 'snapshot request'));
        } else {
          domainClosed.current = true;
          memory.current = NO_SNAPSHOT_MEMORY;
          setCard(CLOSED);
          setSnapshot(null);
        }
      }),
      listen(COMPANION_EVENTS.visibility, (visible) => {
        rememberVisible(visible);
        if (!visible) setCard(CLOSED);
      }),
      listen(COMPANION_EVENTS.openCard, () => {
        setCard({ mode: 'pinned', life: newLife(Date.now(), pointerInWindow.current) });
        currentWindow.setFocus().catch(logFailure('zuki', 'focus'));
      }),
      listen(COMPANION_EVENTS.dock, ({ monitor }) => {
        p.dockToMonitor(monitor).catch(logFailure('zuki', 'dock'));
      }),
    );

    p.ensurePlaced()
      .catch((error: unknown) => console.error('[zuki] placement failed', error))
      .finally(() => {
        if (gone) return;
        p.watchUserMoves()
          .then((unlisten) => {
            if (gone) unlisten();
            else moves = unlisten;
          })
          .catch(logFailure('zuki', 'watch moves'));
      });

    pending.push(listen('desktop://fullscreen', setFullscreen));
    hostCommands
      .getDesktopState()
      .then((desktop) => {
        if (!gone) setFullscreen(desktop.fullscreen);
      })
      .catch(logFailure('zuki', 'desktop state'));

    return () => {
      gone = true;
      releaseAll(pending);
      moves?.();
      clearTimeout(celebrationTimer.current);
      clearTimeout(heldTimer.current);
    };
  }, [placement]);

  // ---- window moves: settled-move counter and the end of a drag -------------------------------
  useEffect(() => {
    let settle: ReturnType<typeof setTimeout> | undefined;
    const unlisten = currentWindow.onMoved(() => {
      clearTimeout(settle);
      settle = setTimeout(() => setSettledMoves((n) => n + 1), SETTLE_MS);
      if (heldRef.current) {
        clearTimeout(heldTimer.current);
        heldTimer.current = setTimeout(() => hold(false), SETTLE_MS);
      }
    });
    return () => {
      clearTimeout(settle);
      releaseAll([unlisten]);
    };
  }, [hold]);

  // ---- 5. click-through and always-on-top, while a snapshot is present ------------------------
  const hasSnapshot = snapshot !== null;
  const clickThrough = hasSnapshot && settings.clickThrough;
  useEffect(() => {
    if (!hasSnapshot) return;
    currentWindow
      .setIgnoreCursorEvents(settings.clickThrough)
      .catch((error: unknown) => console.error('[zuki] click-through', error));
  }, [hasSnapshot, settings.clickThrough]);
  useEffect(() => {
    if (!hasSnapshot) return;
    hostCommands
      .setZukiAlwaysOnTop(settings.alwaysOnTop)
      .catch(logFailure('zuki', 'always on top'));
  }, [hasSnapshot, settings.alwaysOnTop]);

  // ---- 6. full-screen suppression -------------------------------------------------------------
  const autoHide = settings.autoHideFullscreen;
  useEffect(() => {
    let cancelled = false;
    computeSuppressed(hasSnapshot ? autoHide : null, fullscreen, zukiWindowRect)
      .then(async (value) => {
        if (cancelled) return;
        setSuppressed(value);
        await hostCommands.setZukiSuppressed(value);
      })
      .catch((error: unknown) => {
        if (!cancelled) console.error('[zuki] fullscreen', error);
      });
    return () => {
      cancelled = true;
    };
  }, [hasSnapshot, autoHide, fullscreen]);

  // ---- 10. card shown, told to the main window ------------------------------------------------
  const cardShown = card.mode !== 'closed' && !clickThrough && hasSnapshot;
  useEffect(() => {
    emit(COMPANION_EVENTS.card, cardShown).catch(logFailure('zuki', 'card report'));
  }, [cardShown]);

  // ---- 11. card timing ------------------------------------------------------------------------
  useEffect(() => {
    if (card.mode === 'closed') return;
    const { life } = card;
    let timer: ReturnType<typeof setTimeout>;
    const wait = () => {
      timer = setTimeout(
        () => {
          if (Date.now() >= cardDeadline(life)) setCard((c) => (c === card ? CLOSED : c));
          else wait();
        },
        Math.max(0, cardDeadline(life) - Date.now()),
      );
    };
    wait();
    return () => clearTimeout(timer);
  }, [card]);

  // The card closes when the page is hidden (the host hid the window).
  useEffect(() => {
    const onVisibility = () => {
      if (document.hidden) setCard(CLOSED);
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => document.removeEventListener('visibilitychange', onVisibility);
  }, []);

  // ---- 14. clocks and the displayed state -----------------------------------------------------
  const cardClockOn =
    snapshot !== null &&
    (snapshot.session?.status === 'running' || celebrating || snapshot.snoozedUntilMs !== null);
  const cardNow = useNow(cardClockOn, 1000);
  const nudge = snapshot?.nudge ?? null;
  const expiringAt = nudge?.expiresAtMs ?? null;
  const bubbleNow = useNow(expiringAt !== null, 1000);
  const displayed = snapshot ? companionStateAt(snapshot, cardNow) : 'IDLE';
  const resting = snapshot ? isResting(snapshot, cardNow) : false;
  const shown = shownNudge(snapshot, bubbleNow, answered, cardShown);
  const bubbleShown = shown !== null;

  // ---- 8. measuring: a resize observer reports each element once at the start, then on change.
  useEffect(() => {
    if (!cardEl || typeof ResizeObserver === 'undefined') return;
    const measure = () => {
      const box = cardEl.getBoundingClientRect();
      const margin = Number.parseFloat(getComputedStyle(cardEl).marginBottom);
      const height = Math.ceil(box.bottom - box.top + (Number.isFinite(margin) ? margin : 0));
      const menu = menuEl
        ? Math.ceil(Math.max(0, box.top - menuEl.getBoundingClientRect().top))
        : 0;
      setCardMeasure((m) =>
        m && m.el === cardEl && m.box.height === height && m.box.menu === menu
          ? m
          : { el: cardEl, box: { height, menu } },
      );
    };
    const observer = new ResizeObserver(measure);
    observer.observe(cardEl);
    if (menuEl) observer.observe(menuEl);
    return () => observer.disconnect();
  }, [cardEl, menuEl]);

  useEffect(() => {
    if (!bubbleEl || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => {
      const box = bubbleEl.getBoundingClientRect();
      const height = Math.ceil(box.bottom - box.top);
      setBubbleMeasure((m) =>
        m && m.el === bubbleEl && m.height === height ? m : { el: bubbleEl, height },
      );
    });
    observer.observe(bubbleEl);
    return () => observer.disconnect();
  }, [bubbleEl]);
  const cardBox = cardMeasure && cardMeasure.el === cardEl ? cardMeasure.box : null;
  const bubbleHeight = bubbleMeasure && bubbleMeasure.el === bubbleEl ? bubbleMeasure.height : null;

  // ---- 9. growth and resizing -----------------------------------------------------------------
  const scale = settings.scale;
  const need = zukiWindowSize(scale, ratio, null, BUBBLE_GUESS);
  const shownId = shown?.id ?? null;
  useEffect(() => {
    let cancelled = false;
    placement
      .growthFor(need)
      .then((g) => {
        if (!cancelled) setBubbleGrowth((old) => (sameGrowth(old, g) ? old : g));
      })
      .catch(logFailure('zuki', 'growth'));
    return () => {
      cancelled = true;
    };
    // `need` is compared by its numbers.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [need.width, need.height, settledMoves, shownId, placement]);

  const growth = bubbleShown ? bubbleGrowth : DEFAULT_GROWTH;
  const measuredCard = cardShown ? cardBox : null;
  const measuredBubble = bubbleShown ? bubbleHeight : null;
  useEffect(() => {
    if (cardShown && !measuredCard) return;
    if (bubbleShown && measuredBubble === null) return;
    const size = zukiWindowSize(scale, ratio, measuredCard, measuredBubble);
    placement
      .resizeZukiWindow(size, growth, !cardShown && !bubbleShown)
      .catch(logFailure('zuki', 'resize'));
  }, [cardShown, measuredCard, scale, ratio, bubbleShown, measuredBubble, growth, placement]);

  // ---- 11/12. pointer and keyboard ------------------------------------------------------------
  const onWindowEnter = useCallback(() => {
    pointerInWindow.current = true;
    setCard((c) => pointerEntered(c, Date.now()));
  }, []);
  const onWindowMove = useCallback(() => {
    pointerInWindow.current = true;
    setCard((c) => pointerMoved(c, Date.now()));
  }, []);
  const onWindowLeave = useCallback(() => {
    pointerInWindow.current = false;
    setHover(false);
    setCard((c) => pointerLeft(c, Date.now()));
  }, []);

  const pin = useCallback(
    () => setCard((c) => togglePin(c, Date.now(), pointerInWindow.current)),
    [],
  );

  const onCharacterEnter = () => {
    setHover(true);
    if (opensOnHover.current) {
      setCard((c) =>
        c.mode === 'closed' ? { mode: 'hover', life: newLife(Date.now(), true) } : c,
      );
    }
  };
  const onCharacterDown = (e: PointerEvent) => {
    if (e.button !== 0) return;
    dragStart.current = { x: e.screenX, y: e.screenY };
    setPressed(true);
  };
  const onCharacterMove = (e: PointerEvent) => {
    const start = dragStart.current;
    if (!start || (e.buttons & 1) === 0) return;
    if (Math.abs(e.screenX - start.x) + Math.abs(e.screenY - start.y) <= DRAG_THRESHOLD) return;
    dragStart.current = null;
    hold(true);
    clearTimeout(heldTimer.current);
    heldTimer.current = setTimeout(() => hold(false), SETTLE_MS);
    currentWindow.startDragging().catch(logFailure('zuki', 'drag'));
  };
  const onCharacterUp = () => {
    setPressed(false);
    if (!dragStart.current) return;
    dragStart.current = null;
    pin();
  };
  const onCharacterKey = (e: KeyboardEvent) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    pin();
  };

  const answer = (action: NudgeAction) => {
    if (!shown) return;
    setAnswered(shown.id);
    sendCompanionCommand({ type: 'nudge', id: shown.id, action });
  };

  // ---- 14/15. drawing -------------------------------------------------------------------------
  const s = spriteSizeForScale(scale, ratio).css;
  const column = Math.max(s, CHARACTER_COLUMN);
  const glow =
    shown?.type === 'break_over' || displayed === 'DISTRACTED'
      ? 'bg-recovery/25'
      : displayed === 'COMPLETED' || displayed === 'ENCOURAGEMENT' || displayed === 'DAY_COMPLETED'
        ? 'bg-focus/25'
        : null;
  const label = `Zuki, ${resting ? 'resting' : companionStateLabels[displayed]}. Click for details, drag to move.`;
  const placementSide = growth.y === 'up' ? 'above' : 'below';

  const bubble = shown && (
    <SpeechBubble
      nudge={shown}
      now={bubbleNow}
      onAnswer={answer}
      bubbleRef={setBubbleEl}
      placement={placementSide}
      side={growth.x === 'left' ? 'right' : 'left'}
      tailCentre={column / 2}
    />
  );

  return (
    <div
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
      <div className="flex items-end justify-end gap-2">
        {cardShown && snapshot && (
          <FocusCard
            snapshot={snapshot}
            now={cardNow}
            cardRef={setCardEl}
            menuRef={setMenuEl}
            onSnoozed={() => setCard(CLOSED)}
          />
        )}
        <div className="flex shrink-0 flex-col items-center" style={{ width: column }}>
          <div className="relative" style={{ width: s, height: s }}>
            {glow && (
              <div aria-hidden className={cx('absolute inset-[15%] rounded-full blur-xl', glow)} />
            )}
            <div
              role="button"
              tabIndex={0}
              aria-label={label}
              className={cx(
                'zuki-outline relative outline-offset-4',
                pressed || held ? 'cursor-grabbing' : 'cursor-grab',
              )}
              onPointerEnter={onCharacterEnter}
              onPointerLeave={() => setHover(false)}
              onPointerDown={onCharacterDown}
              onPointerMove={onCharacterMove}
              onPointerUp={onCharacterUp}
              onKeyDown={onCharacterKey}
            >
              <CompanionSprite
                state={displayed}
                scale={scale}
                companionId={snapshot ? settings.companionId : null}
                opacity={settings.opacity / 100}
                held={held}
                hover={hover}
                snoozed={resting}
                running={!suppressed}
                batterySaver={snapshot?.batterySaver ?? false}
              />
            </div>
            {clickThrough && <ClickThroughBadge />}
          </div>
          <TimerPill snapshot={snapshot} now={cardNow} compact={scale === 2} />
        </div>
      </div>
      {placementSide === 'below' && bubble}
    </div>
  );
}
