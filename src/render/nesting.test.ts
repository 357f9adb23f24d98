import { describe, expect, test } from 'vitest';
import { MAX_NESTING, nestsTooDeep } from './nesting';

const quotes = (depth: number) => '> '.repeat(depth) + 'x\n';
const list = (depth: number) => Array.from({ length: depth }, (_, i) => `${'  '.repeat(i)}- item`).join('\n');

describe('nesting too deep', () => {
  // Asked in this order: the same text again, with another limit, and another text, each answer its own.
  test.each([
    ['quotes at the limit', quotes(MAX_NESTING), MAX_NESTING, false],
    ['the same text again', quotes(MAX_NESTING), MAX_NESTING, false],
    ['the same text with a lower limit', quotes(MAX_NESTING), MAX_NESTING - 1, true],
    ['quotes past the limit', quotes(MAX_NESTING + 1), MAX_NESTING, true],
    ['a list past the limit', list(MAX_NESTING + 1), MAX_NESTING, true],
    ['the same list inside a fence', '```\n' + list(MAX_NESTING + 1) + '\n```\n', MAX_NESTING, false],
    ['the list again', list(MAX_NESTING + 1), MAX_NESTING, true],
  ])('%s', (_name, text, limit, deep) => {
    expect(nestsTooDeep(text, limit)).toBe(deep);
  });
});
