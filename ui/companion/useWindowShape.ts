/*
 * The companion window's shape: the boxes of what the page draws (the character, its timer pill,
 * the focus card with its menu, the bubble's rows), each marked with `data-drawn`, told to the
 * shell whenever they change. Only they then take the pointer, so the clear parts of a grown
 * window let clicks through to what lies beneath, and where no compositor blends the clear parts
 * away only they are on the screen. The shell keeps a resized window's old picture until the
 * page reports its shape at the new size, so the report waits for a frame drawn at that size.
 */
import { useEffect } from 'react';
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
    let last: { rects: ShapeRect[]; page: Size } | null = null;
    const report = () => {
      frame = 0;
      const page = { width: window.innerWidth, height: window.innerHeight };
      if (page.width <= 0 || page.height <= 0) return;
      const drawn = Array.from(root.querySelectorAll(`[${DRAWN}]`));
      const rects = shapeOf(drawn.map((e) => e.getBoundingClientRect()));
      if (
        last &&
        last.page.width === page.width &&
        last.page.height === page.height &&
        sameShape(last.rects, rects)
      ) {
        return;
      }
      last = { rects, page };
      currentWindow.setShape(rects, page).catch(logFailure('zuki', 'shape'));
    };
    // Measured after layout, reported once the frame after it has been drawn.
    const schedule = () => {
      if (frame) return;
      frame = requestAnimationFrame(() => {
        frame = requestAnimationFrame(report);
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
      attributeFilter: ['class'],
    });
    watchDrawn();
    window.addEventListener('resize', schedule);
    schedule();
    return () => {
      cancelAnimationFrame(frame);
      changes.disconnect();
      sizes.disconnect();
      window.removeEventListener('resize', schedule);
    };
  }, [root]);
}
