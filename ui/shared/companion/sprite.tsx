/*
 * The companion character on screen: `SpriteCanvas` draws a pack's sprite state on a canvas of
 * whole device pixels, `CompanionSprite` picks the pack and the sprite state for a companion
 * state. Both windows use them; nothing here reaches the host or the main window's store.
 */
import { useCallback, useLayoutEffect, useRef } from 'react';
import { clockPacedTimers } from '../hooks/useNow';
import { SpriteAnimator, spriteStateFor } from './animator';
import type { CompanionPack, SpriteState } from './pack';
import { findPack } from './packs';
import type { CompanionState } from './state';
import { useDevicePixelRatio, useMediaQuery, usePackSheet, usePageVisible } from './spriteHooks';
import type { SheetSources } from './spriteHooks';
import { blitFrame, spriteSizeForBox, spriteSizeForScale } from './spriteSize';
import type { LoadedSheet } from './spriteSize';
import { maskBoth, maskRects, outlineFrame } from './spriteOutline';
import type { OutlinedFrame } from './spriteOutline';

/** The outline's width around an outlined sprite, CSS pixels. */
export const OUTLINE_WIDTH = 2;

/**
 * Fired (bubbling) on an outlined sprite's canvas just before it draws a new frame, its
 * `data-shape` then holding what both frames cover: whoever shows only the drawn parts takes the
 * old frame's pixels away before the new frame is drawn (the frame waits for the promises given
 * to `detail.wait`, a moment at most), and the new ones once it is.
 */
export const SPRITE_SHAPE_EVENT = 'spriteshape';

export interface SpriteShapeDetail {
  wait: (done: Promise<unknown>) => void;
}

/** The longest a new frame waits for the old frame's pixels to be taken away. */
const SHAPE_WAIT_MS = 1000;

/** An outlined frame ready to blit, with its drawn part. */
interface OutlineCache {
  canvas: HTMLCanvasElement;
  frame: OutlinedFrame;
  shape: string;
}

// Per sheet, each frame outlined once at each canvas size.
const outlined = new WeakMap<LoadedSheet, Map<string, OutlineCache | null>>();

/** The drawn part as `data-shape` holds it: "x,y,w,h" rectangles in CSS pixels, space apart. */
function shapeText(mask: Uint8Array, side: number, ratio: number): string {
  return maskRects(mask, side, ratio)
    .map((r) => `${r.x},${r.y},${r.width},${r.height}`)
    .join(' ');
}

/** Frame `frame` of the sheet at `side` device pixels, ringed `o` device pixels wide; null where
 *  the canvas cannot be read back (the frame is then drawn without its outline). */
function outlinedFrame(
  sheet: LoadedSheet,
  frame: number,
  side: number,
  o: number,
  colour: string,
  ratio: number,
): OutlineCache | null {
  let frames = outlined.get(sheet);
  if (!frames) outlined.set(sheet, (frames = new Map<string, OutlineCache | null>()));
  const key = `${side}:${o}:${colour}:${frame}`;
  const cached = frames.get(key);
  if (cached !== undefined) return cached;
  let made: OutlineCache | null = null;
  const scratch = document.createElement('canvas');
  scratch.width = side;
  scratch.height = side;
  const context = scratch.getContext('2d');
  if (context && typeof context.getImageData === 'function') {
    blitFrame(context, sheet, frame, side);
    const pixels = context.getImageData(0, 0, side, side);
    const ringed = outlineFrame({ side, data: pixels.data }, o, colour);
    const canvas = document.createElement('canvas');
    canvas.width = ringed.side;
    canvas.height = ringed.side;
    const target = canvas.getContext('2d');
    if (target && typeof target.putImageData === 'function') {
      const image = target.createImageData(ringed.side, ringed.side);
      image.data.set(ringed.data);
      target.putImageData(image, 0, 0);
      made = { canvas, frame: ringed, shape: shapeText(ringed.mask, ringed.side, ratio) };
    }
  }
  frames.set(key, made);
  return made;
}

export interface SpriteCanvasProps {
  /** The pack to draw; the default pack when absent, nothing when none. */
  pack?: CompanionPack | null;
  state: SpriteState;
  /** A whole-number scale; without it the sprite fits `box`. */
  scale?: number;
  /** The square box in CSS pixels (32 when absent). */
  box?: number;
  running?: boolean;
  batterySaver?: boolean;
  label: string;
  className?: string;
  opacity?: number;
  /** Where sheets come from; the compiled-in packs unless a test gives others. */
  sources?: SheetSources;
  /**
   * An outline of OUTLINE_WIDTH CSS pixels in this colour ("#rrggbb") drawn with each frame
   * (outside the sprite's box, which keeps its size); the canvas is then a drawn part
   * (`data-drawn`) whose `data-shape` is exactly the pixels it shows.
   */
  outline?: string;
}

/** What the canvas shows, kept outside rendering so a new frame is a draw, not a render. */
interface Drawn {
  sheet: LoadedSheet | null;
  side: number;
  frame: number | null;
  /** The outlined frame on the canvas now, if any. */
  shown: OutlineCache | null;
  /** Counts the draws asked for: a frame waiting to be drawn gives way to a newer one. */
  ticket: number;
}

export function SpriteCanvas({
  pack,
  state,
  scale,
  box,
  running = true,
  batterySaver = false,
  label,
  className = '',
  opacity,
  sources,
  outline,
}: SpriteCanvasProps) {
  const ratio = useDevicePixelRatio();
  const reducedMotion = useMediaQuery('(prefers-reduced-motion: reduce)');
  const visible = usePageVisible();
  const loaded = usePackSheet(pack === undefined ? findPack(null) : pack, sources);
  const size =
    scale === undefined ? spriteSizeForBox(box ?? 32, ratio) : spriteSizeForScale(scale, ratio);

  const canvasRef = useRef<HTMLCanvasElement>(null);
  const drawn = useRef<Drawn>({ sheet: null, side: 0, frame: null, shown: null, ticket: 0 });
  const animatorRef = useRef<SpriteAnimator | null>(null);
  // The outline's width in device pixels: whole, so that it is as crisp as the sprite.
  const ring = outline ? Math.max(1, Math.round(OUTLINE_WIDTH * ratio)) : 0;

  const draw = useCallback(() => {
    const { sheet, side, frame } = drawn.current;
    const canvas = canvasRef.current;
    if (!sheet || frame === null || !canvas) return;
    const context = canvas.getContext('2d');
    if (!context) return;
    const next = outline ? outlinedFrame(sheet, frame, side, ring, outline, ratio) : null;
    if (!next) {
      blitFrame(context, sheet, frame, side);
      return;
    }
    const paint = () => {
      context.imageSmoothingEnabled = false;
      context.clearRect(0, 0, canvas.width, canvas.height);
      context.drawImage(next.canvas, 0, 0);
      drawn.current.shown = next;
      canvas.dataset.shape = next.shape;
    };
    const ticket = ++drawn.current.ticket;
    const before = drawn.current.shown;
    const waits: Array<Promise<unknown>> = [];
    if (before && before !== next && before.frame.side === next.frame.side) {
      canvas.dataset.shape = shapeText(
        maskBoth(before.frame.mask, next.frame.mask),
        next.frame.side,
        ratio,
      );
      const detail: SpriteShapeDetail = { wait: (done) => waits.push(done) };
      canvas.dispatchEvent(new CustomEvent(SPRITE_SHAPE_EVENT, { bubbles: true, detail }));
    }
    if (waits.length === 0) {
      paint();
      return;
    }
    // Drawn once the old pixels are gone (or a moment later all the same), unless a newer
    // frame came meanwhile.
    let timer: ReturnType<typeof setTimeout> | undefined;
    const late = new Promise((done) => (timer = setTimeout(done, SHAPE_WAIT_MS)));
    void Promise.race([Promise.allSettled(waits), late]).then(() => {
      clearTimeout(timer);
      if (drawn.current.ticket === ticket) paint();
    });
  }, [outline, ring, ratio]);

  // Before the paint: a resize clears the canvas, so it is drawn again before it is shown. A new
  // sheet waits for its own animator's first frame (next effect) rather than the old frame index.
  useLayoutEffect(() => {
    const sheet = loaded?.sheet ?? null;
    if (sheet !== drawn.current.sheet) drawn.current.frame = null;
    drawn.current.sheet = sheet;
    drawn.current.side = size.physical;
    drawn.current.shown = null;
    draw();
  }, [loaded, size.physical, draw]);

  // One animator per loaded pack; built before the paint, so a new pack shows its own frame
  // straight away rather than the old pack's frame index.
  useLayoutEffect(() => {
    if (!loaded) return;
    // While a clock shows seconds, a frame falls due on its tick and is drawn in its frame.
    const animator = new SpriteAnimator(loaded.pack.manifest, {
      onFrame: (frame) => {
        drawn.current.frame = frame;
        draw();
      },
      timers: clockPacedTimers,
    });
    animatorRef.current = animator;
    return () => {
      animator.dispose();
      animatorRef.current = null;
    };
  }, [loaded, draw]);

  useLayoutEffect(() => {
    const animator = animatorRef.current;
    if (!animator) return;
    animator.setReducedMotion(reducedMotion);
    animator.setBatterySaver(batterySaver);
    animator.play(state);
    animator.setRunning(running && visible);
  }, [loaded, reducedMotion, batterySaver, state, running, visible]);

  const side = box ?? size.css;
  // The outline lies around the sprite's box, which keeps its size and place.
  const physical = size.physical + 2 * ring;
  const cssRing = ring / (Number.isFinite(ratio) && ratio > 0 ? ratio : 1);
  return (
    <div
      className={`flex shrink-0 items-end justify-center ${className}`.trimEnd()}
      style={{ width: side, height: side }}
    >
      <canvas
        ref={canvasRef}
        width={physical}
        height={physical}
        role="img"
        aria-label={label}
        className="pixelated"
        data-drawn={outline ? '' : undefined}
        style={{
          width: size.css + 2 * cssRing,
          height: size.css + 2 * cssRing,
          margin: outline ? -cssRing : undefined,
          opacity,
        }}
      />
    </div>
  );
}

/** "Zuki, day completed": the pack's name and the state in lower case, its first underscore a space. */
export function spriteLabel(state: CompanionState, name = 'Zuki'): string {
  return `${name}, ${state.toLowerCase().replace('_', ' ')}`;
}

export interface CompanionSpriteProps {
  state: CompanionState;
  /** The square box in CSS pixels, used only without `scale`. */
  size?: number;
  /** The settings' scale (2, 3 or 4). */
  scale?: number;
  /** The pack's id; none shows the default pack. */
  companionId?: string | null;
  held?: boolean;
  hover?: boolean;
  snoozed?: boolean;
  running?: boolean;
  batterySaver?: boolean;
  opacity?: number;
  className?: string;
  /** See SpriteCanvasProps.outline. */
  outline?: string;
}

/** The animated companion in a companion state, at a scale or in a square box. */
export function CompanionSprite({
  state,
  size = 40,
  scale,
  companionId = null,
  held = false,
  hover = false,
  snoozed = false,
  running,
  batterySaver,
  opacity,
  className,
  outline,
}: CompanionSpriteProps) {
  const pack = findPack(companionId);
  return (
    <SpriteCanvas
      pack={pack}
      state={spriteStateFor({ state, held, hover, snoozed })}
      scale={scale}
      box={scale === undefined ? size : undefined}
      running={running}
      batterySaver={batterySaver}
      label={spriteLabel(state, pack?.manifest.name)}
      className={className}
      opacity={opacity}
      outline={outline}
    />
  );
}
