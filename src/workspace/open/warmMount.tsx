/**
 * Readies a fresh window for the first document it opens: a small sample of the common blocks is rendered by the
 * engine, mounted once out of sight and laid out, then taken away, all within one task; and an area scrolls once,
 * unseen. The first document then finds the code compiled, the style and font caches filled and the scrolling
 * ready, rather than paying for them while the reader waits.
 */
import type { ReactNode } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { SCROLLBAR_W } from '../../common/constants';

/** The blocks and spans most documents hold (no pictures: they would be fetched). */
export const WARM_SAMPLE = `# Title

Text with **bold**, *emphasis*, \`code\`, ~~struck~~, a [link](https://example.com/) and https://example.org/.

## Section

- An item
  - A nested item with [a link][ref]
- [ ] A task
- [x] A done task

1. First
2. Second

> A quote with *emphasis*.

| Name | Value | Note |
| --- | ---: | :-: |
| a | 1 | x |
| b | 2 | y |

\`\`\`js
const answer = 42;
\`\`\`

### Smaller

A note[^1].

---

[ref]: https://example.net/
[^1]: The note.
`;

/**
 * The sample of a round of warming. The script engine compiles a function fully only once it has run many times, so
 * one rendering leaves the first document most of that cost: a few rounds more ready it. Each round's words are new
 * (a URL keeps its scheme), so no cache of parsed or converted blocks answers it and every round runs the whole way.
 */
export function warmSample(round: number): string {
  return round === 0 ? WARM_SAMPLE : WARM_SAMPLE.replace(/\b[A-Za-z]{4,}\b(?!:)/g, (word) => `${word}${round}`);
}

/**
 * Mounts the rendered sample into a detached, hidden document box, lays it out and takes it away again; then lets an
 * area scroll beneath the page for two frames (`scroll`: the first round only needs it).
 */
export function warmMount(content: ReactNode, scroll = true): void {
  const box = document.createElement('div');
  box.setAttribute('aria-hidden', 'true');
  box.style.cssText = 'position:fixed;left:-100000px;top:0;width:800px;visibility:hidden;pointer-events:none';
  const article = document.createElement('article');
  article.className = 'doc';
  box.append(article);
  document.body.append(box);
  const root = createRoot(article);
  try {
    flushSync(() => root.render(content));
    // Laid out now: the box leaves before the page's next frame.
    void getComputedStyle(article).height;
  } finally {
    root.unmount();
    box.remove();
  }
  if (scroll) warmScrollArea();
}

/**
 * Shows a scrolling area like a view's, beneath the page (under its opaque surfaces: never seen), for its first two
 * frames. The web view readies its scrolling the first time an area scrolls, which held the first document's first
 * paint for about 400 ms more than later ones.
 */
function warmScrollArea(): void {
  const area = document.createElement('div');
  area.setAttribute('aria-hidden', 'true');
  area.setAttribute('inert', '');
  area.className = 'doc-scroll';
  area.style.cssText = `position:fixed;left:0;top:0;width:800px;height:300px;overflow:auto;z-index:-1;pointer-events:none;--sb-w:${SCROLLBAR_W}px`;
  const tall = document.createElement('div');
  tall.style.height = '5000px';
  area.append(tall);
  document.body.append(area);
  requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(() => area.remove(), 0)));
}
