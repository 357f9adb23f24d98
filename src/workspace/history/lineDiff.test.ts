import { describe, expect, it } from 'vitest';
import * as lineDiffModule from './lineDiff';
import { changedSpan, countChangeSpots, DIFF_CELL_LIMIT, lineDiff, lineStarts, splitLines, type Hunk } from './lineDiff';

const h = (aS: number, aE: number, bS: number, bE: number): Hunk => ({ aS, aE, bS, bE });
const lines = (...ls: string[]) => ls.join('\n');

/** Small seeded generator (mulberry32), so a failing case can be replayed. */
function rng(seed: number): () => number {
  let t = seed >>> 0;
  return () => {
    t = (t + 0x6d2b79f5) >>> 0;
    let r = Math.imul(t ^ (t >>> 15), 1 | t);
    r = (r + Math.imul(r ^ (r >>> 7), 61 | r)) ^ r;
    return ((r ^ (r >>> 14)) >>> 0) / 4294967296;
  };
}

/** Longest common subsequence length, computed independently of the module (plain recursion table). */
function lcs(a: string[], b: string[]): number {
  const t: number[][] = Array.from({ length: a.length + 1 }, () => new Array<number>(b.length + 1).fill(0));
  for (let i = 1; i <= a.length; i++)
    for (let j = 1; j <= b.length; j++)
      t[i][j] = a[i - 1] === b[j - 1] ? t[i - 1][j - 1] + 1 : Math.max(t[i - 1][j], t[i][j - 1]);
  return t[a.length][b.length];
}

/**
 * Rebuilds the new lines from the old lines and the hunks (old lines outside hunks, new lines inside), checking on
 * the way that the hunks are ordered, disjoint, never empty on both sides, and separated by equal stretches.
 */
function rebuild(a: string[], b: string[], hunks: Hunk[]): string[] {
  const out: string[] = [];
  let ai = 0;
  let bi = 0;
  for (const k of hunks) {
    expect(k.aS - ai).toBe(k.bS - bi);
    expect(k.aS).toBeGreaterThanOrEqual(ai);
    expect(k.aE).toBeGreaterThanOrEqual(k.aS);
    expect(k.bE).toBeGreaterThanOrEqual(k.bS);
    expect(k.aE > k.aS || k.bE > k.bS).toBe(true);
    out.push(...a.slice(ai, k.aS));
    out.push(...b.slice(k.bS, k.bE));
    ai = k.aE;
    bi = k.bE;
  }
  expect(a.length - ai).toBe(b.length - bi);
  out.push(...a.slice(ai));
  return out;
}

describe('lineDiff module', () => {
  it('exports its operations', () => {
    expect(Object.keys(lineDiffModule).sort()).toEqual(
      ['DIFF_CELL_LIMIT', 'changedSpan', 'countChangeSpots', 'lineDiff', 'lineStarts', 'splitLines'].sort(),
    );
    expect(DIFF_CELL_LIMIT).toBe(250_000);
  });
});

describe('splitLines and lineStarts', () => {
  it.each([
    ['', [''], [0, 1]],
    ['abc', ['abc'], [0, 4]],
    ['a\n', ['a', ''], [0, 2, 3]],
    ['a\nb', ['a', 'b'], [0, 2, 4]],
    ['a\r\nb\rc\n', ['a', 'b', 'c', ''], [0, 3, 5, 7, 8]],
    ['\n\n', ['', '', ''], [0, 1, 2, 3]],
    ['\r\r\n', ['', '', ''], [0, 1, 3, 4]],
  ])('%j', (text, expectedLines, expectedStarts) => {
    expect(splitLines(text)).toEqual(expectedLines);
    expect(lineStarts(text)).toEqual(expectedStarts);
    expect(lineStarts(text)).toHaveLength(splitLines(text).length + 1);
  });
});

describe('lineDiff worked examples', () => {
  const many = (count: number, tag: string) => Array.from({ length: count }, (_, i) => `${tag}${i}`);
  it.each<[string, string | null | undefined, string | null | undefined, Hunk[]]>([
    ['equal texts', 'a\nb', 'a\nb', []],
    ['line breaks only', 'a\r\nb\r\n', 'a\nb\n', []],
    ['both absent', null, undefined, []],
    ['absent old text counts as empty', null, 'x', [h(0, 1, 0, 1)]],
    ['append a line after a final line break', 'a\nb\n', 'a\nb\nc\n', [h(2, 2, 2, 3)]],
    ['append a line without final line break', 'a\nb', 'a\nb\nc', [h(2, 2, 2, 3)]],
    ['delete a middle line', lines('a', 'b', 'c'), lines('a', 'c'), [h(1, 2, 1, 1)]],
    ['change a middle line', lines('a', 'b', 'c'), lines('a', 'B', 'c'), [h(1, 2, 1, 2)]],
    ['ties drop the old line first', lines('a', 'x'), lines('x', 'a'), [h(0, 1, 0, 0), h(2, 2, 1, 2)]],
    ['two separate changes', lines('a', 'b', 'c', 'd', 'e'), lines('a', 'B', 'c', 'd', 'E'), [h(1, 2, 1, 2), h(4, 5, 4, 5)]],
    ['600 × 600 changed lines: one hunk', ['A', ...many(598, 'k'), 'Z'].join('\n'), ['a', ...many(598, 'k'), 'z'].join('\n'), [h(0, 600, 0, 600)]],
    [
      '500 × 500 changed lines: a real diff',
      ['A', ...many(498, 'k'), 'Z'].join('\n'),
      ['a', ...many(498, 'k'), 'z'].join('\n'),
      [h(0, 1, 0, 1), h(499, 500, 499, 500)],
    ],
    ['cut-off uses the middle only', [...many(1000, 'same'), ...many(600, 'x')].join('\n'), [...many(1000, 'same'), ...many(600, 'y')].join('\n'), [h(1000, 1600, 1000, 1600)]],
  ])('%s', (_name, a, b, expected) => {
    expect(lineDiff(a, b)).toEqual(expected);
  });
});

describe('lineDiff on random texts', () => {
  it.each([1, 2, 3, 4, 5, 6, 7, 8])('seed %i: rebuilds the new text with a minimal diff', (seed) => {
    const next = rng(seed);
    for (let round = 0; round < 60; round++) {
      // A small alphabet makes many equal lines, so matches, ties and blank separators all occur.
      const alphabet = ['a', 'b', 'c', '', ' ', 'd'];
      const pick = () => alphabet[Math.floor(next() * alphabet.length)];
      const a = Array.from({ length: Math.floor(next() * 25) }, pick);
      const b = a.slice();
      const edits = Math.floor(next() * 6);
      for (let e = 0; e < edits; e++) {
        const at = Math.floor(next() * (b.length + 1));
        const r = next();
        if (r < 0.4) b.splice(at, 0, pick());
        else if (r < 0.7) b.splice(at, 1);
        else b[at] = pick();
      }
      const breakA = next() < 0.5 ? '\n' : '\r\n';
      const hunks = lineDiff(a.join(breakA), b.join('\n'));
      const la = splitLines(a.join(breakA));
      const lb = splitLines(b.join('\n'));
      expect(rebuild(la, lb, hunks)).toEqual(lb);
      const kept = la.length - hunks.reduce((sum, k) => sum + k.aE - k.aS, 0);
      expect(kept).toBe(lcs(la, lb));
    }
  });
});

describe('countChangeSpots', () => {
  it.each<[string, Hunk[], string, number]>([
    ['no hunks', [], 'a', 0],
    ['one hunk', [h(0, 1, 0, 1)], 'x\ny', 1],
    ['separated by one blank line: one spot', [h(0, 1, 0, 1), h(2, 3, 2, 3)], lines('X', '', 'Y'), 1],
    ['separated by a white-space line: one spot', [h(0, 1, 0, 1), h(2, 3, 2, 3)], lines('X', ' \t', 'Y'), 1],
    ['separated by a line with text: two spots', [h(0, 1, 0, 1), h(2, 3, 2, 3)], lines('X', 'k', 'Y'), 2],
    ['deletions around a blank line: one spot', [h(0, 1, 0, 0), h(2, 3, 1, 1)], '', 1],
    ['deletions around a line with text: two spots', [h(0, 1, 0, 0), h(2, 3, 1, 1)], 'k', 2],
  ])('%s', (_name, hunks, text, expected) => {
    expect(countChangeSpots(hunks, text)).toBe(expected);
  });

  it('counts the diff of real texts', () => {
    const a = lines('# T', '', 'one', '', 'two', '', 'three');
    const b = lines('# T', '', 'ONE', '', 'two', '', 'THREE');
    expect(countChangeSpots(lineDiff(a, b), b)).toBe(2);
  });
});

describe('changedSpan', () => {
  it.each<[string, string, [number, number]]>([
    ['', '', [0, 0]],
    ['abc', 'abc', [3, 3]],
    ['abc', 'aXc', [1, 2]],
    ['abc', 'abXc', [2, 3]],
    ['abXc', 'abc', [2, 2]],
    // The repeated letter could belong to prefix or suffix; the suffix never reaches into the prefix.
    ['aa', 'aaa', [2, 3]],
    ['aaa', 'aa', [2, 2]],
    ['abab', 'ab', [2, 2]],
    ['', 'new', [0, 3]],
  ])('%j → %j', (a, b, expected) => {
    expect(changedSpan(a, b)).toEqual(expected);
  });
});
