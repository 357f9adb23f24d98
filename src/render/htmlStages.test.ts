import { describe, expect, test } from 'vitest';
import { htmlRunSteps, lazyRunSteps } from './htmlStages';
import { blockKeySteps } from './keyedBlocks';
import { lazyRunOf, STEP_BLOCKS } from './lazyRuns';
import type { HNode } from './tree';

// A document of hundreds of thousands of blocks: each pass over them gives the page its turn every few thousand.
describe('the passes over a long document pause every few thousand blocks', () => {
  const n = 3 * STEP_BLOCKS + 1;
  const value = 'x'.repeat(10 * n);
  const blocks = (): HNode[] =>
    Array.from({ length: n }, (_, i) => ({
      type: 'element',
      tagName: 'p',
      properties: {},
      children: [{ type: 'text', value: `block ${i}` }],
      data: { start: 10 * i, end: 10 * i + 8 },
    }));
  const root = (children: HNode[]): HNode => ({ type: 'root', children });
  // Raw HTML left open around the blocks holds them all.
  const inHtml = () => root([{ type: 'element', tagName: 'div', properties: { dataHtml: '' }, children: blocks(), data: { start: 0, end: 10 * n } }]);

  test.each([
    ['keys', () => root(blocks()), (tree: HNode) => blockKeySteps(tree, { value }), (tree: HNode) => new Set(tree.children!.map((b) => b.data?.blockKey)).size],
    ['windows', () => root(blocks()), (tree: HNode) => lazyRunSteps(tree), (tree: HNode) => lazyRunOf(tree.children![0])?.blocks.length],
    ['windows inside raw HTML', inHtml, (tree: HNode) => htmlRunSteps(tree), (tree: HNode) => lazyRunOf(tree.children![0].children![0])?.blocks.length],
  ])('%s', (_name, make, stepsOf, blocksDone) => {
    const tree = make();
    const steps = stepsOf(tree);
    let pauses = 0;
    for (let step = steps.next(); !step.done; step = steps.next()) pauses++;
    expect(pauses).toBeGreaterThanOrEqual(3);
    // Every block was taken: each keyed apart, or all in the window.
    expect(blocksDone(tree)).toBe(n);
  });
});
