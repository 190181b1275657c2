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
}

/** What the canvas shows, kept outside rendering so a new frame is a draw, not a render. */
interface Drawn {
  sheet: LoadedSheet | null;
  side: number;
  frame: number | null;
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
}: SpriteCanvasProps) {
  const ratio = useDevicePixelRatio();
  const reducedMotion = useMediaQuery('(prefers-reduced-motion: reduce)');
  const visible = usePageVisible();
  const loaded = usePackSheet(pack === undefined ? findPack(null) : pack, sources);
  const size =
    scale === undefined ? spriteSizeForBox(box ?? 32, ratio) : spriteSizeForScale(scale, ratio);

  const canvasRef = useRef<HTMLCanvasElement>(null);
  const drawn = useRef<Drawn>({ sheet: null, side: 0, frame: null });
  const animatorRef = useRef<SpriteAnimator | null>(null);

  const draw = useCallback(() => {
    const { sheet, side, frame } = drawn.current;
    if (!sheet || frame === null) return;
    const context = canvasRef.current?.getContext('2d');
    if (context) blitFrame(context, sheet, frame, side);
  }, []);

  // Before the paint: a resize clears the canvas, so it is drawn again before it is shown. A new
  // sheet waits for its own animator's first frame (next effect) rather than the old frame index.
  useLayoutEffect(() => {
    const sheet = loaded?.sheet ?? null;
    if (sheet !== drawn.current.sheet) drawn.current.frame = null;
    drawn.current.sheet = sheet;
    drawn.current.side = size.physical;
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
  return (
    <div
      className={`flex shrink-0 items-end justify-center ${className}`.trimEnd()}
      style={{ width: side, height: side }}
    >
      <canvas
        ref={canvasRef}
        width={size.physical}
        height={size.physical}
        role="img"
        aria-label={label}
        className="pixelated"
        style={{ width: size.css, height: size.css, opacity }}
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
    />
  );
}
