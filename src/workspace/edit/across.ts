/**
 * Deleting a document selection that spans blocks: the covered source goes, the unselected head of the first block
 * and tail of the last block stay as blocks of their own, and editing continues at the seam. Tables, code blocks,
 * quotes and raw HTML are only ever removed whole; a selection inside one of them is refused.
 */
import { blockSource, isEditableBlock, textOffset } from './markdown';
import { isTextBlock, selectionEnds } from './selection';
import { parseRange, type Caret } from './editSession';
import { blankPrefix, lineBreakOf, linePrefix, lineStart, removeBlock } from './source';

/** Where editing goes on after a deletion: a block (its new range and caret) or a new block before a key. */
export type DeleteEdit = { pos: string; caret: Caret } | { insert: true; beforeKey: string | null };

/** A deletion: the block to empty in an edit session (source unchanged until its commit), or the new source. */
export type DeleteResult = { src: string; clear: { pos: string } } | { src: string; edit?: DeleteEdit };

const laidOut = (el: Element): boolean => (el as HTMLElement).offsetParent !== null;

/** The index path from an element down to a node inside it. */
function pathTo(root: Node, node: Node): number[] {
  const path: number[] = [];
  for (let n = node; n !== root; n = n.parentNode!) path.unshift(Array.prototype.indexOf.call(n.parentNode!.childNodes, n));
  return path;
}

const follow = (root: Node, path: number[]): Node => path.reduce<Node>((n, i) => n.childNodes[i], root);

/**
 * What stays of a text block when the selected part goes, as the block's new source: its marker (a heading's form,
 * a list item's marker) and the Markdown of the rest; the empty text when nothing but blanks would stay.
 */
function keptSource(block: Element, range: Range, source: string, [start, end]: [number, number]): string {
  const copy = block.cloneNode(true) as Element;
  const cut = document.createRange();
  cut.selectNodeContents(copy);
  if (block.contains(range.startContainer)) cut.setStart(follow(copy, pathTo(block, range.startContainer)), range.startOffset);
  if (block.contains(range.endContainer)) cut.setEnd(follow(copy, pathTo(block, range.endContainer)), range.endOffset);
  cut.deleteContents();
  return blockSource(copy, source.slice(start, end), linePrefix(source, start), lineBreakOf(source)) ?? '';
}

/**
 * Where editing continues after a removal: the nearest editable block after the removed part (its start), else
 * the nearest before it (its end), else a new block before the next top-level block or at the document's end.
 * @param shift the source's length change, applied to positions after the removal
 */
function continueAfter(doc: Element, first: Element, last: Element, touchedFirst: boolean, touchedLast: boolean, shift: number): DeleteEdit {
  const blocks = Array.from(doc.querySelectorAll('[data-pos]')).filter((el) => laidOut(el) && isEditableBlock(el));
  const moved = (pos: string | null): string | null => {
    const r = parseRange(pos);
    return r ? `${r[0] + shift}:${r[1] + shift}` : pos;
  };
  const after = (el: Element) => !last.contains(el) && !!(last.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING);
  const before = (el: Element) => !el.contains(first) && !first.contains(el) && !!(first.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_PRECEDING);
  if (!touchedLast && blocks.includes(last)) return { pos: moved(last.getAttribute('data-pos'))!, caret: 'start' };
  const next = blocks.find(after);
  if (next) return { pos: moved(next.getAttribute('data-pos'))!, caret: 'start' };
  if (!touchedFirst && blocks.includes(first)) return { pos: first.getAttribute('data-pos')!, caret: 'end' };
  const previous = blocks.filter(before).pop();
  if (previous) return { pos: previous.getAttribute('data-pos')!, caret: 'end' };
  const key = Array.from(doc.querySelectorAll('[data-blockpos]')).find((el) => laidOut(el) && after(el));
  return { insert: true, beforeKey: key ? moved(key.getAttribute('data-blockpos')) : null };
}

/**
 * The source without a document selection.
 * @param range the selection, inside `doc`
 * @param doc the rendered document
 * @param source the document's text
 * @returns null when the selection covers only part of a table, code block, quote or raw HTML (refused)
 */
export function deleteSelection(range: Range, doc: Element, source: string): DeleteResult | null {
  const ends = selectionEnds(range, doc, true);
  if (!ends) return null;
  const { first, last, touchedFirst, touchedLast, head, tail } = ends;
  const [p, m] = ends.firstRange;
  const [y, b] = ends.lastRange;
  const nl = lineBreakOf(source);
  const removal = (start: number, end: number): DeleteResult => {
    const r = removeBlock(source, start, end, nl);
    return { src: r.src, edit: continueAfter(doc, first, last, touchedFirst, touchedLast, r.src.length - source.length) };
  };

  // One block (and no unmounted part of a long document beside it).
  if (first === last && p === y && m === b) {
    if (!touchedFirst) return null;
    if (!head && !tail) {
      const pos = first.getAttribute('data-pos');
      return pos !== null && isEditableBlock(first) ? { src: source, clear: { pos } } : removal(p, m);
    }
    if (!isTextBlock(first)) return null;
    const kept = keptSource(first, range, source, [p, m]);
    if (kept === '') return removal(p, m);
    const src = source.slice(0, p) + kept + source.slice(m);
    if (!isEditableBlock(first)) return { src };
    const caret = head ? textOffset(first, range.startContainer, range.startOffset) : 0;
    return { src, edit: { pos: `${p}:${p + kept.length}`, caret: { offset: caret } } };
  }

  // The parts that stay between the removed range's ends, each with the line prefix it needs on a line of its own.
  const headText = touchedFirst && head && isTextBlock(first) ? keptSource(first, range, source, [p, m]) : '';
  const tailText = touchedLast && tail && isTextBlock(last) ? keptSource(last, range, source, [y, b]) : '';
  if (touchedFirst && touchedLast && !headText && !tailText) return removal(p, b);

  const lastPrefix = linePrefix(source, y);
  const parts: { text: string; prefix: string; role: 'first' | 'head' | 'tail' | 'last' }[] = [];
  let from = p;
  if (!touchedFirst) {
    from = m;
    parts.push({ text: '', prefix: '', role: 'first' });
  } else if (headText) parts.push({ text: headText, prefix: '', role: 'head' });
  else if (/^[ \t>]*$/.test(linePrefix(source, p))) from = lineStart(source, p);
  if (tailText) parts.push({ text: tailText, prefix: lastPrefix, role: 'tail' });
  const to = touchedLast ? b : y;
  if (!touchedLast) parts.push({ text: '', prefix: lastPrefix, role: 'last' });

  const items = first.tagName === 'LI' && last.tagName === 'LI';
  let out = '';
  const starts: Partial<Record<'head' | 'tail', number>> = {};
  parts.forEach((part, i) => {
    const lead = blankPrefix(part.prefix);
    if (i > 0) out += items ? nl + lead : nl + lead.replace(/[ \t]+$/, '') + nl + lead;
    else if (part.role !== 'first' && part.role !== 'head' && from === lineStart(source, from)) out += lead;
    if (part.role === 'head' || part.role === 'tail') starts[part.role] = from + out.length;
    out += part.text;
  });
  const src = source.slice(0, from) + out + source.slice(to);

  if (headText && isEditableBlock(first)) {
    const caret = textOffset(first, range.startContainer, range.startOffset);
    return { src, edit: { pos: `${starts.head}:${starts.head! + headText.length}`, caret: { offset: caret } } };
  }
  if (tailText && isEditableBlock(last)) return { src, edit: { pos: `${starts.tail}:${starts.tail! + tailText.length}`, caret: { offset: 0 } } };
  return { src, edit: continueAfter(doc, first, last, touchedFirst, touchedLast, src.length - source.length) };
}
