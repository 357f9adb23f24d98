import { describe, expect, test } from 'vitest';
import { FIRST_STAGE, markStages, STAGE_AT, stageEnds, stagesOf } from './staging';
import type { HNode } from './tree';

const times = (n: number, size: number) => Array.from({ length: n }, () => size);

describe('where the stages of a block end', () => {
  test.each([
    // name, elements of each part, expected ends (null: mounted whole)
    ['no parts', [], null],
    ['up to the limit', times(STAGE_AT / 5, 5), null],
    ['just over the limit', times(STAGE_AT / 5 + 1, 5), [FIRST_STAGE / 5, STAGE_AT / 5 + 1]],
    ['rows of a 2,000-row table', times(2_000, 6), [Math.floor(FIRST_STAGE / 6), 2_000]],
    // The first stage holds at least one part, however large.
    ['a huge first item', [STAGE_AT, 3, 3], [1, 3]],
    ['one huge item alone', [STAGE_AT + 1], null],
    ['a huge item after small ones', [...times(10, 10), STAGE_AT], [10, 11]],
  ])('%s', (_name, sizes, ends) => {
    expect(stageEnds(sizes)).toEqual(ends);
  });
});

describe('which blocks are marked', () => {
  const el = (tagName: string, children: HNode[] = []): HNode => ({ type: 'element', tagName, properties: {}, children });
  const text = (value: string): HNode => ({ type: 'text', value });
  const row = () => el('tr', [el('td', [text('a')]), el('td', [text('b')])]);
  const rows = (n: number) => Array.from({ length: n }, () => [text('\n'), row()]).flat();
  const items = (n: number) => Array.from({ length: n }, () => [text('\n'), el('li', [el('p', [text('item')])])]).flat();
  const count = (node: HNode): number => (node.type === 'element' ? 1 : 0) + (node.children ?? []).reduce((n, c) => n + count(c), 0);
  const marked = (block: HNode) => {
    markStages(block, count(block));
    return stagesOf(block);
  };

  test.each([
    // name, block, expected ends (counted in element children: text between them is left out)
    [
      'a huge table: the rows of its body',
      () => el('table', [el('thead', [row()]), text('\n'), el('tbody', rows(1_500))]),
      [Math.floor(FIRST_STAGE / 3), 1_500],
    ],
    ['a huge list: its items', () => el('ol', items(2_000)), [FIRST_STAGE / 2, 2_000]],
    ['a table without a body', () => el('table', [el('thead', Array.from({ length: 1_500 }, row))]), null],
    ['a huge block of another kind', () => el('blockquote', items(2_000)), null],
    ['a small table', () => el('table', [el('tbody', rows(10))]), null],
  ])('%s', (_name, make, ends) => {
    expect(marked(make())).toEqual(ends);
  });
});
