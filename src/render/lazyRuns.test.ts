import { describe, expect, test } from 'vitest';
import { elementsIn, GROUP_CHARS, GROUP_ELEMENTS, GROUP_SIZE, groupOf, groupStarts, LAZY_RUN_AT, LAZY_RUN_CHARS, LAZY_RUN_ELEMENTS, topWindowOf, windowOf } from './lazyRuns';
import type { HNode } from './tree';

const times = (n: number, size: number) => Array.from({ length: n }, () => size);
const every = (step: number, n: number) => Array.from({ length: Math.ceil(n / step) }, (_, g) => g * step);

describe('which runs are windowed', () => {
  test.each([
    // name, elements of each block, source characters, expected group starts (null: mounted whole)
    ['a short document', times(50, 5), 5_000, null],
    ['up to the block limit, small blocks', times(LAZY_RUN_AT, 4), 100_000, null],
    ['one block over the block limit', times(LAZY_RUN_AT + 1, 1), 100_000, every(GROUP_SIZE, LAZY_RUN_AT + 1)],
    ['one block of megabytes', [3], LAZY_RUN_CHARS + 1, [0]],
    ['exactly the element limit', times(100, LAZY_RUN_ELEMENTS / 100), 500_000, null],
    // A top level of a few hundred sections: few blocks, but every one holds hundreds of elements.
    ['a few hundred large blocks', times(300, GROUP_ELEMENTS / 3), 1_000_000, every(3, 300)],
    // However many elements, windowing two groups would mount both at once.
    ['two huge blocks', times(2, LAZY_RUN_ELEMENTS), 900_000, null],
    ['one huge table', [LAZY_RUN_ELEMENTS * 5], 900_000, null],
    ['three huge blocks', times(3, LAZY_RUN_ELEMENTS), 900_000, [0, 1, 2]],
  ])('%s', (_name, sizes, chars, starts) => {
    expect(windowOf(sizes, chars)).toEqual(starts);
  });
});

describe('the top of a long text, as its whole will be windowed', () => {
  test.each([
    // name, elements of each of the top's blocks, the top's characters, the whole's characters, expected starts
    ['a short whole', times(20, 10), 10_000, 40_000, null],
    ["as many elements, at the top's density, as mount whole", times(20, 10), 10_000, 10_000 * (LAZY_RUN_ELEMENTS / 200), null],
    ['more elements than mount whole', times(20, 10), 10_000, 10_000 * (LAZY_RUN_ELEMENTS / 200) + 1000, [0]],
    ['more blocks than mount whole', times(20, 1), 1_000, 1_000 * (LAZY_RUN_AT / 20) + 100, [0]],
    ['a whole of megabytes', times(2, 1), 1_000, LAZY_RUN_CHARS + 1, [0]],
    // One block may be all the whole has at its top level (a list going on for megabytes): never windowed.
    ['one block', [LAZY_RUN_ELEMENTS], 10_000, LAZY_RUN_CHARS + 1, null],
  ])('%s', (_name, sizes, chars, whole, starts) => {
    expect(topWindowOf(sizes, chars, whole)).toEqual(starts);
  });
});

describe('groups', () => {
  test.each([
    // name, elements of each block, expected starts
    ['no blocks', [], []],
    ['small blocks: at most the group size each', times(GROUP_SIZE * 2 + 1, 1), [0, GROUP_SIZE, GROUP_SIZE * 2]],
    ['a block as large as a group stands alone', [GROUP_ELEMENTS, 1, 1, GROUP_ELEMENTS + 9, 2], [0, 1, 3, 4]],
    ['a group takes blocks up to the element budget', [GROUP_ELEMENTS / 2, GROUP_ELEMENTS / 2 - 1, 1, 1, 1], [0, 3]],
    ['empty blocks count as blocks', times(GROUP_SIZE + 1, 0), [0, GROUP_SIZE]],
  ])('%s', (_name, sizes, starts) => {
    expect(groupStarts(sizes)).toEqual(starts);
  });

  test.each([
    // name, elements of each block, characters of each block, expected starts
    ['the parts of a paragraph of megabytes: two to a group', times(5, 1), times(5, GROUP_CHARS / 2), [0, 2, 4]],
    ['a block longer than a group stands alone', [1, 1, 1], [10, GROUP_CHARS + 1, 10], [0, 1, 2]],
    ['short blocks: the block and element budgets as before', times(GROUP_SIZE + 1, 1), times(GROUP_SIZE + 1, 100), [0, GROUP_SIZE]],
  ])('characters: %s', (_name, sizes, chars, starts) => {
    expect(groupStarts(sizes, chars)).toEqual(starts);
  });

  test.each([
    // block, expected group for the starts [0, 3, 4, 10]
    [0, 0],
    [2, 0],
    [3, 1],
    [4, 2],
    [9, 2],
    [10, 3],
    [500, 3],
  ])('block %i is in group %i', (block, group) => {
    expect(groupOf([0, 3, 4, 10], block)).toBe(group);
  });
});

describe('counting elements', () => {
  const el = (children: HNode[] = []): HNode => ({ type: 'element', tagName: 'div', properties: {}, children });
  const text = (value: string): HNode => ({ type: 'text', value });

  test('elements at every depth count, text does not; a remembered inner count stands for its node', () => {
    const inner = el([text('a'), el(), el([text('b')])]);
    const tree: HNode = { type: 'root', children: [el([inner, text('c')]), text('\n'), el()] };
    const memo = new Map<HNode, number>();
    expect(elementsIn(inner, memo)).toBe(3);
    expect(elementsIn(tree, memo)).toBe(5);
    expect(memo.get(tree)).toBe(5);
    // Not walked again: a wrong remembered number shows through.
    expect(elementsIn(tree, new Map([[inner, 100]]))).toBe(102);
  });

  test('a hundred thousand levels deep is counted without running out of stack', () => {
    let node = el([text('x')]);
    for (let i = 1; i < 100_000; i++) node = el([node]);
    expect(elementsIn(node)).toBe(100_000);
  });
});
