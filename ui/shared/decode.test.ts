import { describe, expect, it } from 'vitest';
import {
  bool,
  dict,
  fields,
  isNumber,
  isRecord,
  list,
  nullable,
  num,
  oneOf,
  parseJson,
  str,
  textOrNull,
} from './decode';
import type { Check } from './decode';

describe('the decoder kit', () => {
  const decision = fields({ goalId: str, decision: oneOf('continue', 'modify'), n: nullable(num) });
  const row = fields({ totals: fields({ seconds: num }), days: list(fields({ day: str })) });

  it.each<[string, Check, unknown, boolean]>([
    ['an object', isRecord, { a: 1 }, true],
    ['an array as an object', isRecord, [1], false],
    ['null as an object', isRecord, null, false],
    ['a number', num, 3.5, true],
    ['NaN as a number', num, Number.NaN, false],
    ['Infinity as a number', num, Number.POSITIVE_INFINITY, false],
    ['a numeric text as a number', num, '3', false],
    ['a text', str, '', true],
    ['a boolean', bool, false, true],
    ['1 as a boolean', bool, 1, false],
    ['null where null is allowed', nullable(num), null, true],
    ['undefined where null is allowed', nullable(num), undefined, false],
    ['a list of numbers', list(num), [1, 2], true],
    ['a list with one text in it', list(num), [1, '2'], false],
    ['an object as a list', list(num), { 0: 1 }, false],
    ['a map of texts', dict(str), { a: 'x', b: 'y' }, true],
    ['a map with one number in it', dict(str), { a: 'x', b: 2 }, false],
    ['a decision', decision, { goalId: 'g', decision: 'modify', n: null }, true],
    [
      'a decision with more fields',
      decision,
      { goalId: 'g', decision: 'continue', n: 2, x: 1 },
      true,
    ],
    ['a decision of an unknown kind', decision, { goalId: 'g', decision: 'explode', n: 1 }, false],
    ['a decision without its goal', decision, { decision: 'modify', n: 1 }, false],
    ['a nested row', row, { totals: { seconds: 5 }, days: [{ day: '2026-03-02' }] }, true],
    ['a row whose inside is damaged', row, { totals: { seconds: '5' }, days: [] }, false],
    ['a row whose list holds a damaged entry', row, { totals: { seconds: 5 }, days: [{}] }, false],
    ['a row that is an array', row, [], false],
  ])('%s: %s', (_name, check, value, passes) => {
    expect(check(value)).toBe(passes);
  });

  it.each<[string | null | undefined, unknown]>([
    ['{"a":[1,2]}', { a: [1, 2] }],
    ['null', null],
    ['3', 3],
    ['{"a":', undefined],
    ['', undefined],
    [null, undefined],
    [undefined, undefined],
  ])('reads %j as %j without throwing', (text, value) => {
    expect(parseJson(text)).toEqual(value);
  });

  it('narrows what it checks', () => {
    const value: unknown = { n: 2 };
    if (isRecord(value) && isNumber(value.n)) expect(value.n + 1).toBe(3);
    expect(textOrNull('x')).toBe('x');
    expect(textOrNull(1)).toBeNull();
  });
});
