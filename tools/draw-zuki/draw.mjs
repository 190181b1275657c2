#!/usr/bin/env node
/*
 * Draws the built-in pack's images from the pixel maps in frames.mjs: sheet.png (8 × 3 frames of
 * 32 × 32) and preview.png (frame 0 at twice its size), 8-bit RGBA, every pixel fully opaque or
 * fully transparent.
 *
 *   node tools/draw-zuki/draw.mjs [out-dir]     (companions/zuki/ when no folder is given)
 *
 * The output is committed; a test checks that it matches what this program draws.
 */
import { mkdirSync, writeFileSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import pngjs from 'pngjs';
import { FRAMES, PALETTE } from './frames.mjs';

export const FRAME_SIDE = 32;
export const COLUMNS = 8;
export const ROWS = 3;
export const PREVIEW_SCALE = 2;

/** The frame's rows, checked: 32 rows of 32 palette letters. */
export function frameRows(index) {
  const rows = FRAMES[index];
  if (!rows) throw new Error(`frame ${index} is not drawn`);
  if (rows.length !== FRAME_SIDE) throw new Error(`frame ${index} has ${rows.length} rows`);
  rows.forEach((row, y) => {
    if (row.length !== FRAME_SIDE) throw new Error(`frame ${index} row ${y} is ${row.length} wide`);
    for (const letter of row) {
      if (!(letter in PALETTE)) throw new Error(`frame ${index} row ${y}: no colour "${letter}"`);
    }
  });
  return rows;
}

function rgba(letter) {
  const hex = PALETTE[letter];
  if (hex === null) return [0, 0, 0, 0];
  const value = Number.parseInt(hex.slice(1), 16);
  return [(value >> 16) & 255, (value >> 8) & 255, value & 255, 255];
}

function blank(width, height) {
  return { width, height, data: Buffer.alloc(width * height * 4) };
}

function put(image, x, y, colour) {
  image.data.set(colour, (y * image.width + x) * 4);
}

/** The sheet's pixels: frame f at column f mod 8, row floor(f / 8). */
export function drawSheet() {
  const sheet = blank(COLUMNS * FRAME_SIDE, ROWS * FRAME_SIDE);
  for (let f = 0; f < COLUMNS * ROWS; f += 1) {
    const left = (f % COLUMNS) * FRAME_SIDE;
    const top = Math.floor(f / COLUMNS) * FRAME_SIDE;
    frameRows(f).forEach((row, y) => {
      [...row].forEach((letter, x) => put(sheet, left + x, top + y, rgba(letter)));
    });
  }
  return sheet;
}

/** Frame 0 with each pixel as a 2 × 2 block. */
export function drawPreview() {
  const side = FRAME_SIDE * PREVIEW_SCALE;
  const preview = blank(side, side);
  frameRows(0).forEach((row, y) => {
    [...row].forEach((letter, x) => {
      for (let dy = 0; dy < PREVIEW_SCALE; dy += 1) {
        for (let dx = 0; dx < PREVIEW_SCALE; dx += 1) {
          put(preview, x * PREVIEW_SCALE + dx, y * PREVIEW_SCALE + dy, rgba(letter));
        }
      }
    });
  });
  return preview;
}

/** 8-bit RGBA PNG bytes. */
export function encodePng(image) {
  const png = new pngjs.PNG({ width: image.width, height: image.height });
  image.data.copy(png.data);
  return pngjs.PNG.sync.write(png, { colorType: 6, bitDepth: 8, deflateLevel: 9 });
}

/** Pixels and header facts of PNG bytes. */
export function decodePng(bytes) {
  const png = pngjs.PNG.sync.read(bytes);
  return {
    width: png.width,
    height: png.height,
    depth: png.depth,
    colorType: png.colorType,
    data: png.data,
  };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const root = resolve(import.meta.dirname, '..', '..');
  const out = resolve(process.argv[2] ?? join(root, 'companions', 'zuki'));
  mkdirSync(out, { recursive: true });
  writeFileSync(join(out, 'sheet.png'), encodePng(drawSheet()));
  writeFileSync(join(out, 'preview.png'), encodePng(drawPreview()));
  console.log(`draw-zuki: wrote sheet.png and preview.png to ${out}`);
}
