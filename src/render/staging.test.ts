import { describe, expect, test } from 'vitest';
import {
  FIRST_STAGE,
  FIRST_STAGE_CHARS,
  firstStageLimit,
  LIST_FIRST_STAGE,
  LIST_STAGE,
  LIST_STAGE_AT,
  markStages,
  mountedUpTo,
  nextStageLimit,
  nextStageStep,
  STAGE_AT,
  STAGED_DOC_CHARS,
  stageEnds,
  stagesOf,
  TABLE_STAGE,
} from './staging';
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
    // Later stages of a list hold up to LIST_STAGE elements each, of a table up to TABLE_STAGE (most tables: one).
    [
      'a huge list: its items',
      () => el('ol', items(2_000)),
      [LIST_FIRST_STAGE / 2, LIST_FIRST_STAGE / 2 + LIST_STAGE / 2, LIST_FIRST_STAGE / 2 + LIST_STAGE, 2_000],
    ],
    // Lists stage from fewer elements than tables: nested items are slow to lay out.
    ['a list just over its limit', () => el('ul', items(LIST_STAGE_AT / 2 + 1)), [LIST_FIRST_STAGE / 2, LIST_STAGE_AT / 2 + 1]],
    ['a list up to its limit', () => el('ul', items(LIST_STAGE_AT / 2 - 1)), null],
    ['a table of as many elements', () => el('table', [el('tbody', rows(LIST_STAGE_AT / 3))]), null],
    [
      'a table larger than a later stage',
      () => el('table', [el('tbody', rows(6_000))]),
      [Math.floor(FIRST_STAGE / 3), Math.floor(FIRST_STAGE / 3) + TABLE_STAGE / 3, 6_000],
    ],
    ['a table without a body', () => el('table', [el('thead', Array.from({ length: 1_500 }, row))]), null],
    ['a huge block of another kind', () => el('blockquote', items(2_000)), null],
    ['a small table', () => el('table', [el('tbody', rows(10))]), null],
  ])('%s', (_name, make, ends) => {
    expect(marked(make())).toEqual(ends);
  });
});

describe('the stages of a long document', () => {
  const at = (start?: number): HNode => ({ type: 'element', tagName: 'p', properties: {}, children: [], data: start === undefined ? {} : { start } });
  const text: HNode = { type: 'text', value: '\n' };

  test.each([
    // name, nodes, limit, expected count mounted, least offset noted as held back
    ['all before the limit', [at(0), text, at(10)], 20, 3, Infinity],
    ['cut at the first at or after it', [at(0), text, at(20), text, at(30)], 20, 2, 20],
    // A node without a place goes with those before it; one holding placed nodes starts where they do.
    ['unplaced nodes ride along', [at(0), text, at(), at(25)], 20, 3, 25],
    ['a section starts at its first block', [at(0), { type: 'element', tagName: 'section', children: [text, at(40)] }], 20, 1, 40],
  ])('%s', (_name, nodes, limit, count, least) => {
    const stage = { limit, waiting: { least: Infinity, held: false } };
    expect(mountedUpTo(nodes, stage)).toBe(count);
    expect(stage.waiting.least).toBe(least);
    expect(stage.waiting.held).toBe(least !== Infinity);
    expect(mountedUpTo(nodes, null)).toBe(nodes.length);
  });

  test.each([
    // name, limit, size, least held back, step, expected next limit
    ['a step on', 24_000, 100_000, 24_000, 12_000, 36_000],
    ['from the least held back when it lies further', 24_000, 100_000, 50_000, 12_000, 62_000],
    ['all once the step reaches the end', 90_000, 100_000, 90_000, 12_000, Infinity],
    ['all once nothing waits', 24_000, 100_000, Infinity, 12_000, Infinity],
  ])('next limit: %s', (_name, limit, size, least, step, next) => {
    expect(nextStageLimit(limit, size, least, step)).toBe(next);
  });

  test.each([
    // taken ms, expected step from 12,000; and the bounds
    [20, 12_000, 24_000],
    [90, 12_000, 12_000],
    [300, 12_000, 6_000],
    [300, 3_000, 3_000],
    [5, 192_000, 192_000],
  ])('a stage that took %i ms after a step of %i makes the next %i', (took, step, next) => {
    expect(nextStageStep(step, took)).toBe(next);
  });

  test('only a long document opened at its top stages', () => {
    expect(firstStageLimit(true, STAGED_DOC_CHARS + 1)).toBe(FIRST_STAGE_CHARS);
    expect(firstStageLimit(true, STAGED_DOC_CHARS)).toBe(Infinity);
    expect(firstStageLimit(false, 10 * STAGED_DOC_CHARS)).toBe(Infinity);
  });
});
