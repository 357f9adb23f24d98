import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, expect, test } from 'vitest';
import { renderContent } from '../../render/testing/engine';
import { sessionFor } from './controller';
import { planCommit } from './editSession';
import { prepareSession } from './prepare';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const roots: Root[] = [];
afterEach(() => {
  for (const root of roots.splice(0)) act(() => root.unmount());
  document.body.replaceChildren();
});

/** A view as the window has it: its article stays while the document is rendered anew. */
function view() {
  const section = document.createElement('section');
  section.setAttribute('data-view-id', '1');
  document.body.append(section);
  const root = createRoot(section);
  roots.push(root);
  const show = (source: string) => act(() => root.render(<article className="doc">{renderContent(source)}</article>));
  return { section, show };
}

// Each case: a document, the element a session opens on, and what is typed at its end. The edited block's old
// rendering matches a block that is still there after the commit, so only a new element shows the new text.
const sessions: [string, string, string, string][] = [
  ['the first of equal paragraphs', 'Same.\n\nSame.\n', 'p', ' More.'],
  ['an item of the first of equal lists', '- one\n\ntext\n\n- one\n', 'li', ' two'],
  ['a cell of the first of equal tables', '| a |\n|---|\n| 1 |\n\ntext\n\n| a |\n|---|\n| 1 |\n', 'td', '2'],
  ['a heading with an equal one later', '# Same\n\ntext\n\n# Same\n', 'h1', ' more'],
];

test.each(sessions)('a commit in %s shows the markup of a fresh rendering', (_name, source, selector, typed) => {
  const { section, show } = view();
  show(source);
  const session = sessionFor(1, '/doc.md', section.querySelector(selector)!, 'end')!;
  const prep = prepareSession(section, session, source)!;
  const last = prep.element.lastChild;
  if (last?.nodeType === Node.TEXT_NODE) (last as Text).appendData(typed);
  else prep.element.append(typed);
  const plan = planCommit(session, prep.element, source, prep.prepared);
  expect(plan.type).toBe('write');
  const next = plan.type === 'write' ? plan.src : source;
  // The window renders the new text, then undoes the preparation (the session ends with that rendering).
  show(next);
  prep.undo();
  const { section: other, show: showFresh } = view();
  showFresh(next);
  expect(section.innerHTML).toBe(other.innerHTML);
});

test.each(sessions)('a cancelled session in %s shows the text as it was', (_name, source, selector, typed) => {
  const { section, show } = view();
  show(source);
  const before = section.innerHTML;
  const session = sessionFor(1, '/doc.md', section.querySelector(selector)!, 'end')!;
  const prep = prepareSession(section, session, source)!;
  prep.element.append(typed);
  // Escape renders the unchanged text again, then the preparation is undone.
  show(source);
  prep.undo();
  expect(section.innerHTML).toBe(before);
});
