/**
 * A selection over the rendered document read as Markdown: copying it yields the source of what is selected,
 * with the cut parts of the end blocks written anew from their Markdown.
 */
import { useEffect, useRef } from 'react';
import { blockToMarkdown } from './markdown';
import { parseRange } from './editSession';
import { usageHit } from '../../telemetry/usage';
import { lineBreakOf, listMarker } from './source';

/** The closest element carrying `data-diffpos` around a DOM point, or null. */
export function topBlockOf(node: Node): Element | null {
  const el = node instanceof Element ? node : node.parentElement;
  return el?.closest('[data-diffpos]') ?? null;
}

/** A paragraph, a heading or a list item with its own range: the blocks that can keep a part of themselves. */
export const isTextBlock = (el: Element): boolean => /^(P|H[1-6])$/.test(el.tagName) || (el.tagName === 'LI' && el.hasAttribute('data-pos'));

/** The range holds visible text or an image. */
export function rangeHasContent(range: Range): boolean {
  if (range.toString().trim() !== '') return true;
  const root = range.commonAncestorContainer;
  const scope = root instanceof Element ? root : root.parentElement;
  return Array.from(scope?.querySelectorAll('img') ?? []).some((img) => range.intersectsNode(img));
}

/** The marker a cut part of a block starts with: a heading's "#" run, a list item's marker and task box. */
export function blockMarker(el: Element, source: string): string {
  if (/^H[1-6]$/.test(el.tagName)) return /^#{1,6}[ \t]+/.exec(source)?.[0] ?? '';
  if (el.tagName === 'LI') return listMarker(source);
  return '';
}

/** The Markdown of a range's contents on one line; hard breaks as backslash breaks. */
export function selectionMarkdown(range: Range, nl: string): string {
  const box = document.createElement('div');
  box.appendChild(range.cloneContents());
  return blockToMarkdown(box).replace(/\0/g, `\\${nl}`);
}

const span = (from: Node, fromOffset: number, to: Node, toOffset: number): Range => {
  const r = document.createRange();
  r.setStart(from, fromOffset);
  r.setEnd(to, toOffset);
  return r;
};

const startOf = (el: Element): [Node, number] => [el, 0];
const endOf = (el: Element): [Node, number] => [el, el.childNodes.length];

/** Where a selection starts and ends among a document's blocks, and how much of each end block it covers. */
export interface SelectionEnds {
  first: Element;
  last: Element;
  /** The source ranges of the first and last block (`data-diffpos`). */
  firstRange: [number, number];
  lastRange: [number, number];
  /** The selection covers content of the first (last) block, or starts before it (ends after it). */
  touchedFirst: boolean;
  touchedLast: boolean;
  /** Content of the first block before the selection, of the last block after it. */
  head: boolean;
  tail: boolean;
}

/**
 * The end blocks of a selection inside a rendered document: the blocks around its two ends, else the first and
 * last blocks it crosses.
 * @param outer when one end block contains the other, both become the outer one (default: `false`)
 * @returns null when an end lies outside the document or no block is found
 */
export function selectionEnds(range: Range, doc: Element, outer = false): SelectionEnds | null {
  if (!doc.contains(range.startContainer) || !doc.contains(range.endContainer)) return null;
  const hit = Array.from(doc.querySelectorAll('[data-diffpos]')).filter((el) => range.intersectsNode(el));
  const around = (node: Node) => {
    const block = topBlockOf(node);
    return block && doc.contains(block) ? block : null;
  };
  let first = around(range.startContainer) ?? hit[0] ?? null;
  let last = around(range.endContainer) ?? hit[hit.length - 1] ?? null;
  if (!first || !last) return null;
  if (outer && first !== last) {
    if (first.contains(last)) last = first;
    else if (last.contains(first)) first = last;
  }
  let firstRange = parseRange(first.getAttribute('data-diffpos'));
  let lastRange = parseRange(last.getAttribute('data-diffpos'));
  if (!firstRange || !lastRange) return null;
  // The unmounted parts of a long document inside the selection belong to it as well.
  for (const gap of Array.from(doc.querySelectorAll('[data-run-range]'))) {
    const r = parseRange(gap.getAttribute('data-run-range'));
    if (!r || !range.intersectsNode(gap)) continue;
    if (r[0] < firstRange[0]) firstRange = [r[0], firstRange[1]];
    if (r[1] > lastRange[1]) lastRange = [lastRange[0], r[1]];
  }
  const startIn = first.contains(range.startContainer);
  const endIn = last.contains(range.endContainer);
  return {
    first,
    last,
    firstRange,
    lastRange,
    touchedFirst: !startIn || rangeHasContent(span(range.startContainer, range.startOffset, ...endOf(first))),
    touchedLast: !endIn || rangeHasContent(span(...startOf(last), range.endContainer, range.endOffset)),
    head: startIn && rangeHasContent(span(...startOf(first), range.startContainer, range.startOffset)),
    tail: endIn && rangeHasContent(span(range.endContainer, range.endOffset, ...endOf(last))),
  };
}

/**
 * The Markdown of a selection inside a rendered document.
 * @returns null when the webview's own plain-text copy applies
 */
export function selectionToMarkdown(range: Range, doc: Element, source: string): string | null {
  const ends = selectionEnds(range, doc);
  if (!ends) return null;
  const { first, last, touchedFirst, touchedLast, head, tail } = ends;
  const nl = lineBreakOf(source);
  const [m, y] = ends.firstRange;
  const [b, x] = ends.lastRange;

  // One block (and no unmounted part of a long document beside it).
  if (first === last && m === b && y === x) {
    if (!touchedFirst) return null;
    if (!head && !tail) return source.slice(m, y);
    if (!isTextBlock(first)) return null;
    return (head ? '' : blockMarker(first, source.slice(m, y))) + selectionMarkdown(range, nl);
  }

  let from = y;
  let headText = '';
  if (touchedFirst && (!head || !isTextBlock(first))) from = m;
  else if (touchedFirst) headText = selectionMarkdown(span(range.startContainer, range.startOffset, ...endOf(first)), nl);
  let to = b;
  let tailText = '';
  if (touchedLast && (!tail || !isTextBlock(last))) to = x;
  else if (touchedLast) {
    tailText = blockMarker(last, source.slice(b, x)) + selectionMarkdown(span(...startOf(last), range.endContainer, range.endOffset), nl);
  }
  return (headText + source.slice(from, Math.max(from, to)) + tailText).replace(/^(?:[ \t]*\r?\n)+/, '').replace(/(?:\r?\n[ \t]*)+$/, '');
}

/** True only while `copyAs` runs a plain-text copy: the copy listener then leaves the copy to the webview. */
let plainCopy = false;

/**
 * Copies the window's selection as Markdown or as the webview's plain text.
 * @param markdown Markdown (true) or plain text (false)
 */
export function copyAs(markdown: boolean): void {
  usageHit(markdown ? 'copy_markdown' : 'copy_text');
  plainCopy = !markdown;
  try {
    document.execCommand?.('copy');
  } finally {
    plainCopy = false;
  }
}

/**
 * The window's copy listener: a selection inside a rendered document is put on the clipboard as its Markdown.
 * @param sourceOf the source shown in a view (null: the webview copies plain text)
 */
export function useCopyAsMarkdown(sourceOf: (viewId: number) => string | null): void {
  const ref = useRef(sourceOf);
  ref.current = sourceOf;
  useEffect(() => {
    const copy = (e: ClipboardEvent) => {
      if (plainCopy) return;
      const sel = window.getSelection();
      if (!sel || sel.rangeCount === 0 || sel.isCollapsed) return;
      const range = sel.getRangeAt(0);
      const root = range.commonAncestorContainer;
      const doc = (root instanceof Element ? root : root.parentElement)?.closest('.doc');
      const viewId = Number(doc?.closest('[data-view-id]')?.getAttribute('data-view-id'));
      const source = doc && Number.isFinite(viewId) ? ref.current(viewId) : null;
      if (!doc || source === null || !e.clipboardData) return;
      const text = selectionToMarkdown(range, doc, source);
      if (text === null) return;
      e.preventDefault();
      e.clipboardData.setData('text/plain', text);
    };
    document.addEventListener('copy', copy);
    return () => document.removeEventListener('copy', copy);
  }, []);
}
