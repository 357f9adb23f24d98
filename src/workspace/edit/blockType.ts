/**
 * The block-type change of the open session: the edited paragraph, heading or list item written anew as another
 * kind of block (one undo step), with editing going on in the new block. The format toolbar's block-type select and
 * the input assist call it.
 */
import type { Caret, EditingState, EditSession } from './editSession';
import { parseRange, sessionOf } from './editSession';
import type { KeysApi } from './blockKeys';
import { blockSource, blockToMarkdown } from './markdown';
import {
  insertBlockAt,
  insertContinuation,
  lineBreakOf,
  linePrefix,
  lineStart,
  newBlockSource,
  nextOrderedNumber,
  spliceBlock,
  type BlockKind,
  type ListKind,
} from './source';
import { convertBlock, convertListItem } from './structure';
import { findTab } from '../model';

/** What the block-type change needs from the editing controller. */
export interface BlockTypeApi extends KeysApi {
  editedElement: (state: EditingState) => HTMLElement | null;
}

export interface BlockTypeOptions {
  /** An empty block converts too (default: it stays as it is). */
  allowEmpty?: boolean;
  /** Where the caret goes in the new block (default: "end"). */
  caret?: Caret;
  /** A new task box of the edited item is ticked. */
  checked?: boolean;
}

const isListKind = (kind: BlockKind): kind is ListKind => kind === 'li' || kind === 'task' || kind === 'ol';

/** The kind an edited element shows now: its heading level, its sort of list item, else a paragraph. */
export function currentKind(element: Element): BlockKind {
  const heading = /^H([1-6])$/.exec(element.tagName);
  if (heading) return `h${heading[1]}` as BlockKind;
  if (element.tagName !== 'LI') return 'p';
  if (element.querySelector('input[type="checkbox"]')) return 'task';
  return element.parentElement?.tagName === 'OL' ? 'ol' : 'li';
}

/**
 * Whether a block is one part of a longer line: a very long paragraph is shown in parts, each a block of its own.
 * Such a part cannot change kind alone (the line around it would be torn); its text is written back as typed.
 */
function partOfLine(source: string, start: number, end: number): boolean {
  const after = /[^\r\n]*/y;
  after.lastIndex = end;
  if (after.exec(source)![0].trim() !== '') return true;
  return !/^[ \t>]*(?:(?:[-*+]|\d{1,9}[.)])[ \t]+[ \t>]*)*$/.test(linePrefix(source, start));
}

/** The new text and the range of the block that editing goes on in. */
interface Converted {
  src: string;
  start: number;
  end: number;
}

/** The whole list of the edited item with another kind of marker, items rewritten from the last to the first. */
function convertList(source: string, session: EditSession, item: HTMLElement, kind: ListKind, checked: boolean): Converted | null {
  const own = parseRange(session.pos);
  if (!own) return null;
  const nl = lineBreakOf(source);
  const items = Array.from(item.parentElement?.children ?? []).filter(
    (el) => el.tagName === 'LI' && (el.hasAttribute('data-pos') || el.hasAttribute('data-diffpos')),
  );
  let src = source;
  let [start, end] = own;
  for (let i = items.length - 1; i >= 0; i--) {
    const el = items[i];
    const edited = el === item;
    const range = edited ? own : parseRange(el.getAttribute('data-pos') ?? el.getAttribute('data-diffpos'));
    if (!range) continue;
    const [a, b] = range;
    const stored = src.slice(a, b);
    const prefix = linePrefix(src, a);
    const text = edited ? (blockSource(el, stored, prefix, nl) ?? stored) : stored;
    const next = convertListItem(text, kind, i, prefix, edited && checked);
    src = src.slice(0, a) + next + src.slice(b);
    if (edited) end = a + next.length;
    else if (b <= start) {
      start += next.length - (b - a);
      end += next.length - (b - a);
    }
  }
  return src === source ? null : { src, start, end };
}

/**
 * Creates the block-type change of the controller's open session.
 * @returns the change: true when it wrote the source and opened a session on the new block
 */
export function createBlockTypeChange(api: BlockTypeApi): (kind: BlockKind, options?: BlockTypeOptions) => boolean {
  return (kind, options = {}) => {
    const session = sessionOf(api.editingRef.current);
    if (!session || (session.kind !== 'block' && session.kind !== 'insert')) return false;
    const element = api.editedElement(session);
    const source = findTab(api.getViews(), session.path)?.tab.source ?? null;
    if (!element || source === null || api.hasDisallowedHtml()) return false;
    const md = blockToMarkdown(element);
    if (md === '' && !options.allowEmpty) return false;
    const nl = lineBreakOf(source);
    let result: Converted | null;
    if (session.kind === 'block' && element.tagName === 'LI' && isListKind(kind)) {
      result = convertList(source, session, element, kind, !!options.checked);
    } else if (session.kind === 'insert' && session.cont) {
      const cont = session.cont;
      const numbered = kind === 'ol' && /^\d/.test(cont.marker) ? /^\d{1,9}[.)]/.exec(cont.marker)![0] : null;
      const block = newBlockSource(kind, md, cont.pre, nl, null, numbered);
      const asItem = cont.tag === 'LI' && (kind === 'li' || kind === 'task' || numbered !== null);
      result = insertContinuation(source, cont.at, cont.pre, block, asItem, nl, cont.before);
    } else if (session.kind === 'insert') {
      const key = parseRange(session.beforeKey);
      const at = key ? lineStart(source, key[0]) : source.length;
      const block = newBlockSource(kind, md, '', nl, null, kind === 'ol' ? nextOrderedNumber(source, at) : null);
      result = insertBlockAt(source, at, block, nl);
      if (isListKind(kind)) result = spliceBlock(result.src, result.start, result.end, block, kind, nl);
    } else {
      const range = parseRange(session.pos);
      result = range && !partOfLine(source, range[0], range[1]) ? convertBlock(source, range[0], range[1], element, md, kind, nl) : null;
    }
    if (!result) return false;
    api.setSource(session.path, result.src, source);
    // A quote's session edits the paragraph inside it, after "> ".
    const start = result.start + (kind === 'quote' ? 2 : 0);
    api.setEditing({
      viewId: session.viewId,
      path: session.path,
      kind: kind === 'code' ? 'code' : 'block',
      pos: `${start}:${result.end}`,
      caret: options.caret ?? 'end',
      html0: null,
    });
    return true;
  };
}
