import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, describe, expect, it } from 'vitest';
import { renderContent } from '../../render/testing/engine';
import type { View } from '../model';
import { createBlockTypeChange } from './blockType';
import { findContinuation, sessionOf, type EditingState, type EditSession } from './editSession';
import { prepareSession } from './prepare';
import type { BlockKind } from './source';

const PATH = '/doc.md';

function mount(source: string): HTMLElement {
  const view = document.createElement('section');
  view.setAttribute('data-view-id', '1');
  view.innerHTML = renderToStaticMarkup(<article className="doc">{renderContent(source)}</article>);
  document.body.replaceChildren(view);
  return view;
}

afterEach(() => document.body.replaceChildren());

/**
 * A session as the case names it: "li 1" a block session on the second list item, "p 0" on the first paragraph,
 * "insert before P" / "insert at end" a phantom (continuing the list or quote before it when there is one).
 */
function open(view: HTMLElement, source: string, place: string): EditSession {
  const [what, arg] = place.split(' ', 2);
  if (what === 'insert') {
    const doc = view.querySelector('article')!;
    const rest = place.slice('insert '.length);
    const anchor = rest === 'at end' ? null : Array.from(doc.querySelectorAll('[data-blockpos]')).find((el) => el.textContent === rest.slice('before '.length))!;
    const beforeKey = anchor ? anchor.getAttribute('data-blockpos') : null;
    return { viewId: 1, path: PATH, kind: 'insert', caret: 'end', html0: null, beforeKey, cont: findContinuation(doc, source, beforeKey) };
  }
  const el = view.querySelectorAll(`article ${what}`)[Number(arg)];
  return { viewId: 1, path: PATH, kind: 'block', pos: el.getAttribute('data-pos')!, caret: 'end', html0: null };
}

/** Opens the session, puts `text` in its element, changes the type; answers the new source and the new session. */
function change(source: string, place: string, text: string | null, kind: BlockKind, options = {}) {
  const view = mount(source);
  let state: EditingState = open(view, source, place);
  const prep = prepareSession(view, sessionOf(state)!, source)!;
  if (text !== null) prep.element.textContent = text;
  let written = source;
  const changed = createBlockTypeChange({
    editingRef: { get current() { return state; } },
    setEditing: (next) => void (state = next),
    editedElement: () => prep.element,
    getViews: () => [{ id: 1, tabs: [{ path: PATH, source: written }] } as unknown as View],
    hasDisallowedHtml: () => false,
    setSource: (_path, next) => void (written = next),
    commitEdit: () => ({ changed: false }),
    cancelEdit: () => undefined,
  })(kind, options);
  return { changed, source: written, session: sessionOf(state)! };
}

describe('changeBlockType', () => {
  // name, source, session, the element's text (null: as rendered), kind, expected source, text of the new session's
  // element in the new rendering
  const cases: [string, string, string, string | null, BlockKind, string, string][] = [
    ['paragraph to heading', 'Hello\n', 'p 0', null, 'h2', '## Hello\n', 'Hello'],
    ['paragraph to quote edits the quoted paragraph', 'Hello\n', 'p 0', null, 'quote', '> Hello\n', 'Hello'],
    ['paragraph to code', 'a\n\nHello\n', 'p 1', null, 'code', 'a\n\n```\nHello\n```\n', 'Hello'],
    ['middle item numbers the whole list', '- a\n- b\n- c\n', 'li 1', null, 'ol', '1. a\n2. b\n3. c\n', 'b'],
    ['the edited text of the item is written', '- a\n- b\n', 'li 1', 'bx', 'ol', '1. a\n2. bx\n', 'bx'],
    ['continuation lines follow the marker', '1. a\n   more\n2. b\n', 'li 1', null, 'li', '- a\n  more\n- b\n', 'b'],
    ['task boxes go', '- [ ] a\n- [x] b\n', 'li 0', null, 'li', '- a\n- b\n', 'a'],
    ['a task list from an empty item', '- a\n- \n', 'li 1', '', 'task', '- [ ] a\n- [ ] \n', ''],
    ['insert at the end', 'A\n', 'insert at end', 'x', 'li', 'A\n\n- x\n', 'x'],
    ['insert joins the list above', '- a\n\nP\n', 'insert before P', 'x', 'li', '- a\n- x\n\nP\n', 'x'],
    ['insert continues the numbers above', '3. a\n\nP\n', 'insert before P', 'x', 'ol', '3. a\n4. x\n\nP\n', 'x'],
    ['insert in a quote', '> a\n\nP\n', 'insert before P', 'x', 'h2', '> a\n>\n> ## x\n\nP\n', 'x'],
    ['insert of a task after an item', '- a\n\nP\n', 'insert before P', 'x', 'task', '- a\n- [ ] x\n\nP\n', 'x'],
    ['insert of a number after a numbered item', '1. a\n\nP\n', 'insert before P', 'x', 'ol', '1. a\n2. x\n\nP\n', 'x'],
    ['an empty code block', 'A\n', 'insert at end', '', 'code', 'A\n\n```\n```\n', ''],
  ];
  it.each(cases.flatMap((c) => [['\n', ...c], ['\r\n', ...c]] as const))('%j %s', (nl, _name, source, place, text, kind, expected, shown) => {
    const crlf = (s: string) => s.replace(/\n/g, nl);
    const r = change(crlf(source), place, text, kind, { allowEmpty: true });
    expect(r.source).toBe(crlf(expected));
    // The new session names an element of the new rendering: else it would never open.
    const view = mount(r.source);
    const attr = r.session.kind === 'code' ? 'data-codepos' : 'data-pos';
    const el = Array.from(view.querySelectorAll(`[${attr}]`)).find((e) => e.getAttribute(attr) === r.session.pos);
    expect(el?.textContent?.trim()).toBe(shown);
  });

  it.each([
    ['the same kind', 'Hello\n', 'p 0', null, 'p', {}],
    ['an empty block without allowEmpty', 'A\n', 'insert at end', '', 'li', {}],
    ['a part of a longer line', `${'word '.repeat(8000)}\n`, 'p 0', null, 'h1', {}],
  ] as const)('changes nothing: %s', (_name, source, place, text, kind, options) => {
    const r = change(source, place, text, kind, options);
    expect([r.changed, r.source]).toEqual([false, source]);
  });
});
