import type { Root } from 'mdast';
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import remarkRehype from 'remark-rehype';
import { unified, type Processor } from 'unified';
import { describe, expect, test } from 'vitest';
import { BlockCache, RUN_CHARS } from './blockCache';
import type { MdNode } from './tree';

describe('a conversion in parts', () => {
  // Lists of about 12,000 characters each (their markers alternate: each is a list of its own): a few of them fill a run.
  const list = (n: number) => Array.from({ length: 600 }, (_, i) => `${n % 2 ? "*" : "-"} item ${n}.${i} text`).join("\n");
  const source = Array.from({ length: 10 }, (_, n) => list(n)).join('\n\n') + '\n';

  /** Converts the source's blocks in parts of `batch` units, counting the runs of the block stages. */
  function convert(batch: number): { runs: number[]; html: unknown } {
    const processor = unified().use(remarkParse).use(remarkGfm).use(remarkRehype).freeze() as unknown as Processor;
    const tree = processor.parse(source) as Root;
    const runs: number[] = [];
    const stages = unified().use(remarkParse).use(remarkGfm).use(remarkRehype).freeze() as unknown as Processor;
    const runSync = stages.runSync.bind(stages);
    stages.runSync = ((node: { children: unknown[] }, file: never) => {
      runs.push(node.children.length);
      return runSync(node as never, file);
    }) as never;
    const conversion = new BlockCache(stages).begin(source, {}, undefined, batch);
    for (const block of tree.children) conversion.add([block as unknown as MdNode]);
    return { runs, html: conversion.finish().html };
  }

  test('ends a run once its blocks hold enough text, however few they are; converted whole, in one run', () => {
    expect(source.length).toBeGreaterThan(3 * RUN_CHARS);
    const parts = convert(200);
    const whole = convert(Infinity);
    expect(whole.runs).toEqual([10]);
    expect(parts.runs.length).toBeGreaterThan(3);
    expect(parts.runs.reduce((a, b) => a + b, 0)).toBe(10);
    expect(parts.html).toEqual(whole.html);
  });
});
