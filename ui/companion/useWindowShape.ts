/*
 * The companion window's shape: what the page draws (the character, its timer pill, the focus
 * card with its menu, the bubble's rows), each part marked with `data-drawn`, told to the shell
 * whenever it changes. Their boxes take the pointer, so the clear parts of a grown window let
 * clicks through to what lies beneath; where no compositor blends the clear parts away, exactly
 * their pixels are on the screen: the sprite's own (its `data-shape`), a rounded box less its
 * corners, the bubble's tail as a diamond. The shell keeps a resized window's old picture until
 * the page reports its shape at the new size, so the report waits for a frame drawn at that size.
 */
import { useEffect } from 'react';
import { SPRITE_SHAPE_EVENT } from '../shared/companion/sprite';
import type { SpriteShapeDetail } from '../shared/companion/sprite';
import { currentWindow } from '../shared/host';
import type { ShapeRect, Size } from '../shared/host';
import { logFailure } from '../shared/logFailure';

/** The attribute that marks an element the page draws. */
export const DRAWN = 'data-drawn';

/** Room kept around each drawn box for outlines, focus rings and shadows, CSS pixels. */
export const SHAPE_MARGIN = 6;

/** Whole-pixel boxes around the drawn elements' boxes; empty boxes drop out. */
export function shapeOf(boxes: readonly DOMRectReadOnly[], margin = SHAPE_MARGIN): ShapeRect[] {
  return boxes
    .filter((b) => b.width > 0 && b.height > 0)
    .map((b) => {
      const x = Math.floor(b.left) - margin;
      const y = Math.floor(b.top) - margin;
      return {
        x,
        y,
        width: Math.ceil(b.right) + margin - x,
        height: Math.ceil(b.bottom) + margin - y,
      };
    });
}

/** Whole-pixel box of a laid-out element (its drawn pixels lie inside it). */
function innerBox(b: DOMRectReadOnly): ShapeRect {
  const x = Math.ceil(b.left);
  const y = Math.ceil(b.top);
  return { x, y, width: Math.floor(b.right) - x, height: Math.floor(b.bottom) - y };
}

/**
 * A box with rounded corners of `radius` as a few rectangles inside the curve: the rows of each
 * corner band inset as far as the curve reaches at their outer edge, equal rows taken together.
 */
export function roundedRects(box: ShapeRect, radius: number): ShapeRect[] {
  const r = Math.min(Math.floor(radius), Math.floor(box.width / 2), Math.floor(box.height / 2));
  if (box.width <= 0 || box.height <= 0) return [];
  if (r <= 0) return [box];
  const insets: number[] = [];
  for (let i = 0; i < r; i += 1) insets.push(Math.ceil(r - Math.sqrt(r * r - (r - i) ** 2)));
  const bands: ShapeRect[] = [];
  const band = (top: number, inset: number) => {
    const last = bands.at(-1);
    if (last && last.x === box.x + inset && last.y + last.height === top) last.height += 1;
    else bands.push({ x: box.x + inset, y: top, width: box.width - 2 * inset, height: 1 });
  };
  insets.forEach((inset, i) => band(box.y + i, inset));
  const middle = { x: box.x, y: box.y + r, width: box.width, height: box.height - 2 * r };
  const bottom: ShapeRect[] = [];
  for (let i = r - 1; i >= 0; i -= 1) {
    const top = box.y + box.height - 1 - i;
    const inset = insets[i]!;
    const last = bottom.at(-1);
    if (last && last.x === box.x + inset && last.y + last.height === top) last.height += 1;
    else bottom.push({ x: box.x + inset, y: top, width: box.width - 2 * inset, height: 1 });
  }
  return [...bands, ...(middle.height > 0 ? [middle] : []), ...bottom].filter(
    (b) => b.width > 0 && b.height > 0,
  );
}

/** A square turned 45° (its box given) as rows of the pixels wholly inside its edges. */
export function diamondRects(box: ShapeRect): ShapeRect[] {
  const half = box.height / 2;
  const centre = box.x + box.width / 2;
  const rects: ShapeRect[] = [];
  for (let i = 0; i < box.height; i += 1) {
    // The row's edge farther from the middle is where the diamond is narrowest.
    const far = i < half ? i : i + 1;
    const reach = (box.width / 2) * (1 - Math.abs(far - half) / half);
    const x = Math.ceil(centre - reach);
    const width = Math.floor(centre + reach) - x;
    if (width > 0) rects.push({ x, y: box.y + i, width, height: 1 });
  }
  return rects;
}

/** "x,y,w,h" rectangles (`data-shape`) relative to the element's box. */
function parsedShape(text: string, at: ShapeRect): ShapeRect[] {
  return text
    .split(' ')
    .map((t) => t.split(',').map(Number))
    .filter((n) => n.length === 4 && n.every(Number.isFinite))
    .map(([x, y, width, height]) => ({
      x: at.x + x!,
      y: at.y + y!,
      width: width!,
      height: height!,
    }));
}

/** Exactly the pixels an element draws, as rectangles in the page. */
export function exactShapeOf(e: Element): ShapeRect[] {
  const b = e.getBoundingClientRect();
  if (b.width <= 0 || b.height <= 0) return [];
  const shape = e.getAttribute('data-shape');
  if (shape !== null)
    return parsedShape(shape, { x: Math.round(b.left), y: Math.round(b.top), width: 0, height: 0 });
  const box = innerBox(b);
  if (e.classList.contains('rotate-45')) return diamondRects(box);
  const radius = Number.parseFloat(getComputedStyle(e).borderTopLeftRadius);
  return roundedRects(box, Number.isFinite(radius) ? radius : 0);
}

const sameShape = (a: readonly ShapeRect[], b: readonly ShapeRect[]) =>
  a.length === b.length &&
  a.every((r, i) => {
    const o = b[i];
    return (
      o !== undefined && r.x === o.x && r.y === o.y && r.width === o.width && r.height === o.height
    );
  });

/**
 * Whether a change can move or add drawn parts. A class changed inside a drawn part, on an
 * element holding no drawn part, changes at most that part's size, which its size observer
 * sees: the timer pill's dot, pulsing by its fill every second, asks for no frames.
 */
export function movesParts(record: MutationRecord): boolean {
  const { target } = record;
  if (record.type !== 'attributes' || !(target instanceof Element)) return true;
  return (
    target.parentElement?.closest(`[${DRAWN}]`) == null ||
    target.querySelector(`[${DRAWN}]`) !== null
  );
}

/** Reports the shape of what `root` draws on every change of its layout or the window's size. */
export function useWindowShape(root: HTMLElement | null): void {
  useEffect(() => {
    if (!root || typeof ResizeObserver === 'undefined') return;
    let frame = 0;
    let last: { rects: ShapeRect[]; exact: ShapeRect[]; page: Size } | null = null;
    // Answers the report sent, if one was.
    const report = (): Promise<void> | undefined => {
      frame = 0;
      const page = { width: window.innerWidth, height: window.innerHeight };
      if (page.width <= 0 || page.height <= 0) return undefined;
      const drawn = Array.from(root.querySelectorAll(`[${DRAWN}]`));
      const rects = shapeOf(drawn.map((e) => e.getBoundingClientRect()));
      const exact = drawn.flatMap(exactShapeOf);
      if (
        last &&
        last.page.width === page.width &&
        last.page.height === page.height &&
        sameShape(last.rects, rects) &&
        sameShape(last.exact, exact)
      ) {
        return undefined;
      }
      last = { rects, exact, page };
      const sent = currentWindow.setShape(rects, exact, page);
      sent.catch(logFailure('zuki', 'shape'));
      return sent;
    };
    // The sprite is about to draw its next frame: what only the last one covered goes first.
    const beforeFrame = (event: Event) => {
      cancelAnimationFrame(frame);
      const sent = report();
      if (sent) (event as CustomEvent<SpriteShapeDetail>).detail?.wait(sent);
      schedule();
    };
    // Measured after layout, reported once the frame after it has been drawn.
    const schedule = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = requestAnimationFrame(() => void report());
      });
    };
    const sizes = new ResizeObserver(schedule);
    const watchDrawn = () => {
      sizes.disconnect();
      sizes.observe(root);
      root.querySelectorAll(`[${DRAWN}]`).forEach((e) => sizes.observe(e));
    };
    const changes = new MutationObserver((records) => {
      if (!records.some(movesParts)) return;
      watchDrawn();
      schedule();
    });
    // New parts, and classes that lay the parts out anew (which way the window grows).
    changes.observe(root, {
      childList: true,
      subtree: true,
      attributes: true,
      attributeFilter: ['class', 'data-shape'],
    });
    watchDrawn();
    window.addEventListener('resize', schedule);
    root.addEventListener(SPRITE_SHAPE_EVENT, beforeFrame);
    schedule();
    return () => {
      cancelAnimationFrame(frame);
      root.removeEventListener(SPRITE_SHAPE_EVENT, beforeFrame);
      changes.disconnect();
      sizes.disconnect();
      window.removeEventListener('resize', schedule);
    };
  }, [root]);
}
