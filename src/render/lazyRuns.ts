/**
 * Very long runs of blocks. A document's top level, or a section, of more than `LAZY_RUN_AT` blocks (or of more than
 * `LAZY_RUN_CHARS` characters of text) is not compiled and mounted whole: the browser would style and lay out
 * hundreds of thousands of elements in one go and hold them all. The run becomes one lazy-run element that keeps the blocks' HTML trees and mounts only the groups of
 * blocks near the viewport (`LazyRunBlocks`).
 */
import type { HNode } from './tree';

/** Runs up to this many blocks mount whole (nearly every document). */
export const LAZY_RUN_AT = 2_000;

/** Runs of more source characters than this are lazy too, however few their blocks (a line of megabytes). */
export const LAZY_RUN_CHARS = 2_000_000;

/** Element name of a lazy run in the HTML tree. */
export const LAZY_RUN_TAG = 'md-lazy-run';

/** What a lazy-run element carries. */
export interface LazyRunData {
  /** Which run of the document this is: "root", or the section's id. */
  key: string;
  /** The blocks, in order. */
  blocks: HNode[];
}

/**
 * Where a block starts and ends in the source (a section: its first and last block, past the line-break text
 * between blocks), or -1.
 */
export function startOf(node: HNode | undefined): number {
  const own = node?.data?.start as number | undefined;
  if (own !== undefined) return own;
  for (const child of node?.children ?? []) {
    const at = startOf(child);
    if (at >= 0) return at;
  }
  return -1;
}
export function endOf(node: HNode | undefined): number {
  const own = node?.data?.end as number | undefined;
  if (own !== undefined) return own;
  const children = node?.children ?? [];
  for (let i = children.length - 1; i >= 0; i--) {
    const at = endOf(children[i]);
    if (at >= 0) return at;
  }
  return -1;
}

/** A lazy-run element holding a run of blocks. */
export function lazyRunNode(key: string, blocks: HNode[]): HNode {
  const data: LazyRunData = { key, blocks };
  return { type: 'element', tagName: LAZY_RUN_TAG, properties: {}, children: [], data: data as unknown as Record<string, unknown> };
}

/** The lazy-run data of a node, when it is a lazy run. */
export function lazyRunOf(node: HNode | { tagName?: string; data?: unknown } | undefined): LazyRunData | null {
  return node?.tagName === LAZY_RUN_TAG ? ((node.data as LazyRunData | undefined) ?? null) : null;
}

/** How many elements a list of nodes holds, counting a lazy run's blocks. */
export function elementCount(nodes: readonly HNode[]): number {
  let n = 0;
  for (const node of nodes) {
    const win = lazyRunOf(node);
    if (win) n += elementCount(win.blocks);
    else if (node.type === 'element') n++;
  }
  return n;
}

/**
 * The zoom of the rendered document holding an element: the inline `zoom` of its nearest `.doc` ancestor, 1 when
 * there is none or the value is not a positive number. Turns screen pixels into document pixels.
 */
export function docZoomFactor(element: Element | null | undefined): number {
  const doc = element?.closest<HTMLElement>('.doc');
  const zoom = doc ? Number.parseFloat(doc.style.zoom) : Number.NaN;
  return zoom > 0 ? zoom : 1;
}

/**
 * How many rectangle pixels (`getBoundingClientRect`) make one document pixel inside the rendered document holding
 * an element. Engines differ under the document's zoom: some report the rectangles of a zoomed element and its
 * content in zoomed pixels, others already in the element's own; the document's layout width against its
 * rectangle's width tells which. Pointer movements are always in window pixels: divide those by `docZoomFactor`.
 */
export function rectScale(element: Element | null | undefined): number {
  const doc = element?.closest<HTMLElement>('.doc');
  if (!doc) return 1;
  const layout = doc.offsetWidth;
  const shown = doc.getBoundingClientRect().width;
  return layout > 0 && shown > 0 ? shown / layout : docZoomFactor(doc);
}

/** How many window pixels make one rectangle pixel of an element: for placing fixed controls by a document's elements. */
export const windowScale = (element: Element | null | undefined): number => docZoomFactor(element) / rectScale(element);
