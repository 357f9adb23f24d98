// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import * as marks from './diffMarks';
import {
  blockText,
  clipBand,
  emphasizeChange,
  layoutDiffRows,
  markChangedBlocks,
  unwrapEmphasis,
  wrapText,
  type ChangeRange,
} from './diffMarks';
import { visibleText } from './versionsText';

/*
 * A fake layout, since jsdom has none: an element's box comes from its `data-box` ("top bottom" or
 * "top bottom left right"), and a text stretch inside a boxed element lies on lines 20 px high counted by the line
 * breaks of that element's text.
 */
const LINE = 20;
function boxOf(el: Element): DOMRect {
  const [top, bottom, left = 0, right = 600] = (el.getAttribute('data-box') ?? '0 0').split(' ').map(Number);
  return { top, bottom, left, right, height: bottom - top, width: right - left, x: left, y: top } as DOMRect;
}
function fakeTextRects(this: Range): DOMRect[] {
  const owner = (this.startContainer.parentElement as Element).closest('[data-box]')!;
  const bt = blockText(owner);
  const at = (node: Node, offset: number) => bt.starts[bt.nodes.indexOf(node as Text)] + offset;
  const lineOf = (offset: number) => bt.text.slice(0, offset).split('\n').length - 1;
  const first = lineOf(at(this.startContainer, this.startOffset));
  const last = lineOf(at(this.endContainer, this.endOffset));
  const top = boxOf(owner).top;
  return Array.from({ length: last - first + 1 }, (_, i) => {
    const t = top + (first + i) * LINE;
    return { top: t, bottom: t + LINE, left: 0, right: 100, height: LINE, width: 100, x: 0, y: t } as DOMRect;
  });
}
const realRect = Element.prototype.getBoundingClientRect;
beforeEach(() => {
  Element.prototype.getBoundingClientRect = function (this: Element) {
    return boxOf(this);
  };
  (Range.prototype as { getClientRects: unknown }).getClientRects = fakeTextRects;
});
afterEach(() => {
  Element.prototype.getBoundingClientRect = realRect;
  delete (Range.prototype as { getClientRects?: unknown }).getClientRects;
  document.body.innerHTML = '';
});

const html = (markup: string) => {
  const doc = document.createElement('article');
  doc.className = 'doc';
  doc.setAttribute('data-box', '0 1000 0 600');
  doc.innerHTML = markup;
  document.body.append(doc);
  return doc;
};
const vars = (el: Element) =>
  Object.fromEntries(
    ['--dl', '--dr', '--dw', '--dt', '--db']
      .map((v) => [v, (el as HTMLElement).style.getPropertyValue(v)])
      .filter(([, value]) => value !== ''),
  );

it('offers the shared marking functions', () => {
  expect(Object.keys(marks).sort()).toEqual(
    [
      'PARTIAL_ATTR',
      'blockText',
      'removeClasses',
      'clipBand',
      'diffSpan',
      'emphasizeChange',
      'findText',
      'layoutDiffRows',
      'markChangedBlocks',
      'textPoint',
      'unwrapEmphasis',
      'wrapText',
    ].sort(),
  );
});

describe('emphasis of the changed characters', () => {
  it.each<[string, string, string, string | null, number, string]>([
    ['one word in a sentence', 'The quick red fox.', 'The quick brown fox.', 'The quick red fox.', 0, 'The quick <i>red</i> fox.'],
    [
      'a change across inline formatting gets one span per text node',
      'alpha <em>beta</em> gamma',
      'alpha zzzz zzmma',
      'alpha beta gamma',
      0,
      'alpha <em><i>beta</i></em><i> ga</i>mma',
    ],
    ['the hint picks the second of two equal lines', 'same\nsame', 'sane', 'same', 5, 'same\nsa<i>m</i>e'],
    ['without a hint match, the first occurrence', 'same\nsame', 'sane', 'same', 3, 'sa<i>m</i>e\nsame'],
    [
      'a new text the renderer changed compares the old text with the block',
      'a *b* c',
      'a *x* c',
      'a \\*b\\* c',
      0,
      'a *<i>b</i>* c',
    ],
    ['an unchanged text emphasises nothing', 'same text', 'same text', 'same text', 0, 'same text'],
    ['a pure insertion into the text emphasises it', 'one two three', 'one three', 'one two three', 0, 'one t<i>wo t</i>hree'],
    ['a pure removal emphasises nothing', 'one three', 'one two three', 'one three', 0, 'one three'],
    [
      'interface parts do not count as text',
      '<span data-ui="">☐ </span>task done',
      'task todo',
      'task done',
      0,
      '<span data-ui="">☐ </span>task <i>done</i>',
    ],
  ])('%s', (_name, markup, oldText, newText, hint, expected) => {
    const p = html(`<p>${markup}</p>`).firstElementChild!;
    emphasizeChange(p, oldText, newText, hint, 'e');
    expect(p.innerHTML.replace(/<span class="e">(.*?)<\/span>/gs, '<i>$1</i>')).toBe(expected);
  });

  it('skips the text of a removal shown inside the block', () => {
    const p = html('<p>kept <span class="diff-del">gone</span>new word</p>').firstElementChild!;
    expect(blockText(p).text).toBe('kept new word');
    emphasizeChange(p, 'kept old word', 'kept new word', 0, 'e');
    expect(p.querySelector('.e')!.textContent).toBe('new');
  });

  it('unwraps back to the very text nodes the renderer made', () => {
    const p = html('<p>alpha <em>beta</em> gamma</p>').firstElementChild!;
    const before = p.innerHTML;
    const nodes = blockText(p).nodes;
    const spans = wrapText(p, 3, 13, 'e');
    const again = wrapText(p, 4, 8, 'f');
    expect(p.querySelectorAll('.e, .f')).toHaveLength(5);
    unwrapEmphasis([...spans, ...again]);
    expect(p.innerHTML).toBe(before);
    expect(blockText(p).nodes).toEqual(nodes);
  });
});

describe('clipping a band to the changed lines', () => {
  // Three lines of 20 px in a paragraph from 100 to 160.
  const para = () => html('<p data-box="100 160">line one\nline two\nline three</p>').firstElementChild as HTMLElement;

  it.each<[string, string, number, Record<string, string> | null]>([
    ['the middle line', 'line two', 0, { '--dt': '20px', '--db': '20px' }],
    ['the first two lines', 'line one\nline two', 0, { '--db': '20px' }],
    ['the last line', 'line three', 0, { '--dt': '40px', '--db': '0px' }],
    ['the whole text gives the full band', 'line one\nline two\nline three', 0, null],
    ['text not in the block changes nothing', 'line four', 0, null],
  ])('%s', (_name, text, hint, expected) => {
    const p = para();
    clipBand(p, text, hint);
    expect(p.getAttribute('data-diff-partial')).toBe(expected ? '1' : null);
    expect(vars(p)).toEqual(expected ? { '--dt': '0px', ...expected } : {});
  });

  it('two clippings of one block unite', () => {
    const p = para();
    const first = clipBand(p, 'line one', 0)!;
    expect(vars(p)).toEqual({ '--dt': '0px', '--db': '40px' });
    const second = clipBand(p, 'line two', 0, first)!;
    expect(second).toEqual({ top: 0, bottom: 20 });
    expect(vars(p)).toEqual({ '--dt': '0px', '--db': '20px' });
    clipBand(p, 'line three', 0, second);
    expect(p.hasAttribute('data-diff-partial')).toBe(false);
    expect(vars(p)).toEqual({});
  });

  it.each<[string, number, string]>([
    ['rectangles in zoomed pixels are scaled down', 0, '10px'],
    ['rectangles already in document pixels (layout width equals the shown width) stay', 600, '20px'],
  ])('under a zoom: %s', (_name, layoutWidth, inset) => {
    const doc = html('<p data-box="100 160">line one\nline two\nline three</p>');
    doc.style.zoom = '2';
    Object.defineProperty(doc, 'offsetWidth', { value: layoutWidth });
    clipBand(doc.firstElementChild as HTMLElement, 'line two', 0);
    expect(vars(doc.firstElementChild!)).toEqual({ '--dt': inset, '--db': inset });
  });

  it('widens a stretch inside table cells to whole rows', () => {
    const table = html(
      '<table data-box="0 90"><tr data-box="0 30"><th>h</th></tr><tr data-box="30 60"><td data-box="32 50">changed</td></tr>' +
        '<tr data-box="60 90"><td>kept</td></tr></table>',
    ).firstElementChild as HTMLElement;
    clipBand(table, 'changed', 0);
    expect(vars(table)).toEqual({ '--dt': '30px', '--db': '30px' });
  });
});

describe('markChangedBlocks', () => {
  const source = '# Title\n\nThe quick red fox.\n\nline one\nline two\nline three\n\n- item a\n- item b\n';
  const at = (text: string) => [source.indexOf(text), source.indexOf(text) + text.length] as const;
  const pos = (text: string) => `data-diffpos="${at(text).join(':')}"`;
  const rendered = () =>
    html(
      `<h1 ${pos('# Title')} data-box="0 40">Title</h1>` +
        `<p ${pos('The quick red fox.')} data-box="60 80">The quick red fox.</p>` +
        `<p ${pos('line one\nline two\nline three')} data-box="100 160">line one\nline two\nline three</p>` +
        `<ul ${pos('- item a\n- item b')} data-box="180 220"><li ${pos('- item a')} data-box="180 200">item a</li>` +
        `<li ${pos('- item b')} data-box="200 220">item b</li></ul>`,
    );
  /** The range of whole source lines holding a text, as a reload builds it. */
  const lines = (text: string, oldVisible: string | null): ChangeRange => {
    const [s, e] = at(text);
    const end = source.indexOf('\n', e) + 1;
    return { range: [s, end], oldVisible, newVisible: visibleText(source, s, end) };
  };
  const outcome = (doc: Element, emphasis: HTMLElement[]) => ({
    marked: [...doc.querySelectorAll('.m')].map((el) => [el.textContent, el.getAttribute('data-diff-partial'), vars(el)]),
    emphasis: emphasis.map((s) => s.textContent),
  });

  it.each<[string, ChangeRange[], ReturnType<typeof outcome>]>([
    [
      'a rewritten word: the whole block, the word emphasised',
      [lines('The quick red fox.', 'The quick brown fox.')],
      { marked: [['The quick red fox.', null, {}]], emphasis: ['red'] },
    ],
    [
      'a line inserted into a paragraph: a band on that line only, nothing emphasised',
      [lines('line two', null)],
      { marked: [['line one\nline two\nline three', '1', { '--dt': '20px', '--db': '20px' }]], emphasis: [] },
    ],
    [
      'a changed line of a paragraph: its band, its characters',
      [lines('line three', 'line 3')],
      { marked: [['line one\nline two\nline three', '1', { '--dt': '40px', '--db': '0px' }]], emphasis: ['three'] },
    ],
    [
      'two list items changed by one range: both, no emphasis',
      [lines('- item a\n- item b', '- item x\n- item y')],
      { marked: [['item a', null, {}], ['item b', null, {}]], emphasis: [] },
    ],
    [
      'separate ranges: each block',
      [lines('# Title', 'Old'), lines('- item b', 'item c')],
      { marked: [['Title', null, {}], ['item b', null, {}]], emphasis: ['Title', 'b'] },
    ],
    ['a range between blocks marks nothing', [{ range: [7, 9], oldVisible: null, newVisible: '' }], { marked: [], emphasis: [] }],
  ])('%s', (_name, ranges, expected) => {
    const doc = rendered();
    const { marked, emphasis } = markChangedBlocks(doc, ranges, source, 'm', 'e');
    expect(marked).toEqual([...doc.querySelectorAll('.m')]);
    expect(outcome(doc, emphasis)).toEqual(expected);
  });
  it('finds blocks whose source order differs from their document order, and a list item inside a list', () => {
    // A definition shown at the end of the document but written in the middle of the source.
    const doc = html(
      '<p data-diffpos="0:5">first</p><ul data-diffpos="20:40"><li data-diffpos="20:29">item a</li>' +
        '<li data-diffpos="30:40">item b</li></ul><section><p data-diffpos="7:18">note text</p></section>',
    );
    const range = (s: number, e: number): ChangeRange => ({ range: [s, e], oldVisible: null, newVisible: '' });
    const { marked } = markChangedBlocks(doc, [range(33, 35), range(7, 19)], 'x'.repeat(41), 'm', 'e');
    expect(marked.map((el) => el.textContent)).toEqual(['item b', 'note text']);
  });
});

describe('layoutDiffRows', () => {
  // Paragraph boxes as "top bottom"; the marked ones get class m. The column is 600 px wide with 40 px padding.
  const rows = (...boxes: [string, boolean][]) => {
    const doc = html(boxes.map(([box, m], i) => `<p data-diffpos="${i}:${i + 1}" data-box="${box} 40 560"${m ? ' class="m"' : ''}>p</p>`).join(''));
    doc.style.padding = '0 40px';
    return doc;
  };
  const bands = (doc: Element) => [...doc.querySelectorAll('.m')].map((el) => [vars(el)['--dt'], vars(el)['--db']]);

  it.each<[string, [string, boolean][], string[][]]>([
    ['alone: 5 px each way', [['100 120', true]], [['-5px', '-5px']]],
    ['two marked 20 px apart meet halfway', [['100 120', true], ['140 160', true]], [['-5px', '-10px'], ['-10px', '-5px']]],
    ['two marked 30 px apart reach 5 px each', [['100 120', true], ['150 170', true]], [['-5px', '-5px'], ['-5px', '-5px']]],
    ['an unmarked neighbour 3 px away leaves 2 px', [['100 120', true], ['123 140', false]], [['-5px', '-1px']]],
    ['touching neighbours: no extension', [['100 120', false], ['120 140', true], ['140 160', false]], [['0px', '0px']]],
  ])('%s', (_name, boxes, expected) => {
    const doc = rows(...boxes);
    layoutDiffRows(doc, [...doc.querySelectorAll<HTMLElement>('.m')]);
    expect(bands(doc)).toEqual(expected);
  });

  it('spans the text column, keeps a partial band clipped, and its undo leaves nothing', () => {
    const doc = html('<p data-diffpos="0:9" data-box="100 160 60 500">line one\nline two\nline three</p>');
    doc.style.padding = '0 40px';
    const p = doc.firstElementChild as HTMLElement;
    const before = doc.innerHTML;
    clipBand(p, 'line two', 0);
    const undo = layoutDiffRows(doc, [p]);
    expect(vars(p)).toEqual({ '--dl': '-20px', '--dr': '-60px', '--dw': '520px', '--dt': '20px', '--db': '20px' });
    undo();
    expect(doc.innerHTML).toBe(before);
  });

  it('leaves an element without a height alone', () => {
    const doc = rows(['100 100', true]);
    layoutDiffRows(doc, [doc.querySelector<HTMLElement>('.m')!]);
    expect(vars(doc.querySelector('.m')!)).toEqual({});
  });
});
