// The shape the companion page reports: whole-pixel boxes around what it draws, with room for
// outlines and shadows, and nothing for parts not laid out.
import { describe, expect, it } from 'vitest';
import { shapeOf } from './useWindowShape';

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
