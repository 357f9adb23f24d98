/**
 * Very long runs of blocks. A document's top level, or a section, of more than `LAZY_RUN_AT` blocks, more than
 * `LAZY_RUN_CHARS` characters of text or more than `LAZY_RUN_ELEMENTS` elements is not compiled and mounted whole:
 * the browser would style and lay out hundreds of thousands of elements in one go and hold them all. The run becomes
 * one lazy-run element that keeps the blocks' HTML trees and mounts only the groups of blocks near the viewport
 * (`LazyRunBlocks`).
 */
import type { HNode } from './tree';

/** Runs up to this many blocks mount whole (nearly every document). */
export const LAZY_RUN_AT = 2_000;

/** Runs of more source characters than this are lazy too, however few their blocks (a line of megabytes). */
export const LAZY_RUN_CHARS = 2_000_000;

/**
 * Runs holding more elements than this are lazy too, however few their blocks: a few hundred sections of a joined
 * document, or a thousand long list blocks, would otherwise mount whole.
 */
export const LAZY_RUN_ELEMENTS = 10_000;

/** Most blocks in a group: the unit that mounts and unmounts. */
export const GROUP_SIZE = 40;

/**
 * Most elements in a group (a larger block is a group of its own): a group of large blocks mounts about as much as one
 * of small ones. The groups at the top mount with a long document's first whole commit: at 1,500 that commit stopped
 * the page for 140-200 ms at 1 MB.
 */
export const GROUP_ELEMENTS = 750;

/**
 * Most source characters in a group (a longer block is a group of its own): the parts of a paragraph of megabytes are
 * few elements, and a group of forty of them stopped the page for 200 ms to lay out.
 */
export const GROUP_CHARS = 64_000;

/**
 * Blocks taken between two pauses by work over all of a document's blocks: a long one holds hundreds of thousands,
 * and raw HTML can hold a hundred thousand in one run.
 */
export const STEP_BLOCKS = 2_000;

/** Element name of a lazy run in the HTML tree. */
export const LAZY_RUN_TAG = 'md-lazy-run';

/** What a lazy-run element carries. */
export interface LazyRunData {
  /** Which run of the document this is: "root", or the section's id. */
  key: string;
  /** The blocks, in order. */
  blocks: HNode[];
  /** Where each group of blocks starts, in order from 0 (groups of `GROUP_SIZE` when absent). */
  starts?: number[];
}

/**
 * How many elements a node holds, itself included. A node already in `memo` counts as its remembered number without
 * being walked again (count inner runs first and each element is walked once); the node's own count is added to it.
 * Walks without recursion, for documents nested a hundred thousand deep.
 */
export function elementsIn(node: HNode, memo: Map<HNode, number> = new Map()): number {
  const known = memo.get(node);
  if (known !== undefined) return known;
  let n = 0;
  const pending: HNode[] = [node];
  while (pending.length) {
    const at = pending.pop()!;
    const remembered = at === node ? undefined : memo.get(at);
    if (remembered !== undefined) {
      n += remembered;
      continue;
    }
    if (at.type === 'element') n++;
    const children = at.children;
    if (children) for (let i = 0; i < children.length; i++) if (children[i].type === 'element') pending.push(children[i]);
  }
  memo.set(node, n);
  return n;
}

// Elements in each converted block: kept blocks (and their moved copies) are counted once.
const blockCounts = new WeakMap<HNode, number>();

/**
 * How many elements a converted block holds (`elementsIn`), counted once for the block and its moved copies (no
 * stage changes a block once converted).
 * @param memo counts of this walk, which the block's joins
 */
export function blockElements(block: HNode, memo?: Map<HNode, number>): number {
  let n = blockCounts.get(block);
  if (n === undefined) blockCounts.set(block, (n = elementsIn(block, memo)));
  memo?.set(block, n);
  return n;
}

/** Gives a moved copy of a block the block's count of elements. */
export function carryCount(from: HNode, to: HNode): void {
  const n = blockCounts.get(from);
  if (n !== undefined) blockCounts.set(to, n);
}

/**
 * Where the groups of a run start, from how many elements each block holds: a group takes up to `GROUP_SIZE` blocks
 * holding up to `GROUP_ELEMENTS` elements and `GROUP_CHARS` source characters together, and at least one block.
 * @param chars the source characters of each block (none given: not counted)
 */
export function groupStarts(sizes: readonly number[], chars: readonly number[] = []): number[] {
  const starts: number[] = [];
  let blocks = 0;
  let elements = 0;
  let text = 0;
  sizes.forEach((size, i) => {
    const length = chars[i] ?? 0;
    if (i === 0 || blocks >= GROUP_SIZE || elements + size > GROUP_ELEMENTS || text + length > GROUP_CHARS) {
      starts.push(i);
      blocks = 0;
      elements = 0;
      text = 0;
    }
    blocks++;
    elements += size;
    text += length;
  });
  return starts;
}

/**
 * Whether a run of blocks is windowed, and then where its groups start.
 * @param sizes how many elements each block holds
 * @param chars the source characters of the run
 * @param blockChars the source characters of each block (see `groupStarts`)
 * @returns null when the run mounts whole
 */
export function windowOf(sizes: readonly number[], chars: number, blockChars: readonly number[] = []): number[] | null {
  const starts = groupStarts(sizes, blockChars);
  if (sizes.length > LAZY_RUN_AT || chars > LAZY_RUN_CHARS) return starts;
  let total = 0;
  for (const size of sizes) total += size;
  // Windowing pays only when some groups stay unmounted: the first mounts at once, and a screen often needs the second.
  return total > LAZY_RUN_ELEMENTS && starts.length > 2 ? starts : null;
}

/**
 * Whether the top of a long text, rendered before its whole, holds its top-level blocks in a lazy run of one group:
 * when the whole's top level will likely be windowed (its blocks and elements guessed from the top's at the same
 * density). The whole then finds the elements of the top in the same place and keeps them rather than build them
 * anew (a stop of 75-95 ms at 1 MB, some 20 ms when kept).
 * @param sizes how many elements each of the top's blocks holds
 * @param chars the source characters of the top's blocks
 * @param wholeChars the whole text's length
 * @returns the one group's start, or null
 */
export function topWindowOf(sizes: readonly number[], chars: number, wholeChars: number): number[] | null {
  // One block may be all the whole holds at its top level (a list of megabytes): it is not windowed.
  if (sizes.length < 2 || chars <= 0) return null;
  if (wholeChars > LAZY_RUN_CHARS) return [0];
  let total = 0;
  for (const size of sizes) total += size;
  const scale = wholeChars / chars;
  return sizes.length * scale > LAZY_RUN_AT || total * scale > LAZY_RUN_ELEMENTS ? [0] : null;
}

/** Where each group of a lazy run starts. */
export function startsOf(data: LazyRunData | null): number[] {
  if (data?.starts) return data.starts;
  const n = data?.blocks.length ?? 0;
  return Array.from({ length: Math.ceil(n / GROUP_SIZE) }, (_, g) => g * GROUP_SIZE);
}

/** The group holding a block, given where the groups start. */
export function groupOf(starts: readonly number[], block: number): number {
  let lo = 0;
  let hi = starts.length - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (starts[mid] <= block) lo = mid;
    else hi = mid - 1;
  }
  return lo;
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
export function lazyRunNode(key: string, blocks: HNode[], starts?: number[]): HNode {
  const data: LazyRunData = { key, blocks, starts };
  return { type: 'element', tagName: LAZY_RUN_TAG, properties: {}, children: [], data: data as unknown as Record<string, unknown> };
}

// Blocks made to hold a lazy run somewhere inside them (raw HTML windowed).
const runHolders = new WeakSet<HNode>();

/** Marks a block that holds a lazy run somewhere inside it. */
export function holdLazyRun(block: HNode): void {
  runHolders.add(block);
}

/** Whether a block holds a lazy run somewhere inside it (see `holdLazyRun`). */
export const holdsLazyRun = (block: HNode): boolean => runHolders.has(block);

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
