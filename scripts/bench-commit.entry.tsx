/**
 * What the commit benchmark (scripts/bench-commit.mjs) runs: a full render into the page, a whole commit, and a
 * block-type conversion until the new block's session is ready.
 */
import { docView, show } from './bench-page.entry';

export { show };
import { DocBudget } from '../src/workspace/history/budget';
import { prepareSession } from '../src/workspace/edit/prepare';
import { planCommit } from '../src/workspace/edit/editSession';
import { sessionFor } from '../src/workspace/edit/controller';
import { createBlockTypeChange } from '../src/workspace/edit/blockType';
import { sessionOf, type EditingState } from '../src/workspace/edit/editSession';
import type { View } from '../src/workspace/model';
import { UndoStore } from '../src/workspace/edit/undo';

export { DocBudget, UndoStore };

/**
 * One commit on the shown document: a session on the middle paragraph, a word typed at its end, the commit plan,
 * and the new text rendered into the page.
 * @returns the new text
 */
export function commitOnce(source: string): string {
  const paragraphs = docView().querySelectorAll('p[data-pos]');
  const target = paragraphs[Math.floor(paragraphs.length / 2)];
  const session = sessionFor(1, '/bench.md', target, 'end')!;
  const prep = prepareSession(docView(), session, source)!;
  prep.element.append(' word');
  const plan = planCommit(session, prep.element, source, prep.prepared);
  if (plan.type !== 'write') throw new Error(`nothing written: ${plan.type}`);
  show(plan.src);
  return plan.src;
}

/** The commit plan alone on a detached paragraph of a large text (no rendering): the memory run's step. */
export function planOnly(source: string, start: number, end: number): string {
  const p = document.createElement('p');
  p.setAttribute('data-pos', `${start}:${end}`);
  p.textContent = source.slice(start, end);
  const host = document.createElement('section');
  host.setAttribute('data-view-id', '2');
  host.append(p);
  const session = sessionFor(2, '/big.md', p, 'end')!;
  const prep = prepareSession(host, session, source)!;
  prep.element.append(' word');
  const plan = planCommit(session, prep.element, source, prep.prepared);
  if (plan.type !== 'write') throw new Error(`nothing written: ${plan.type}`);
  return plan.src;
}

/**
 * One conversion on the shown document, as the input assist makes it: a session on the middle paragraph, the
 * paragraph turned into a heading (source written, page rendered), and the heading's session prepared.
 * @returns the new text
 */
export function convertOnce(source: string): string {
  const paragraphs = docView().querySelectorAll('p[data-pos]');
  const target = paragraphs[Math.floor(paragraphs.length / 2)];
  let state: EditingState = sessionFor(1, '/bench.md', target, 'end');
  const prep = prepareSession(docView(), sessionOf(state)!, source)!;
  let written = source;
  const change = createBlockTypeChange({
    editingRef: { get current() { return state; } },
    setEditing: (next) => void (state = next),
    editedElement: () => prep.element,
    getViews: () => [{ id: 1, tabs: [{ path: '/bench.md', source: written }] } as unknown as View],
    hasDisallowedHtml: () => false,
    setSource: (_path, next) => {
      written = next;
      prep.undo();
      show(next);
    },
    commitEdit: () => ({ changed: false }),
    cancelEdit: () => undefined,
  });
  if (!change('h2', { allowEmpty: true })) throw new Error('nothing converted');
  const ready = prepareSession(docView(), sessionOf(state)!, written);
  if (!ready) throw new Error('the new block has no session');
  ready.undo();
  return written;
}
