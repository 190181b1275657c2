// The shape the companion page reports: whole-pixel boxes around what it draws, with room for
// outlines and shadows, and nothing for parts not laid out; and which page changes can move it.
import { describe, expect, it } from 'vitest';
import { diamondRects, exactShapeOf, movesParts, roundedRects, shapeOf } from './useWindowShape';

const box = (left: number, top: number, width: number, height: number) =>
  ({ left, top, width, height, right: left + width, bottom: top + height }) as DOMRectReadOnly;

describe('shapeOf', () => {
  it.each([
    ['a box on whole pixels', [box(8, 8, 96, 96)], 0, [{ x: 8, y: 8, width: 96, height: 96 }]],
    [
      'fractions: the box grows to whole pixels around them',
      [box(14.5, 107.2, 84, 20)],
      0,
      [{ x: 14, y: 107, width: 85, height: 21 }],
    ],
    ['the margin all round', [box(8, 8, 96, 96)], 6, [{ x: 2, y: 2, width: 108, height: 108 }]],
    [
      'a part not laid out drops out, the others stay in order',
      [box(0, 0, 0, 20), box(120, 4, 260, 140), box(300, 150, 84, 0), box(8, 8, 96, 96)],
      0,
      [
        { x: 120, y: 4, width: 260, height: 140 },
        { x: 8, y: 8, width: 96, height: 96 },
      ],
    ],
  ])('%s', (_what, boxes, margin, expected) => {
    expect(shapeOf(boxes, margin)).toEqual(expected);
  });
});

describe('movesParts', () => {
  // The companion page in small: a column holding the timer pill (drawn) with its dot and clock,
  // and a card (drawn) holding a menu (drawn); the records are those the page's observer gets.
  const recordsOf = (change: (byId: (id: string) => Element) => void) => {
    document.body.innerHTML = `
      <div id="column">
        <div id="pill" data-drawn><span id="dot"></span><span id="clock">24:59</span></div>
        <div id="card" data-drawn><div id="row"><div id="menu" data-drawn></div></div></div>
      </div>`;
    const observer = new MutationObserver(() => {});
    observer.observe(document.body, {
      childList: true,
      subtree: true,
      attributes: true,
      attributeFilter: ['class'],
    });
    change((id) => document.getElementById(id)!);
    const records = observer.takeRecords();
    observer.disconnect();
    return records;
  };

  it.each([
    ['a dot inside the pill changes its fill', 'dot', false],
    ['the clock inside the pill changes its colour', 'clock', false],
    ['the pill itself changes its class', 'pill', true],
    ['the column that places the parts', 'column', true],
    ['a row inside the card holding the menu', 'row', true],
  ])('a class change: %s', (_what, id, moves) => {
    const records = recordsOf((byId) => (byId(id).className = 'changed'));
    expect(records).toHaveLength(1);
    expect(records.some(movesParts)).toBe(moves);
  });

  it('takes a part added inside a drawn part as a change', () => {
    const records = recordsOf((byId) => byId('pill').append(document.createElement('span')));
    expect(records.some(movesParts)).toBe(true);
  });
});

describe('the exact shape', () => {
  // Whether the pixel (x, y) lies wholly inside a box of `size` with corners of `r`.
  const insideCurve = (x: number, y: number, size: number, r: number) => {
    const corner = (cx: number, cy: number) => (cx - x) ** 2 + (cy - y) ** 2 <= r * r;
    const near = (v: number) => (v < r ? r : v + 1 > size - r ? size - r : null);
    const cx = near(x);
    const cy = near(y);
    if (cx === null || cy === null) return true;
    // All four corners of the pixel within the circle of that corner.
    return [0, 1].every((dx) =>
      [0, 1].every((dy) => corner(cx, cy) && (cx - x - dx) ** 2 + (cy - y - dy) ** 2 <= r * r),
    );
  };

  it.each([
    [20, 6],
    [40, 12],
    [30, 8],
  ])(
    'a %i px box with corners of %i px: only pixels inside the curve, all of the middle',
    (size, r) => {
      const rects = roundedRects({ x: 0, y: 0, width: size, height: size }, r);
      const covered = new Set<string>();
      for (const b of rects) {
        for (let y = b.y; y < b.y + b.height; y += 1) {
          for (let x = b.x; x < b.x + b.width; x += 1) {
            expect(insideCurve(x, y, size, r), `${x},${y}`).toBe(true);
            covered.add(`${x},${y}`);
          }
        }
      }
      // Every row and column through the middle is whole, and few rectangles do it.
      for (let i = 0; i < size; i += 1) {
        expect(covered.has(`${i},${Math.floor(size / 2)}`)).toBe(true);
        expect(covered.has(`${Math.floor(size / 2)},${i}`)).toBe(true);
      }
      expect(rects.length).toBeLessThanOrEqual(2 * r + 1);
    },
  );

  it('a box without rounding is itself', () => {
    expect(roundedRects({ x: 3, y: 4, width: 10, height: 6 }, 0)).toEqual([
      { x: 3, y: 4, width: 10, height: 6 },
    ]);
  });

  it('a turned square keeps within its edges', () => {
    const rects = diamondRects({ x: 0, y: 0, width: 16, height: 16 });
    for (const r of rects) {
      const far = r.y < 8 ? r.y : r.y + 1;
      const reach = 8 * (1 - Math.abs(far - 8) / 8);
      expect(r.x).toBeGreaterThanOrEqual(8 - reach);
      expect(r.x + r.width).toBeLessThanOrEqual(8 + reach);
    }
    expect(rects.find((r) => r.y === 7)).toEqual({ x: 1, y: 7, width: 14, height: 1 });
  });

  it("takes a part's own rectangles from its data-shape, placed at its box", () => {
    const e = document.createElement('canvas');
    e.dataset.shape = '2,0,4,1 0,1,8,6';
    e.getBoundingClientRect = () => box(10, 20, 8, 8);
    expect(exactShapeOf(e)).toEqual([
      { x: 12, y: 20, width: 4, height: 1 },
      { x: 10, y: 21, width: 8, height: 6 },
    ]);
  });
});
