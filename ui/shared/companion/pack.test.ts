import { describe, expect, it, vi } from 'vitest';
import builtIn from '../../../companions/zuki/manifest.json';
import { buildPackRegistry, frameCount, framePosition, validatePackManifest } from './pack';
import type { SheetInfo } from './pack';
import { findPack } from './packs';
import { makeManifest, makePack } from './packTesting';

type Json = Record<string, unknown>;
type Row = [code: string, path: string, message: string];
type Change = (manifest: Json) => unknown;

const DROP = Symbol('drop');

/** A change that sets the value at each path of the manifest, or with DROP removes the key. */
function edit(...changes: Array<[path: string[], value: unknown]>): Change {
  return (manifest) => {
    for (const [path, value] of changes) {
      const parent = path.slice(0, -1).reduce((at, key) => at[key] as Json, manifest);
      const key = path.at(-1) ?? '';
      if (value === DROP) delete parent[key];
      else parent[key] = value;
    }
  };
}

const REQUIRED_MISSING: Row[] = ['IDLE', 'FOCUSING', 'BREAK', 'TASK_COMPLETED'].map((s) => [
  'MISSING_REQUIRED_STATE',
  `states.${s}`,
  `required state ${s} is missing`,
]);
const unknownClip = (path: string, value: string): Row => [
  'UNKNOWN_CLIP',
  path,
  `clip "${value}" does not exist`,
];
const durations = (path: string): Row => [
  'BAD_CLIP',
  path,
  'durations must be whole milliseconds between 1 and 60000',
];
const onePerFrame = (path: string): Row => ['BAD_CLIP', path, 'one duration per frame'];
const badType = (key: string): Row => [
  'BAD_TYPE',
  key,
  `"${key}" must be non-empty text (≤200 chars)`,
];
const badId: Row = ['BAD_ID', 'id', 'id must be lowercase kebab-case'];
const cycle = (from: string): Row => [
  'FALLBACK_CYCLE',
  `fallbacks.${from}`,
  `fallbacks from ${from} loop without reaching a bound state`,
];
const notState = (path: string, name: string): Row => [
  'UNKNOWN_STATE',
  path,
  `"${name}" is not a logical state`,
];
const everyMs: Row = [
  'BAD_TYPE',
  'states.IDLE.variants[0].everyMs',
  'everyMs must be [min, max] in whole milliseconds, min ≤ max',
];
const sheetSize = (got: string): Row => [
  'BAD_SHEET_SIZE',
  'sheet',
  `sheet must be a whole number of 32×32 frames (got ${got})`,
];
const tooLarge = (bytes: number): Row => [
  'PACK_TOO_LARGE',
  'sheet',
  `pack is ${bytes} bytes; the budget is 262144`,
];

const SHEET: SheetInfo = { width: 256, height: 96 };

// Each row changes the small valid manifest of makeManifest (or returns a manifest of its own)
// and lists the errors in the order the checks report them; [] means valid.
const cases: Array<[string, Change, Row[], SheetInfo?]> = [
  ['the small manifest', () => {}, []],
  ['the built-in manifest', () => structuredClone(builtIn), [], SHEET],
  ['null', () => null, [['NOT_OBJECT', '', 'manifest must be a JSON object']]],
  ['a list', () => [], [['NOT_OBJECT', '', 'manifest must be a JSON object']]],
  ['a number', () => 1, [['NOT_OBJECT', '', 'manifest must be a JSON object']]],
  ['text', () => '{}', [['NOT_OBJECT', '', 'manifest must be a JSON object']]],
  [
    'an empty object',
    () => ({}),
    [
      // Every key but fallbacks, in the order of the small manifest (the format's order).
      ...Object.keys(makeManifest()).map((key): Row => ['MISSING_FIELD', key, `missing "${key}"`]),
      ...REQUIRED_MISSING,
    ],
  ],
  [
    'the built-in manifest with an extra key',
    () => ({ ...structuredClone(builtIn), extra: true }),
    [['UNKNOWN_FIELD', 'extra', 'unknown field "extra"']],
  ],
  [
    'unknown keys in their order, then a present null',
    (m) => ({ zeta: 1, ...m, alpha: 2, schemaVersion: null }),
    [
      ['UNKNOWN_FIELD', 'zeta', 'unknown field "zeta"'],
      ['UNKNOWN_FIELD', 'alpha', 'unknown field "alpha"'],
      ['BAD_SCHEMA_VERSION', 'schemaVersion', 'only schemaVersion 1 is supported'],
    ],
  ],
  [
    'schemaVersion as text',
    edit([['schemaVersion'], '1']),
    [['BAD_SCHEMA_VERSION', 'schemaVersion', 'only schemaVersion 1 is supported']],
  ],
  ['an id of 65 letters', edit([['id'], 'a'.repeat(65)]), [badId]],
  ['an id of 64 letters', edit([['id'], 'a'.repeat(64)]), []],
  ['the id a-b-2', edit([['id'], 'a-b-2']), []],
  ...['Zuki', 'a--b', '-a', 'a-', 'a_b', ''].map((id): [string, Change, Row[]] => [
    `the id "${id}"`,
    edit([['id'], id]),
    [badId],
  ]),
  ['a number as id', edit([['id'], 7]), [badId]],
  ['a name of spaces', edit([['name'], ' \t ']), [badType('name')]],
  ['a name of 201 code units', edit([['name'], 'n'.repeat(201)]), [badType('name')]],
  ['a name of 200 code units', edit([['name'], '😀'.repeat(100)]), []],
  [
    'all four texts wrong, in order',
    (m) => Object.assign(m, { license: '', author: null, version: 1, name: [] }),
    [badType('name'), badType('version'), badType('author'), badType('license')],
  ],
  ...[[32], [32, 32, 32], [16, 32], '32', null].map((size): [string, Change, Row[]] => [
    `frameSize ${JSON.stringify(size)}`,
    edit([['frameSize'], size]),
    [['BAD_FRAME_SIZE', 'frameSize', 'frameSize must be [32, 32]']],
  ]),
  ...[[32, 0], [0, -1], [1.5, 3], [16], ['16', '31']].map((anchor): [string, Change, Row[]] => [
    `anchor ${JSON.stringify(anchor)}`,
    edit([['anchor'], anchor]),
    [['BAD_ANCHOR', 'anchor', 'anchor must be two integers inside the frame']],
  ]),
  ['anchor [0, 31]', edit([['anchor'], [0, 31]]), []],
  ...['art/sheet.png', 'Sheet.png', 'sheet.gif', '.png', '_a.png', 5].map(
    (sheet): [string, Change, Row[]] => [
      `sheet ${JSON.stringify(sheet)}`,
      edit([['sheet'], sheet]),
      [['BAD_SHEET_NAME', 'sheet', 'sheet must be a plain .png file name in the pack folder']],
    ],
  ),
  ['sheet "0_a-b.c.png"', edit([['sheet'], '0_a-b.c.png']), []],
  [
    'clips as a list: no clip is known',
    edit([['clips'], []]),
    [
      ['BAD_TYPE', 'clips', 'clips must be a non-empty object'],
      unknownClip('states.IDLE.clip', 'idle'),
      unknownClip('states.IDLE.variants[0].clip', 'idle.look'),
      unknownClip('states.FOCUSING.clip', 'idle'),
      unknownClip('states.BREAK.clip', 'idle'),
      unknownClip('states.TASK_COMPLETED.clip', 'idle'),
    ],
  ],
  [
    'clips empty',
    (m) => Object.assign(m, { clips: {}, states: {} }),
    [['BAD_TYPE', 'clips', 'clips must be a non-empty object'], ...REQUIRED_MISSING],
  ],
  [
    'a clip named idle.look.more stays known',
    edit(
      [['clips', 'idle.look.more'], makeManifest().clips.idle],
      [['states', 'FOCUSING', 'clip'], 'idle.look.more'],
    ),
    [
      [
        'BAD_CLIP',
        'clips.idle.look.more',
        'clip name "idle.look.more" must be "state" or "state.variant" in lowercase',
      ],
    ],
  ],
  [
    'a clip that is not an object is not known',
    edit([['clips', 'idle'], 5]),
    [
      ['BAD_CLIP', 'clips.idle', 'clip must be an object'],
      unknownClip('states.IDLE.clip', 'idle'),
      unknownClip('states.FOCUSING.clip', 'idle'),
      unknownClip('states.BREAK.clip', 'idle'),
      unknownClip('states.TASK_COMPLETED.clip', 'idle'),
    ],
  ],
  [
    'a badly named clip that is not an object',
    edit([['clips', 'Nap'], null]),
    [
      ['BAD_CLIP', 'clips.Nap', 'clip name "Nap" must be "state" or "state.variant" in lowercase'],
      ['BAD_CLIP', 'clips.Nap', 'clip must be an object'],
    ],
  ],
  [
    'every clip check at once',
    edit([['clips', 'idle'], { speed: 2, frames: [0, -1], durationsMs: [0], loop: 'bounce' }]),
    [
      ['UNKNOWN_FIELD', 'clips.idle.speed', 'unknown field "speed"'],
      ['BAD_CLIP', 'clips.idle.frames', 'frames must be a non-empty list of frame indices'],
      durations('clips.idle.durationsMs'),
      ['BAD_CLIP', 'clips.idle.loop', 'loop must be "loop", "once" or "pingpong"'],
    ],
  ],
  [
    'an empty clip',
    edit([['clips', 'idle'], {}]),
    [
      ['BAD_CLIP', 'clips.idle.frames', 'frames must be a non-empty list of frame indices'],
      durations('clips.idle.durationsMs'),
      ['BAD_CLIP', 'clips.idle.loop', 'loop must be "loop", "once" or "pingpong"'],
    ],
  ],
  [
    'frames [] and fractions',
    edit([['clips', 'idle', 'frames'], []], [['clips', 'idle.look', 'frames'], [1.5]]),
    [
      ['BAD_CLIP', 'clips.idle.frames', 'frames must be a non-empty list of frame indices'],
      onePerFrame('clips.idle.durationsMs'),
      ['BAD_CLIP', 'clips.idle.look.frames', 'frames must be a non-empty list of frame indices'],
    ],
  ],
  [
    'two frames, one duration',
    edit([['clips', 'idle', 'durationsMs'], [100]]),
    [onePerFrame('clips.idle.durationsMs')],
  ],
  [
    'durations out of range, whatever their count',
    edit([
      ['clips', 'idle.look', 'durationsMs'],
      [0, 60001],
    ]),
    [durations('clips.idle.look.durationsMs')],
  ],
  [
    'no duration for one frame',
    edit([['clips', 'idle.look', 'durationsMs'], []]),
    [onePerFrame('clips.idle.look.durationsMs')],
  ],
  [
    'durations 1 and 60000',
    edit([
      ['clips', 'idle', 'durationsMs'],
      [1, 60000],
    ]),
    [],
  ],
  [
    'frame 1000 without a sheet',
    edit([
      ['clips', 'idle', 'frames'],
      [0, 1000],
    ]),
    [],
  ],
  [
    'frames against a 250×96 sheet (7 × 3 frames)',
    edit([['clips', 'idle'], { frames: [20, 21, 0, 22], durationsMs: [1, 1, 1, 1], loop: 'loop' }]),
    [
      ['FRAME_OUT_OF_RANGE', 'clips.idle.frames[1]', 'frame 21 is outside the sheet (21 frames)'],
      ['FRAME_OUT_OF_RANGE', 'clips.idle.frames[3]', 'frame 22 is outside the sheet (21 frames)'],
      sheetSize('250×96'),
    ],
    { width: 250, height: 96 },
  ],
  [
    'the built-in clips against a 224×96 sheet (21 frames)',
    () => structuredClone(builtIn),
    [
      ['FRAME_OUT_OF_RANGE', 'clips.idle.frames[1]', 'frame 22 is outside the sheet (21 frames)'],
      ['FRAME_OUT_OF_RANGE', 'clips.idle.frames[3]', 'frame 22 is outside the sheet (21 frames)'],
      ['FRAME_OUT_OF_RANGE', 'clips.held.frames[0]', 'frame 21 is outside the sheet (21 frames)'],
    ],
    { width: 224, height: 96 },
  ],
  [
    'states as a list',
    edit([['states'], []]),
    [['BAD_TYPE', 'states', 'states must be an object'], ...REQUIRED_MISSING],
  ],
  [
    'COMPLETED is not a sprite state',
    edit([['states', 'COMPLETED'], { clip: 'idle' }]),
    [notState('states.COMPLETED', 'COMPLETED')],
  ],
  [
    'an error at states.IDLEX does not hide a missing IDLE',
    edit([['states', 'IDLEX'], makeManifest().states.IDLE], [['states', 'IDLE'], DROP]),
    [notState('states.IDLEX', 'IDLEX'), REQUIRED_MISSING[0] as Row],
  ],
  [
    'nor does a broken binding of another state',
    edit(
      [['states', 'BREAK'], DROP],
      [['states', 'BREAKING'], 1],
      [['states', 'PAUSED'], { clip: 'nap' }],
    ),
    [
      notState('states.BREAKING', 'BREAKING'),
      unknownClip('states.PAUSED.clip', 'nap'),
      REQUIRED_MISSING[2] as Row,
    ],
  ],
  [
    'IDLE bound to a missing clip reports that alone',
    edit([['states', 'IDLE', 'clip'], 'nap']),
    [unknownClip('states.IDLE.clip', 'nap')],
  ],
  [
    'a required binding that is not an object',
    edit([['states', 'FOCUSING'], 'idle']),
    [['BAD_TYPE', 'states.FOCUSING', 'state binding must be an object']],
  ],
  [
    'clip absent, null or not text',
    edit(
      [['states', 'FOCUSING'], {}],
      [['states', 'BREAK', 'clip'], null],
      [['states', 'TASK_COMPLETED', 'clip'], 3],
    ),
    [
      unknownClip('states.FOCUSING.clip', 'undefined'),
      unknownClip('states.BREAK.clip', 'null'),
      unknownClip('states.TASK_COMPLETED.clip', '3'),
    ],
  ],
  [
    'a bound state with an unknown key is still bound',
    edit([['states', 'FOCUSING', 'speed'], 1]),
    [['UNKNOWN_FIELD', 'states.FOCUSING.speed', 'unknown field "speed"']],
  ],
  [
    'variants not a list',
    edit([['states', 'IDLE', 'variants'], {}]),
    [['BAD_TYPE', 'states.IDLE.variants', 'variants must be a list']],
  ],
  [
    'every variant check',
    edit([
      ['states', 'IDLE', 'variants'],
      [5, { clip: 'nap', everyMs: [1, 1], odds: 2 }, { clip: 'idle.look', everyMs: [20, 10] }],
    ]),
    [
      ['BAD_TYPE', 'states.IDLE.variants[0]', 'variant must be an object'],
      ['UNKNOWN_FIELD', 'states.IDLE.variants[1].odds', 'unknown field "odds"'],
      unknownClip('states.IDLE.variants[1].clip', 'nap'),
      ['BAD_TYPE', 'states.IDLE.variants[2].everyMs', everyMs[2]],
    ],
  ],
  ...[[0, 5], [5], [1.5, 2], null].map((every): [string, Change, Row[]] => [
    `everyMs ${JSON.stringify(every)}`,
    edit([['states', 'IDLE', 'variants', '0', 'everyMs'], every]),
    [everyMs],
  ]),
  [
    'a variant never binds its state',
    edit(
      [['states', 'FOCUSING'], { variants: [{ clip: 'idle', everyMs: [1, 2] }] }],
      [['fallbacks'], { HOVER: 'FOCUSING', FOCUSING: 'HOVER' }],
    ),
    [unknownClip('states.FOCUSING.clip', 'undefined'), cycle('HOVER'), cycle('FOCUSING')],
  ],
  [
    'fallbacks not an object',
    edit([['fallbacks'], ['HOVER']]),
    [['BAD_TYPE', 'fallbacks', 'fallbacks must be an object']],
  ],
  [
    'a two-state loop with neither bound',
    edit([['fallbacks'], { HOVER: 'PAUSED', PAUSED: 'HOVER' }]),
    [cycle('HOVER'), cycle('PAUSED')],
  ],
  [
    'the same loop with PAUSED bound',
    edit(
      [['fallbacks'], { HOVER: 'PAUSED', PAUSED: 'HOVER' }],
      [['states', 'PAUSED'], { clip: 'idle' }],
    ),
    [],
  ],
  ['a state falling back to itself', edit([['fallbacks'], { HOVER: 'HOVER' }]), [cycle('HOVER')]],
  ['a fallback to an unbound state without one', edit([['fallbacks'], { PAUSED: 'HOVER' }]), []],
  [
    'unknown states on both sides',
    edit([['fallbacks'], { NAP: 5, HOVER: 'NAP', HELD: null }]),
    [
      notState('fallbacks.NAP', 'NAP'),
      notState('fallbacks.NAP', '5'),
      notState('fallbacks.HOVER', 'NAP'),
      notState('fallbacks.HELD', 'null'),
    ],
  ],
  ['a 256×96 sheet within budget', () => {}, [], { width: 256, height: 96, packBytes: 262144 }],
  [
    'one byte over budget',
    () => {},
    [tooLarge(262145)],
    { width: 256, height: 96, packBytes: 262145 },
  ],
  [
    'a sheet not a whole number of frames',
    () => {},
    [sheetSize('96×40')],
    { width: 96, height: 40 },
  ],
  ['a fractional sheet', () => {}, [sheetSize('96×32.5')], { width: 96, height: 32.5 }],
  [
    'an empty sheet: no frame fits',
    () => {},
    [
      ['FRAME_OUT_OF_RANGE', 'clips.idle.frames[0]', 'frame 0 is outside the sheet (0 frames)'],
      ['FRAME_OUT_OF_RANGE', 'clips.idle.frames[1]', 'frame 1 is outside the sheet (0 frames)'],
      [
        'FRAME_OUT_OF_RANGE',
        'clips.idle.look.frames[0]',
        'frame 2 is outside the sheet (0 frames)',
      ],
      sheetSize('0×96'),
    ],
    { width: 0, height: 96 },
  ],
];

describe('validatePackManifest', () => {
  it.each(cases)('%s', (_label, change, expected, sheet) => {
    const manifest: Json = makeManifest() as unknown as Json;
    const changed = change(manifest);
    const input = changed === undefined ? manifest : changed;
    const result = validatePackManifest(input, sheet);
    if (expected.length === 0) {
      expect(result).toEqual({ ok: true, manifest: input });
      if (result.ok) expect(result.manifest).toBe(input);
    } else {
      expect(result.ok).toBe(false);
      const rows = result.ok ? [] : result.errors.map((e) => [e.code, e.path, e.message]);
      expect(rows).toEqual(expected);
    }
  });
});

describe('sheet layout', () => {
  it.each([
    [256, 96, 24],
    [250, 96, 21],
    [31, 96, 0],
    [32, 32, 1],
    [NaN, 64, 0],
  ])('a %s×%s sheet holds %s frames', (width, height, count) => {
    expect(frameCount(width, height)).toBe(count);
  });

  it.each([
    [0, 256, 0, 0],
    [7, 256, 224, 0],
    [8, 256, 0, 32],
    [22, 256, 192, 64],
    [3, 250, 96, 0],
    [3, 20, 0, 96],
  ])('frame %s on a sheet %s wide is at (%s, %s)', (frame, width, sx, sy) => {
    expect(framePosition(frame, width)).toEqual({ sx, sy });
  });
});

describe('buildPackRegistry', () => {
  const at = (folder: string) => `../../../companions/${folder}/manifest.json`;

  it('keeps the valid packs by id and logs the rejected ones once', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const registry = buildPackRegistry({
      [at('zuki')]: makeManifest({ id: 'zuki-two' }),
      [at('ab')]: makeManifest({ id: 'ab' }),
      [at('broken')]: { ...makeManifest({ id: 'broken' }), schemaVersion: 2 },
      [at('a1')]: makeManifest({ id: 'a1' }),
      [at('a')]: makeManifest({ id: 'a' }),
      [at('a-1')]: makeManifest({ id: 'a-1' }),
      [at('1a')]: makeManifest({ id: '1a' }),
    });

    expect(registry.packs.map((p) => [p.folder, p.manifest.id])).toEqual(
      ['1a', 'a', 'a-1', 'a1', 'ab'].map((id) => [id, id]),
    );
    const rejected = [
      {
        folder: 'zuki',
        errors: [
          { code: 'BAD_ID', path: 'id', message: 'id "zuki-two" must match its folder "zuki"' },
        ],
      },
      {
        folder: 'broken',
        errors: [
          {
            code: 'BAD_SCHEMA_VERSION',
            path: 'schemaVersion',
            message: 'only schemaVersion 1 is supported',
          },
        ],
      },
    ];
    expect(registry.rejected).toEqual(rejected);
    expect(log.mock.calls).toEqual([['[companion] packs rejected', rejected]]);
  });

  it('logs nothing when every pack is valid', () => {
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(buildPackRegistry({ [at('zuki')]: makeManifest({ id: 'zuki' }) }).packs).toHaveLength(1);
    expect(log).not.toHaveBeenCalled();
  });
});

describe('findPack', () => {
  const alpha = makePack('alpha');
  const beta = makePack('beta');
  const zuki = makePack('zuki');

  it.each([
    ['alpha', [alpha, zuki], alpha],
    ['missing', [alpha, zuki], zuki],
    [null, [alpha, zuki], zuki],
    [undefined, [alpha, zuki], zuki],
    ['missing', [alpha, beta], alpha],
    ['beta', [alpha, beta], beta],
    ['zuki', [], null],
  ])('%s among %#', (id, packs, found) => {
    expect(findPack(id, packs)).toBe(found);
  });

  it('skips a rejected default for the first remaining pack, or none', () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const only = buildPackRegistry({
      'companions/zuki/manifest.json': makeManifest({ id: 'zuki-two' }),
    });
    expect(findPack(null, only.packs)).toBeNull();
    const withBeta = buildPackRegistry({
      'companions/zuki/manifest.json': makeManifest({ id: 'zuki-two' }),
      'companions/beta/manifest.json': makeManifest({ id: 'beta' }),
    });
    expect(findPack('zuki', withBeta.packs)?.manifest.id).toBe('beta');
  });
});
