/**
 * A document rendered off-screen, synchronously, into a detached element: where the blocks a version removed are
 * taken from. Every group of a long document's lazy runs is mounted (nothing scrolls there to mount them).
 */
import type { ReactNode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { DocPathContext, LazyRunMemoryContext, type LazyRunMemory } from '../../render';

/** Lazy-run memories that ask every run for all of its groups. */
class AllGroups extends Map<string, LazyRunMemory> {
  override get(key: string): LazyRunMemory {
    let memory = super.get(key);
    if (!memory) super.set(key, (memory = { heights: [], range: [0, Number.MAX_SAFE_INTEGER] }));
    return memory;
  }
}

/**
 * Renders a document's elements into a detached `article`.
 * @param path the document's path, so relative images resolve
 * @returns the root and its disposal
 */
export function renderOffscreen(content: ReactNode, path: string | null): { root: Element; dispose: () => void } {
  const article = document.createElement('article');
  article.className = 'doc';
  const root = createRoot(article);
  flushSync(() =>
    root.render(
      <DocPathContext.Provider value={path}>
        <LazyRunMemoryContext.Provider value={new AllGroups()}>{content}</LazyRunMemoryContext.Provider>
      </DocPathContext.Provider>,
    ),
  );
  return { root: article, dispose: () => root.unmount() };
}
