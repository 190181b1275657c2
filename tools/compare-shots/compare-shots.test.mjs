// The comparison of two drawings of a screen: what counts as a differing pixel, where the limit
// lies, and the folder check that the screenshot scripts end with.
//
//   node --test tools/compare-shots/

import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import pngjs from 'pngjs';
import { allTheSame, compareFolders, compareImages, readsTheSame } from './compare-shots.mjs';

const HERE = dirname(fileURLToPath(import.meta.url));

/** A 20 × 10 image of one colour (200 pixels: one pixel is 0.5 %). */
function image(rgba = [15, 17, 23, 255], width = 20, height = 10) {
  const data = new Uint8Array(width * height * 4);
  for (let p = 0; p < width * height; p += 1) data.set(rgba, p * 4);
  return { width, height, data };
}

/** `base` with `count` pixels from the first changed by `delta` in channel `channel`. */
function changed(base, count, channel, delta) {
  const data = Uint8Array.from(base.data);
  for (let p = 0; p < count; p += 1) data[p * 4 + channel] += delta;
  return { ...base, data };
}

describe('compareImages', () => {
  const base = image();
  const cases = [
    { what: 'the same image', other: base, differing: 0 },
    { what: '8 levels in red is the same', other: changed(base, 50, 0, 8), differing: 0 },
    { what: '9 levels in red differs', other: changed(base, 3, 0, 9), differing: 3 },
    { what: 'any colour channel counts', other: changed(base, 2, 2, 40), differing: 2 },
    {
      what: 'alpha counts: a clear part drawn opaque',
      other: changed(base, 4, 3, -200),
      differing: 4,
    },
    { what: 'darker counts as well as lighter', other: changed(base, 1, 1, -9), differing: 1 },
  ];
  for (const c of cases) {
    it(c.what, () => {
      const r = compareImages(base, c.other);
      assert.equal(r.differing, c.differing);
      assert.equal(r.share, c.differing / 200);
      assert.equal(
        r.mask.reduce((a, b) => a + b, 0),
        c.differing,
      );
    });
  }

  it('refuses images of different sizes', () => {
    assert.throws(() => compareImages(image(), image(undefined, 20, 11)), /sizes differ: 20×10/);
  });

  it('reads as the same up to 0.5 % of differing pixels, not beyond', () => {
    assert.equal(readsTheSame(compareImages(base, changed(base, 1, 0, 100))), true);
    assert.equal(readsTheSame(compareImages(base, changed(base, 2, 0, 100))), false);
  });
});

describe('compareFolders and the command', () => {
  const root = mkdtempSync(join(tmpdir(), 'compare-shots-'));
  after(() => rmSync(root, { recursive: true, force: true }));
  const write = (dir, name, img) => {
    mkdirSync(dir, { recursive: true });
    const png = new pngjs.PNG({ width: img.width, height: img.height });
    png.data.set(img.data);
    writeFileSync(join(dir, name), pngjs.PNG.sync.write(png));
  };
  const run = (...args) =>
    spawnSync(process.execPath, [join(HERE, 'compare-shots.mjs'), ...args], { encoding: 'utf8' });

  it('passes folders whose pairs read the same, and marks the pair beyond the limit', () => {
    const first = join(root, 'a');
    const second = join(root, 'b');
    const diff = join(root, 'diff');
    write(first, 'gate.png', image());
    write(second, 'gate.png', changed(image(), 1, 0, 50));
    write(first, 'signout.png', image());
    write(second, 'signout.png', image());
    assert.equal(run(first, second, diff).status, 0);

    write(second, 'signout.png', changed(image(), 30, 1, 90));
    const entries = compareFolders(first, second, { diffDir: diff });
    assert.deepEqual(
      entries.map((e) => [e.name, e.differing, e.same]),
      [
        ['gate.png', 1, true],
        ['signout.png', 30, false],
      ],
    );
    assert.equal(allTheSame(entries), false);
    const r = run(first, second, diff);
    assert.equal(r.status, 1);
    assert.match(r.stdout, /FAIL signout\.png: 15\.000 % of pixels differ by more than 8 levels/);
    assert.ok(existsSync(join(diff, 'signout.png')), 'an image of where the pair differs');
  });

  it('fails a shot without its pair, or of another size', () => {
    const first = join(root, 'c');
    const second = join(root, 'd');
    write(first, 'today.png', image());
    write(first, 'zuki.png', image());
    write(second, 'zuki.png', image(undefined, 21, 10));
    const entries = compareFolders(first, second);
    assert.match(entries[0].problem, /not compared/);
    assert.match(entries[1].problem, /sizes differ/);
    assert.equal(allTheSame(entries), false);
    assert.equal(run(first, second).status, 1);
    // Only the named shots are compared.
    write(second, 'today.png', image());
    assert.equal(allTheSame(compareFolders(first, second, { names: ['today.png'] })), true);
  });

  it('fails when there is nothing to compare', () => {
    const empty = join(root, 'empty');
    mkdirSync(empty, { recursive: true });
    assert.equal(allTheSame(compareFolders(empty, empty)), false);
  });
});
