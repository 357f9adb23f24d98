/**
 * The document view the jsdom benchmarks share (imported by their entries): the main page's engine without diagrams
 * (they need a browser), and a view whose article stays while its content is rendered anew, as the page's views do.
 */
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { createEngine } from '../src/render';
import { tableDialect } from '../src/render/table';

export const engine = createEngine({ tableDialect });

let root: Root | null = null;
let view: HTMLElement | null = null;
// Raised to build the article from nothing.
let article = 0;

/** The view's element (a section with `data-view-id` 1); created on first use. */
export function docView(): HTMLElement {
  if (!view) {
    view = document.createElement('section');
    view.setAttribute('data-view-id', '1');
    document.body.append(view);
    root = createRoot(view);
  }
  return view;
}

/**
 * Renders a document and mounts it in the view: into the shown article, as a commit does, or into a new one.
 * @param fresh builds every element anew (a document opened)
 */
export function show(source: string, fresh = false): void {
  docView();
  const { content } = engine.renderMarkdown(source);
  if (fresh) article++;
  flushSync(() =>
    root!.render(
      <article key={article} className="doc">
        {content}
      </article>,
    ),
  );
}
