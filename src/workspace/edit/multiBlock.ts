/**
 * Several whole blocks of a rendered document edited at once, outside an edit session: which selections qualify
 * (blocks of one kind, nothing that cannot be edited), the rewrite of every selected block in the source as one
 * change, and the inline styles toggled over all of them.
 */
import { blockSource, flattenHtml, isEditableBlock } from './markdown';
import { parseRange } from './editSession';
import { rangeHasContent } from './selection';
import { lineBreakOf, linePrefix } from './source';

/** The block type a toolbar shows: a paragraph, a heading level, or a list item's sort. */
export type BlockType = 'p' | 'h1' | 'h2' | 'h3' | 'h4' | 'h5' | 'h6' | 'li' | 'ol' | 'task';

/** Blocks that a document selection covers: their type and their `data-pos` ranges in document order. */
export interface MultiBlocks {
  type: BlockType;
  pos: string[];
}

const EDIT_ATTRS = '[data-pos],[data-cellpos],[data-codepos],[data-htmlpos],[data-noedit]';

/** The part of a range that lies inside an element. */
function clip(range: Range, el: Element): Range {
  const r = el.ownerDocument.createRange();
  r.selectNodeContents(el);
  if (range.compareBoundaryPoints(Range.START_TO_START, r) > 0) r.setStart(range.startContainer, range.startOffset);
  if (range.compareBoundaryPoints(Range.END_TO_END, r) < 0) r.setEnd(range.endContainer, range.endOffset);
  return r;
}

/** A list item's sort: a task (it holds a box), an item of a numbered list, or a bullet item. */
export function itemType(li: Element): BlockType {
  if (li.querySelector(':scope > input[type="checkbox"], :scope > p > input[type="checkbox"]')) return 'task';
  return li.parentElement?.tagName === 'OL' ? 'ol' : 'li';
}

/** The type of an editable block as the toolbar shows it. */
export function blockTypeOf(el: Element): BlockType {
  if (/^H[1-6]$/.test(el.tagName)) return el.tagName.toLowerCase() as BlockType;
  if (el.tagName === 'LI') return itemType(el);
  return 'p';
}

/** What makes blocks alike: the kind and, for list items, their sort and their list. */
function likeness(el: Element): { kind: string; list: Element | null } | null {
  if (/^H[1-6]$/.test(el.tagName)) return { kind: 'heading', list: null };
  if (el.tagName === 'P') {
    if (el.closest('li')) return null;
    return { kind: el.closest('blockquote') ? 'quoted' : 'paragraph', list: null };
  }
  if (el.tagName === 'LI' && el.parentElement) return { kind: itemType(el), list: el.parentElement };
  return null;
}

/**
 * The blocks a document selection covers when it qualifies for editing them together: at least two editable
 * blocks with selected content, all of one kind, and nothing else selected that cannot be edited that way (a
 * table, code, raw HTML, a rule, a block that is not plain rich text).
 * @param doc the view's `.doc` element
 * @returns null when the selection does not qualify
 */
export function multiBlockSelection(range: Range, doc: Element): MultiBlocks | null {
  if (range.collapsed || !doc.contains(range.startContainer) || !doc.contains(range.endContainer)) return null;
  const picked: Element[] = [];
  for (const el of elementsIn(range, doc)) {
    // The unmounted parts of a long document are not there to be rewritten; a rule is not a text block.
    if (el.hasAttribute('data-run-range') || el.tagName === 'HR') return null;
    if (!el.matches(EDIT_ATTRS)) continue;
    const inside = !el.contains(range.startContainer) && !el.contains(range.endContainer);
    if (inside ? !hasContent(el) : !rangeHasContent(clip(range, el))) continue;
    if (!el.hasAttribute('data-pos') || !isEditableBlock(el)) return null;
    picked.push(el);
  }
  if (picked.length < 2) return null;
  // A block around another (an item holding a nested list) is not one of a row of alike blocks.
  if (picked.some((el, i) => i > 0 && picked[i - 1].contains(el))) return null;
  const first = likeness(picked[0]);
  if (first === null) return null;
  for (const el of picked) {
    const like = likeness(el);
    if (like === null || like.kind !== first.kind || like.list !== first.list) return null;
  }
  return { type: blockTypeOf(picked[0]), pos: picked.map((el) => el.getAttribute('data-pos')!) };
}

/** Visible text or an image in an element. */
const hasContent = (el: Element): boolean => (el.textContent ?? '').trim() !== '' || el.querySelector('img') !== null;

/**
 * The elements a range touches inside the document, in document order: those around its start, then every element
 * from its start to its end. Walks only the selected part, however long the document.
 */
function elementsIn(range: Range, doc: Element): Element[] {
  const out: Element[] = [];
  const start = range.startContainer;
  for (let el = start instanceof Element ? start : start.parentElement; el && el !== doc && doc.contains(el); el = el.parentElement) out.unshift(el);
  const from = start.nodeType === Node.ELEMENT_NODE ? (start.childNodes[range.startOffset] ?? after(start, doc)) : start;
  const end = range.endContainer;
  const stop = end.nodeType === Node.ELEMENT_NODE ? (end.childNodes[range.endOffset] ?? after(end, doc)) : after(end, doc);
  if (!from) return out;
  const walker = doc.ownerDocument.createTreeWalker(doc, NodeFilter.SHOW_ALL);
  walker.currentNode = from;
  for (let n: Node | null = from; n && n !== stop; n = walker.nextNode()) {
    if (n instanceof Element && !out.includes(n)) out.push(n);
  }
  return out;
}

/** The node that follows a node's subtree inside the document, or null at its end. */
function after(node: Node, doc: Element): Node | null {
  for (let n: Node | null = node; n && n !== doc; n = n.parentNode) if (n.nextSibling) return n.nextSibling;
  return null;
}

/** A change of one block that may reach beyond it: the new source and the block's new range in it, or null. */
export type BlockTransform = (
  element: Element,
  source: string,
  start: number,
  end: number,
  nl: string,
  index: number,
) => { src: string; start: number; end: number } | null;

/** A change of one block's own text only: its new text, or null for no change. */
export type LocalTransform = (element: Element, old: string, prefix: string, nl: string) => string | null;

export type BlockChange = BlockTransform | { local: LocalTransform };

/** The outcome of rewriting several blocks: the new source and the range from the first block to the last. */
export interface BlocksEdit {
  src: string;
  start: number;
  end: number;
}

/**
 * Rewrites blocks of a document from the last to the first, so the earlier ranges stay valid. Changes of a block's
 * own text are joined once at the end (a megabyte text is not copied for every block).
 * @param find the rendered element of a `data-pos` range
 * @returns null when a block is missing (nothing is changed then) or nothing changed
 */
export function rewriteBlocks(source: string, pos: readonly string[], find: (pos: string) => Element | null, change: BlockChange): BlocksEdit | null {
  const nl = lineBreakOf(source);
  const blocks: { el: Element; range: [number, number] }[] = [];
  for (const p of pos) {
    const el = find(p);
    const range = parseRange(p);
    if (!el || !range) return null;
    blocks.push({ el, range });
  }
  if (blocks.length === 0) return null;
  if (typeof change !== 'function') {
    const pieces: string[] = [];
    let at = source.length;
    let delta = 0;
    let lastEnd = blocks[blocks.length - 1].range[1];
    for (let i = blocks.length - 1; i >= 0; i--) {
      const [start, end] = blocks[i].range;
      const old = source.slice(start, end);
      const next = change.local(blocks[i].el, old, linePrefix(source, start), nl);
      if (next === null || next === old) continue;
      pieces.push(source.slice(end, at), next);
      at = start;
      delta += next.length - old.length;
      if (i === blocks.length - 1) lastEnd = start + next.length;
    }
    if (pieces.length === 0) return null;
    pieces.push(source.slice(0, at));
    const src = pieces.reverse().join('');
    const lastOld = blocks[blocks.length - 1].range;
    const lastDelta = lastEnd - lastOld[1];
    return { src, start: blocks[0].range[0], end: lastEnd + (delta - lastDelta) };
  }
  let src = source;
  let lastEnd = blocks[blocks.length - 1].range[1];
  let lenAfterLast = src.length;
  let firstStart = blocks[0].range[0];
  for (let i = blocks.length - 1; i >= 0; i--) {
    const [start, end] = blocks[i].range;
    const r = change(blocks[i].el, src, start, end, nl, i);
    if (r) src = r.src;
    if (i === blocks.length - 1) {
      if (r) lastEnd = r.end;
      lenAfterLast = src.length;
    }
    if (i === 0 && r) firstStart = r.start;
  }
  if (src === source) return null;
  return { src, start: firstStart, end: lastEnd + (src.length - lenAfterLast) };
}

/** The inline styles over several blocks and the elements that carry each. */
export type InlineStyle = 'strong' | 'em' | 'del' | 'code';
const STYLE_TAGS: Record<InlineStyle, readonly string[]> = {
  strong: ['STRONG', 'B'],
  em: ['EM', 'I'],
  del: ['DEL', 'S', 'STRIKE'],
  code: ['CODE'],
};

const significant = (el: Element): ChildNode[] =>
  Array.from(el.childNodes).filter((n) =>
    n.nodeType === Node.TEXT_NODE ? (n.nodeValue ?? '').trim() !== '' : n.nodeType === Node.ELEMENT_NODE && !(n as Element).hasAttribute('data-ui'),
  );

/** The one element of the style that holds all of a block's content, or null. */
export function styleWrapper(el: Element, style: InlineStyle): Element | null {
  const kids = significant(el);
  const only = kids.length === 1 ? kids[0] : null;
  return only instanceof Element && STYLE_TAGS[style].includes(only.tagName) ? only : null;
}

/**
 * Moves a block's content (not its interface parts) into a new element of the style; blanks at its ends stay
 * outside, and parts already in the style lose it (a style inside itself would write runs like "****").
 */
function wrapContent(el: Element, style: InlineStyle): void {
  const doc = el.ownerDocument;
  for (const inner of Array.from(el.querySelectorAll(STYLE_TAGS[style].join(',')))) inner.replaceWith(...Array.from(inner.childNodes));
  const kids = Array.from(el.childNodes).filter((n) => !(n instanceof Element && n.hasAttribute('data-ui')));
  if (kids.length === 0) return;
  const wrapper = doc.createElement(style);
  kids[0].before(wrapper);
  wrapper.append(...kids);
  const head = wrapper.firstChild;
  if (head?.nodeType === Node.TEXT_NODE) {
    const blank = /^\s*/.exec(head.nodeValue ?? '')![0];
    if (blank) {
      head.nodeValue = head.nodeValue!.slice(blank.length);
      wrapper.before(doc.createTextNode(blank));
    }
  }
  const tail = wrapper.lastChild;
  if (tail?.nodeType === Node.TEXT_NODE) {
    const blank = /\s*$/.exec(tail.nodeValue ?? '')![0];
    if (blank) {
      tail.nodeValue = tail.nodeValue!.slice(0, tail.nodeValue!.length - blank.length);
      wrapper.after(doc.createTextNode(blank));
    }
  }
}

/**
 * The per-block change that toggles an inline style over several blocks: when every block is wholly in the style
 * it is removed from each, else each block not wholly in it is wrapped. Blocks are written from a raw copy, so
 * inline HTML and formatted values keep their source.
 */
export function inlineStyleTransform(elements: readonly Element[], style: InlineStyle): BlockChange {
  // One raw copy of each block serves both the question and the change.
  const copies = new Map(elements.map((el) => [el, flatCopy(el)]));
  const remove = elements.every((el) => styleWrapper(copies.get(el)!, style) !== null);
  return {
    local: (element, old, prefix, nl) => {
      const copy = copies.get(element) ?? flatCopy(element);
      const wrapper = styleWrapper(copy, style);
      if (remove) wrapper?.replaceWith(...Array.from(wrapper.childNodes));
      else if (!wrapper) wrapContent(copy, style);
      else return null;
      return blockSource(copy, old, prefix, nl);
    },
  };
}

/** A copy of a rendered block with its formatted values, references and inline HTML back in their source form. */
export function flatCopy(el: Element): Element {
  const copy = el.cloneNode(true) as Element;
  // Most blocks hold none of these: one look instead of the whole preparation.
  if (copy.querySelector('[data-fmt],[data-clamp],[data-ref-src],[data-html]')) flattenHtml(copy);
  return copy;
}
