import { beforeEach, describe, expect, it, vi } from 'vitest';
import type { PlacementCorner } from './placementGeometry';
import {
  VISIBLE_KEY,
  formatPlacementV3,
  hiddenWhenLastSeen,
  parsePlacementV2,
  parsePlacementV3,
  readStored,
  rememberVisible,
  writeStored,
} from './placementStorage';

beforeEach(() => localStorage.clear());

describe('parsePlacementV3', () => {
  it.each<[string, string | null, Array<[string, PlacementCorner]>]>([
    ['missing text', null, []],
    ['text that is not JSON', '{"0,0,1920x1040":', []],
    ['a number', '42', []],
    ['JSON null', 'null', []],
    ['an array', '[{"right":1,"bottom":2}]', []],
    [
      'corners, other fields dropped',
      '{"0,0,1920x1040":{"right":1896,"bottom":1016,"note":"x"},"-1920,0,1920x1040":{"right":-24,"bottom":5}}',
      [
        ['0,0,1920x1040', { right: 1896, bottom: 1016 }],
        ['-1920,0,1920x1040', { right: -24, bottom: 5 }],
      ],
    ],
    [
      'entries that are not corners dropped, the rest kept',
      '{"a":null,"b":[1,2],"c":{"right":"1","bottom":2},"d":{"right":1},"e":{"right":1e999,"bottom":2},"f":{"right":7,"bottom":8}}',
      [['f', { right: 7, bottom: 8 }]],
    ],
  ])('%s', (_what, text, expected) => {
    expect([...parsePlacementV3(text)]).toEqual(expected);
  });

  it('keeps a "__proto__" entry as data and writes it back as it was', () => {
    const text = '{"__proto__":{"right":1,"bottom":2}}';
    const corners = parsePlacementV3(text);
    expect(corners.get('__proto__')).toEqual({ right: 1, bottom: 2 });
    expect(formatPlacementV3(corners)).toBe(text);
  });
});

describe('parsePlacementV2', () => {
  it.each<[string, string | null, PlacementCorner | null]>([
    [
      'a corner, its top edge turned into the bottom',
      '{"right":1800,"y":700}',
      { right: 1800, bottom: 836 },
    ],
    ['other fields ignored', '{"right":1800,"y":700,"x":3}', { right: 1800, bottom: 836 }],
    ['missing text', null, null],
    ['text that is not JSON', '{"right":', null],
    ['JSON null', 'null', null],
    ['an array', '[1800,700]', null],
    ['no y', '{"right":1800}', null],
    ['a text for right', '{"right":"1800","y":700}', null],
    ['an infinite y', '{"right":1800,"y":1e999}', null],
  ])('%s', (_what, text, expected) => {
    expect(parsePlacementV2(text, 136)).toEqual(expected);
  });
});

describe('the shown state', () => {
  it.each<[string, string | null, boolean]>([
    ['"false" keeps it hidden', 'false', true],
    ['"true" shows it', 'true', false],
    ['nothing stored shows it', null, false],
    ['any other text shows it', 'FALSE', false],
  ])('%s', (_what, stored, hidden) => {
    if (stored !== null) localStorage.setItem(VISIBLE_KEY, stored);
    expect(hiddenWhenLastSeen()).toBe(hidden);
  });

  it('is remembered as the text "true" or "false"', () => {
    rememberVisible(false);
    expect(localStorage.getItem(VISIBLE_KEY)).toBe('false');
    rememberVisible(true);
    expect(localStorage.getItem(VISIBLE_KEY)).toBe('true');
  });
});

describe('a storage that throws', () => {
  it('reads as nothing stored', () => {
    localStorage.setItem(VISIBLE_KEY, 'false');
    vi.spyOn(Storage.prototype, 'getItem').mockImplementation(() => {
      throw new DOMException('denied', 'SecurityError');
    });
    expect(readStored(VISIBLE_KEY)).toBeNull();
    expect(hiddenWhenLastSeen()).toBe(false);
  });

  it('ignores writes', () => {
    vi.spyOn(Storage.prototype, 'setItem').mockImplementation(() => {
      throw new DOMException('full', 'QuotaExceededError');
    });
    expect(() => writeStored(VISIBLE_KEY, 'true')).not.toThrow();
    expect(() => rememberVisible(false)).not.toThrow();
  });
});
