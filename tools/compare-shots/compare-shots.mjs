// Compares the screenshots of the same screens drawn in WebKit's two modes (with and without
// compositing): a pair reads the same when at most 0.5 % of its pixels differ by more than 8
// levels in any channel, alpha included (the companion window's clear parts count).
//
//   node tools/compare-shots/compare-shots.mjs FIRST_DIR SECOND_DIR [DIFF_DIR]
//     pairs the PNG files of the same name, prints each pair that differs, writes an image of
//     each pair beyond the limit into DIFF_DIR (its differing pixels in red over the first
//     shot, dimmed) and ends non-zero when a pair is beyond the limit or a file has no pair.

import { mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import pngjs from 'pngjs';

export const LIMITS = { level: 8, share: 0.005 };

/**
 * How far two decoded RGBA images of one size differ: the pixels where a channel differs by
 * more than `level`, their share of all pixels and a mask of them (1 where differing).
 */
export function compareImages(first, second, { level = LIMITS.level } = {}) {
  if (first.width !== second.width || first.height !== second.height) {
    throw new Error(
      `the sizes differ: ${first.width}×${first.height} against ${second.width}×${second.height}`,
    );
  }
  const pixels = first.width * first.height;
  const mask = new Uint8Array(pixels);
  let differing = 0;
  for (let p = 0; p < pixels; p += 1) {
    const i = p * 4;
    for (let c = 0; c < 4; c += 1) {
      if (Math.abs(first.data[i + c] - second.data[i + c]) > level) {
        mask[p] = 1;
        differing += 1;
        break;
      }
    }
  }
  return { differing, pixels, share: differing / pixels, mask };
}

/** Whether a comparison is within the limit. */
export function readsTheSame({ share }, limit = LIMITS.share) {
  return share <= limit;
}

function readPng(file) {
  return pngjs.PNG.sync.read(readFileSync(file));
}

/** The first image dimmed, with the differing pixels in red: where to look. */
function differenceImage(first, mask) {
  const out = new pngjs.PNG({ width: first.width, height: first.height });
  for (let p = 0; p < mask.length; p += 1) {
    const i = p * 4;
    for (let c = 0; c < 3; c += 1)
      out.data[i + c] = mask[p] ? [255, 0, 40][c] : first.data[i + c] >> 2;
    out.data[i + 3] = 255;
  }
  return pngjs.PNG.sync.write(out);
}

/**
 * Compares each PNG of `firstDir` (`names`, or every one) with the file of the same name in
 * `secondDir`. Answers one entry per file, in name order: its comparison, or why it could not be
 * compared. Pairs that differ at all leave an image of where in `diffDir`, if given.
 */
export function compareFolders(firstDir, secondDir, { names = null, diffDir = null } = {}) {
  const files = (names ?? readdirSync(firstDir).filter((name) => name.endsWith('.png'))).sort();
  return files.map((name) => {
    let first;
    let second;
    try {
      first = readPng(join(firstDir, name));
      second = readPng(join(secondDir, name));
    } catch (failure) {
      return { name, problem: `not compared: ${failure.message}` };
    }
    let result;
    try {
      result = compareImages(first, second);
    } catch (failure) {
      return { name, problem: failure.message };
    }
    const same = readsTheSame(result);
    if (result.differing > 0 && diffDir) {
      mkdirSync(diffDir, { recursive: true });
      writeFileSync(join(diffDir, name), differenceImage(first, result.mask));
    }
    return { name, differing: result.differing, share: result.share, same };
  });
}

/** One line per pair that differs at all; problems and pairs beyond the limit are marked. */
export function report(entries) {
  return entries
    .filter((e) => e.problem || e.differing > 0)
    .map((e) =>
      e.problem
        ? `FAIL ${e.name}: ${e.problem}`
        : `${e.same ? 'ok  ' : 'FAIL'} ${e.name}: ${(e.share * 100).toFixed(3)} % of pixels ` +
          `differ by more than ${LIMITS.level} levels (${e.differing})`,
    );
}

/** Whether every pair was compared and reads the same. */
export function allTheSame(entries) {
  return entries.length > 0 && entries.every((e) => !e.problem && e.same);
}

if (process.argv[1] === new URL(import.meta.url).pathname) {
  const [firstDir, secondDir, diffDir] = process.argv.slice(2);
  if (!firstDir || !secondDir) {
    console.error(
      'usage: node tools/compare-shots/compare-shots.mjs FIRST_DIR SECOND_DIR [DIFF_DIR]',
    );
    process.exit(2);
  }
  const entries = compareFolders(firstDir, secondDir, { diffDir: diffDir ?? null });
  for (const line of report(entries)) console.log(line);
  const same = allTheSame(entries);
  console.log(
    `${entries.length} pair(s) compared: ${same ? 'every one reads the same' : 'some differ'}`,
  );
  process.exit(same ? 0 : 1);
}
