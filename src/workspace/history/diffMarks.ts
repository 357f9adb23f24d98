/**
 * Change marks on a rendered document, shared by the change flash and the version view. Blocks are found by their
 * `data-diffpos` source spans; a marked block gets a class and a band (its `::before`, placed by the inline
 * variables `--dl`, `--dr`, `--dw`, `--dt`, `--db`, so the document's own layout never moves), the band is clipped
 * to the lines that show the change, and the changed characters are wrapped in emphasis spans.
 */
import { changedSpan } from './lineDiff';
import { rectScale } from '../../render';
import { visibleText } from './versionsText';

/** A region of a new text that was added or changed. */
export interface ChangeRange {
  /** [start, end) offsets in the new text; end may exceed the text length by one. */
  range: [number, number];
  /** The visible text of the old lines it replaced, or null when it replaced nothing. */
  oldVisible: string | null;
  /** The visible text of the new lines. */
  newVisible: string;
}

/** Attribute of a marked element whose band covers only some of its lines. */
export const PARTIAL_ATTR = 'data-diff-partial';

const BAND_VARS = ['--dl', '--dr', '--dw', '--dt', '--db'] as const;

/** The two source offsets of an element's `data-diffpos`, or null. */
export function diffSpan(el: Element): [number, number] | null {
  const m = /^(\d+):(\d+)$/.exec(el.getAttribute('data-diffpos') ?? '');
  return m ? [Number(m[1]), Number(m[2])] : null;
}

/** Removes classes from an element, and its class attribute when nothing is left, as the renderer made it. */
export function removeClasses(el: Element, ...classes: string[]): void {
  el.classList.remove(...classes);
  if (el.classList.length === 0) el.removeAttribute('class');
}

/** Removes inline style variables, and the style attribute when nothing is left. */
function removeVars(el: HTMLElement, names: readonly string[]): void {
  for (const v of names) el.style.removeProperty(v);
  if (el.style.length === 0) el.removeAttribute('style');
}

/** Whether an element holds another element of a selector (the leaf test, linear in its subtree). */
const holdsAny = (el: Element, selector: string) => el.querySelector(selector) !== null;

/** The first index of a sorted list whose key is at least (or, with `after`, above) a value. */
function lowerBound(keys: readonly number[], value: number, after = false): number {
  let lo = 0;
  let hi = keys.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (after ? keys[mid] <= value : keys[mid] < value) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/** The text of an element as its text nodes, with where each begins in the concatenation. */
export interface BlockText {
  nodes: Text[];
  starts: number[];
  text: string;
}

/**
 * The text of an element: its text nodes in document order, without those inside an interface part (`[data-ui]`)
 * or a shown removal (`.diff-del`) nested in it.
 */
export function blockText(el: Element): BlockText {
  const nodes: Text[] = [];
  const starts: number[] = [];
  let text = '';
  const walker = el.ownerDocument.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode() as Text | null; node; node = walker.nextNode() as Text | null) {
    let skip = false;
    for (let p = node.parentElement; p && p !== el; p = p.parentElement) {
      if (p.hasAttribute('data-ui') || p.classList.contains('diff-del')) {
        skip = true;
        break;
      }
    }
    if (skip) continue;
    nodes.push(node);
    starts.push(text.length);
    text += node.data;
  }
  return { nodes, starts, text };
}

/**
 * The point of a text offset: in the last node that starts at or before it (strictly before when the point ends a
 * range), clamped into that node.
 */
export function textPoint(bt: BlockText, offset: number, ending: boolean): { node: Text; offset: number } | null {
  let i = -1;
  for (let k = 0; k < bt.nodes.length; k++) {
    if (ending ? bt.starts[k] < offset : bt.starts[k] <= offset) i = k;
    else break;
  }
  if (i < 0) i = bt.nodes.length > 0 ? 0 : -1;
  if (i < 0) return null;
  const node = bt.nodes[i];
  return { node, offset: Math.min(Math.max(offset - bt.starts[i], 0), node.data.length) };
}

/** Where a text lies in a block's text: at the hint when it matches there, else its first occurrence, else -1. */
export function findText(haystack: string, needle: string, hint: number): number {
  if (needle === '') return -1;
  if (hint >= 0 && haystack.startsWith(needle, hint)) return hint;
  return haystack.indexOf(needle);
}

/** How an emphasis span was cut out of its text node, to put the node back whole. */
interface Cut {
  node: Text;
  kept: string;
  whole: string;
  after: Text;
}
const cuts = new WeakMap<HTMLElement, Cut>();

/**
 * Wraps [from, to) of a block's text in spans of a class, one span per text node it touches. The original text
 * node stays in place (shortened) so that the page's renderer still finds the nodes it owns.
 * @returns the spans, to be given back to `unwrapEmphasis`
 */
export function wrapText(el: Element, from: number, to: number, cls: string): HTMLElement[] {
  if (to <= from) return [];
  const bt = blockText(el);
  const spans: HTMLElement[] = [];
  bt.nodes.forEach((node, i) => {
    const a = Math.max(from - bt.starts[i], 0);
    const b = Math.min(to - bt.starts[i], node.data.length);
    if (b <= a) return;
    const whole = node.data;
    const span = el.ownerDocument.createElement('span');
    span.className = cls;
    span.textContent = whole.slice(a, b);
    const after = el.ownerDocument.createTextNode(whole.slice(b));
    node.after(span, after);
    node.data = whole.slice(0, a);
    cuts.set(span, { node, kept: node.data, whole, after });
    spans.push(span);
  });
  return spans;
}

/** Takes emphasis spans away again (latest first, so spans cut from earlier ones unwind in turn). */
export function unwrapEmphasis(spans: readonly HTMLElement[]): void {
  for (let i = spans.length - 1; i >= 0; i--) {
    const span = spans[i];
    const cut = cuts.get(span);
    cuts.delete(span);
    if (!cut) continue;
    // A node the renderer rewrote meanwhile keeps its new text.
    if (span.isConnected && cut.node.data === cut.kept) cut.node.data = cut.whole;
    span.remove();
    cut.after.remove();
  }
}

/**
 * Emphasises the changed characters inside a block. With the block's text X: when the new text is found in X at p,
 * the span is p plus `changedSpan` (old, new); otherwise `changedSpan` (old, X) on X.
 * @param hint where the new text is expected in the block's text
 * @returns the emphasis spans (none for an empty span)
 */
export function emphasizeChange(
  el: Element,
  oldText: string,
  newText: string | null,
  hint: number,
  cls: string,
): HTMLElement[] {
  const x = blockText(el).text;
  const p = newText ? findText(x, newText, hint) : -1;
  const [from, to] = p >= 0 ? changedSpan(oldText, newText!).map((v) => v + p) : changedSpan(oldText, x);
  return wrapText(el, from, to, cls);
}

const rectOf = (el: Element, z: number) => {
  const r = el.getBoundingClientRect();
  return { top: r.top / z, bottom: r.bottom / z, left: r.left / z, right: r.right / z, height: r.height / z };
};

/**
 * Clips a block's band to the lines that show a text of it. Nothing happens when the text is not in the block or
 * has no rectangle with a height.
 * @param prior the insets of an earlier clipping of the same block in this pass: the clippings unite
 * @returns the insets in document pixels, or null when nothing was done
 */
export function clipBand(
  el: HTMLElement,
  text: string,
  hint: number,
  prior?: { top: number; bottom: number },
): { top: number; bottom: number } | null {
  const bt = blockText(el);
  const at = findText(bt.text, text, hint);
  if (at < 0) return null;
  const start = textPoint(bt, at, false);
  const end = textPoint(bt, at + text.length, true);
  if (!start || !end) return null;
  const range = el.ownerDocument.createRange();
  range.setStart(start.node, start.offset);
  range.setEnd(end.node, end.offset);
  // A page without layout (no rectangles at all) leaves the band whole.
  const rects = [...(range.getClientRects?.() ?? [])].filter((r) => r.height > 0);
  if (rects.length === 0) return null;
  let top = Math.min(...rects.map((r) => r.top));
  let bottom = Math.max(...rects.map((r) => r.bottom));
  const firstRow = start.node.parentElement?.closest('tr');
  const lastRow = end.node.parentElement?.closest('tr');
  if (firstRow && lastRow && el.contains(firstRow) && el.contains(lastRow)) {
    top = Math.min(top, firstRow.getBoundingClientRect().top);
    bottom = Math.max(bottom, lastRow.getBoundingClientRect().bottom);
  }
  const z = rectScale(el);
  const box = el.getBoundingClientRect();
  let insetTop = Math.max((top - box.top) / z, 0);
  let insetBottom = Math.max((box.bottom - bottom) / z, 0);
  if (prior) {
    insetTop = Math.min(insetTop, prior.top);
    insetBottom = Math.min(insetBottom, prior.bottom);
  }
  if (insetTop < 1 && insetBottom < 1) {
    el.removeAttribute(PARTIAL_ATTR);
    removeVars(el, ['--dt', '--db']);
  } else {
    el.setAttribute(PARTIAL_ATTR, '1');
    el.style.setProperty('--dt', `${insetTop}px`);
    el.style.setProperty('--db', `${insetBottom}px`);
  }
  return { top: insetTop, bottom: insetBottom };
}

/** Drops one final line break. */
const withoutFinalBreak = (s: string) => s.replace(/(\r\n|\r|\n)$/, '');

/**
 * Marks the blocks that a list of change ranges touches: each innermost block overlapping a range gets the block
 * class, its band clipped to the lines of the range when the range covers only part of it, and, when the range
 * replaced something and touches that one block only, the changed characters wrapped in the emphasis class.
 * @param text the source the document was rendered from
 * @returns the marked elements in document order and the emphasis spans
 */
export function markChangedBlocks(
  doc: Element,
  ranges: readonly ChangeRange[],
  text: string,
  blockClass: string,
  emphasisClass: string,
): { marked: HTMLElement[]; emphasis: HTMLElement[] } {
  const all = [...doc.querySelectorAll<HTMLElement>('[data-diffpos]')]
    .map((el, order) => ({ el, order, span: diffSpan(el) }))
    .filter((b): b is { el: HTMLElement; order: number; span: [number, number] } => b.span !== null);
  // Sorted by start, with the largest end so far: a range's blocks are found without a pass over the document.
  const byStart = [...all].sort((a, b) => a.span[0] - b.span[0] || a.order - b.order);
  const starts = byStart.map((b) => b.span[0]);
  const maxEnd: number[] = [];
  byStart.forEach((b, i) => maxEnd.push(Math.max(b.span[1], i > 0 ? maxEnd[i - 1] : 0)));
  const marked = new Set<HTMLElement>();
  const clips = new Map<HTMLElement, { top: number; bottom: number }>();
  const emphasis: HTMLElement[] = [];
  for (const r of ranges) {
    const [rs, re] = r.range;
    const lo = lowerBound(starts, rs);
    const hits = byStart.slice(lo, lowerBound(starts, re)).filter((b) => b.span[1] > rs);
    for (let i = lo - 1; i >= 0 && maxEnd[i] > rs; i--) if (byStart[i].span[1] > rs) hits.push(byStart[i]);
    hits.sort((a, b) => a.order - b.order);
    const hitSet = new Set(hits.map((h) => h.el));
    const blocks = hits.filter(
      ({ el }) => ![...el.querySelectorAll('[data-diffpos]')].some((inner) => hitSet.has(inner as HTMLElement)),
    );
    for (const { el } of blocks) {
      el.classList.add(blockClass);
      marked.add(el);
    }
    for (const { el, span } of blocks) {
      const partial = !(rs <= span[0] && re >= span[1]);
      const emphasised = r.oldVisible !== null && blocks.length === 1;
      if (!partial && !emphasised) continue;
      // Each visible-text call walks the whole tree: none when the range starts at or before the block.
      const hint = rs > span[0] ? visibleText(text, span[0], rs).length : 0;
      if (partial) {
        const shown =
          blocks.length === 1 ? r.newVisible : visibleText(text, Math.max(span[0], rs), Math.min(span[1], re));
        const clip = clipBand(el, withoutFinalBreak(shown), hint, clips.get(el));
        if (clip) clips.set(el, clip);
      }
      if (emphasised) emphasis.push(...emphasizeChange(el, r.oldVisible!, r.newVisible, hint, emphasisClass));
    }
  }
  return { marked: all.map((b) => b.el).filter((el) => marked.has(el)), emphasis };
}

/** The extension of a band towards a neighbour `gap` px away (document pixels). */
function extension(gap: number | null, meets: boolean): number {
  if (gap === null) return 5;
  if (meets && gap <= 26) return gap / 2;
  return Math.min(Math.max(gap - 2, 0), 5);
}

/**
 * Places the bands of marked elements across the document's text column (geometry in document pixels): a full
 * band reaches halfway to a marked neighbour close by (so the two join), and otherwise up to 5 px beyond the element
 * without touching the next block; a partial band keeps its clipped insets.
 * @param doc the document element (its padding box edges are the text column)
 * @returns the undo, which removes the variables and the partial flag
 */
export function layoutDiffRows(doc: HTMLElement, elements: readonly HTMLElement[]): () => void {
  const z = rectScale(doc);
  const box = rectOf(doc, z);
  const style = getComputedStyle(doc);
  const colLeft = box.left + (parseFloat(style.paddingLeft) || 0);
  const colRight = box.right - (parseFloat(style.paddingRight) || 0);
  const given = new Set(elements);
  const partial = (el: Element) => el.getAttribute(PARTIAL_ATTR) === '1';
  const selector = '[data-diffpos], .diff-del';
  const neighbours = [...doc.querySelectorAll<HTMLElement>(selector)]
    .filter((el) => !holdsAny(el, selector))
    .map((el) => ({ el, r: rectOf(el, z) }))
    .filter(({ r }) => r.height > 0);
  type Neighbour = (typeof neighbours)[number];
  const byBottom = [...neighbours].sort((a, b) => a.r.bottom - b.r.bottom);
  const bottoms = byBottom.map((n) => n.r.bottom);
  const byTop = [...neighbours].sort((a, b) => a.r.top - b.r.top);
  const tops = byTop.map((n) => n.r.top);
  for (const el of elements) {
    const r = rectOf(el, z);
    if (r.height <= 0) continue;
    el.style.setProperty('--dl', `${colLeft - r.left}px`);
    el.style.setProperty('--dr', `${r.right - colRight}px`);
    el.style.setProperty('--dw', `${colRight - colLeft}px`);
    if (partial(el)) continue;
    const apart = (n: Neighbour) => n.el !== el && !n.el.contains(el) && !el.contains(n.el);
    // Above: the lowest bottom at most 0.5 px below the top; below: the highest top at least 0.5 px above the bottom.
    let above: Neighbour | null = null;
    for (let i = lowerBound(bottoms, r.top + 0.5, true) - 1; i >= 0 && !above; i--) {
      if (apart(byBottom[i])) above = byBottom[i];
    }
    let below: Neighbour | null = null;
    for (let i = lowerBound(tops, r.bottom - 0.5); i < byTop.length && !below; i++) {
      if (apart(byTop[i])) below = byTop[i];
    }
    const meets = (n: typeof above) => n !== null && given.has(n.el) && !partial(n.el);
    const up = extension(above ? Math.max(r.top - above.r.bottom, 0) : null, meets(above));
    const down = extension(below ? Math.max(below.r.top - r.bottom, 0) : null, meets(below));
    // Set even when zero: an outer marked block would otherwise lend its values by inheritance.
    el.style.setProperty('--dt', `${-up}px`);
    el.style.setProperty('--db', `${-down}px`);
  }
  return () => {
    for (const el of elements) {
      removeVars(el, BAND_VARS);
      el.removeAttribute(PARTIAL_ATTR);
    }
  };
}
