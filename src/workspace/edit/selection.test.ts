import { createElement } from 'react';
import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { setBridge } from '../../common/bridge';
import { createFakeBridge } from '../../common/testing/fakeBridge';
import { setUsageEnabled } from '../../telemetry/usage';
import { copyAs, selectionToMarkdown, useCopyAsMarkdown } from './selection';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => document.body.replaceChildren());

/** The text node holding `word` inside the element matching the selector, and the offset of `word`'s start. */
function at(selector: string, word: string, after = false): [Node, number] {
  const el = document.querySelector(selector)!;
  const walker = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) {
    const i = n.nodeValue!.indexOf(word);
    if (i >= 0) return [n, i + (after ? word.length : 0)];
  }
  throw new Error(`${word} not in ${selector}`);
}

const SOURCE = '## Big title\n\nFirst para *here*.\n\n<!-- note -->\n\nLast one\n';
const HTML =
  '<h2 data-diffpos="0:12" data-pos="0:12">Big title</h2>' +
  '<p data-diffpos="14:32" data-pos="14:32">First para <em>here</em>.</p>' +
  '<p data-diffpos="49:57" data-pos="49:57">Last one</p>';

describe('selectionToMarkdown', () => {
  it.each<[string, [string, string, boolean?], [string, string, boolean?], string | null]>([
    ['a whole paragraph is its exact source', ['p[data-pos="14:32"]', 'First'], ['p[data-pos="14:32"]', '.', true], 'First para *here*.'],
    ['its second half has no marker', ['p[data-pos="14:32"]', 'para'], ['p[data-pos="14:32"]', '.', true], 'para *here*.'],
    ['the first word of a heading keeps its marker', ['h2', 'Big'], ['h2', 'Big', true], '## Big'],
    [
      'middle to middle keeps the source between',
      ['p[data-pos="14:32"]', 'para'],
      ['p[data-pos="49:57"]', 'Last', true],
      'para *here*.\n\n<!-- note -->\n\nLast',
    ],
    ['heading to paragraph start', ['h2', 'Big'], ['p[data-pos="14:32"]', 'First', true], '## Big title\n\nFirst'],
  ])('%s', (_name, [s1, w1, a1], [s2, w2, a2], expected) => {
    document.body.innerHTML = `<article class="doc">${HTML}</article>`;
    const range = document.createRange();
    range.setStart(...at(s1, w1, a1));
    range.setEnd(...at(s2, w2, a2));
    expect(selectionToMarkdown(range, document.querySelector('.doc')!, SOURCE)).toBe(expected);
  });

  it.each([
    ['the whole document, with parts not mounted before and after', 'article', 0, 'article', 3, SOURCE.trimEnd()],
    ['from a paragraph to the end', 'p[data-pos="14:32"]', 0, 'article', 3, SOURCE.slice(14).trimEnd()],
  ])('%s: the unmounted parts inside the selection count', (_name, s1, o1, s2, o2, expected) => {
    // A long document's window: spacers stand for the heading before and the last paragraph after.
    document.body.innerHTML =
      '<article class="doc"><div data-run-gap="" data-run-range="0:12"></div>' +
      '<p data-diffpos="14:32" data-pos="14:32">First para <em>here</em>.</p>' +
      '<div data-run-gap="" data-run-range="49:57"></div></article>';
    const range = document.createRange();
    range.setStart(document.querySelector(s1)!, o1);
    range.setEnd(document.querySelector(s2)!, o2);
    expect(selectionToMarkdown(range, document.querySelector('.doc')!, SOURCE)).toBe(expected);
  });

  it('leaves a selection outside the document to the webview', () => {
    document.body.innerHTML = `<article class="doc">${HTML}</article><p id="out">x</p>`;
    const range = document.createRange();
    range.selectNodeContents(document.getElementById('out')!);
    expect(selectionToMarkdown(range, document.querySelector('.doc')!, SOURCE)).toBeNull();
  });

  it('a partial list item keeps its marker when the selection starts at its start, with CRLF breaks', () => {
    const source = '- [x] one\\\r\n  two\r\n';
    document.body.innerHTML = '<article class="doc"><ul data-diffpos="0:18"><li data-diffpos="0:18" data-pos="0:18">one<br>two</li></ul></article>';
    const li = document.querySelector('li')!;
    const range = document.createRange();
    range.setStart(li.firstChild!, 0);
    range.setEnd(li.lastChild!, 2);
    expect(selectionToMarkdown(range, document.querySelector('.doc')!, source)).toBe('- [x] one\\\r\ntw');
  });
});

describe('copyAs', () => {
  it('copies Markdown through the copy listener, or leaves a plain copy to the webview; each use is counted', () => {
    const fake = createFakeBridge().handle('usage_hit', () => null);
    setBridge(fake);
    setUsageEnabled(true);
    document.body.innerHTML = `<div id="root"></div><div data-view-id="1"><article class="doc">${HTML}</article></div>`;
    const root = createRoot(document.getElementById('root')!);
    const Listener = () => (useCopyAsMarkdown(() => SOURCE), null);
    act(() => root.render(createElement(Listener)));
    const range = document.createRange();
    range.setStart(...at('p[data-pos="14:32"]', 'First'));
    range.setEnd(...at('p[data-pos="14:32"]', '.', true));
    getSelection()!.removeAllRanges();
    getSelection()!.addRange(range);
    // The page's copy command raises the copy event with the clipboard's data, as the webview does.
    const copied: string[] = [];
    const exec = document.execCommand;
    document.execCommand = (command: string) => {
      const store: Record<string, string> = {};
      const event = new Event('copy', { cancelable: true });
      const clipboardData = { setData: (type: string, text: string) => void (store[type] = text), getData: (type: string) => store[type] ?? '' };
      Object.defineProperty(event, 'clipboardData', { value: clipboardData });
      document.dispatchEvent(event);
      copied.push(`${command}:${store['text/plain'] ?? ''}`);
      return true;
    };
    try {
      copyAs(true);
      copyAs(false);
      copyAs(true);
    } finally {
      document.execCommand = exec;
      act(() => root.unmount());
      setUsageEnabled(false);
      setBridge(null);
    }
    expect(copied).toEqual(['copy:First para *here*.', 'copy:', 'copy:First para *here*.']);
    expect(fake.invokes.map((c) => c.args?.name)).toEqual(['copy_markdown', 'copy_text', 'copy_markdown']);
  });
});
