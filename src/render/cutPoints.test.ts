import { expect, test } from 'vitest';
import { CutPoints, unclosedTags } from './cutPoints';
import type { MdNode } from './tree';

test.each([
  // blocks (h: raw HTML with its text, c: code with its text, p: a paragraph), cuts without knowing the later blocks,
  // cuts knowing them, cuts knowing the text they come from
  ['an image tag, never closed', ['h<img src="a.png">', 'p', 'p', 'p'], [], [2, 3], [2, 3]],
  ['a tag closed later', ['h<div>', 'p', 'h</div>', 'p', 'p'], [4], [4], [4]],
  ['a tag never closed before a pair', ['h<span>', 'p', 'h<div>', 'p', 'h</div>', 'p', 'p'], [], [2, 6], [2, 6]],
  ['a tag whose name a later tag closes', ['h<p align="center">', 'p', 'p', 'h<p>', 'p', 'h</p>', 'p', 'p'], [], [], []],
  ['a close tag before the open one in a block', ['p', 'h</b><b>', 'p', 'p'], [1], [1, 3], [1, 3]],
  // The text does not tell what the close tag stands in.
  ['a close tag later in code only', ['h<div>', 'p', 'c</div>', 'p'], [], [2, 3], []],
])('cut points: %s', (_name, kinds, unknown, known, inText) => {
  let text = '';
  const blocks = kinds.map((k): MdNode => {
    const value = k === 'p' ? 'para' : k.slice(1);
    const start = text.length;
    text += `${value}\n\n`;
    const position = { start: { line: 1, column: 1, offset: start }, end: { line: 1, column: 1, offset: start + value.length } };
    return k.startsWith('h') ? { type: 'html', value, position } : k.startsWith('c') ? { type: 'code', value, position } : { type: 'paragraph', position };
  });
  const cuts = (points: CutPoints) => blocks.flatMap((block, i) => (points.next(block) ? [i] : []));
  expect(cuts(new CutPoints())).toEqual(unknown);
  expect(cuts(new CutPoints(unclosedTags(blocks)))).toEqual(known);
  expect(cuts(CutPoints.inText(text))).toEqual(inText);
});
