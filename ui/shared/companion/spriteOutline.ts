/*
 * The sprite's outline, drawn once per frame: each frame at its canvas size, ringed by a band in
 * the outline colour as wide as the outline (the frame moved that far in each of the eight
 * directions beneath it), and the mask of the pixels that result. A sheet pixel is either fully
 * opaque or fully clear, so the mask is exactly what the canvas shows, and its rectangles are the
 * part of the window the character takes.
 */

/** Pixels of one square image, RGBA rows top to bottom, as a canvas gives them. */
export interface Pixels {
  side: number;
  data: Uint8ClampedArray;
}

/** A frame with its outline, `outline` pixels wider on each side, and its opaque pixels. */
export interface OutlinedFrame extends Pixels {
  /** 1 where a pixel is drawn, 0 where it is clear. */
  mask: Uint8Array;
}

/** "#rrggbb" as its three channels. */
function channels(colour: string): [number, number, number] {
  const n = Number.parseInt(colour.slice(1, 7), 16);
  return [(n >> 16) & 255, (n >> 8) & 255, n & 255];
}

/**
 * The frame `frame` ringed by `outline` pixels of `colour`: where the frame has a pixel, that
 * pixel; where it has none but one lies within `outline` pixels across, down or diagonally (the
 * frame shifted by −outline, 0 or +outline on each axis), the colour.
 */
export function outlineFrame(frame: Pixels, outline: number, colour: string): OutlinedFrame {
  const { side: s, data: src } = frame;
  const side = s + 2 * outline;
  const data = new Uint8ClampedArray(side * side * 4);
  const mask = new Uint8Array(side * side);
  const [r, g, b] = channels(colour);
  const opaque = (x: number, y: number) =>
    x >= 0 && y >= 0 && x < s && y < s && src[(y * s + x) * 4 + 3]! > 0;
  const shifts = [-outline, 0, outline];
  for (let y = 0; y < side; y += 1) {
    for (let x = 0; x < side; x += 1) {
      const fx = x - outline;
      const fy = y - outline;
      const at = y * side + x;
      if (opaque(fx, fy)) {
        const from = (fy * s + fx) * 4;
        data.set(src.subarray(from, from + 4), at * 4);
        mask[at] = 1;
      } else if (shifts.some((dy) => shifts.some((dx) => opaque(fx + dx, fy + dy)))) {
        data.set([r, g, b, 255], at * 4);
        mask[at] = 1;
      }
    }
  }
  return { side, data, mask };
}

/** Where both masks of the same side are drawn. */
export function maskBoth(a: Uint8Array, b: Uint8Array): Uint8Array {
  return a.map((v, i) => v & b[i]!);
}

export interface MaskRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/**
 * The drawn part of a square mask as rectangles in CSS pixels, `perCss` device pixels each
 * (rows of equal runs taken together). A CSS pixel counts as drawn only when all its device
 * pixels are, so nothing clear is ever in.
 */
export function maskRects(mask: Uint8Array, side: number, perCss: number): MaskRect[] {
  const step = perCss > 0 ? perCss : 1;
  const cells = Math.floor(side / step);
  const drawn = (cx: number, cy: number) => {
    const x0 = Math.ceil(cx * step);
    const y0 = Math.ceil(cy * step);
    const x1 = Math.min(side, Math.ceil((cx + 1) * step));
    const y1 = Math.min(side, Math.ceil((cy + 1) * step));
    for (let y = y0; y < y1; y += 1) {
      for (let x = x0; x < x1; x += 1) if (!mask[y * side + x]) return false;
    }
    return x1 > x0 && y1 > y0;
  };
  const runsOf = (cy: number) => {
    const runs: Array<[number, number]> = [];
    for (let cx = 0; cx < cells; cx += 1) {
      if (!drawn(cx, cy)) continue;
      const last = runs.at(-1);
      if (last && last[1] === cx) last[1] = cx + 1;
      else runs.push([cx, cx + 1]);
    }
    return runs;
  };
  const rects: MaskRect[] = [];
  let open: Array<{ rect: MaskRect; key: string }> = [];
  for (let cy = 0; cy < cells; cy += 1) {
    const runs = runsOf(cy);
    const key = runs.map(([a, b]) => `${a}-${b}`).join(',');
    if (open.length > 0 && open[0]!.key === key) {
      for (const o of open) o.rect.height += 1;
      continue;
    }
    open = runs.map(([a, b]) => {
      const rect = { x: a, y: cy, width: b - a, height: 1 };
      rects.push(rect);
      return { rect, key };
    });
  }
  return rects;
}
