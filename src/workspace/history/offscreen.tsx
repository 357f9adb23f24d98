/**
 * A document rendered off-screen, synchronously, into a detached element: where the blocks a version removed are
 * taken from. A long document's lazy runs mount the groups of one source span (nothing scrolls there to mount them).
 */
import { startTransition, useLayoutEffect, type ReactNode } from 'react';
import { createRoot } from 'react-dom/client';
import { DocPathContext, LazyRunMemoryContext, type LazyRunMemory } from '../../render';

/** Lazy-run memories that ask every run for the groups of a span. */
class SpanGroups extends Map<string, LazyRunMemory> {
  constructor(private readonly span: readonly [number, number]) {
    super();
  }

  override get(key: string): LazyRunMemory {
    let memory = super.get(key);
    if (!memory) super.set(key, (memory = { heights: [], range: [0, 0], want: this.span }));
    return memory;
  }
}

/** Tells when the rendering it ends has been committed. */
function Committed({ onCommit }: { onCommit: () => void }) {
  useLayoutEffect(onCommit, [onCommit]);
  return null;
}

/**
 * Renders a document's elements into a detached `article`, as a transition: the page goes on answering while a
 * long document renders.
 * @param path the document's path, so relative images resolve
 * @param span the source span that must be there
 * @returns the root and its disposal, once rendered
 */
export function renderOffscreen(
  content: ReactNode,
  path: string | null,
  span: readonly [number, number],
): Promise<{ root: Element; dispose: () => void }> {
  const article = document.createElement('article');
  article.className = 'doc';
  const root = createRoot(article);
  return new Promise((resolve) => {
    const done = () => resolve({ root: article, dispose: () => root.unmount() });
    startTransition(() =>
      root.render(
        <DocPathContext.Provider value={path}>
          <LazyRunMemoryContext.Provider value={new SpanGroups(span)}>{content}</LazyRunMemoryContext.Provider>
          <Committed onCommit={done} />
        </DocPathContext.Provider>,
      ),
    );
  });
}
