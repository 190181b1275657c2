/*
 * Sizing the companion window to what it shows: the card and the bubble are measured as they
 * are drawn, the placement says which way the window may grow for each, and the window is
 * resized (through the placement's queue) once every shown part has been measured.
 */
import { useEffect, useState } from 'react';
import { DEFAULT_GROWTH } from '../shared/companion/placement';
import type { CardBox, Growth, Placement } from '../shared/companion/placement';
import { sameGrowth, zukiWindowSize } from '../shared/companion/placementGeometry';
import { logFailure } from '../shared/logFailure';

/** The bubble height assumed when choosing which way the window grows for it. */
const BUBBLE_GUESS = 210;

// A resize observer reports each element once at the start, then on change. A measurement
// counts only while the element it was taken on is the one shown.

/** The card's height and the room its menu takes above or below it, for the card element shown. */
export function useMeasuredCard() {
  const [cardEl, setCardEl] = useState<HTMLDivElement | null>(null);
  const [menuEl, setMenuEl] = useState<HTMLDivElement | null>(null);
  const [cardMeasure, setCardMeasure] = useState<{ el: Element; box: CardBox } | null>(null);
  useEffect(() => {
    if (!cardEl || typeof ResizeObserver === 'undefined') return;
    const measure = () => {
      const box = cardEl.getBoundingClientRect();
      const margin = Number.parseFloat(getComputedStyle(cardEl).marginBottom);
      const height = Math.ceil(box.bottom - box.top + (Number.isFinite(margin) ? margin : 0));
      const menuBox = menuEl?.getBoundingClientRect();
      const menu = menuBox
        ? Math.ceil(Math.max(0, box.top - menuBox.top, menuBox.bottom - box.bottom))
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
  return {
    box: cardMeasure && cardMeasure.el === cardEl ? cardMeasure.box : null,
    cardRef: setCardEl,
    menuRef: setMenuEl,
  };
}

/** The bubble's height, for the bubble element shown. */
export function useMeasuredBubble() {
  const [bubbleEl, setBubbleEl] = useState<HTMLDivElement | null>(null);
  const [bubbleMeasure, setBubbleMeasure] = useState<{ el: Element; height: number } | null>(null);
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
  return {
    height: bubbleMeasure && bubbleMeasure.el === bubbleEl ? bubbleMeasure.height : null,
    bubbleRef: setBubbleEl,
  };
}

/** The longest a resize after a drop waits for the growth from the window's new place. */
const GROWTH_WAIT_MS = 1000;

/** The card height assumed when choosing which way the window grows for it: with its menu open. */
const CARD_GUESS = 300;

/**
 * Which way the window grows to get `need` (logical) more room, asked again after each settled
 * move and whenever `also` changes; `fresh` is false from a settled move until its answer came.
 */
function useGrowthFor(
  placement: Placement,
  need: { width: number; height: number },
  settledMoves: number,
  also: unknown,
): { growth: Growth; fresh: boolean } {
  const [found, setFound] = useState<{ growth: Growth; settled: number }>({
    growth: { ...DEFAULT_GROWTH },
    settled: -1,
  });
  useEffect(() => {
    let cancelled = false;
    placement
      .growthFor(need)
      .then((g) => {
        if (cancelled) return;
        setFound((old) =>
          sameGrowth(old.growth, g) && old.settled === settledMoves
            ? old
            : { growth: sameGrowth(old.growth, g) ? old.growth : g, settled: settledMoves },
        );
      })
      .catch(logFailure('zuki', 'growth'));
    return () => {
      cancelled = true;
    };
    // `need` is compared by its numbers.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [need.width, need.height, settledMoves, also, placement]);
  return { growth: found.growth, fresh: found.settled === settledMoves };
}

/**
 * Asks which way the window grows for the card and for a bubble (again after each settled move,
 * and for each new nudge) and resizes the window to the parts shown, toward the side that has
 * room, so that the character stays where the resting window had it; answers the growth the
 * view lays out by. While `frozen` (a press or a drag holds the window, which the window manager
 * moves) no resize is asked and none queued is carried out: the size catches up afterwards,
 * toward the room at the place of the drop.
 */
export function useWindowFit({
  placement,
  scale,
  ratio,
  settledMoves,
  shownId,
  cardShown,
  cardBox,
  bubbleShown,
  bubbleHeight,
  frozen,
}: {
  placement: Placement;
  scale: number;
  ratio: number;
  settledMoves: number;
  /** The id of the nudge shown, if any. */
  shownId: string | null;
  cardShown: boolean;
  cardBox: CardBox | null;
  bubbleShown: boolean;
  bubbleHeight: number | null;
  frozen: boolean;
}): Growth {
  const bubble = useGrowthFor(
    placement,
    zukiWindowSize(scale, ratio, null, BUBBLE_GUESS),
    settledMoves,
    shownId,
  );
  const card = useGrowthFor(
    placement,
    zukiWindowSize(scale, ratio, { height: CARD_GUESS, menu: 0 }, null),
    settledMoves,
    null,
  );

  useEffect(() => placement.holdResizes(frozen), [frozen, placement]);

  const shown = bubbleShown ? bubble : cardShown ? card : null;
  const growth = shown ? shown.growth : DEFAULT_GROWTH;
  // Right after a drop, a growth asked before the window's last settled move may point the wrong
  // way from the new place: the size that catches up waits for the new answer, a second at most.
  const [afterDrop, setAfterDrop] = useState(false);
  // Taken in the render that sees the drop, before any resize it would ask for.
  const [wasFrozen, setWasFrozen] = useState(frozen);
  if (wasFrozen !== frozen) {
    setWasFrozen(frozen);
    if (!frozen) setAfterDrop(true);
  }
  useEffect(() => {
    if (!afterDrop) return;
    const timer = setTimeout(() => setAfterDrop(false), GROWTH_WAIT_MS);
    return () => clearTimeout(timer);
  }, [afterDrop]);
  const ready = !afterDrop || !shown || shown.fresh;
  const measuredCard = cardShown ? cardBox : null;
  const measuredBubble = bubbleShown ? bubbleHeight : null;
  useEffect(() => {
    if (frozen || !ready) return;
    if (cardShown && !measuredCard) return;
    if (bubbleShown && measuredBubble === null) return;
    const size = zukiWindowSize(scale, ratio, measuredCard, measuredBubble);
    placement
      .resizeZukiWindow(size, growth, !cardShown && !bubbleShown)
      .catch(logFailure('zuki', 'resize'));
  }, [
    frozen,
    ready,
    cardShown,
    measuredCard,
    scale,
    ratio,
    bubbleShown,
    measuredBubble,
    growth,
    placement,
  ]);
  return growth;
}
