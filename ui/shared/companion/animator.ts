/*
 * The sprite animator: which sprite state a companion state shows, which clip a pack binds to it,
 * and the frame-by-frame playback of that clip with its variants. Framework-free; timers and the
 * random source are injected, so tests drive it with fake ones.
 */
import type { Clip, PackManifest, SpriteState, StateBinding } from './pack';
import type { CompanionState } from './state';

export interface SpriteFlags {
  state: CompanionState;
  held?: boolean;
  hover?: boolean;
  snoozed?: boolean;
}

/** The sprite state to show: held beats everything, the short celebrations beat hover and snooze. */
export function spriteStateFor({ state, held, hover, snoozed }: SpriteFlags): SpriteState {
  if (held) return 'HELD';
  const mapped: SpriteState = state === 'COMPLETED' ? 'TASK_COMPLETED' : state;
  if (mapped === 'TASK_COMPLETED' || mapped === 'DAY_COMPLETED' || mapped === 'ENCOURAGEMENT') {
    return mapped;
  }
  if (hover) return 'HOVER';
  if (snoozed) return 'SNOOZED';
  return mapped;
}

/**
 * The state whose binding plays for `state`, following the pack's fallbacks; IDLE when the walk
 * ends without one (no fallback, or a loop). Throws only for a manifest that binds no IDLE, which
 * a validated pack never is.
 */
export function resolveBinding(
  manifest: PackManifest,
  state: SpriteState,
): { state: SpriteState; binding: StateBinding } {
  const passed = new Set<SpriteState>();
  let current: SpriteState | undefined = state;
  while (current !== undefined && !passed.has(current)) {
    const binding = own(manifest.states, current);
    if (binding) return { state: current, binding };
    passed.add(current);
    current = manifest.fallbacks ? own(manifest.fallbacks, current) : undefined;
  }
  const idle = own(manifest.states, 'IDLE');
  if (!idle) throw new Error(`companion pack "${manifest.id}" has no IDLE state`);
  return { state: 'IDLE', binding: idle };
}

function own<K extends string, V>(record: Partial<Record<K, V>>, key: K): V | undefined {
  return Object.hasOwn(record, key) ? record[key] : undefined;
}

export interface SpriteTimers {
  set(callback: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

/** The window's one-shot timers. */
export const defaultTimers: SpriteTimers = {
  set: (callback, ms) => setTimeout(callback, ms),
  clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface SpriteAnimatorOptions {
  /** Called with each new frame index; a step that keeps the frame on screen calls nothing. */
  onFrame: (frame: number) => void;
  timers?: SpriteTimers;
  /** Uniform numbers in [0, 1). */
  random?: () => number;
}

/** A frame whose duration the manifest lacks stays this long. */
const MISSING_DURATION_MS = 100;

/**
 * Plays one pack's clips for one sprite. Idle until the first `play`; no timer runs for a still
 * clip, a finished "once" clip, in reduced motion or while not running.
 */
export class SpriteAnimator {
  private manifest: PackManifest;
  private readonly onFrame: (frame: number) => void;
  private readonly timers: SpriteTimers;
  private readonly random: () => number;
  private state: SpriteState | null = null;
  private binding: StateBinding | null = null;
  private clip: Clip | null = null;
  private inVariant = false;
  private step = 0;
  private dir: 1 | -1 = 1;
  private frameTimer: unknown = null;
  private variantTimer: unknown = null;
  private lastFrame: number | null = null;
  private running = true;
  private reducedMotion = false;
  private slow = 1;

  constructor(manifest: PackManifest, options: SpriteAnimatorOptions) {
    this.manifest = manifest;
    this.onFrame = options.onFrame;
    this.timers = options.timers ?? defaultTimers;
    this.random = options.random ?? Math.random;
  }

  /** The last frame index passed to `onFrame`, or none. */
  get frame(): number | null {
    return this.lastFrame;
  }

  play(state: SpriteState): void {
    if (state === this.state) return;
    this.state = state;
    this.restart();
  }

  setManifest(manifest: PackManifest): void {
    if (manifest === this.manifest) return;
    this.manifest = manifest;
    this.lastFrame = null;
    this.restart();
  }

  /** Pausing keeps the frame on screen; resuming gives it its full duration again. */
  setRunning(running: boolean): void {
    if (running === this.running) return;
    this.running = running;
    if (running) {
      this.scheduleFrame();
      this.scheduleVariant();
    } else {
      this.clearTimers();
    }
  }

  setReducedMotion(reduced: boolean): void {
    if (reduced === this.reducedMotion) return;
    this.reducedMotion = reduced;
    this.restart();
  }

  /** Battery saver doubles every duration at once and holds back variants. */
  setBatterySaver(on: boolean): void {
    const slow = on ? 2 : 1;
    if (slow === this.slow) return;
    this.slow = slow;
    this.clearTimers();
    this.scheduleFrame();
    this.scheduleVariant();
  }

  dispose(): void {
    this.clearTimers();
    this.state = null;
    // Nothing can schedule again once the clip is gone.
    this.binding = null;
    this.clip = null;
  }

  private restart(): void {
    this.clearTimers();
    if (this.state === null) return;
    this.binding = resolveBinding(this.manifest, this.state).binding;
    this.enterClip(this.binding.clip, false);
    this.scheduleVariant();
  }

  private enterClip(name: string, variant: boolean): void {
    this.clip = own(this.manifest.clips, name) ?? null;
    this.inVariant = variant;
    this.step = 0;
    this.dir = 1;
    this.emit();
    this.scheduleFrame();
  }

  private emit(): void {
    let frame: number | undefined;
    if (this.reducedMotion) {
      const bound = this.binding ? own(this.manifest.clips, this.binding.clip) : undefined;
      frame = bound?.frames[0];
    } else {
      frame = this.clip?.frames[this.step];
    }
    if (frame === undefined || frame === this.lastFrame) return;
    this.lastFrame = frame;
    this.onFrame(frame);
  }

  private scheduleFrame(): void {
    this.cancel('frameTimer');
    const clip = this.clip;
    if (!clip || !this.running || this.reducedMotion) return;
    const last = clip.frames.length - 1;
    if (last === 0 && clip.loop !== 'once') return;
    if (clip.loop === 'once' && this.step >= last && !this.inVariant) return;
    const ms = (clip.durationsMs[this.step] ?? MISSING_DURATION_MS) * this.slow;
    this.frameTimer = this.timers.set(() => {
      this.frameTimer = null;
      this.advance();
    }, ms);
  }

  private advance(): void {
    const clip = this.clip;
    if (!clip) return;
    const n = clip.frames.length;
    if (clip.loop === 'loop') {
      this.step = (this.step + 1) % n;
    } else if (clip.loop === 'pingpong') {
      if (n > 1) {
        let next = this.step + this.dir;
        if (next < 0 || next > n - 1) {
          this.dir = this.dir === 1 ? -1 : 1;
          next = this.step + this.dir;
        }
        this.step = next;
      }
    } else if (this.step < n - 1) {
      this.step += 1;
    } else {
      // The last frame of a "once" variant has had its time: back to the bound clip.
      if (this.inVariant && this.binding) {
        this.enterClip(this.binding.clip, false);
        this.scheduleVariant();
      }
      return;
    }
    this.emit();
    this.scheduleFrame();
  }

  private scheduleVariant(): void {
    this.cancel('variantTimer');
    const variants = this.binding?.variants ?? [];
    const v = variants.length;
    if (v === 0 || !this.running || this.reducedMotion || this.slow > 1 || this.inVariant) return;
    // The variant is drawn first, then the wait; the wait is never slowed.
    const variant = variants[Math.min(v - 1, Math.floor(this.random() * v))];
    if (!variant) return;
    const [min, max] = variant.everyMs;
    const wait = min + Math.floor(this.random() * (max - min + 1));
    this.variantTimer = this.timers.set(() => {
      this.variantTimer = null;
      if (own(this.manifest.clips, variant.clip)) this.enterClip(variant.clip, true);
    }, wait);
  }

  private cancel(which: 'frameTimer' | 'variantTimer'): void {
    if (this[which] === null) return;
    this.timers.clear(this[which]);
    this[which] = null;
  }

  private clearTimers(): void {
    this.cancel('frameTimer');
    this.cancel('variantTimer');
  }
}
