// @vitest-environment node
/*
 * The built-in pack as it is compiled in and as its files are: the registry holds it, its
 * manifest passes against the real sheet and byte count, and the images are what
 * tools/draw-zuki draws, with the facts the art promises (hard edges, a few colours a frame, a
 * dark outline, feet on the ground), and the art still reads where it is shown smallest: in the
 * sidebar's 26 px box and on the app's dark surfaces.
 */
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import {
  COLUMNS,
  FRAME_SIDE,
  decodePng,
  drawPreview,
  drawSheet,
} from '../../../tools/draw-zuki/draw.mjs';
import type { RgbaImage } from '../../../tools/draw-zuki/draw.mjs';
import { PALETTE } from '../../../tools/draw-zuki/frames.mjs';
import { frameCount, validatePackManifest } from './pack';
import {
  DEFAULT_COMPANION_ID,
  companionPacks,
  findPack,
  packPreviewImage,
  packRegistry,
  packSheetImage,
} from './packs';

const FOLDER = join(import.meta.dirname, '../../../companions/zuki');
const read = (file: string) => readFileSync(join(FOLDER, file));
const sheetFile = decodePng(read('sheet.png'));
const previewFile = decodePng(read('preview.png'));

/** A square of pixels, row by row, each as a 0xRRGGBBAA number. */
function block(image: RgbaImage, left: number, top: number, side: number): number[][] {
  const bytes = Buffer.from(image.data.buffer, image.data.byteOffset, image.data.byteLength);
  return Array.from({ length: side }, (_, y) =>
    Array.from({ length: side }, (_, x) =>
      bytes.readUInt32BE(((top + y) * image.width + left + x) * 4),
    ),
  );
}

const framePixels = (image: RgbaImage, f: number) =>
  block(image, (f % COLUMNS) * FRAME_SIDE, Math.floor(f / COLUMNS) * FRAME_SIDE, FRAME_SIDE);

const opaque = (pixel: number) => (pixel & 0xff) === 0xff;
const FRAMES = Array.from({ length: 24 }, (_, f) => framePixels(sheetFile, f));

describe('the compiled-in registry', () => {
  it('holds the built-in pack, valid, with both images', () => {
    expect(DEFAULT_COMPANION_ID).toBe('zuki');
    expect(packRegistry.rejected).toEqual([]);
    expect(companionPacks.map((p) => p.folder)).toEqual(['zuki']);
    const zuki = findPack(null);
    expect(zuki?.manifest).toMatchObject({ id: 'zuki', name: 'Zuki', version: '0.1.0' });
    expect(zuki && packSheetImage(zuki)).toMatch(/sheet\.png$/);
    expect(zuki && packPreviewImage(zuki)).toMatch(/preview\.png$/);
  });

  it('passes against its real sheet and the bytes of its files', () => {
    const zuki = findPack('zuki');
    const packBytes = readdirSync(FOLDER).reduce(
      (sum, f) => sum + statSync(join(FOLDER, f)).size,
      0,
    );
    expect(packBytes).toBeLessThan(262144);
    const info = { width: sheetFile.width, height: sheetFile.height, packBytes };
    expect(validatePackManifest(zuki?.manifest, info).ok).toBe(true);
    const used = Object.values(zuki?.manifest.clips ?? {}).flatMap((clip) => clip.frames);
    expect(Math.max(...used)).toBe(22);
    expect(frameCount(info.width, info.height)).toBe(24);
  });
});

describe('the built-in images', () => {
  it('are 8-bit RGBA of the promised sizes, every pixel opaque or clear', () => {
    for (const [image, width, height] of [
      [sheetFile, 256, 96],
      [previewFile, 64, 64],
    ] as const) {
      expect([image.width, image.height, image.depth, image.colorType]).toEqual([
        width,
        height,
        8,
        6,
      ]);
      const alphas = new Set(image.data.filter((_, i) => i % 4 === 3));
      expect([...alphas].sort((a, b) => a - b)).toEqual([0, 255]);
    }
  });

  it('are exactly what the generator draws', () => {
    expect(Buffer.from(sheetFile.data).equals(Buffer.from(drawSheet().data))).toBe(true);
    expect(Buffer.from(previewFile.data).equals(Buffer.from(drawPreview().data))).toBe(true);
  });

  it('preview.png is frame 0 at twice its size', () => {
    const frame = FRAMES[0] ?? [];
    const doubled = Array.from({ length: 64 }, (_, y) =>
      Array.from({ length: 64 }, (_, x) => frame[y >> 1]?.[x >> 1]),
    );
    expect(block(previewFile, 0, 0, 64)).toEqual(doubled);
  });

  it('frame 23 is empty and every other frame is drawn in four to six colours', () => {
    expect(FRAMES[23]?.flat().some(opaque)).toBe(false);
    const colours = FRAMES.slice(0, 23).map((frame) => new Set(frame.flat().filter(opaque)).size);
    expect(colours.filter((n) => n < 4 || n > 6)).toEqual([]);
  });

  it('outlines every frame in one dark colour', () => {
    const outline = FRAMES[0]?.[31]?.find(opaque) ?? 0;
    const luma = (p: number) =>
      0.299 * (p >>> 24) + 0.587 * ((p >>> 16) & 255) + 0.114 * ((p >>> 8) & 255);
    expect(luma(outline)).toBeLessThan(50);
    const stray: string[] = [];
    FRAMES.forEach((frame, f) => {
      frame.forEach((row, y) => {
        row.forEach((pixel, x) => {
          if (!opaque(pixel)) return;
          const edge = [
            [x - 1, y],
            [x + 1, y],
            [x, y - 1],
            [x, y + 1],
          ].some(([nx = -1, ny = -1]) => !opaque(frame[ny]?.[nx] ?? 0));
          if (edge && pixel !== outline) stray.push(`frame ${f} (${x}, ${y})`);
        });
      });
    });
    expect(stray).toEqual([]);
  });

  it('stands on the bottom row about 24 pixels wide, and hops off it', () => {
    const bounds = (f: number) => {
      const rows = (FRAMES[f] ?? []).map((row) => row.some(opaque));
      const columns = Array.from({ length: 32 }, (_, x) =>
        FRAMES[f]?.some((row) => opaque(row[x] ?? 0)),
      );
      return {
        bottom: rows.lastIndexOf(true),
        width: columns.lastIndexOf(true) - columns.indexOf(true) + 1,
      };
    };
    const standing = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15, 16, 17, 19, 20, 22];
    expect(standing.filter((f) => bounds(f).bottom !== 31)).toEqual([]);
    const idle = bounds(0).width;
    expect(idle).toBeGreaterThanOrEqual(22);
    expect(idle).toBeLessThanOrEqual(26);
    // Jumping and hopping frames are two pixels up.
    expect([13, 18].map((f) => bounds(f).bottom)).toEqual([29, 29]);
  });

  it('gives every pose of a clip its own picture', () => {
    const key = (f: number) => JSON.stringify(FRAMES[f]);
    const distinct = new Set(Array.from({ length: 23 }, (_, f) => key(f)));
    expect(distinct.size).toBe(23);
  });
});

/** A palette colour as a sheet pixel (0xRRGGBBAA). */
const pixelOf = (letter: string) =>
  (Number.parseInt((PALETTE[letter] ?? '#000000').slice(1), 16) * 256 + 255) >>> 0;

/**
 * A frame shrunk to the sidebar's 26 px the way the app's canvas does it: nearest neighbour,
 * sampling each device pixel's centre. A centre that falls exactly on a sheet pixel's edge
 * (device pixels 6 and 19) may land on either side, so both ways are checked.
 */
const TIES = [
  { name: 'ties fall low', bias: -1e-9 },
  { name: 'ties fall high', bias: 0 },
];
const SIDEBAR = 26;
function shrink(frame: number[][], bias: number): number[][] {
  const source = (i: number) => Math.floor(((i + 0.5) * FRAME_SIDE) / SIDEBAR + bias);
  return Array.from({ length: SIDEBAR }, (_, y) =>
    Array.from({ length: SIDEBAR }, (_, x) => frame[source(y)]?.[source(x)] ?? 0),
  );
}

/** Whether the outer parts of a row (its first `side` pixels and its last) mirror each other. */
const mirrored = (row: number[], side: number) =>
  row.slice(0, side).every((pixel, x) => pixel === row[row.length - 1 - x]);

/** WCAG contrast ratio of two 0xRRGGBB colours. */
function contrast(a: number, b: number): number {
  const luminance = (rgb: number) => {
    const [r = 0, g = 0, bl = 0] = [rgb >>> 16, (rgb >>> 8) & 255, rgb & 255].map((c) => {
      const s = c / 255;
      return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
    });
    return 0.2126 * r + 0.7152 * g + 0.0722 * bl;
  };
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return ((hi ?? 0) + 0.05) / ((lo ?? 0) + 0.05);
}

describe('the built-in art where it is shown smallest', () => {
  // Columns 0–12 against 19–31: the eyes, cheeks, belly and feet, leaving out the sprout's stem.
  it.each(TIES)('keeps rows drawn symmetric symmetric at 26 px ($name)', ({ bias }) => {
    const lopsided: string[] = [];
    FRAMES.forEach((frame, f) => {
      const small = shrink(frame, bias);
      const source = (i: number) => Math.floor(((i + 0.5) * FRAME_SIDE) / SIDEBAR + bias);
      small.forEach((row, y) => {
        if (mirrored(frame[source(y)] ?? [], 13) && !mirrored(row, 11)) {
          lopsided.push(`frame ${f} row ${y}`);
        }
      });
    });
    expect(lopsided).toEqual([]);
  });

  it('tells paused from snoozed at 26 px by more than the sprout', () => {
    const clips = findPack('zuki')?.manifest.clips ?? {};
    const sprout = new Set(['f', 'b', 'o'].map(pixelOf));
    /** How many pixels of each colour, the sprout's colours counted as one. */
    const makeUp = (f: number) => {
      const counts = new Map<number, number>();
      for (const pixel of shrink(FRAMES[f] ?? [], 0)
        .flat()
        .filter(opaque)) {
        const key = sprout.has(pixel) ? 0 : pixel;
        counts.set(key, (counts.get(key) ?? 0) + 1);
      }
      return counts;
    };
    const paused = clips['paused']?.frames ?? [];
    const snoozed = clips['sleep']?.frames ?? [];
    expect(paused.length).toBeGreaterThan(0);
    expect(snoozed.length).toBeGreaterThan(0);
    // Told apart by a colour only one of them shows, over a visible patch: open eyes against
    // shut ones, a pause sign against a "z". The sprout's own colour does not count.
    const alike: string[] = [];
    for (const p of paused) {
      for (const s of snoozed) {
        const [a, b] = [makeUp(p), makeUp(s)];
        const own = [
          ...[...a].filter(([key]) => !b.has(key)),
          ...[...b].filter(([key]) => !a.has(key)),
        ];
        if (!own.some(([, count]) => count >= 8)) alike.push(`paused ${p} and snoozed ${s}`);
      }
    }
    expect(alike).toEqual([]);
  });

  it('keeps every frame off its top row and side columns, so no sparkle or arm is cut', () => {
    const touching: string[] = [];
    FRAMES.forEach((frame, f) => {
      const edge = [
        ...(frame[0] ?? []).map((pixel, x) => ({ pixel, at: `(${x}, 0)` })),
        ...frame.map((row, y) => ({ pixel: row[0] ?? 0, at: `(0, ${y})` })),
        ...frame.map((row, y) => ({ pixel: row[FRAME_SIDE - 1] ?? 0, at: `(31, ${y})` })),
      ];
      for (const { pixel, at } of edge) if (opaque(pixel)) touching.push(`frame ${f} ${at}`);
    });
    expect(touching).toEqual([]);
  });

  it('draws no lone pixel: every pixel has a neighbour of its own colour', () => {
    const lone: string[] = [];
    FRAMES.forEach((frame, f) => {
      frame.forEach((row, y) => {
        row.forEach((pixel, x) => {
          if (!opaque(pixel)) return;
          const around = [-1, 0, 1].flatMap((dy) =>
            [-1, 0, 1].map((dx) => (dx || dy ? frame[y + dy]?.[x + dx] : undefined)),
          );
          if (!around.includes(pixel)) lone.push(`frame ${f} (${x}, ${y})`);
        });
      });
    });
    expect(lone).toEqual([]);
  });

  it.each(['canvas', 'surface-low', 'surface-mid'])(
    'gives the outline a contrast of at least 1.4 against the dark %s',
    (token) => {
      const css = readFileSync(join(import.meta.dirname, '../styles/tailwind.css'), 'utf8');
      const surface = new RegExp(`--color-${token}: #([0-9a-f]{6});`).exec(css)?.[1];
      expect(surface).toBeDefined();
      const outline = (FRAMES[0]?.[31]?.find(opaque) ?? 0) >>> 8;
      expect(contrast(outline, Number.parseInt(surface ?? '', 16))).toBeGreaterThanOrEqual(1.4);
    },
  );
});
