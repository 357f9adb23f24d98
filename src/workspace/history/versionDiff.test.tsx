// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { renderDom } from '../../render/testing/dom';
import { lineDiff } from './lineDiff';
import { showVersionDiff } from './versionDiff';
import { removedItems, versionMarks } from './versionView';

/*
 * A stand-in layout, since jsdom has none: every element is 20 px high, stacked in document order, so that the
 * bands are laid out (and their variables must go again with the undo).
 */
const realRect = Element.prototype.getBoundingClientRect;
beforeEach(() => {
  Element.prototype.getBoundingClientRect = function (this: Element) {
    const all = [...(this.ownerDocument.querySelectorAll('*') as NodeListOf<Element>)];
    const top = all.indexOf(this) * 20;
    return { top, bottom: top + 20, left: 0, right: 600, height: 20, width: 600, x: 0, y: top } as DOMRect;
  };
});
afterEach(() => {
  Element.prototype.getBoundingClientRect = realRect;
  document.body.innerHTML = '';
});

/** Shows `next` as a version over `prev`; answers the marks read back, the document and the undo. */
async function show(prev: string, next: string) {
  const hunks = lineDiff(prev, next);
  const items = await removedItems(prev, hunks, () => ({ root: renderDom(prev), dispose: () => undefined }));
  const marks = versionMarks(prev, next, hunks, items);
  const doc = document.importNode(renderDom(next), true);
  document.body.append(doc);
  const plain = doc.innerHTML;
  const undo = showVersionDiff(doc, { ver: { source: next }, marks });
  const text = (el: Element) => el.textContent!.replace(/\s+/g, ' ').trim();
  const seen = {
    add: [...doc.querySelectorAll('.diff-add')].map(text),
    emph: [...doc.querySelectorAll('.diff-emph')].map(text),
    del: [...doc.querySelectorAll('.diff-del')].map((el) => {
      const value = el.getAttribute('value');
      const cells = el.tagName === 'TR' ? [...el.children].map((c) => c.textContent).join('|') : text(el);
      return `${el.tagName.toLowerCase()}${value ? `#${value}` : ''}:${cells}`;
    }),
    emphDel: [...doc.querySelectorAll('.diff-emph-del')].map(text),
  };
  return { seen, doc, plain, undo };
}

type Seen = Awaited<ReturnType<typeof show>>['seen'];
const none: Seen = { add: [], emph: [], del: [], emphDel: [] };

/** Where the removals stand: the document's blocks and list items in order, a removal marked "-", nesting by "> ". */
const outline = (doc: Element): string[] =>
  [...doc.querySelectorAll('p, li, tr, h2, span.diff-del, pre')].map((el) => {
    let depth = 0;
    for (let p = el.parentElement; p && p !== doc; p = p.parentElement) if (p.tagName === 'LI') depth++;
    const own = [...el.childNodes].filter((n) => n.nodeType === 3 || !/^(UL|OL)$/.test((n as Element).tagName));
    const text = own.map((n) => n.textContent).join('').replace(/\s+/g, ' ').trim();
    return `${'> '.repeat(depth)}${el.classList.contains('diff-del') ? '-' : ''}${text}`;
  });

describe('a shown version and its undo', () => {
  it.each<[string, string, string, Partial<Seen> & { at?: string[] }]>([
    [
      'a line inserted into a paragraph: the paragraph, nothing emphasised',
      'line one\nline three\n',
      'line one\nline two\nline three\n',
      { add: ['line one line two line three'] },
    ],
    [
      'a changed word: the new paragraph with the word, the old one put back before it with its word',
      'Intro.\n\nThe quick red fox.\n',
      'Intro.\n\nThe quick brown fox.\n',
      { add: ['The quick brown fox.'], emph: ['brown'], del: ['p:The quick red fox.'], emphDel: ['red'] },
    ],
    [
      'two items of a numbered list removed: back with their numbers, the next item keeps its shown number',
      '1. one\n2. two\n3. three\n4. four\n',
      '1. one\n4. four\n',
      { del: ['li#2:two', 'li#3:three'], at: ['one', '-two', '-three', 'four'] },
    ],
    [
      'the first item of a list removed: back before the item that follows',
      'Intro.\n\n- alpha\n- beta\n',
      'Intro.\n\n- beta\n',
      { del: ['li:alpha'], at: ['Intro.', '-alpha', 'beta'] },
    ],
    [
      'a nested item removed: back in a list of its own inside its parent item',
      '- parent\n  - child\n- next\n',
      '- parent\n- next\n',
      { del: ['li:child'], at: ['parent', '> -child', 'next'] },
    ],
    [
      'a table row removed: a row before the row that now follows it, one cell per column',
      '| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n| 5 | 6 |\n',
      '| a | b |\n|---|---|\n| 1 | 2 |\n| 5 | 6 |\n',
      { del: ['tr:3|4'], at: ['ab', '12', '-34', '56'] },
    ],
    [
      'a line removed from a fenced code block: inside the block, on its own line',
      '```\nfirst\nsecond\nthird\n```\n',
      '```\nfirst\nthird\n```\n',
      { del: ['span:second'] },
    ],
    [
      'a paragraph removed between two others',
      'Before.\n\nGone paragraph.\n\nAfter.\n',
      'Before.\n\nAfter.\n',
      { del: ['p:Gone paragraph.'], at: ['Before.', '-Gone paragraph.', 'After.'] },
    ],
    ['the last block removed: after the last block', 'Kept.\n\nLast one.\n', 'Kept.\n', { del: ['p:Last one.'], at: ['Kept.', '-Last one.'] }],
    [
      'part of a paragraph removed: the removed line inside it',
      'Alpha line\nBeta line\nGamma line\n',
      'Alpha line\nGamma line\n',
      { del: ['span:Beta line'] },
    ],
    [
      'removed lines in a block quote: the text without its quote markers',
      '> kept\n> dropped\n> also kept\n',
      '> kept\n> also kept\n',
      { del: ['span:dropped'] },
    ],
    [
      'line breaks of another kind and astral characters before the change',
      '😀 intro\r\n\r\nThe quick red fox.\r\n',
      '😀 intro\r\n\r\nThe quick brown fox.\r\n',
      { add: ['The quick brown fox.'], emph: ['brown'], del: ['p:The quick red fox.'], emphDel: ['red'] },
    ],
    ['only blank lines removed: nothing to show', 'A.\n\n\n\nB.\n', 'A.\n\nB.\n', {}],
  ])('%s', async (_name, prev, next, { at, ...expected }) => {
    const { seen, doc, plain, undo } = await show(prev, next);
    expect(seen).toEqual({ ...none, ...expected });
    if (at) expect(outline(doc)).toEqual(at);
    undo();
    expect(doc.innerHTML).toBe(plain);
  });

  it('the items after removed ones keep their shown numbers', async () => {
    const { doc, plain, undo } = await show('1. one\n2. two\n3. three\n4. four\n', '1. one\n4. four\n');
    const shown = [...doc.querySelectorAll('li:not(.diff-del)')].map((li) => [li.textContent, li.getAttribute('value')]);
    expect(shown).toEqual([
      ['one', null],
      ['four', '2'],
    ]);
    undo();
    expect(doc.innerHTML).toBe(plain);
  });

  it('removed raw HTML and scripts show only what the whitelist renders, and nothing runs', async () => {
    const prev = 'Text.\n\n<script>window.ran = true</script>\n\n<b onclick="window.ran = true">bold</b>\n';
    const { doc, plain, undo } = await show(prev, 'Text.\n');
    expect(doc.querySelector('script')).toBeNull();
    expect(doc.querySelector('[onclick]')).toBeNull();
    expect((window as { ran?: boolean }).ran).toBeUndefined();
    expect(doc.querySelectorAll('.diff-del').length).toBeGreaterThan(0);
    undo();
    expect(doc.innerHTML).toBe(plain);
  });

  it('a removal of most of a long text shows as its text, cut to a length the page can lay out', async () => {
    const many = Array.from({ length: 401 }, (_, i) => `Removed paragraph number ${i} with some words after it.`).join('\n\n');
    const { doc, plain, undo } = await show(`Keep.\n\n${many}\n\nEnd.\n`, 'Keep.\n\nEnd.\n');
    const removed = [...doc.querySelectorAll('.diff-del')];
    expect(removed.map((el) => el.className)).toEqual(['diff-del diff-del-text']);
    expect(removed[0].textContent!.startsWith('Removed paragraph number 0 ')).toBe(true);
    expect(removed[0].textContent!.length).toBe(20_001);
    expect(removed[0].textContent!.endsWith('…')).toBe(true);
    undo();
    expect(doc.innerHTML).toBe(plain);
  });

  it('a removal in an unmounted part of a long document waits for that part', async () => {
    const hunks = lineDiff('A.\n\nB.\n\nC.\n', 'A.\n\nC.\n');
    const prev = 'A.\n\nB.\n\nC.\n';
    const marks = versionMarks(prev, 'A.\n\nC.\n', hunks, await removedItems(prev, hunks, () => ({ root: renderDom(prev), dispose: () => undefined })));
    const doc = document.importNode(renderDom('A.\n\n'), true);
    // The spacer of the unmounted part that holds "C." (and where "B." stood before it).
    doc.insertAdjacentHTML('beforeend', '<div data-run-gap="" data-run-range="4:6"></div>');
    document.body.append(doc);
    showVersionDiff(doc, { ver: { source: 'A.\n\nC.\n' }, marks });
    expect(doc.querySelectorAll('.diff-del').length).toBe(0);
  });

  it('removed blocks are copies without the source attributes of the old rendering', async () => {
    const { doc } = await show('Intro.\n\n## Old heading\n\nBody.\n', 'Intro.\n\nBody.\n');
    const removed = [...doc.querySelectorAll('.diff-del')];
    expect(removed.map((el) => el.textContent)).toEqual(['Old heading']);
    for (const el of removed) {
      for (const node of [el, ...el.querySelectorAll('*')]) {
        expect([...node.attributes].map((a) => a.name).filter((n) => /^(id|data-(pos|blockpos|diffpos|secid|noedit))$/.test(n))).toEqual([]);
      }
      expect(el.querySelector('[data-ui]')).toBeNull();
    }
  });
});
