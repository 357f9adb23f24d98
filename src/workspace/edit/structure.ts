/**
 * Block structure edits over the source: splitting a block at the caret, joining a block onto the one before it,
 * indenting and outdenting a list item, ticking a task box, giving a block or a list item another kind. Pure functions; the Markdown halves they take carry
 * hard breaks as NUL, and every line break they write is the document's own (`nl`).
 */
import {
  blankPrefix,
  headingSource,
  linePrefix,
  lineStart,
  listMarker,
  newBlockSource,
  nextListMarker,
  nextOrderedNumber,
  setextUnderline,
  spliceBlock,
  type BlockKind,
  type ListKind,
} from './source';

/** The new text and the range of the block in which editing goes on. */
export interface StructureResult {
  src: string;
  start: number;
  end: number;
}

const trimEnd = (text: string): string => text.replace(/[ \t]+$/, '');

/** An empty list item's marker: trailing blanks replaced by one space. */
const emptyItem = (marker: string): string => `${trimEnd(marker)} `;

/** Hard breaks of a half as backslash breaks indented to the prefix and `k` more spaces. */
const withBreaks = (md: string, nl: string, prefix: string, k: number): string =>
  md.replace(/\0/g, `\\${nl}${prefix}${' '.repeat(k)}`);

/**
 * Splits the block at start..end in two at the caret.
 * @param tag the edited element's tag name ("LI", "H2", "P"...)
 * @param before the Markdown before the caret, after the Markdown after it (trimmed; may be empty)
 * @returns the new text and the range of the second part
 */
export function splitBlock(
  source: string,
  start: number,
  end: number,
  tag: string,
  before: string,
  after: string,
  nl: string,
): StructureResult {
  const old = source.slice(start, end);
  const f = blankPrefix(linePrefix(source, start));
  let first: string;
  let second: string;
  let sep = nl + nl;
  const heading = /^H([1-6])$/.exec(tag);
  if (tag === 'LI') {
    const t = listMarker(old);
    const t0 = t.replace(/\[[xX]\]/, '[ ]');
    const s = nextListMarker(t0);
    first = before ? t + withBreaks(before, nl, f, t.length) : emptyItem(t0);
    const m = before ? s : nextListMarker(t);
    second = after ? m + withBreaks(after, nl, f, m.length) : emptyItem(s);
    sep = nl;
  } else if (heading) {
    const underline = setextUnderline(old);
    first = headingSource(before, old, Number(heading[1]), f, nl, underline ? underline[0] : null);
    second = withBreaks(after, nl, f, 0);
  } else {
    first = withBreaks(before, nl, f, 0);
    second = withBreaks(after, nl, f, 0);
  }
  if (sep !== nl && f.includes('>')) sep = nl + trimEnd(f) + nl;
  const head = source.slice(0, start) + first + sep + f;
  return { src: head + second + source.slice(end), start: head.length, end: head.length + second.length };
}

/**
 * Appends Markdown to the block at prevStart..prevEnd and drops the source from its end to `removeEnd`.
 * A heading takes the text on its line (hard breaks as spaces); other blocks get backslash breaks indented to
 * their content column.
 * @returns the new text and the joined block's range
 */
export function joinBlocks(
  source: string,
  prevStart: number,
  prevEnd: number,
  removeEnd: number,
  md: string,
  nl: string,
): StructureResult {
  const prev = source.slice(prevStart, prevEnd);
  const spaced = md.replace(/\0/g, ' ');
  let joined: string;
  const setext = /^([\s\S]*?)(\r?\n[ \t>]*[=-]+[ \t]*)$/.exec(prev);
  if (/^#{1,6}[ \t]/.test(prev)) joined = prev + spaced;
  else if (setext) joined = setext[1] + spaced + setext[2];
  else {
    const d = blankPrefix(linePrefix(source, prevStart));
    const w = /^(?:[-*+]|\d{1,9}[.)])[ \t]/.test(prev) ? listMarker(prev).length : 0;
    joined = prev + withBreaks(md, nl, d, w);
  }
  return {
    src: source.slice(0, prevStart) + joined + source.slice(Math.max(prevEnd, removeEnd)),
    start: prevStart,
    end: prevStart + joined.length,
  };
}

/** The column of an offset: its distance from its line's start. */
export const columnOf = (source: string, offset: number): number => offset - lineStart(source, offset);

/** The column where a list item's content starts (after its marker and blanks), or null for no marker. */
export function contentColumn(source: string, itemStart: number): number | null {
  const run = /^(?:[-*+]|\d{1,9}[.)])[ \t]+/.exec(source.slice(itemStart));
  return run ? columnOf(source, itemStart) + run[0].length : null;
}

/**
 * Moves a list item right by `shift` columns (left for a negative shift): blanks in front of its first line and
 * after the quote markers of each continuation line with content; an outdent removes only blanks.
 * @param text the item's current text, replacing start..end
 * @returns null when nothing moves
 */
export function shiftListItem(source: string, start: number, end: number, text: string, shift: number): StructureResult | null {
  if (shift === 0) return null;
  const quote = /^(?:[ \t]*>[ \t]?)*/.exec(linePrefix(source, start))![0];
  let head = source.slice(0, start);
  if (shift > 0) head += ' '.repeat(shift);
  else {
    const blanks = /[ \t]*$/.exec(head.slice(lineStart(source, start) + quote.length))![0];
    const cut = Math.min(-shift, blanks.length);
    if (cut === 0) return null;
    head = head.slice(0, head.length - cut);
  }
  const lines = text.split('\n');
  const moved = lines.map((line, i) => {
    if (i === 0 || !line.startsWith(quote) || line.slice(quote.length).trim() === '') return line;
    const rest = line.slice(quote.length);
    if (shift > 0) return quote + ' '.repeat(shift) + rest;
    const lead = /^ */.exec(rest)![0].length;
    return quote + rest.slice(Math.min(lead, -shift));
  });
  const body = moved.join('\n');
  return { src: head + body + source.slice(end), start: head.length, end: head.length + body.length };
}

/**
 * Ticks or unticks the task box of the item starting at `itemStart`: the marker, blanks and box must lie in its
 * first 32 characters.
 * @returns the new text, or null when there is no box
 */
export function toggleTaskSource(source: string, itemStart: number): string | null {
  const m = /^((?:[-*+]|\d{1,9}[.)])[ \t]+\[)([ xX])\]/.exec(source.slice(itemStart, itemStart + 32));
  if (!m) return null;
  const at = itemStart + m[1].length;
  return source.slice(0, at) + (m[2] === ' ' ? 'x' : ' ') + source.slice(at + 1);
}

/**
 * A block written anew as another kind: a list item joins the lists of its kind right above and below; any other
 * block gets blank lines around it; inside a quote the new text simply takes the old one's place.
 * @param element the rendered block (a setext heading keeps its underline as level 1 or 2)
 * @param markdown the block's Markdown (NUL for hard breaks)
 * @param ordered the marker of a new numbered item (default: the number after a one-line numbered item just above)
 * @returns the new text and the block's range, or null when nothing changes
 */
export function convertBlock(
  source: string,
  start: number,
  end: number,
  element: Element | null,
  markdown: string,
  kind: BlockKind,
  nl: string,
  ordered: string | null = kind === 'ol' ? nextOrderedNumber(source, start) : null,
): StructureResult | null {
  const prefix = linePrefix(source, start);
  const old = source.slice(start, end);
  const setext = element?.hasAttribute('data-setext') ? setextUnderline(old) : null;
  const block = newBlockSource(kind, markdown, prefix, nl, setext, ordered);
  if (block === old) return null;
  if (prefix.includes('>')) return { src: source.slice(0, start) + block + source.slice(end), start, end: start + block.length };
  return spliceBlock(source, start, end, block, kind === 'li' || kind === 'task' || kind === 'ol' ? kind : false, nl);
}

const TASK_ITEM = /^((?:[-*+]|\d{1,9}[.)])[ \t]+)\[[ xX]\][ \t]*/;
const MARKER_RUN = /^(?:[-*+]|\d{1,9}[.)])[ \t]*/;

/**
 * A list item's source with another kind of marker: a task box added or removed, a bullet turned into a number
 * or back, the continuation lines moved by the change of the marker's width so that they stay under the text.
 * @param index the item's position in its list (a numbered item gets index + 1)
 * @param prefix the item's line prefix (its quote markers are kept on the continuation lines)
 * @param checked a new task box is ticked
 */
export function convertListItem(item: string, kind: ListKind, index: number, prefix: string, checked = false): string {
  const run = MARKER_RUN.exec(item)?.[0];
  if (kind === 'task') {
    if (run === undefined || TASK_ITEM.test(item)) return item;
    const head = /[ \t]$/.test(run) ? run : `${run} `;
    return head + (checked ? '[x] ' : '[ ] ') + item.slice(run.length);
  }
  const plain = item.replace(TASK_ITEM, '$1');
  const marker = MARKER_RUN.exec(plain)?.[0];
  if (marker === undefined || /^\d/.test(marker) === (kind === 'ol')) return plain;
  const next = kind === 'ol' ? `${index + 1}. ` : '- ';
  const grow = next.length - marker.length;
  const quote = /^(?:[ \t]*>[ \t]?)*/.exec(prefix)![0];
  const lines = (next + plain.slice(marker.length)).split('\n');
  return lines
    .map((line, i) => {
      if (i === 0 || !line.startsWith(quote) || line.slice(quote.length).trim() === '') return line;
      const rest = line.slice(quote.length);
      if (grow >= 0) return quote + ' '.repeat(grow) + rest;
      const lead = /^ */.exec(rest)![0].length;
      return quote + rest.slice(Math.min(lead, -grow));
    })
    .join('\n');
}
