import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, beforeAll, describe, expect, it } from 'vitest';
import { renderContent } from '../../render/testing/engine';
import { deleteSelection, type DeleteResult } from './across';

// jsdom lays nothing out: every element counts as shown.
beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, 'offsetParent', { configurable: true, get() { return this.parentElement; } });
});
afterEach(() => document.body.replaceChildren());

/** Renders a document the way a view shows it and answers its `.doc`. */
function mount(source: string): Element {
  document.body.innerHTML = `<div data-view-id="1">${renderToStaticMarkup(<article className="doc">{renderContent(source)}</article>)}</div>`;
  return document.querySelector('.doc')!;
}

/** A selection end: the n-th element matching a selector, a word in it, and whether the point is after the word. */
type End = [selector: string, index: number, word: string, after?: boolean];

function point([selector, index, word, after]: End): [Node, number] {
  const el = document.querySelectorAll(`.doc ${selector}`)[index];
  if (!el) throw new Error(`no ${selector} #${index}`);
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const i = n.nodeValue!.indexOf(word);
    if (i >= 0) return [n, i + (after ? word.length : 0)];
  }
  throw new Error(`${word} not in ${selector} #${index}`);
}

function select(from: End, to: End): Range {
  const range = document.createRange();
  range.setStart(...point(from));
  range.setEnd(...point(to));
  return range;
}

describe('deleteSelection', () => {
  // name, source, selection start, selection end, result
  it.each<[string, string, End, End, DeleteResult | null]>([
    // The worked examples.
    [
      'middle of one paragraph to the middle of the next',
      'Alpha beta\n\nGamma delta\n',
      ['p', 0, 'beta'],
      ['p', 1, 'Gamma', true],
      { src: 'Alpha\n\ndelta\n', edit: { pos: '0:5', caret: { offset: 6 } } },
    ],
    ['a whole paragraph is emptied in a session', 'Whole paragraph\n\nNext\n', ['p', 0, 'Whole'], ['p', 0, 'paragraph', true], { src: 'Whole paragraph\n\nNext\n', clear: { pos: '0:15' } }],
    ['two list items stay two items', '- one\n- two\n', ['li', 0, 'ne'], ['li', 1, 'tw', true], { src: '- o\n- o\n', edit: { pos: '0:3', caret: { offset: 1 } } }],
    ['inside one paragraph the blanks by the cut stay', 'Text with more\n', ['p', 0, 'with'], ['p', 0, 'with ', true], { src: 'Text more\n', edit: { pos: '0:9', caret: { offset: 5 } } }],
    ['inside one code block is refused', '```\nsome code here\n```\n', ['code', 0, 'code'], ['code', 0, 'code', true], null],
    [
      'a table cell into a paragraph removes the table whole',
      '| h |\n| - |\n| c |\n\nPara text\n',
      ['td', 0, 'c'],
      ['p', 0, 'Para', true],
      { src: 'text\n', edit: { pos: '0:4', caret: { offset: 0 } } },
    ],
    // Markers, forms and prefixes of the kept parts.
    ['a heading keeps its marker', '## Big title\n', ['h2', 0, 'Big'], ['h2', 0, 'Big', true], { src: '## title\n', edit: { pos: '0:8', caret: { offset: 0 } } }],
    ['an underlined heading keeps its underline', 'Big title\n===\n', ['h1', 0, 'Big'], ['h1', 0, 'Big ', true], { src: 'title\n===\n', edit: { pos: '0:9', caret: { offset: 0 } } }],
    ['a task item keeps its box', '- [x] task one\n', ['li', 0, 'task'], ['li', 0, 'task ', true], { src: '- [x] one\n', edit: { pos: '0:9', caret: { offset: 0 } } }],
    [
      'nested items keep their indentation',
      '- a\n  - b1\n  - b2\n',
      ['li li', 0, 'b', true],
      ['li li', 1, 'b', true],
      { src: '- a\n  - b\n  - 2\n', edit: { pos: '6:9', caret: { offset: 1 } } },
    ],
    ['items in a quote keep the quote', '> - one\n> - two\n', ['li', 0, 'ne'], ['li', 1, 'tw', true], { src: '> - o\n> - o\n', edit: { pos: '2:5', caret: { offset: 1 } } }],
    [
      'a paragraph into a list item',
      'Para one\n\n- item two\n- next\n',
      ['p', 0, 'one'],
      ['li', 0, 'item', true],
      { src: 'Para\n\n- two\n- next\n', edit: { pos: '0:4', caret: { offset: 5 } } },
    ],
    ['CRLF line ends', 'Alpha beta\r\n\r\nGamma delta\r\n', ['p', 0, 'beta'], ['p', 1, 'Gamma', true], { src: 'Alpha\r\n\r\ndelta\r\n', edit: { pos: '0:5', caret: { offset: 6 } } }],
    // Untouched end blocks and removals.
    ['from the end of one block to the start of another', 'A\n\nB\n\nC\n', ['p', 0, 'A', true], ['p', 2, 'C'], { src: 'A\n\nC\n', edit: { pos: '3:4', caret: 'start' } }],
    ['two whole blocks go with their blank lines', 'A\n\nB\n\nC\n', ['p', 0, 'A'], ['p', 1, 'B', true], { src: 'C\n', edit: { pos: '0:1', caret: 'start' } }],
    ['the last blocks go: editing goes on before them', 'A\n\nB\n\nC\n', ['p', 1, 'B'], ['p', 2, 'C', true], { src: 'A\n', edit: { pos: '0:1', caret: 'end' } }],
    ['a head over a table to the end', 'Intro text\n\n| h |\n| - |\n| c |\n', ['p', 0, 'text'], ['td', 0, 'c', true], { src: 'Intro\n', edit: { pos: '0:5', caret: { offset: 6 } } }],
    ['part of a quote is refused', '> one two\n', ['p', 0, 'one'], ['p', 0, 'one', true], null],
    ['not touching any content is refused', 'A\n\nB\n', ['p', 0, 'A', true], ['p', 0, 'A', true], null],
  ])('%s', (_name, source, from, to, expected) => {
    const doc = mount(source);
    expect(deleteSelection(select(from, to), doc, source)).toEqual(expected);
  });

  it('removes a selected rule and goes on in the next block', () => {
    const source = 'Text\n\n---\n\nEnd\n';
    const doc = mount(source);
    const range = document.createRange();
    range.selectNode(doc.querySelector('hr')!);
    expect(deleteSelection(range, doc, source)).toEqual({ src: 'Text\n\nEnd\n', edit: { pos: '6:9', caret: 'start' } });
  });

  it('deleting everything opens a new block at the end', () => {
    const source = '| h |\n| - |\n| c |\n';
    const doc = mount(source);
    const range = document.createRange();
    range.selectNode(doc.querySelector('table')!);
    expect(deleteSelection(range, doc, source)).toEqual({ src: '', edit: { insert: true, beforeKey: null } });
  });

  it('a long document: the parts not mounted inside the selection go too', () => {
    // Only the first blocks of a long run are mounted; the rest stands behind a spacer.
    const source = Array.from({ length: 3_000 }, (_, i) => `Paragraph ${i}.`).join('\n\n') + '\n';
    const doc = mount(source);
    expect(doc.querySelectorAll('p').length).toBeLessThan(200);
    const all = document.createRange();
    all.selectNodeContents(doc);
    expect(deleteSelection(all, doc, source)?.src).toBe('');
    // From the middle of the second paragraph to the end.
    const range = document.createRange();
    range.setStart(...point(['p', 1, '1.']));
    range.setEnd(doc, doc.childNodes.length);
    expect(deleteSelection(range, doc, source)?.src).toBe('Paragraph 0.\n\nParagraph\n');
  });
});
