import { describe, expect, it } from 'vitest';
import { respell, spellingMap, unchangedRuns } from './spelling';

/** Length of the longest common subsequence, the plain way. */
function lcs(a: string, b: string): number {
  const row = new Array(b.length + 1).fill(0);
  for (let i = 1; i <= a.length; i++) {
    let diag = 0;
    for (let j = 1; j <= b.length; j++) {
      const up = row[j];
      row[j] = a[i - 1] === b[j - 1] ? diag + 1 : Math.max(row[j], row[j - 1]);
      diag = up;
    }
  }
  return row[b.length];
}

describe('unchanged runs', () => {
  const pairs: [string, string][] = [
    ['abc', 'abc'],
    ['abc', 'abXc'],
    ['a *b* c', 'a *b* c d'],
    ['one two three', 'one 2 three!'],
    ['', 'new'],
    ['old', ''],
    ['abcabba', 'cbabac'],
  ];
  let seed = 3;
  const rnd = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
  for (let k = 0; k < 40; k++) {
    const word = () => Array.from({ length: Math.floor(rnd() * 12) }, () => 'ab*\\ '[Math.floor(rnd() * 5)]).join('');
    pairs.push([word(), word()]);
  }

  it.each(pairs)('%j → %j: ordered, equal pieces, as many as a longest common subsequence', (a, b) => {
    const runs = unchangedRuns(a, b);
    let ai = 0;
    let bi = 0;
    let total = 0;
    for (const [i, j, n] of runs) {
      expect(i).toBeGreaterThanOrEqual(ai);
      expect(j).toBeGreaterThanOrEqual(bi);
      expect(a.slice(i, i + n)).toBe(b.slice(j, j + n));
      ai = i + n;
      bi = j + n;
      total += n;
    }
    expect(total).toBe(lcs(a, b));
  });
});

describe('respell', () => {
  const write = (md: string) => md.replace(/\0/g, '\\\n');
  it.each([
    ['unchanged text is the source', '*a* & b', '\\*a\\* &amp; b', '*a* & b', '\\*a\\* &amp; b'],
    ['a word added at the end', '*a* & b', '\\*a\\* &amp; b', '*a* & b c', '\\*a\\* &amp; b c'],
    ['a changed escape is written anew', '*a* b', '\\*a\\* b', '*a b', '\\*a b'],
    ['a soft break keeps its line', 'a b c', 'a\n  b c', 'a b c!', 'a\n  b c!'],
    ['a new hard break uses the writer', 'a b', 'a b', 'a\0b', 'a\\\nb'],
    ['everything replaced', '&lt;', '&amp;lt;', 'x', 'x'],
  ])('%s', (_case, m0, source, m1, expected) => {
    expect(respell(spellingMap(m0, source), m1, write)).toBe(expected);
  });
});
