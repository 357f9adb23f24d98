import type { Root } from 'mdast';
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import remarkRehype from 'remark-rehype';
import { unified, type Processor } from 'unified';
import { describe, expect, test } from 'vitest';
import { BlockCache, RUN_CHARS } from './blockCache';
import { CutPoints } from './cutPoints';
import { rehypeDropPositions } from './htmlStages';
import { runSteps } from './pieces';
import { remarkRawHtml } from './rawHtml';
import type { MdNode } from './tree';

describe('a conversion in parts', () => {
  // Lists of about 12,000 characters each (their markers alternate: each is a list of its own): a few of them fill a run.
  const list = (n: number) => Array.from({ length: 600 }, (_, i) => `${n % 2 ? "*" : "-"} item ${n}.${i} text`).join("\n");
  const source = Array.from({ length: 10 }, (_, n) => list(n)).join('\n\n') + '\n';

  /**
   * Converts a text's blocks in parts of `batch` units, counting the runs of the block stages.
   * @param last from which block on the blocks are given as the document's last ones (`lastBlocksSteps`)
   */
  function convert(batch: number, text = source, last = Infinity): { runs: number[]; html: unknown } {
    const processor = unified().use(remarkParse).use(remarkGfm).use(remarkRehype).freeze() as unknown as Processor;
    const tree = processor.parse(text) as Root;
    const runs: number[] = [];
    const stages = unified().use(remarkParse).use(remarkGfm).use(remarkRehype).freeze() as unknown as Processor;
    const runSync = stages.runSync.bind(stages);
    stages.runSync = ((node: { children: unknown[] }, file: never) => {
      runs.push(node.children.length);
      return runSync(node as never, file);
    }) as never;
    const conversion = new BlockCache([stages]).begin(text, {}, undefined, batch);
    const blocks = tree.children as unknown as MdNode[];
    for (const block of blocks.slice(0, last)) conversion.add([block]);
    if (last < blocks.length) conversion.add(runSteps(conversion.lastBlocksSteps(blocks.slice(last))));
    return { runs, html: conversion.finish().html };
  }

  test("the document's last blocks are parted by the tags' pairing: a tag that pairs with nothing holds none of them", () => {
    const paras = (from: number) => Array.from({ length: 40 }, (_, i) => `Para ${from + i}.`).join('\n\n');
    // Its name is closed later, by a pair of its own: followed one by one, the first tag stays open to the end.
    const text = `<p align="center">\n\n${paras(0)}\n\n<p>\n\n${paras(40)}\n\n</p>\n\n${paras(80)}\n`;
    const whole = convert(Infinity, text);
    const followed = convert(4, text);
    const regrouped = convert(4, text, 10);
    expect(followed.runs.slice(-1)[0]).toBeGreaterThan(100);
    expect(Math.max(...regrouped.runs)).toBeLessThan(50);
    expect(regrouped.runs.reduce((a, b) => a + b, 0)).toBe(whole.runs[0]);
    expect(regrouped.html).toEqual(whole.html);
  });

  test('blocks that a tag pairing with nothing holds open to the end are converted ahead by a guess as they come', () => {
    const paras = (from: number, n: number) => Array.from({ length: n }, (_, i) => `Para ${from + i} *${i}*.`).join('\n\n');
    // Tags closed later hold the blocks up to their close tag, and a guess that parted them is not taken. Then tags
    // that pair with nothing, their name closed later by a pair of its own: followed one by one they hold the rest
    // of the document, the stage none of it.
    const text =
      `# Top\n\n<div>\n\n${paras(0, 150)}\n\n</div>\n\n${paras(200, 20)}\n\n<p align="center">\nPackage\n<p>\n\n` +
      `${paras(300, 150)}\n\n<p>\nlater\n</p>\n\n${paras(500, 30)}\n`;
    const blocks = () => unified().use(remarkParse).use(remarkGfm).parse(text).children as unknown as MdNode[];
    /** The block stages as the engine runs them (raw HTML, the converter, the blocks' ranges), counting their blocks. */
    const converting = (runs: number[]) => {
      const rawHtml = unified().use(remarkRawHtml).freeze() as unknown as Processor;
      const runSync = rawHtml.runSync.bind(rawHtml);
      rawHtml.runSync = ((node: { children: unknown[] }, file: never) => (runs.push(node.children.length), runSync(node as never, file))) as never;
      return new BlockCache([rawHtml, unified().use(remarkRehype).freeze() as unknown as Processor, unified().use(rehypeDropPositions).freeze() as unknown as Processor]);
    };
    const whole = converting([]).convert({ type: 'root', children: blocks() } as never, text, {})!.html;
    /** Converts the blocks one by one as a parse hands them over, the last 10 as the document's last. */
    const asParsed = (guess: boolean) => {
      const runs: number[] = [];
      const conversion = converting(runs).begin(text, {}, undefined, 4, CutPoints.inText(text));
      const all = blocks();
      for (const block of all.slice(0, -10)) {
        conversion.add([block]);
        if (guess) while (conversion.guessable) runSteps(conversion.guessSteps());
      }
      const before = runs.length;
      conversion.add(runSteps(conversion.lastBlocksSteps(all.slice(-10))));
      const { html } = conversion.finish();
      return { html, last: runs.slice(before) };
    };
    const sum = (runs: number[]) => runs.reduce((a, b) => a + b, 0);
    const guessed = asParsed(true);
    const followed = asParsed(false);
    expect(guessed.html).toEqual(whole);
    expect(followed.html).toEqual(whole);
    // Without the guess, the blocks held open wait for the document's end, then convert in parts.
    expect(sum(followed.last)).toBeGreaterThan(180);
    expect(Math.max(...followed.last)).toBeLessThan(50);
    // With it, the guess's parts are taken: the last 10 blocks and the part before them are left.
    expect(sum(guessed.last)).toBeLessThan(20);
  });

  test('ends a run once its blocks hold enough text, however few they are; converted whole, in one run', () => {
    expect(source.length).toBeGreaterThan(3 * RUN_CHARS);
    const parts = convert(200);
    const whole = convert(Infinity);
    expect(whole.runs).toEqual([10]);
    expect(parts.runs.length).toBeGreaterThan(3);
    expect(parts.runs.reduce((a, b) => a + b, 0)).toBe(10);
    expect(parts.html).toEqual(whole.html);
  });

  test('a conversion in steps pauses between the stages of each run and converts as one processor does', () => {
    const text = Array.from({ length: 6 }, (_, n) => list(n)).join('\n\n') + '\n\n<div>\n\n*a*\n\n</div>\n\n[x]: /u \"t\"\n\nsee [x]\n';
    const blocks = unified().use(remarkParse).use(remarkGfm).parse(text).children as unknown as MdNode[];
    const one = new BlockCache([unified().use(remarkParse).use(remarkGfm).use(remarkRehype).freeze() as unknown as Processor]).begin(text, {}, undefined, 2);
    one.add(blocks);
    // A first stage that marks what it has seen, then the conversion: the page may run between them.
    const seen: unknown[] = [];
    const marking = unified().use(() => (tree: Root) => void seen.push(tree)).freeze() as unknown as Processor;
    const converting = unified().use(remarkRehype).freeze() as unknown as Processor;
    const stepped = new BlockCache([marking, converting]).begin(text, {}, undefined, 2);
    let pauses = 0;
    const drive = <T,>(steps: Generator<void, T>): T => {
      for (;;) {
        const step = steps.next();
        if (step.done) return step.value;
        pauses++;
        // Paused between a run's two stages: its tree was marked and not converted yet.
        expect(seen.length).toBe(pauses);
      }
    };
    drive(stepped.addSteps(blocks));
    const { html } = drive(stepped.finishSteps());
    expect(pauses).toBeGreaterThan(2);
    expect(html).toEqual(one.finish().html);
  });

  test('starting a whole document in steps pauses between the passes of the raw HTML pairing and converts as at once', () => {
    // A close tag that ends tags opened after its own: a pass refuses it, and the next pairs again.
    const text = '</b>\n\n<b>\n\nx\n\n<i>\n\ny\n\n</b>\n\n</i>\n\n<div>\n\n*b*\n\n</div>\n\n' + list(1) + '\n';
    const tree = unified().use(remarkParse).use(remarkGfm).parse(text);
    const converting = () => new BlockCache([unified().use(remarkRehype).freeze() as unknown as Processor]);
    const once = converting().beginTree(tree, text, {}, 1)!;
    once.add(tree.children as unknown as MdNode[]);
    const steps = converting().beginTreeSteps(tree, text, {}, 1);
    let pauses = 0;
    let step = steps.next();
    for (; !step.done; step = steps.next()) pauses++;
    const stepped = step.value!;
    stepped.add(tree.children as unknown as MdNode[]);
    expect(pauses).toBeGreaterThanOrEqual(2);
    expect(stepped.finish().html).toEqual(once.finish().html);
  });
});

describe('kept units', () => {
  /** How many blocks the stages convert when `edited` follows `text` in one cache. */
  function convertedAfterEdit(text: string, edited: string): number {
    const parser = unified().use(remarkParse).use(remarkGfm).freeze();
    let converted = 0;
    const stages = unified().use(remarkRehype).freeze() as unknown as Processor;
    const runSync = stages.runSync.bind(stages);
    stages.runSync = ((node: { children: unknown[] }, file: never) => {
      converted += node.children.length;
      return runSync(node as never, file);
    }) as never;
    const cache = new BlockCache([stages, unified().use(rehypeDropPositions).freeze() as unknown as Processor]);
    for (const value of [text, edited]) {
      converted = 0;
      const conversion = cache.begin(value, {}, undefined, 1);
      conversion.add(parser.parse(value).children as unknown as MdNode[]);
      conversion.finish();
    }
    return converted;
  }

  // Each unit is known by its text from the start of its first line: with a line break other than LF, that start was
  // taken as the document's, so every unit was known by all the text before it (converted anew after any edit above,
  // and read whole for each unit: a 2.8 MB document took a minute to open).
  test.each([
    ['LF', '\n'],
    ['CRLF', '\r\n'],
    ['CR', '\r'],
  ])('%s line breaks: an edit of the first paragraph converts that paragraph alone', (_name, eol) => {
    const text = Array.from({ length: 6 }, (_, i) => `Paragraph ${i}${eol}  with a second line.`).join(eol + eol) + eol;
    expect(convertedAfterEdit(text, text.replace('Paragraph 0', 'Paragraph zero'))).toBe(1);
  });
});
