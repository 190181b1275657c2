/* Builders for tests of packs and sprites: a small valid manifest and a pack made from it. */
import type { CompanionPack, PackManifest } from './pack';

/**
 * A valid manifest with two clips ("idle": frames 0 and 1, 100 ms each, looping; "idle.look":
 * frame 2, once) and the four required states bound to "idle", IDLE with the look as a variant.
 */
export function makeManifest(overrides: Partial<PackManifest> = {}): PackManifest {
  return {
    schemaVersion: 1,
    id: 'mini',
    name: 'Mini',
    version: '1.0.0',
    author: 'Tests',
    license: 'Test art.',
    frameSize: [32, 32],
    anchor: [16, 31],
    sheet: 'sheet.png',
    clips: {
      idle: { frames: [0, 1], durationsMs: [100, 100], loop: 'loop' },
      'idle.look': { frames: [2], durationsMs: [50], loop: 'once' },
    },
    states: {
      IDLE: { clip: 'idle', variants: [{ clip: 'idle.look', everyMs: [10, 20] }] },
      FOCUSING: { clip: 'idle' },
      BREAK: { clip: 'idle' },
      TASK_COMPLETED: { clip: 'idle' },
    },
    ...overrides,
  };
}

/** A registered pack whose folder is its id. */
export function makePack(id: string, overrides: Partial<PackManifest> = {}): CompanionPack {
  return { manifest: makeManifest({ id, name: id, ...overrides }), folder: id };
}
