// The outline drawn once per frame and the exact shape of what it shows.
import { describe, expect, it } from 'vitest';
import { maskBoth, maskRects, outlineFrame } from './spriteOutline';

/** A square image with opaque pixels where `rows` has '#', in one colour. */
function image(rows: string[]) {
  const side = rows.length;
  const data = new Uint8ClampedArray(side * side * 4);
  rows.forEach((row, y) =>
    [...row].forEach((c, x) => {
      if (c === '#') data.set([200, 100, 50, 255], (y * side + x) * 4);
    }),
  );
  return { side, data };
}

/** A mask as rows of '#' (drawn) and '.' (clear). */
const pictured = (mask: Uint8Array, side: number) =>
  Array.from({ length: side }, (_, y) =>
    Array.from(mask.subarray(y * side, (y + 1) * side), (v) => (v ? '#' : '.')).join(''),
  );

describe('outlineFrame', () => {
  it.each([
    [
      'one pixel ringed one wide: a full square around it',
      ['...', '.#.', '...'],
      1,
      ['.....', '.###.', '.###.', '.###.', '.....'],
    ],
    [
      // The frame moved by −2, 0 and +2 on each axis, as four stacked 2-px shadows make it.
      'one pixel ringed two wide: the eight shifted copies and itself',
      ['#'],
      2,
      ['#.#.#', '.....', '#.#.#', '.....', '#.#.#'],
    ],
    [
      'a bar ringed one wide',
      ['....', '.##.', '....', '....'],
      1,
      ['......', '.####.', '.####.', '.####.', '......', '......'],
    ],
  ])('%s', (_what, rows, outline, expected) => {
    const framed = outlineFrame(image(rows), outline, '#0f1117');
    expect(pictured(framed.mask, framed.side)).toEqual(expected);
  });

  it('keeps the frame its colours and gives the ring the outline colour, opaque', () => {
    const framed = outlineFrame(image(['#']), 1, '#0f1117');
    const at = (x: number, y: number) =>
      Array.from(framed.data.subarray((y * 3 + x) * 4, (y * 3 + x) * 4 + 4));
    expect(at(1, 1)).toEqual([200, 100, 50, 255]);
    expect(at(0, 0)).toEqual([15, 17, 23, 255]);
    expect(at(2, 1)).toEqual([15, 17, 23, 255]);
  });
});

describe('maskRects', () => {
  const mask = (rows: string[]) => Uint8Array.from(rows.join(''), (c) => (c === '#' ? 1 : 0));

  it.each([
    [
      'rows of equal runs taken together',
      ['.##.', '.##.', '####', '....'],
      1,
      [
        { x: 1, y: 0, width: 2, height: 2 },
        { x: 0, y: 2, width: 4, height: 1 },
      ],
    ],
    [
      'two runs in a row stay two',
      ['#..#', '#..#', '....', '....'],
      1,
      [
        { x: 0, y: 0, width: 1, height: 2 },
        { x: 3, y: 0, width: 1, height: 2 },
      ],
    ],
    [
      'two device pixels a CSS pixel: only wholly drawn CSS pixels count',
      ['####', '###.', '..##', '..##'],
      2,
      [
        { x: 0, y: 0, width: 1, height: 1 },
        { x: 1, y: 1, width: 1, height: 1 },
      ],
    ],
    ['nothing drawn', ['..', '..'], 1, []],
  ])('%s', (_what, rows, perCss, expected) => {
    expect(maskRects(mask(rows), rows.length, perCss)).toEqual(expected);
  });

  it('gives what two frames both cover', () => {
    const a = Uint8Array.from([1, 1, 0, 0]);
    const b = Uint8Array.from([0, 1, 1, 0]);
    expect(Array.from(maskBoth(a, b))).toEqual([0, 1, 0, 0]);
  });
});
