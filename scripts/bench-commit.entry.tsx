/** What the commit benchmark (scripts/bench-commit.mjs) runs: a full render into the page, and a whole commit. */
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { createEngine } from '../src/render';
import { tableDialect } from '../src/render/table';
import { DocBudget } from '../src/workspace/history/budget';
import { prepareSession } from '../src/workspace/edit/prepare';
import { planCommit } from '../src/workspace/edit/editSession';
import { sessionFor } from '../src/workspace/edit/controller';
import { UndoStore } from '../src/workspace/edit/undo';

export { DocBudget, UndoStore };

/** The main page's engine, without diagrams (they need a browser). */
const engine = createEngine({ tableDialect });

let root: Root | null = null;
let view: HTMLElement;
let seq = 0;

/** Mounts a document the way a view shows it: the article is rebuilt on every new render serial. */
export function show(source: string): void {
  if (!root) {
    view = document.createElement('section');
    view.setAttribute('data-view-id', '1');
    document.body.append(view);
    root = createRoot(view);
  }
  const { content } = engine.renderMarkdown(source);
  seq++;
  flushSync(() =>
    root!.render(
      <article key={seq} className="doc">
        {content}
      </article>,
    ),
  );
}

/**
 * One commit on the shown document: a session on the middle paragraph, a word typed at its end, the commit plan,
 * and the new text rendered into the page.
 * @returns the new text
 */
export function commitOnce(source: string): string {
  const paragraphs = view.querySelectorAll('p[data-pos]');
  const target = paragraphs[Math.floor(paragraphs.length / 2)];
  const session = sessionFor(1, '/bench.md', target, 'end')!;
  const prep = prepareSession(view, session, source)!;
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
