import { describe, expect, it } from 'vitest';
import { parseWidth } from './ImageResizer';
import { linkAddress } from './overlays';

describe('a typed link address', () => {
  // typed, written (null: refused)
  const cases: [string, string | null][] = [
    ['https://example.com/a b', 'https://example.com/a b'],
    ['https://example.com/(x)', 'https://example.com/(x)'],
    ['https://example.com/"q"', 'https://example.com/"q"'],
    ['https://example.com/<x>', 'https://example.com/%3Cx%3E'],
    ['javascript:alert(1)', null],
    [' JaVa\tScript:alert(1)', null],
    ['data:text/html,x', null],
    ['https://exa\u0001mple.com', null],
    ['#anchor', '#anchor'],
  ];
  it.each(cases)('%j', (typed, written) => expect(linkAddress(typed)).toBe(written));
});

describe('a typed image width', () => {
  // typed, width (null: not taken)
  const cases: [string, number | null][] = [
    ['300', 300],
    [' 16 ', 16],
    ['', null],
    ['0', null],
    ['15', null],
    ['-5', null],
    ['1e9', null],
    ['1000000000', null],
    ['abc', null],
    ['12.5', null],
  ];
  it.each(cases)('%j', (typed, width) => expect(parseWidth(typed)).toBe(width));
});
