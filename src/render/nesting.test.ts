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
    // Lines ended by CR LF; a flush line between items starts the nesting anew, a blank one or one led by white space
    // does not.
    ['quotes past the limit, lines ended by CR LF', quotes(MAX_NESTING + 1).replace('\n', '\r\n') + 'y\r\n', MAX_NESTING, true],
    ['a list past the limit, lines ended by CR LF', list(MAX_NESTING + 1).replace(/\n/g, '\r\n'), MAX_NESTING, true],
    ['a list cut by a flush line', list(30) + '\nflush\n' + list(30), MAX_NESTING, false],
    ['a list across blank lines', list(30) + '\n\n \u00a0\n\r\n' + list(60).split('\n').slice(30).join('\n'), MAX_NESTING, true],
    // Every way a line can open a fence, a quote or an item.
    ['an ordered list past the limit', Array.from({ length: MAX_NESTING + 1 }, (_, i) => `${'   '.repeat(i)}1. item`).join('\n'), MAX_NESTING, true],
    ['a list of * past the limit', list(MAX_NESTING + 1).replace(/- /g, '* '), MAX_NESTING, true],
    ['a list of + past the limit', list(MAX_NESTING + 1).replace(/- /g, '+ '), MAX_NESTING, true],
    ['a list inside a tilde fence', '~~~\n' + list(MAX_NESTING + 1) + '\n~~~\n', MAX_NESTING, false],
    ['a list inside an indented fence', '  ```\n' + list(MAX_NESTING + 1) + '\n  ```\n', MAX_NESTING, false],
    ['a list indented by tabs past the limit', list(MAX_NESTING + 1).replace(/ {2}/g, '\t'), MAX_NESTING, true],
    ['a list across a line led by a no-break space', list(30) + '\n\u00a0text\n' + list(60).split('\n').slice(30).join('\n'), MAX_NESTING, false],
  ])('%s', (_name, text, limit, deep) => {
    expect(nestsTooDeep(text, limit)).toBe(deep);
  });
});
