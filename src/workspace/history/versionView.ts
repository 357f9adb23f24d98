/**
 * A version of a document shown in place of the document: what `showVersion` builds from the change history (the
 * version's rendering, its added ranges and its removals) and the window-wide record of the shown version.
 */
import type { ReactNode } from 'react';
import { emptyCollapsed } from '../../render';
import { lineEnd, lineStartAt } from '../../render/tree';
import type { ChangeRange } from './diffMarks';
import { diffSpan } from './diffMarks';
import { lineStarts, type Hunk } from './lineDiff';
import type { Version } from './versions';
import { blocksWithin, remapCollapsed, visibleText } from './versionsText';

/** A removed block kept for display: a detached, cleaned deep copy of its rendering; clones of it are inserted. */
export interface DeletedItem {
  el: Element;
  /** A list item, with the indent of its marker line and its number when it is numbered. */
  li: boolean;
  indent: number;
  num: number | null;
}

/** A removal to show in the version. */
export interface DeletionMark {
  /** Where the removed lines stood in the shown text. */
  at: number;
  /** The removed lines, without the final line break, and the same without leading blanks and quote markers. */
  text: string;
  plain: string;
  /** The lines that replaced them, or null for a pure deletion. */
  newText: string | null;
  newPlain: string | null;
  newVisible: string | null;
  /** The removed whole blocks, or null when the removal is not a run of whole blocks. */
  items: DeletedItem[] | null;
}

export interface VersionMarks {
  addRanges: ChangeRange[];
  dels: DeletionMark[];
}

/** The version shown in a window (at most one). */
export interface DiffView {
  path: string;
  index: number;
  ver: Version;
  /** The version's text rendered without the tab's table view. */
  content: ReactNode;
  marks: VersionMarks;
  /** The tab's folded sections carried over to the version. */
  collapsed: ReadonlySet<string>;
  /** The document text the view was opened over, or null without a tab. */
  baseSource: string | null;
}

/** Past this many removed blocks in one place the removal is shown as text: copies of a whole book would not help. */
export const MAX_DELETED_ITEMS = 400;

/** A removed text longer than this shows its beginning only: a whole changed book would freeze the page's layout. */
export const MAX_DELETED_CHARS = 20_000;

/** A removed text cut to its shown length (never inside a surrogate pair), with an ellipsis when cut. */
export function shownRemoval(text: string): string {
  if (text.length <= MAX_DELETED_CHARS) return text;
  let end = MAX_DELETED_CHARS;
  const c = text.charCodeAt(end - 1);
  if (c >= 0xd800 && c <= 0xdbff) end--;
  return `${text.slice(0, end)}…`;
}

/** Removals closer than this in the old text are read from one off-screen rendering. */
const NEAR_CHARS = 20_000;

const QUOTE_LEAD = /^[ \t]*(?:>[ \t]?)*/;
const LIST_MARK = /^([ \t]*)(?:[-*+]|(\d+)[.)])\s/;
const CLEANED_ATTRS = ['data-pos', 'data-blockpos', 'data-cellpos', 'data-tablepos', 'data-diffpos', 'data-noedit', 'data-secid', 'id'];

const withoutFinalBreak = (s: string) => s.replace(/(\r\n|\r|\n)$/, '');
/** Every line without its leading blanks and quote markers. */
export const plainLines = (s: string): string =>
  s
    .split(/(\r\n|\r|\n)/)
    .map((part, i) => (i % 2 === 0 ? part.replace(QUOTE_LEAD, '') : part))
    .join('');

/** The line of a text that holds an offset. */
function lineAt(text: string, offset: number): string {
  const from = lineStartAt(text, offset);
  return text.slice(from, lineEnd(text, from));
}

/** A detached copy of a rendered block without interface parts and source attributes. */
export function cleanCopy(el: Element): Element {
  const copy = el.cloneNode(true) as Element;
  for (const ui of copy.querySelectorAll('[data-ui]')) ui.remove();
  for (const node of [copy, ...copy.querySelectorAll('*')]) for (const a of CLEANED_ATTRS) node.removeAttribute(a);
  return copy;
}

/** The leaf blocks of a rendering (elements with `data-diffpos` holding no other), sorted by start. */
export function leafBlocks(root: Element): { el: HTMLElement; span: [number, number] }[] {
  const out: { el: HTMLElement; span: [number, number] }[] = [];
  for (const el of root.querySelectorAll<HTMLElement>('[data-diffpos]')) {
    if (el.querySelector('[data-diffpos]')) continue;
    const span = diffSpan(el);
    if (span) out.push({ el, span });
  }
  return out.sort((a, b) => a.span[0] - b.span[0]);
}

/**
 * The whole blocks of the old text that a removal of [a, b) took away.
 * @param rendered the old text's rendering (leaf blocks already found)
 * @returns null when there are none, when visible text of the range lies outside them, or when they are too many
 */
export function removedBlocks(
  leaves: readonly { el: HTMLElement; span: [number, number] }[],
  oldText: string,
  a: number,
  b: number,
): DeletedItem[] | null {
  const inside = leaves.filter(({ span }) => span[0] >= a && span[1] <= b);
  if (inside.length === 0 || inside.length > MAX_DELETED_ITEMS) return null;
  let at = a;
  for (const { span } of inside) {
    if (span[0] > at && /\S/.test(oldText.slice(at, span[0]))) return null;
    at = Math.max(at, span[1]);
  }
  if (/\S/.test(oldText.slice(at, b))) return null;
  return inside.map(({ el, span }) => {
    const li = el.tagName === 'LI';
    const m = li ? LIST_MARK.exec(lineAt(oldText, span[0])) : null;
    return { el: cleanCopy(el), li, indent: m ? m[1].length : 0, num: m?.[2] !== undefined ? Number(m[2]) : null };
  });
}

/** An off-screen rendering of an old text: its root and its disposal. */
export type Offscreen = { root: Element; dispose: () => void } | null;

const oldSpanOf = (oldText: string, starts: number[], h: Hunk): [number, number] => [starts[h.aS], Math.min(starts[h.aE], oldText.length)];

/**
 * The removed whole blocks of each hunk (null where it removed none, or not whole blocks). The old text renders
 * off-screen for them; a long one mounts only the parts around the removals, a part at a time (removals far apart
 * in a long text would otherwise mount all of it).
 * @param renderOld renders the old text off-screen with at least the blocks of a span
 */
export async function removedItems(
  oldText: string,
  hunks: readonly Hunk[],
  renderOld: (span: [number, number]) => Offscreen | Promise<Offscreen>,
): Promise<(DeletedItem[] | null)[]> {
  const oS = lineStarts(oldText);
  // A removal of more blocks than are shown as blocks needs no rendering (most of a long text rewritten).
  const removing = hunks
    .flatMap((h, i) => (h.aE > h.aS ? [{ i, span: oldSpanOf(oldText, oS, h) }] : []))
    .filter(({ span }) => blocksWithin(oldText, ...span) <= MAX_DELETED_ITEMS);
  const items: (DeletedItem[] | null)[] = hunks.map(() => null);
  for (let k = 0; k < removing.length; ) {
    let end = k;
    while (end + 1 < removing.length && removing[end + 1].span[0] - removing[end].span[1] < NEAR_CHARS) end++;
    const offscreen = await renderOld([removing[k].span[0], removing[end].span[1]]);
    const leaves = offscreen ? leafBlocks(offscreen.root) : [];
    for (const { i, span } of removing.slice(k, end + 1)) items[i] = removedBlocks(leaves, oldText, ...span);
    offscreen?.dispose();
    k = end + 1;
  }
  return items;
}

/**
 * The marks of a version: one added range per hunk with new lines, one removal per hunk with old lines that shows
 * something.
 * @param items the removed whole blocks of each hunk (`removedItems`)
 */
export function versionMarks(
  oldText: string,
  newText: string,
  hunks: readonly Hunk[],
  items: readonly (DeletedItem[] | null)[],
): VersionMarks {
  const oS = lineStarts(oldText);
  const nS = lineStarts(newText);
  const oldSpan = (h: Hunk) => oldSpanOf(oldText, oS, h);
  const newSpan = (h: Hunk): [number, number] => [nS[h.bS], Math.min(nS[h.bE], newText.length)];
  // All old texts first, then the new ones (the visible text keeps the trees of two texts).
  const oldVisible = hunks.map((h) => (h.aE > h.aS ? visibleText(oldText, ...oldSpan(h)) : null));
  const newVisible = hunks.map((h) => (h.bE > h.bS ? visibleText(newText, ...newSpan(h)) : null));

  const addRanges: ChangeRange[] = [];
  const dels: DeletionMark[] = [];
  hunks.forEach((h, i) => {
    const both = h.aE > h.aS && h.bE > h.bS;
    if (h.bE > h.bS) addRanges.push({ range: [nS[h.bS], nS[h.bE]], oldVisible: both ? oldVisible[i] : null, newVisible: newVisible[i]! });
    if (h.aE <= h.aS) return;
    if (!items[i] && !/\S/.test(oldVisible[i] ?? '')) return;
    const text = shownRemoval(withoutFinalBreak(oldText.slice(...oldSpan(h))));
    const newPart = both ? shownRemoval(withoutFinalBreak(newText.slice(...newSpan(h)))) : null;
    dels.push({
      at: nS[h.bS],
      text,
      plain: plainLines(text),
      newText: newPart,
      newPlain: newPart === null ? null : plainLines(newPart),
      newVisible: both ? newVisible[i] : null,
      items: items[i],
    });
  });
  return { addRanges, dels };
}

/**
 * Builds the shown version `index` of a path.
 * @param versions the path's versions, oldest first
 * @param baseSource the document text the view opens over (null without a tab)
 * @param collapsed the tab's folded sections
 * @param content the version's rendering
 * @param items the removed whole blocks of each of its hunks (`removedItems`)
 * @returns null when there is no such version
 */
export function buildDiffView(
  path: string,
  versions: readonly Version[],
  index: number,
  baseSource: string | null,
  collapsed: ReadonlySet<string> | undefined,
  content: ReactNode,
  items: readonly (DeletedItem[] | null)[],
): DiffView | null {
  const ver = versions[index];
  if (!ver) return null;
  const oldText = index > 0 ? versions[index - 1].source : '';
  const marks = versionMarks(oldText, ver.source, ver.hunks ?? [], items);
  return {
    path,
    index,
    ver,
    content,
    marks,
    collapsed: baseSource === null ? emptyCollapsed : remapCollapsed(collapsed ?? emptyCollapsed, baseSource, ver.source),
    baseSource,
  };
}
