// @vitest-environment node
/*
 * The built-in pack as it is compiled in and as its files are: the registry holds it, its
 * manifest passes against the real sheet and byte count, and the images are what
 * tools/draw-zuki draws, with the facts the art promises (hard edges, a few colours a frame, a
 * dark outline, feet on the ground).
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
