import { expect, test } from 'vitest';
import { CutPoints, unclosedTags } from './cutPoints';
import type { MdNode } from './tree';

test.each([
  // blocks (h: raw HTML with its text, p: anything else), cuts without knowing the later blocks, cuts knowing them
  ['an image tag, never closed', ['h<img src="a.png">', 'p', 'p', 'p'], [], [2, 3]],
  ['a tag closed later', ['h<div>', 'p', 'h</div>', 'p', 'p'], [4], [4]],
  ['a tag never closed before a pair', ['h<span>', 'p', 'h<div>', 'p', 'h</div>', 'p', 'p'], [], [2, 6]],
  ['a tag whose name a later tag closes', ['h<p align="center">', 'p', 'p', 'h<p>', 'p', 'h</p>', 'p', 'p'], [], []],
  ['a close tag before the open one in a block', ['p', 'h</b><b>', 'p', 'p'], [1], [1, 3]],
])('cut points: %s', (_name, kinds, unknown, known) => {
  const blocks = kinds.map((k): MdNode => (k.startsWith('h') ? { type: 'html', value: k.slice(1) } : { type: 'paragraph' }));
  const cuts = (points: CutPoints) => blocks.flatMap((block, i) => (points.next(block) ? [i] : []));
  expect(cuts(new CutPoints())).toEqual(unknown);
  expect(cuts(new CutPoints(unclosedTags(blocks)))).toEqual(known);
});
