import { afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import type { View } from '../model';
import { createKeyHandler, type KeysApi } from './blockKeys';
import type { EditingState, EditResult, EditSession } from './editSession';

// jsdom lays nothing out: every element counts as shown.
beforeAll(() => {
  Object.defineProperty(HTMLElement.prototype, 'offsetParent', { configurable: true, get() { return this.parentElement; } });
});
afterEach(() => document.body.replaceChildren());

/** A document, its session on the element matching `selector` and a fake controller recording what happens. */
function setup(source: string, html: string, selector: string, caret: number, refuse = false) {
  document.body.innerHTML = `<div data-view-id="1"><article class="doc">${html}</article></div>`;
  const element = document.querySelector<HTMLElement>(selector)!;
  const session: EditSession = { viewId: 1, path: '/d.md', kind: 'block', pos: element.getAttribute('data-pos')!, caret: 'end', html0: null };
  const state: { current: EditingState } = { current: session };
  const writes: string[] = [];
  const api: KeysApi = {
    editingRef: state,
    setEditing: (s) => void (state.current = s),
    commitEdit: (): EditResult => {
      if (refuse) return { changed: false, rejected: true };
      state.current = null;
      return { changed: false };
    },
    cancelEdit: vi.fn(),
    hasDisallowedHtml: () => refuse,
    setSource: (_p, src) => void writes.push(src),
    getViews: () => [{ id: 1, tabs: [{ path: '/d.md', source }] } as unknown as View],
  };
  // The caret at a text offset of the element's first text node.
  const text = element.firstChild!;
  const range = document.createRange();
  range.setStart(text, caret);
  range.collapse(true);
  getSelection()!.removeAllRanges();
  getSelection()!.addRange(range);
  const key = (k: string, init: KeyboardEventInit = {}) => {
    const e = new KeyboardEvent('keydown', { key: k, cancelable: true, ...init });
    const taken = createKeyHandler(api)(e, session, element);
    return { taken, prevented: e.defaultPrevented };
  };
  return { key, writes, state };
}

describe('structure keys', () => {
  it.each([
    // name, source, markup, edited element, caret, key, written source, new session position and caret
    ['split paragraph', 'Hello world\n', '<p data-pos="0:11">Hello world</p>', 'p', 5, 'Enter', 'Hello\n\nworld\n', '7:12', 'start'],
    ['split item', '- one two\r\n', '<ul><li data-pos="0:9">one two</li></ul>', 'li', 3, 'Enter', '- one\r\n- two\r\n', '7:12', 'start'],
    [
      'join paragraphs',
      'First\n\nSecond\n',
      '<p data-pos="0:5">First</p><p data-pos="7:13">Second</p>',
      'p[data-pos="7:13"]',
      0,
      'Backspace',
      'FirstSecond\n',
      '0:11',
      { offset: 5 },
    ],
    [
      'join forward',
      'First\n\nSecond\n',
      '<p data-pos="0:5">First</p><p data-pos="7:13">Second</p>',
      'p[data-pos="0:5"]',
      5,
      'Delete',
      'FirstSecond\n',
      '0:11',
      { offset: 5 },
    ],
    ['tab nests', '- a\n- b\n', '<ul><li data-pos="0:3">a</li><li data-pos="4:7">b</li></ul>', 'li[data-pos="4:7"]', 1, 'Tab', '- a\n  - b\n', '6:9', 'end'],
  ])('%s', (_name, source, html, selector, caret, k, written, pos, newCaret) => {
    const { key, writes, state } = setup(source, html, selector, caret);
    expect(key(k)).toEqual({ taken: true, prevented: true });
    expect(writes).toEqual([written]);
    expect(state.current).toMatchObject({ kind: 'block', pos, caret: newCaret });
  });

  it.each([
    ['Enter', 5],
    ['Backspace', 0],
    ['Tab', 1],
  ])('a refused commit or disallowed HTML stops %s with nothing written', (k, caret) => {
    const { key, writes, state } = setup(
      '- a\n- b <x>\n',
      '<ul><li data-pos="0:3">a</li><li data-pos="4:11">b &lt;x&gt; more</li></ul>',
      'li[data-pos="4:11"]',
      caret,
      true,
    );
    const before = state.current;
    key(k);
    expect(writes).toEqual([]);
    expect(state.current).toBe(before);
  });

  it('leaves keys away from the edges to the webview', () => {
    const { key, writes } = setup('A\n\nB\n', '<p data-pos="0:1">A</p><p data-pos="3:4">B</p>', 'p[data-pos="3:4"]', 1);
    expect(key('Backspace')).toEqual({ taken: false, prevented: false });
    expect(key('Enter', { ctrlKey: true }).taken).toBe(false);
    expect(key('Enter', { shiftKey: true }).taken).toBe(false);
    expect(writes).toEqual([]);
  });
});

describe('Shift+arrows in a block session', () => {
  it('at the block edge the session is committed and the selection goes on as a document selection', () => {
    const modify = vi.fn();
    Object.defineProperty(Selection.prototype, 'modify', { configurable: true, value: modify });
    try {
      const { key, state } = setup('A\n\nBc\n', '<p data-pos="0:1">A</p><p data-pos="3:5">Bc</p>', 'p[data-pos="3:5"]', 1);
      // Inside the block the webview extends the selection itself.
      expect(key('ArrowRight', { shiftKey: true })).toEqual({ taken: false, prevented: false });
      expect(key('ArrowLeft', { shiftKey: true })).toEqual({ taken: false, prevented: false });
      getSelection()!.collapse(document.querySelector('p[data-pos="3:5"]')!.firstChild!, 2);
      expect(key('ArrowRight', { shiftKey: true })).toEqual({ taken: true, prevented: true });
      expect(state.current).toBeNull();
      expect(modify).toHaveBeenCalledWith('extend', 'forward', 'character');
      expect(getSelection()!.focusOffset).toBe(2);
    } finally {
      delete (Selection.prototype as { modify?: unknown }).modify;
    }
  });
});
