/*
 * Character packs: the manifest format (schema version 1), its validator, the sheet layout and the
 * registry of compiled-in packs. Pure: the compiled-in files themselves are gathered in packs.ts.
 * A pack comes from our own build, but its manifest is still checked field by field, so a broken
 * pack is left out with its reasons instead of breaking the character.
 */

/** The sprite states a pack binds to clips, in the validator's order. */
export const SPRITE_STATES = [
  'IDLE',
  'FOCUSING',
  'PAUSED',
  'BREAK',
  'DISTRACTED',
  'TASK_COMPLETED',
  'DAY_COMPLETED',
  'ENCOURAGEMENT',
  'HOVER',
  'HELD',
  'SNOOZED',
] as const;

export type SpriteState = (typeof SPRITE_STATES)[number];

/** The states every pack must bind. */
export const REQUIRED_STATES: readonly SpriteState[] = [
  'IDLE',
  'FOCUSING',
  'BREAK',
  'TASK_COMPLETED',
];

export type LoopMode = 'loop' | 'once' | 'pingpong';

export interface Clip {
  frames: number[];
  durationsMs: number[];
  loop: LoopMode;
}

export interface StateVariant {
  clip: string;
  everyMs: [number, number];
}

export interface StateBinding {
  clip: string;
  variants?: StateVariant[];
}

export interface PackManifest {
  schemaVersion: 1;
  id: string;
  name: string;
  version: string;
  author: string;
  license: string;
  frameSize: [32, 32];
  anchor: [number, number];
  sheet: string;
  clips: Record<string, Clip>;
  states: Partial<Record<SpriteState, StateBinding>>;
  fallbacks?: Partial<Record<SpriteState, SpriteState>>;
}

/** The frame side in sheet pixels; the only one schema version 1 allows. */
export const FRAME_SIDE = 32;

/** The most bytes a pack's files may take together. */
export const PACK_BUDGET_BYTES = 262144;

export type PackErrorCode =
  | 'NOT_OBJECT'
  | 'UNKNOWN_FIELD'
  | 'MISSING_FIELD'
  | 'BAD_SCHEMA_VERSION'
  | 'BAD_ID'
  | 'BAD_TYPE'
  | 'BAD_FRAME_SIZE'
  | 'BAD_ANCHOR'
  | 'BAD_SHEET_NAME'
  | 'BAD_CLIP'
  | 'FRAME_OUT_OF_RANGE'
  | 'UNKNOWN_STATE'
  | 'UNKNOWN_CLIP'
  | 'MISSING_REQUIRED_STATE'
  | 'FALLBACK_CYCLE'
  | 'BAD_SHEET_SIZE'
  | 'PACK_TOO_LARGE';

export interface PackValidationError {
  code: PackErrorCode;
  /** Dotted, list positions in brackets; "" for the whole manifest. */
  path: string;
  message: string;
}

export type PackValidationResult =
  { ok: true; manifest: PackManifest } | { ok: false; errors: PackValidationError[] };

/** What the renderer knows once the sheet is decoded. */
export interface SheetInfo {
  width: number;
  height: number;
  /** The pack's files together, in bytes. */
  packBytes?: number;
}

export interface CompanionPack {
  manifest: PackManifest;
  folder: string;
}

export interface RejectedPack {
  folder: string;
  errors: PackValidationError[];
}

export interface PackRegistry {
  packs: CompanionPack[];
  rejected: RejectedPack[];
}

const MANIFEST_KEYS = [
  'schemaVersion',
  'id',
  'name',
  'version',
  'author',
  'license',
  'frameSize',
  'anchor',
  'sheet',
  'clips',
  'states',
  'fallbacks',
] as const;
const REQUIRED_KEYS = MANIFEST_KEYS.filter((key) => key !== 'fallbacks');
const TEXT_KEYS = ['name', 'version', 'author', 'license'] as const;
const CLIP_KEYS = ['frames', 'durationsMs', 'loop'];
const BINDING_KEYS = ['clip', 'variants'];
const VARIANT_KEYS = ['clip', 'everyMs'];
const LOOP_MODES = ['loop', 'once', 'pingpong'];

const KEBAB = '[a-z0-9]+(?:-[a-z0-9]+)*';
const ID_RULE = new RegExp(`^${KEBAB}$`);
const CLIP_NAME_RULE = new RegExp(`^${KEBAB}(?:\\.${KEBAB})?$`);
const SHEET_NAME_RULE = /^[a-z0-9][a-z0-9._-]*\.png$/;
const MAX_ID_LENGTH = 64;
const MAX_TEXT_LENGTH = 200;
const MAX_DURATION_MS = 60000;

type JsonObject = Record<string, unknown>;

function isObject(value: unknown): value is JsonObject {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

const isInteger = (value: unknown): value is number => Number.isInteger(value);

function isSpriteState(value: unknown): value is SpriteState {
  return typeof value === 'string' && (SPRITE_STATES as readonly string[]).includes(value);
}

/** Whole frames along one side of a sheet; none for a size that is not a positive number. */
function cells(pixels: number): number {
  return Number.isFinite(pixels) && pixels > 0 ? Math.floor(pixels / FRAME_SIDE) : 0;
}

/** The frames a sheet of this size holds, read row by row. */
export function frameCount(width: number, height: number): number {
  return cells(width) * cells(height);
}

/** The top-left sheet pixel of frame `frame` on a sheet `width` pixels wide. */
export function framePosition(frame: number, width: number): { sx: number; sy: number } {
  const columns = Math.max(1, cells(width));
  return {
    sx: (frame % columns) * FRAME_SIDE,
    sy: Math.floor(frame / columns) * FRAME_SIDE,
  };
}

/**
 * Checks a parsed manifest and, with `sheet`, its frames against the decoded sheet. Never throws:
 * every problem is one entry, in the order the checks run.
 */
export function validatePackManifest(manifest: unknown, sheet?: SheetInfo): PackValidationResult {
  if (!isObject(manifest)) {
    return {
      ok: false,
      errors: [{ code: 'NOT_OBJECT', path: '', message: 'manifest must be a JSON object' }],
    };
  }
  const errors: PackValidationError[] = [];
  const fail = (code: PackErrorCode, path: string, message: string) =>
    errors.push({ code, path, message });
  const has = (object: JsonObject, key: string) => Object.hasOwn(object, key);
  const unknownKeys = (object: JsonObject, allowed: readonly string[], prefix: string) => {
    for (const key of Object.keys(object)) {
      if (!allowed.includes(key)) fail('UNKNOWN_FIELD', prefix + key, `unknown field "${key}"`);
    }
  };

  unknownKeys(manifest, MANIFEST_KEYS, '');
  for (const key of REQUIRED_KEYS) {
    if (!has(manifest, key)) fail('MISSING_FIELD', key, `missing "${key}"`);
  }

  if (has(manifest, 'schemaVersion') && manifest.schemaVersion !== 1) {
    fail('BAD_SCHEMA_VERSION', 'schemaVersion', 'only schemaVersion 1 is supported');
  }
  if (has(manifest, 'id')) {
    const id = manifest.id;
    if (typeof id !== 'string' || !ID_RULE.test(id) || id.length > MAX_ID_LENGTH) {
      fail('BAD_ID', 'id', 'id must be lowercase kebab-case');
    }
  }
  for (const key of TEXT_KEYS) {
    if (!has(manifest, key)) continue;
    const text = manifest[key];
    if (typeof text !== 'string' || !/\S/.test(text) || text.length > MAX_TEXT_LENGTH) {
      fail('BAD_TYPE', key, `"${key}" must be non-empty text (≤200 chars)`);
    }
  }
  if (has(manifest, 'frameSize')) {
    const size = manifest.frameSize;
    if (!Array.isArray(size) || size.length !== 2 || size.some((side) => side !== FRAME_SIDE)) {
      fail('BAD_FRAME_SIZE', 'frameSize', 'frameSize must be [32, 32]');
    }
  }
  if (has(manifest, 'anchor')) {
    const anchor = manifest.anchor;
    const inside = (v: unknown) => isInteger(v) && v >= 0 && v < FRAME_SIDE;
    if (!Array.isArray(anchor) || anchor.length !== 2 || !anchor.every(inside)) {
      fail('BAD_ANCHOR', 'anchor', 'anchor must be two integers inside the frame');
    }
  }
  if (has(manifest, 'sheet')) {
    const name = manifest.sheet;
    if (typeof name !== 'string' || !SHEET_NAME_RULE.test(name)) {
      fail('BAD_SHEET_NAME', 'sheet', 'sheet must be a plain .png file name in the pack folder');
    }
  }

  const count = sheet ? frameCount(sheet.width, sheet.height) : null;

  const knownClips = new Set<string>();
  if (has(manifest, 'clips')) {
    const clips = manifest.clips;
    if (!isObject(clips) || Object.keys(clips).length === 0) {
      fail('BAD_TYPE', 'clips', 'clips must be a non-empty object');
    } else {
      for (const [name, clip] of Object.entries(clips)) {
        const path = `clips.${name}`;
        if (!CLIP_NAME_RULE.test(name)) {
          fail(
            'BAD_CLIP',
            path,
            `clip name "${name}" must be "state" or "state.variant" in lowercase`,
          );
        }
        if (!isObject(clip)) {
          fail('BAD_CLIP', path, 'clip must be an object');
          continue;
        }
        unknownKeys(clip, CLIP_KEYS, `${path}.`);
        const frames = clip.frames;
        if (
          !Array.isArray(frames) ||
          frames.length === 0 ||
          !frames.every((f) => isInteger(f) && f >= 0)
        ) {
          fail('BAD_CLIP', `${path}.frames`, 'frames must be a non-empty list of frame indices');
        } else if (count !== null) {
          frames.forEach((frame: number, index) => {
            if (!(frame < count)) {
              fail(
                'FRAME_OUT_OF_RANGE',
                `${path}.frames[${index}]`,
                `frame ${frame} is outside the sheet (${count} frames)`,
              );
            }
          });
        }
        const durations = clip.durationsMs;
        if (
          !Array.isArray(durations) ||
          !durations.every((d) => isInteger(d) && d >= 1 && d <= MAX_DURATION_MS)
        ) {
          fail(
            'BAD_CLIP',
            `${path}.durationsMs`,
            'durations must be whole milliseconds between 1 and 60000',
          );
        } else if (Array.isArray(frames) && frames.length !== durations.length) {
          fail('BAD_CLIP', `${path}.durationsMs`, 'one duration per frame');
        }
        if (typeof clip.loop !== 'string' || !LOOP_MODES.includes(clip.loop)) {
          fail('BAD_CLIP', `${path}.loop`, 'loop must be "loop", "once" or "pingpong"');
        }
        knownClips.add(name);
      }
    }
  }

  const clipError = (value: unknown, path: string) => {
    if (typeof value === 'string' && knownClips.has(value)) return false;
    fail('UNKNOWN_CLIP', path, `clip "${String(value)}" does not exist`);
    return true;
  };

  const bound = new Set<string>();
  if (has(manifest, 'states')) {
    const states = manifest.states;
    if (!isObject(states)) {
      fail('BAD_TYPE', 'states', 'states must be an object');
    } else {
      for (const [name, binding] of Object.entries(states)) {
        const path = `states.${name}`;
        if (!isSpriteState(name)) {
          fail('UNKNOWN_STATE', path, `"${name}" is not a logical state`);
          continue;
        }
        if (!isObject(binding)) {
          fail('BAD_TYPE', path, 'state binding must be an object');
          continue;
        }
        unknownKeys(binding, BINDING_KEYS, `${path}.`);
        if (!clipError(binding.clip, `${path}.clip`)) bound.add(name);
        if (!has(binding, 'variants')) continue;
        const variants = binding.variants;
        if (!Array.isArray(variants)) {
          fail('BAD_TYPE', `${path}.variants`, 'variants must be a list');
          continue;
        }
        variants.forEach((variant: unknown, index) => {
          const at = `${path}.variants[${index}]`;
          if (!isObject(variant)) {
            fail('BAD_TYPE', at, 'variant must be an object');
            return;
          }
          unknownKeys(variant, VARIANT_KEYS, `${at}.`);
          clipError(variant.clip, `${at}.clip`);
          const every = variant.everyMs;
          if (
            !Array.isArray(every) ||
            every.length !== 2 ||
            !every.every((ms) => isInteger(ms) && ms >= 1) ||
            (every[0] as number) > (every[1] as number)
          ) {
            fail(
              'BAD_TYPE',
              `${at}.everyMs`,
              'everyMs must be [min, max] in whole milliseconds, min ≤ max',
            );
          }
        });
      }
    }
  }

  // Only an error at the state's own binding hides it; "states.IDLEX" says nothing about IDLE.
  for (const state of REQUIRED_STATES) {
    const own = `states.${state}`;
    const reported = errors.some((e) => e.path === own || e.path.startsWith(`${own}.`));
    if (!bound.has(state) && !reported) {
      fail('MISSING_REQUIRED_STATE', own, `required state ${state} is missing`);
    }
  }

  if (has(manifest, 'fallbacks')) {
    const fallbacks = manifest.fallbacks;
    if (!isObject(fallbacks)) {
      fail('BAD_TYPE', 'fallbacks', 'fallbacks must be an object');
    } else {
      for (const [from, to] of Object.entries(fallbacks)) {
        const path = `fallbacks.${from}`;
        if (!isSpriteState(from)) fail('UNKNOWN_STATE', path, `"${from}" is not a logical state`);
        if (!isSpriteState(to)) {
          fail('UNKNOWN_STATE', path, `"${String(to)}" is not a logical state`);
        }
      }
      for (const from of Object.keys(fallbacks)) {
        const passed = new Set<string>();
        let current: unknown = from;
        while (typeof current === 'string' && has(fallbacks, current) && !bound.has(current)) {
          if (passed.has(current)) {
            fail(
              'FALLBACK_CYCLE',
              `fallbacks.${from}`,
              `fallbacks from ${from} loop without reaching a bound state`,
            );
            break;
          }
          passed.add(current);
          current = fallbacks[current];
        }
      }
    }
  }

  if (sheet) {
    const { width, height, packBytes } = sheet;
    const whole = (side: number) => isInteger(side) && side >= 1 && side % FRAME_SIDE === 0;
    if (!whole(width) || !whole(height)) {
      fail(
        'BAD_SHEET_SIZE',
        'sheet',
        `sheet must be a whole number of 32×32 frames (got ${width}×${height})`,
      );
    }
    if (packBytes !== undefined && packBytes > PACK_BUDGET_BYTES) {
      fail('PACK_TOO_LARGE', 'sheet', `pack is ${packBytes} bytes; the budget is 262144`);
    }
  }

  return errors.length === 0
    ? { ok: true, manifest: manifest as unknown as PackManifest }
    : { ok: false, errors };
}

/**
 * The packs of the compiled-in manifests, keyed by their paths (".../companions/{folder}/
 * manifest.json"): each validated without a sheet, its id matched against its folder, the valid
 * ones sorted by id. Rejected packs are logged once and are absent from then on.
 */
export function buildPackRegistry(manifests: Readonly<Record<string, unknown>>): PackRegistry {
  const packs: CompanionPack[] = [];
  const rejected: RejectedPack[] = [];
  for (const [path, manifest] of Object.entries(manifests)) {
    const folder = path.replace(/\/manifest\.json$/, '').replace(/^.*\//, '');
    const result = validatePackManifest(manifest);
    if (!result.ok) {
      rejected.push({ folder, errors: result.errors });
    } else if (result.manifest.id !== folder) {
      const message = `id "${result.manifest.id}" must match its folder "${folder}"`;
      rejected.push({ folder, errors: [{ code: 'BAD_ID', path: 'id', message }] });
    } else {
      packs.push({ manifest: result.manifest, folder });
    }
  }
  // Plain code-unit order, the same in every locale.
  packs.sort((a, b) =>
    a.manifest.id < b.manifest.id ? -1 : a.manifest.id > b.manifest.id ? 1 : 0,
  );
  if (rejected.length > 0) console.error('[companion] packs rejected', rejected);
  return { packs, rejected };
}
