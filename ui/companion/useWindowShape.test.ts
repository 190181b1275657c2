// The shape the companion page reports: whole-pixel boxes around what it draws, with room for
// outlines and shadows, and nothing for parts not laid out; and which page changes can move it.
import { describe, expect, it } from 'vitest';
import { movesParts, shapeOf } from './useWindowShape';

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
