import { readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { rangeAttr, renderDom } from './testing/dom';

const root = join(__dirname, 'fixtures');
const rangeAttrs = ['data-blockpos', 'data-diffpos', 'data-pos', 'data-cellpos', 'data-codepos', 'data-htmlpos', 'data-tablepos'];

/** One line per range attribute: the element, the attribute and the slice it cuts. */
function listing(source: string, doc: Element): string {
  const lines: string[] = [];
  for (const el of doc.querySelectorAll('*')) {
    for (const attr of rangeAttrs) {
      const range = rangeAttr(el, attr);
      if (range) lines.push(`${el.tagName.toLowerCase()} ${attr} ${JSON.stringify(source.slice(range[0], range[1]))}`);
    }
    const noedit = el.getAttribute('data-noedit');
    if (noedit !== null) lines.push(`${el.tagName.toLowerCase()} data-noedit ${JSON.stringify(noedit)}`);
  }
  return lines.join('\n') + '\n';
}

// What may lie between two top-level blocks: blank lines, footnote definitions (listed at the end) and comments.
const gapAllowed = /^(?:\s|<!--[\s\S]*?-->|\[\^[^\]]+\]:[^\n]*(?:\n(?: {4}|\t)[^\n]*|\n\s*(?=\n))*)*$/;

describe.each(readdirSync(root))('fixture %s', (name) => {
  const source = readFileSync(join(root, name, 'input.md'), 'utf8');
  const doc = renderDom(source);

  test('ranges cut the expected slices', () => {
    const actual = listing(source, doc);
    const expectedPath = join(root, name, 'expected.txt');
    if (process.env.UPDATE_FIXTURES) writeFileSync(expectedPath, actual);
    expect(actual).toBe(readFileSync(expectedPath, 'utf8'));
  });

  test('top-level blocks tile the source in order, with only blank text between', () => {
    const blocks = Array.from(doc.querySelectorAll('[data-blockpos]'))
      .filter((el) => el.tagName !== 'LI')
      .map((el) => rangeAttr(el, 'data-blockpos')!);
    let at = 0;
    for (const [start, end] of blocks) {
      expect(start).toBeGreaterThanOrEqual(at);
      expect(source.slice(at, start)).toMatch(gapAllowed);
      const block = source.slice(start, end);
      expect(block.trimEnd()).toBe(block);
      expect(block).not.toMatch(/^[\r\n]/);
      at = end;
    }
    expect(source.slice(at)).toMatch(gapAllowed);
  });

  test('every range lies inside its top-level block', () => {
    for (const top of doc.querySelectorAll('[data-diffpos]')) {
      const [start, end] = rangeAttr(top, 'data-diffpos')!;
      for (const inner of top.querySelectorAll('*')) {
        for (const attr of rangeAttrs) {
          const range = rangeAttr(inner, attr);
          if (!range) continue;
          expect(range[0]).toBeGreaterThanOrEqual(start);
          expect(range[1]).toBeLessThanOrEqual(end);
        }
      }
    }
  });
});
