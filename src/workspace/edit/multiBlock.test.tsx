import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, describe, expect, it } from 'vitest';
import { renderContent } from '../../render/testing/engine';
import { inlineStyleTransform, multiBlockSelection, rewriteBlocks, type InlineStyle } from './multiBlock';

afterEach(() => document.body.replaceChildren());

function mount(source: string): Element {
  document.body.innerHTML = `<div data-view-id="1">${renderToStaticMarkup(<article className="doc">{renderContent(source)}</article>)}</div>`;
  return document.querySelector('.doc')!;
}

/** A point just before (or after) a word of the document's text. */
function point(doc: Element, word: string, after = false): [Node, number] {
  const walker = document.createTreeWalker(doc, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const i = n.nodeValue!.indexOf(word);
    if (i >= 0) return [n, i + (after ? word.length : 0)];
  }
  throw new Error(`${word} not found`);
}

function select(doc: Element, from: string, to: string): Range {
  const range = document.createRange();
  range.setStart(...point(doc, from));
  range.setEnd(...point(doc, to, true));
  return range;
}

describe('multiBlockSelection', () => {
  // name, source, selection from the start of one word to the end of another, type and block count or null
  const cases: [string, string, string, string, [string, number] | null][] = [
    ['three paragraphs', 'aa\n\nbb\n\ncc\n', 'aa', 'cc', ['p', 3]],
    ['a part of the end paragraphs still counts them', 'aaa\n\nbb\n\ncccc\n', 'aa', 'cc', ['p', 3]],
    ['one paragraph', 'aa bb\n', 'aa', 'bb', null],
    ['headings of two levels take the first', '## aa\n\n# bb\n', 'aa', 'bb', ['h2', 2]],
    ['a heading and a paragraph', '# aa\n\nbb\n', 'aa', 'bb', null],
    ['a paragraph and a list item', 'aa\n\n- bb\n', 'aa', 'bb', null],
    ['items of one bullet list', '- aa\n- bb\n- cc\n', 'aa', 'cc', ['li', 3]],
    ['numbered items', '1. aa\n2. bb\n', 'aa', 'bb', ['ol', 2]],
    ['task items', '- [ ] aa\n- [x] bb\n', 'aa', 'bb', ['task', 2]],
    ['items of two lists', '- aa\n\n1. bb\n', 'aa', 'bb', null],
    ['an item and its nested item', '- aa\n  - bb\n', 'aa', 'bb', null],
    ['quoted paragraphs', '> aa\n>\n> bb\n', 'aa', 'bb', ['p', 2]],
    ['a paragraph and a quoted one', 'aa\n\n> bb\n', 'aa', 'bb', null],
    ['across a rule', 'aa\n\n---\n\nbb\n', 'aa', 'bb', null],
    ['across a table', 'aa\n\n| x |\n|---|\n| y |\n\nbb\n', 'aa', 'bb', null],
    ['across code', 'aa\n\n```\nx\n```\n\nbb\n', 'aa', 'bb', null],
    ['across raw HTML', 'aa\n\n<div>x</div>\n\nbb\n', 'aa', 'bb', null],
    ['inline HTML keeps a block editable', 'aa <kbd>K</kbd>\n\nbb\n', 'aa', 'bb', ['p', 2]],
  ];
  it.each(cases)('%s', (_name, source, from, to, expected) => {
    const doc = mount(source);
    const got = multiBlockSelection(select(doc, from, to), doc);
    expect(got && [got.type, got.pos.length]).toEqual(expected);
  });

  it('gives the ranges of the blocks in document order', () => {
    const doc = mount('aa\n\nbb\n');
    expect(multiBlockSelection(select(doc, 'aa', 'bb'), doc)?.pos).toEqual(['0:2', '4:6']);
  });

  it('gives nothing over the unmounted part of a long document', () => {
    const doc = mount('aa\n\nbb\n\ncc\n');
    const gap = document.createElement('div');
    gap.setAttribute('data-run-range', '4:6');
    doc.querySelectorAll('p')[1].replaceWith(gap);
    expect(multiBlockSelection(select(doc, 'aa', 'cc'), doc)).toBeNull();
  });
});

describe('inline styles over several blocks', () => {
  const toggle = (source: string, from: string, to: string, style: InlineStyle): string | null => {
    const doc = mount(source);
    const blocks = multiBlockSelection(select(doc, from, to), doc)!;
    const find = (p: string) => doc.querySelector(`[data-pos="${p}"]`);
    const elements = blocks.pos.map((p) => find(p)!);
    return rewriteBlocks(source, blocks.pos, find, inlineStyleTransform(elements, style))?.src ?? null;
  };
  // name, source, selection, style, the new source (null: nothing changes)
  const cases: [string, string, string, string, InlineStyle, string | null][] = [
    ['wraps every paragraph', 'aa\n\nbb\n\ncc\n', 'aa', 'cc', 'strong', '**aa**\n\n**bb**\n\n**cc**\n'],
    ['removes it when all are wholly in it', '**aa**\n\n__bb__\n', 'aa', 'bb', 'strong', 'aa\n\nbb\n'],
    ['a mix gets it everywhere', '**aa**\n\nbb\n', 'aa', 'bb', 'strong', '**aa**\n\n**bb**\n'],
    ['a partly styled block counts as not in it', '**aa** x\n\n**bb**\n', 'aa', 'bb', 'strong', '**aa x**\n\n**bb**\n'],
    ['list items keep their markers and boxes', '- [ ] aa\n- [x] bb\n', 'aa', 'bb', 'em', '- [ ] *aa*\n- [x] *bb*\n'],
    ['headings keep their level', '# aa\n\n## bb\n', 'aa', 'bb', 'del', '# ~~aa~~\n\n## ~~bb~~\n'],
    ['code over text with "<" and "&"', '<a & b>x\n\nc\n', 'a', 'c', 'code', '`<a & b>x`\n\n`c`\n'],
    ['inline HTML keeps its source', 'a <kbd>K</kbd>\n\nb\n', 'a', 'b', 'strong', '**a <kbd>K</kbd>**\n\n**b**\n'],
    ['quoted paragraphs keep their prefix', '> aa\n>\n> bb\n', 'aa', 'bb', 'strong', '> **aa**\n>\n> **bb**\n'],
    ['crlf line ends stay', 'aa\r\n\r\nbb\r\n', 'aa', 'bb', 'em', '*aa*\r\n\r\n*bb*\r\n'],
  ];
  it.each(cases)('%s', (_name, source, from, to, style, expected) => {
    expect(toggle(source, from, to, style)).toBe(expected);
  });
});
