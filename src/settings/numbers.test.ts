import { describe, expect, it } from 'vitest';
import { formatValue, readField, roundToStep, splitUnit, stepChoice, stepDecimals } from './numbers';

describe('number helpers', () => {
  it.each([
    [0.1, 1],
    [1, 0],
    [10, 0],
    [0.25, 2],
  ])('step %s has %s decimals', (step, n) => expect(stepDecimals(step)).toBe(n));

  it.each([
    [2.46, 0.1, 2.5],
    [1.35, 0.1, 1.4],
    [7, 1, 7],
    [7.5, 1, 8],
    [0.30000000000000004, 0.1, 0.3],
  ])('roundToStep(%s, %s) = %s', (v, step, out) => expect(roundToStep(v, step)).toBe(out));

  it('formats with the step decimals', () => {
    expect([formatValue(1.4, 0.1), formatValue(16, 1), formatValue(2, 0.1)]).toEqual(['1.4', '16', '2.0']);
  });

  // A field's text either gives a valid value within range or nothing.
  it.each([
    ['2.46', 1, 2.5, 0.1, 2.5],
    ['2.6', 1, 2.5, 0.1, null],
    ['', 0, 200, 1, 0],
    ['', 10, 30, 1, null],
    [' 7 ', 0, 200, 1, 7],
    ['1e3', 16, 9999, 1, 1000],
    ['1e3', 0, 200, 1, null],
    ['NaN', 0, 200, 1, null],
    ['abc', 0, 200, 1, null],
    ['Infinity', 0, 200, 1, null],
    ['1'.repeat(40), 16, 9999, 1, null],
  ])('readField(%j) in %s..%s step %s = %s', (text, min, max, step, out) =>
    expect(readField(text, min, max, step)).toBe(out),
  );

  it('reads "-0" as a plain 0', () => {
    expect(Object.is(readField('-0', 0, 200, 1), 0)).toBe(true);
  });

  it.each([
    ['{n}px', ['', 'px']],
    ['{n} px', ['', ' px']],
    ['×{n}', ['×', '']],
    ['{n}倍', ['', '倍']],
  ])('splitUnit(%j)', (text, parts) => expect(splitUnit(text)).toEqual(parts));

  it.each([
    ['a', -1, 'a'],
    ['a', 1, 'b'],
    ['c', 1, 'c'],
    ['c', -1, 'b'],
  ] as const)('stepChoice from %s by %s gives %s without wrapping', (from, d, to) =>
    expect(stepChoice(['a', 'b', 'c'], from, d)).toBe(to),
  );
});
