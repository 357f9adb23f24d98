/**
 * The document view the jsdom benchmarks share (imported by their entries): the main page's engine without diagrams
 * (they need a browser), and a view whose article is rebuilt on every new render serial, as the page's views do.
 */
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { createEngine } from '../src/render';
import { tableDialect } from '../src/render/table';

export const engine = createEngine({ tableDialect });

let root: Root | null = null;
let view: HTMLElement | null = null;
let seq = 0;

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

/** Renders a document and mounts it in the view. */
export function show(source: string): void {
  docView();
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
