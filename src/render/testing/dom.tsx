/** Test helpers: a rendered document as DOM, and source ranges read back from it. */
import { renderToStaticMarkup } from 'react-dom/server';
import type { ReactNode } from 'react';
import type { Engine } from '../pipeline';
import { testEngine } from './engine';
import type { TableViewInput } from '../frontmatter';

/** Renders a source (with the test engine unless another is given) and parses the markup into a detached container. */
export function renderDom(
  source: string,
  tableView?: TableViewInput,
  wrap: (content: ReactNode) => ReactNode = (c) => c,
  engine: Engine = testEngine,
): HTMLElement {
  const markup = renderToStaticMarkup(<>{wrap(engine.renderMarkdown(source, tableView).content)}</>);
  const doc = new DOMParser().parseFromString(`<article class="doc">${markup}</article>`, 'text/html');
  return doc.querySelector('article')!;
}

/** The [start, end] of a range attribute, or null. */
export function rangeAttr(element: Element, attr: string): [number, number] | null {
  const value = element.getAttribute(attr);
  const m = value === null ? null : /^(\d+):(\d+)$/.exec(value);
  return m ? [Number(m[1]), Number(m[2])] : null;
}

/** The source slice an element's range attribute points at. */
export function sliceOf(source: string, element: Element, attr: string): string | null {
  const range = rangeAttr(element, attr);
  return range ? source.slice(range[0], range[1]) : null;
}

/** Ways of writing the same case that must give the same slices. */
export const variants = [
  { name: 'as written', prefix: '', crlf: false },
  { name: 'CRLF', prefix: '', crlf: true },
  // Surrogate pairs and CJK text before the case shift every offset.
  { name: 'after emoji and CJK', prefix: '😀🎉 漢字とかな 🧪\n\n', crlf: false },
] as const;

export type Variant = (typeof variants)[number];

/** The case text in a variant's spelling. */
export function spell(variant: Variant, text: string): string {
  return variant.crlf ? text.replace(/\n/g, '\r\n') : text;
}
