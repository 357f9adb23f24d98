/**
 * The structure keys of an edit session: Enter splits or starts blocks, Backspace and Delete at the edges join
 * blocks, arrows at the edges move to the next block or cell, Tab nests list items and walks table cells, Ctrl+B
 * and Ctrl+I format. Every step that ends a session commits it first and stops when the commit is refused, so
 * nothing typed is lost; each source change is one `setSource` (one undo step).
 */
import { flushSync } from 'react-dom';
import { findTab, type View } from '../model';
import { caretRect, typeText } from './caret';
import { blockToMarkdown, blockSource, isEditableBlock, textOffset, textPoint, visibleText } from './markdown';
import { parseRange, type Caret, type Continuation, type EditingState, type EditResult, type EditSession } from './editSession';
import { blankPrefix, lineBreakOf, linePrefix, lineStart, removeBlock } from './source';
import { columnOf, contentColumn, joinBlocks, shiftListItem, splitBlock } from './structure';

/** What the keys need from the editing controller. */
export interface KeysApi {
  editingRef: { readonly current: EditingState };
  setEditing: (state: EditingState) => void;
  commitEdit: () => EditResult;
  cancelEdit: () => void;
  hasDisallowedHtml: () => boolean;
  setSource: (path: string, source: string, previous: string | null) => void;
  getViews: () => readonly View[];
}

const sourceOf = (api: KeysApi, path: string): string | null => findTab(api.getViews(), path)?.tab.source ?? null;

/** The text length of an element, `data-ui` parts not counted. */
export const textLength = (element: Element): number => visibleText(element).length;

function collapsedCaret(element: Element): { node: Node; offset: number } | null {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || !sel.isCollapsed || !sel.focusNode || !element.contains(sel.focusNode)) return null;
  return { node: sel.focusNode, offset: sel.focusOffset };
}

/** The caret is collapsed with no text between the element's start and it. */
export function caretAtStart(element: Element): boolean {
  const c = collapsedCaret(element);
  return !!c && textOffset(element, c.node, c.offset) === 0;
}

/** The caret is collapsed with no text between it and the element's end. */
export function caretAtEnd(element: Element): boolean {
  const c = collapsedCaret(element);
  return !!c && textOffset(element, c.node, c.offset) >= textLength(element);
}

export function lineHeightOf(element: Element): number {
  const h = parseFloat(getComputedStyle(element).lineHeight);
  return Number.isFinite(h) ? h : 24;
}

export function caretOnFirstLine(element: Element): boolean {
  const r = caretRect();
  return !r || r.top - element.getBoundingClientRect().top < 0.6 * lineHeightOf(element);
}

export function caretOnLastLine(element: Element): boolean {
  const r = caretRect();
  return !r || element.getBoundingClientRect().bottom - r.bottom < 0.6 * lineHeightOf(element);
}

/** The rectangle of a collapsed point, or null when it has no height. */
function pointRect(node: Node, offset: number): DOMRect | null {
  const range = document.createRange();
  range.setStart(node, offset);
  const rect = typeof range.getClientRects === 'function' ? range.getClientRects()[0] : undefined;
  return rect && rect.height > 0 ? rect : null;
}

/** The ">" count of the source line before an offset. */
export const quoteDepth = (source: string, offset: number): number => (linePrefix(source, offset).match(/>/g) ?? []).length;

/** Tab, also when the toolkit reports Shift+Tab as an unnamed key (its code stays "Tab"). */
const isTab = (e: KeyboardEvent): boolean => e.key === 'Tab' || (e.key === 'Unidentified' && e.code === 'Tab');

const laidOut = (el: Element): boolean => (el as HTMLElement).offsetParent !== null;

/** The editable blocks of the element's document that are laid out, in document order. */
function visibleBlocks(element: Element): HTMLElement[] {
  const doc = element.closest('article.doc') ?? element.closest('.doc');
  if (!doc) return [];
  return Array.from(doc.querySelectorAll<HTMLElement>('[data-pos]')).filter(laidOut);
}

/** The `data-blockpos` of the first laid-out top-level block after the element (not inside it), or null. */
export function nextBlockKey(element: Element): string | null {
  const doc = element.closest('article.doc') ?? element.closest('.doc');
  if (!doc) return null;
  for (const el of Array.from(doc.querySelectorAll('[data-blockpos]'))) {
    if (element.contains(el) || !(element.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING)) continue;
    if (laidOut(el)) return el.getAttribute('data-blockpos');
  }
  return null;
}

const shiftKey = (key: string | null | undefined, by: number): string | null => {
  const r = parseRange(key);
  return r ? `${r[0] + by}:${r[1] + by}` : (key ?? null);
};

const deltaOf = (r: EditResult): number => (r.changed ? (r.delta ?? 0) : 0);

/** The Markdown before and after the caret in the element, each trimmed. */
function halves(element: Element): { before: string; after: string } | null {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0) return null;
  const caret = sel.getRangeAt(0);
  if (!element.contains(caret.startContainer)) return null;
  const part = (setup: (r: Range) => void) => {
    const r = document.createRange();
    r.selectNodeContents(element);
    setup(r);
    const box = document.createElement('div');
    box.appendChild(r.cloneContents());
    return blockToMarkdown(box);
  };
  return {
    before: part((r) => r.setEnd(caret.startContainer, caret.startOffset)),
    after: part((r) => r.setStart(caret.startContainer, caret.startOffset)),
  };
}

/**
 * The keydown handler of a session's structure keys.
 * @returns a handler answering true when it took the key
 */
export function createKeyHandler(api: KeysApi): (e: KeyboardEvent, session: EditSession, element: HTMLElement) => boolean {
  const blockSession = (session: EditSession, pos: string, caret: Caret, html0: string | null = null): EditSession => ({
    viewId: session.viewId,
    path: session.path,
    kind: 'block',
    pos,
    caret,
    html0,
  });

  const insertSession = (session: EditSession, beforeKey: string | null, cont: Continuation | null = null): EditSession => ({
    viewId: session.viewId,
    path: session.path,
    kind: 'insert',
    caret: 'end',
    html0: null,
    beforeKey,
    cont,
  });

  /**
   * Removes the session's empty block from the source (a commit would write an unchanged empty block back as it
   * was) and answers the length change, or null without a source.
   */
  const dropEmptyBlock = (session: EditSession): number | null => {
    const source = sourceOf(api, session.path);
    const range = parseRange(session.pos);
    if (source === null || !range) return null;
    const r = removeBlock(source, range[0], range[1], lineBreakOf(source));
    api.setSource(session.path, r.src, source);
    return r.src.length - source.length;
  };

  /** Removes the empty block and opens an insert session before the key. */
  const leaveEmptyBlock = (session: EditSession, key: string | null): void => {
    const d = dropEmptyBlock(session);
    if (d !== null) api.setEditing(insertSession(session, shiftKey(key, d)));
  };

  /** Commits and opens an insert session before the key (shifted by the commit). */
  const insertBefore = (session: EditSession, key: string | null): void => {
    const r = api.commitEdit();
    if (r.rejected) return;
    api.setEditing(insertSession(session, r.changed && key !== null ? shiftKey(key, deltaOf(r)) : key));
  };

  /** Commits and opens a block session on an element's range (shifted when it lies after the commit). */
  const moveTo = (session: EditSession, target: Element, attr: 'data-pos' | 'data-cellpos', caret: Caret): void => {
    const range = parseRange(target.getAttribute(attr));
    if (!range) return;
    const html0 = target.innerHTML;
    const r = api.commitEdit();
    if (r.rejected) return;
    let [a, b] = range;
    if (r.changed && r.end !== undefined && a >= r.end) {
      a += deltaOf(r);
      b += deltaOf(r);
    }
    api.setEditing(attr === 'data-pos' ? blockSession(session, `${a}:${b}`, caret, html0) : { ...blockSession(session, `${a}:${b}`, caret, html0), kind: 'cell' });
  };

  const moveToBlock = (e: KeyboardEvent, session: EditSession, element: HTMLElement, dir: 1 | -1, caret: Caret): boolean => {
    const blocks = visibleBlocks(element);
    let i: number;
    if (session.kind === 'insert') {
      const after = blocks.findIndex((b) => element.compareDocumentPosition(b) & Node.DOCUMENT_POSITION_FOLLOWING);
      i = (after < 0 ? blocks.length : after) - (dir < 0 ? 1 : 0);
    } else i = blocks.indexOf(element) + dir;
    while (i >= 0 && i < blocks.length && !isEditableBlock(blocks[i])) i += dir;
    if (i < 0 || i >= blocks.length) return false;
    e.preventDefault();
    moveTo(session, blocks[i], 'data-pos', caret);
    return true;
  };

  const leaveListInQuote = (session: EditSession, item: Element, source: string): void => {
    const [start] = parseRange(item.getAttribute('data-pos')) ?? [0];
    const pre = blankPrefix(linePrefix(source, start));
    const list = item.parentElement;
    const sibling = (dir: 'nextElementSibling' | 'previousElementSibling'): Element | null => {
      for (let s = item[dir]; s; s = s[dir]) if (s.tagName === 'LI' && s.hasAttribute('data-pos')) return s;
      const out = list?.[dir];
      return out?.hasAttribute('data-pos') ? out : null;
    };
    const next = parseRange(sibling('nextElementSibling')?.getAttribute('data-pos'));
    const prev = parseRange(sibling('previousElementSibling')?.getAttribute('data-pos'));
    const key = nextBlockKey(item);
    const r = api.commitEdit();
    if (r.rejected) return;
    const d = deltaOf(r);
    const text = r.changed && r.source !== undefined ? r.source : source;
    if (next) {
      const c = next[0] + d;
      const cont: Continuation = { pre, marker: '', tag: 'P', at: lineStart(text, c), key: `${c}:${next[1] + d}`, before: true };
      api.setEditing(insertSession(session, null, cont));
    } else if (prev) {
      api.setEditing(insertSession(session, null, { pre, marker: '', tag: 'P', at: prev[1], key: `${prev[0]}:${prev[1]}` }));
    } else api.setEditing(insertSession(session, shiftKey(key, d)));
  };

  const enterInBlock = (session: EditSession, element: HTMLElement): void => {
    if (api.hasDisallowedHtml()) return;
    const sel = window.getSelection();
    if (sel && !sel.isCollapsed) {
      document.execCommand('delete');
      if (!sel.focusNode || !element.contains(sel.focusNode)) return;
    }
    const source = sourceOf(api, session.path);
    const parts = halves(element);
    if (source === null || !parts) return;
    const { before, after } = parts;
    if (session.kind === 'insert') {
      const cont = session.cont ?? null;
      if (!before && !after) {
        if (cont?.tag === 'LI') {
          api.setEditing(cont.pre.includes('>') ? { ...session, cont: { ...cont, marker: '', tag: 'P' } } : insertSession(session, session.beforeKey ?? null));
        }
        return;
      }
      if (cont) {
        const r = api.commitEdit();
        if (r.rejected || !r.changed) return;
        api.setEditing(insertSession(session, shiftKey(session.beforeKey, deltaOf(r)), { ...cont, ...r.cont } as Continuation));
        return;
      }
      insertBefore(session, session.beforeKey ?? null);
      return;
    }
    if (element.closest('[data-footnotes]')) {
      api.commitEdit();
      return;
    }
    const range = parseRange(session.pos);
    if (!range) return;
    const [a, b] = range;
    const isItem = element.tagName === 'LI';
    if (!before && !after) {
      if (isItem && element.closest('blockquote')) leaveListInQuote(session, element, source);
      else leaveEmptyBlock(session, nextBlockKey(element));
      return;
    }
    if (!isItem && !after) {
      if (element.closest('blockquote')) {
        const pre = blankPrefix(linePrefix(source, a));
        const r = api.commitEdit();
        if (r.rejected) return;
        const b2 = b + deltaOf(r);
        api.setEditing(insertSession(session, null, { at: b2, key: `${a}:${b2}`, pre, marker: '', tag: 'P' }));
      } else insertBefore(session, nextBlockKey(element));
      return;
    }
    if (!isItem && !before) {
      if (element.parentElement?.tagName === 'BLOCKQUOTE') {
        const pre = blankPrefix(linePrefix(source, a));
        const r = api.commitEdit();
        if (r.rejected) return;
        const text = r.changed && r.source !== undefined ? r.source : source;
        const b2 = b + deltaOf(r);
        api.setEditing(insertSession(session, null, { at: lineStart(text, a), key: `${a}:${b2}`, pre, marker: '', tag: 'P', before: true }));
        return;
      }
      if (!element.hasAttribute('data-blockpos')) return;
      const r = api.commitEdit();
      if (r.rejected) return;
      api.setEditing(insertSession(session, r.changed ? `${a}:${b + deltaOf(r)}` : (session.pos ?? null)));
      return;
    }
    const nl = lineBreakOf(source);
    const split = splitBlock(source, a, b, element.tagName, before, after, nl);
    api.setSource(session.path, split.src, source);
    api.setEditing(blockSession(session, `${split.start}:${split.end}`, after ? 'start' : 'end'));
  };

  /** Whether two blocks may be joined: editable, only blanks and ">" between, equal depth when a list item takes part. */
  const joinable = (source: string, prev: Element, prevEnd: number, next: number, prevDepthItem: boolean, depths: [number, number]): boolean =>
    isEditableBlock(prev) && /^[\s>]*$/.test(source.slice(prevEnd, next)) && (!prevDepthItem || depths[0] === depths[1]);

  const joinBackward = (e: KeyboardEvent, session: EditSession, element: HTMLElement): void => {
    e.preventDefault();
    if (api.hasDisallowedHtml()) return;
    const source = sourceOf(api, session.path);
    if (source === null) return;
    const blocks = visibleBlocks(element);
    const md = blockToMarkdown(element);
    let prev: HTMLElement | null;
    let at: number;
    let removeEnd: number | null;
    let depth: number;
    if (session.kind === 'insert') {
      prev = blocks.filter((bl) => bl.compareDocumentPosition(element) & Node.DOCUMENT_POSITION_FOLLOWING).pop() ?? null;
      if (!prev) {
        api.commitEdit();
        return;
      }
      const key = parseRange(session.beforeKey);
      at = session.cont?.at ?? (key ? lineStart(source, key[0]) : source.length);
      removeEnd = null;
      depth = (session.cont?.pre.match(/>/g) ?? []).length;
    } else {
      const range = parseRange(session.pos);
      if (!range) return;
      if (element.tagName === 'LI' && md === '') {
        if (element.closest('blockquote')) leaveListInQuote(session, element, source);
        else leaveEmptyBlock(session, nextBlockKey(element));
        return;
      }
      const i = blocks.indexOf(element);
      prev = i > 0 ? blocks[i - 1] : null;
      if (!prev) return;
      [at, removeEnd] = range;
      depth = quoteDepth(source, at);
    }
    const p = parseRange(prev.getAttribute('data-pos'));
    if (!p) return;
    const item = element.tagName === 'LI' || prev.tagName === 'LI';
    if (!joinable(source, prev, p[1], at, item, [quoteDepth(source, p[0]), depth])) {
      moveToBlock(e, session, element, -1, 'end');
      return;
    }
    if (session.kind === 'insert' && md === '') {
      moveTo(session, prev, 'data-pos', 'end');
      return;
    }
    const joined = joinBlocks(source, p[0], p[1], removeEnd ?? p[1], md, lineBreakOf(source));
    const seam = textLength(prev);
    api.setSource(session.path, joined.src, source);
    api.setEditing(blockSession(session, `${joined.start}:${joined.end}`, { offset: seam }));
  };

  const joinForward = (e: KeyboardEvent, session: EditSession, element: HTMLElement): void => {
    e.preventDefault();
    if (api.hasDisallowedHtml()) return;
    const source = sourceOf(api, session.path);
    if (source === null) return;
    const blocks = visibleBlocks(element);
    if (session.kind === 'insert') {
      if (blockToMarkdown(element) !== '') return;
      const next = blocks.find((bl) => element.compareDocumentPosition(bl) & Node.DOCUMENT_POSITION_FOLLOWING);
      if (!next || !isEditableBlock(next)) {
        api.commitEdit();
        return;
      }
      moveTo(session, next, 'data-pos', 'start');
      return;
    }
    const range = parseRange(session.pos);
    const i = blocks.indexOf(element);
    const next = i >= 0 ? (blocks[i + 1] ?? null) : null;
    const n = parseRange(next?.getAttribute('data-pos'));
    if (!range || !next || !n) return;
    const [a, b] = range;
    const item = element.tagName === 'LI' || next.tagName === 'LI';
    if (!joinable(source, next, b, n[0], item, [quoteDepth(source, a), quoteDepth(source, n[0])])) {
      moveToBlock(e, session, element, 1, 'start');
      return;
    }
    const nl = lineBreakOf(source);
    const own = blockSource(element, source.slice(a, b), linePrefix(source, a), nl);
    if (own === null) {
      if (element.closest('[data-footnotes]')) return;
      const d = dropEmptyBlock(session);
      if (d !== null) api.setEditing(blockSession(session, `${n[0] + d}:${n[1] + d}`, 'start'));
      return;
    }
    const written = source.slice(0, a) + own + source.slice(b);
    const d = own.length - (b - a);
    const joined = joinBlocks(written, a, a + own.length, n[1] + d, blockToMarkdown(next), nl);
    const seam = textLength(element);
    api.setSource(session.path, joined.src, source);
    api.setEditing(blockSession(session, `${joined.start}:${joined.end}`, { offset: seam }));
  };

  const indentListItem = (session: EditSession, item: HTMLElement, outdent: boolean): void => {
    const source = sourceOf(api, session.path);
    if (source === null || api.hasDisallowedHtml()) return;
    const range = parseRange(session.pos);
    if (!range) return;
    const [a, b] = range;
    const posOf = (el: Element | null | undefined) => parseRange(el?.getAttribute('data-pos') ?? el?.getAttribute('data-diffpos'));
    let shift: number;
    if (!outdent) {
      const prev = item.previousElementSibling;
      const p = prev?.tagName === 'LI' ? posOf(prev) : null;
      const col = p ? contentColumn(source, p[0]) : null;
      if (col === null) return;
      shift = col - columnOf(source, a);
      if (shift <= 0) return;
    } else {
      const parent = item.parentElement?.closest('li');
      const p = posOf(parent);
      if (!p) return;
      shift = columnOf(source, p[0]) - columnOf(source, a);
      if (shift >= 0) return;
    }
    const nl = lineBreakOf(source);
    const text = blockSource(item, source.slice(a, b), linePrefix(source, a), nl) ?? source.slice(a, b);
    const r = shiftListItem(source, a, b, text, shift);
    if (!r) return;
    api.setSource(session.path, r.src, source);
    api.setEditing(blockSession(session, `${r.start}:${r.end}`, 'end'));
  };

  /**
   * Shift+arrow at the edge of the edited block: the session ends and the selection continues one step into the
   * neighbouring block, as a document selection.
   */
  const extendPastEdge = (e: KeyboardEvent, session: EditSession, element: HTMLElement): boolean => {
    const sel = window.getSelection() as (Selection & { modify?: (a: string, d: string, g: string) => void }) | null;
    if (session.kind !== 'block' || !sel?.focusNode || !sel.anchorNode || !element.contains(sel.focusNode)) return false;
    const forward = e.key === 'ArrowRight' || e.key === 'ArrowDown';
    const lines = e.key === 'ArrowUp' || e.key === 'ArrowDown';
    const focus = textOffset(element, sel.focusNode, sel.focusOffset);
    let atEdge: boolean;
    if (lines) {
      const r = pointRect(sel.focusNode, sel.focusOffset);
      const box = element.getBoundingClientRect();
      const line = 0.6 * lineHeightOf(element);
      atEdge = !r || (forward ? box.bottom - r.bottom < line : r.top - box.top < line);
    } else atEdge = forward ? focus >= textLength(element) : focus === 0;
    if (!atEdge) return false;
    e.preventDefault();
    const anchor = element.contains(sel.anchorNode) ? textOffset(element, sel.anchorNode, sel.anchorOffset) : 0;
    const start = parseRange(session.pos)?.[0];
    let result: EditResult = { changed: false };
    // The re-rendered block must be there at once to carry the selection.
    flushSync(() => {
      result = api.commitEdit();
    });
    if (result.rejected || start === undefined) return true;
    const doc = element.isConnected ? element.closest('.doc') : document.querySelector(`[data-view-id="${session.viewId}"] .doc`);
    const block = Array.from(doc?.querySelectorAll('[data-pos]') ?? []).find((el) => el.getAttribute('data-pos')?.startsWith(`${start}:`));
    if (!block) return true;
    const a = textPoint(block, anchor);
    const f = textPoint(block, focus);
    sel.setBaseAndExtent(a.node, a.offset, f.node, f.offset);
    sel.modify?.('extend', forward ? 'forward' : 'backward', lines ? 'line' : 'character');
    return true;
  };

  const cells = (element: Element): HTMLElement[] =>
    Array.from(element.closest('table')?.querySelectorAll<HTMLElement>('[data-cellpos]') ?? []);

  const cellKeys = (e: KeyboardEvent, session: EditSession, element: HTMLElement): boolean => {
    if (isTab(e)) {
      e.preventDefault();
      const all = cells(element);
      const target = all[all.indexOf(element) + (e.shiftKey ? -1 : 1)];
      if (!target) api.commitEdit();
      else moveTo(session, target, 'data-cellpos', 'end');
      return true;
    }
    if (!/^Arrow(Up|Down|Left|Right)$/.test(e.key) || e.shiftKey) return false;
    if (e.key === 'ArrowLeft' && !caretAtStart(element)) return false;
    if (e.key === 'ArrowRight' && !caretAtEnd(element)) return false;
    e.preventDefault();
    const row = element.closest('tr');
    const rowCells = Array.from(row?.children ?? []);
    let target: Element | undefined;
    if (e.key === 'ArrowLeft' || e.key === 'ArrowRight') target = rowCells[rowCells.indexOf(element) + (e.key === 'ArrowLeft' ? -1 : 1)];
    else {
      const rows = Array.from(element.closest('table')?.querySelectorAll('tr') ?? []);
      const col = element.getAttribute('data-col') ?? String(rowCells.indexOf(element));
      const other = rows[rows.indexOf(row!) + (e.key === 'ArrowUp' ? -1 : 1)];
      target = Array.from(other?.children ?? []).find((c, i) => (c.getAttribute('data-col') ?? String(i)) === col);
    }
    if (target?.hasAttribute('data-cellpos')) moveTo(session, target, 'data-cellpos', e.key === 'ArrowRight' ? 'start' : 'end');
    return true;
  };

  return (e, session, element) => {
    const mod = e.ctrlKey || e.metaKey;
    const rich = session.kind !== 'code' && session.kind !== 'html';
    if (mod && !e.altKey) {
      if (rich && /^[bi]$/i.test(e.key)) {
        e.preventDefault();
        document.execCommand(e.key.toLowerCase() === 'b' ? 'bold' : 'italic');
        return true;
      }
      return false;
    }
    if (isTab(e) && !rich) {
      e.preventDefault();
      typeText('\t');
      return true;
    }
    if (session.kind === 'cell') return cellKeys(e, session, element);
    if (!rich) return false;
    if (isTab(e)) {
      if (session.kind !== 'block' || element.tagName !== 'LI') return false;
      e.preventDefault();
      indentListItem(session, element, e.shiftKey);
      return true;
    }
    if (e.key === 'Enter') {
      if (e.shiftKey) return false;
      e.preventDefault();
      enterInBlock(session, element);
      return true;
    }
    if (e.altKey) return false;
    if (e.key === 'Backspace' && !e.shiftKey && caretAtStart(element)) {
      joinBackward(e, session, element);
      return true;
    }
    if (e.key === 'Delete' && !e.shiftKey && caretAtEnd(element)) {
      joinForward(e, session, element);
      return true;
    }
    if (e.shiftKey) return /^Arrow(Up|Down|Left|Right)$/.test(e.key) && extendPastEdge(e, session, element);
    if (e.key === 'ArrowDown' && caretOnLastLine(element)) return moveToBlock(e, session, element, 1, 'start');
    if (e.key === 'ArrowUp' && caretOnFirstLine(element)) return moveToBlock(e, session, element, -1, 'end');
    if (e.key === 'ArrowRight' && caretAtEnd(element)) return moveToBlock(e, session, element, 1, 'start');
    if (e.key === 'ArrowLeft' && caretAtStart(element)) return moveToBlock(e, session, element, -1, 'end');
    return false;
  };
}
