/*
 * The pixel math of the sprite: how big its canvas is in device and CSS pixels, and the blit of
 * one frame onto it. Each sheet pixel covers a whole number of device pixels (or, in a box smaller
 * than one frame, the frame is shrunk), and nothing is ever smoothed.
 */
import { FRAME_SIDE, framePosition } from './pack';

export interface SpriteSize {
  /** Device pixels per sheet pixel; below 1 only for a box smaller than one frame. */
  k: number;
  /** The canvas side in device pixels. */
  physical: number;
  /** The canvas side in CSS pixels. */
  css: number;
}

/** A decoded sheet and its natural size. */
export interface LoadedSheet {
  image: CanvasImageSource;
  width: number;
  height: number;
}

/** A ratio that is not a finite number above 0 counts as 1. */
function usableRatio(ratio: number): number {
  return Number.isFinite(ratio) && ratio > 0 ? ratio : 1;
}

/** The sprite at a whole-number scale: the scale in device pixels, rounded, halves up. */
export function spriteSizeForScale(scale: number, ratio: number, frame = FRAME_SIDE): SpriteSize {
  const r = usableRatio(ratio);
  const k = Math.max(1, Math.round(scale * r));
  const physical = frame * k;
  return { k, physical, css: physical / r };
}

/** The sprite in a square box of `box` CSS pixels: the largest whole multiple that fits. */
export function spriteSizeForBox(box: number, ratio: number, frame = FRAME_SIDE): SpriteSize {
  const r = usableRatio(ratio);
  const available = Math.floor(box * r);
  const k = Math.floor(available / frame);
  if (k >= 1) {
    const physical = frame * k;
    return { k, physical, css: physical / r };
  }
  return { k: available / frame, physical: available, css: available / r };
}

/** Draws frame `frame` of the sheet over the whole canvas of `side` device pixels. */
export function blitFrame(
  context: CanvasRenderingContext2D,
  sheet: LoadedSheet,
  frame: number,
  side: number,
): void {
  context.imageSmoothingEnabled = false;
  context.clearRect(0, 0, side, side);
  const { sx, sy } = framePosition(frame, sheet.width);
  context.drawImage(sheet.image, sx, sy, FRAME_SIDE, FRAME_SIDE, 0, 0, side, side);
}
