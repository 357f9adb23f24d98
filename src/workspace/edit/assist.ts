/**
 * Input assist: Markdown typed as the user knows it. A block marker typed at the very start of a paragraph,
 * heading or list item ("- ", "1. ", "## ", "> ", "[ ] ") turns the block into that kind at once; brackets,
 * backticks and "**" close themselves; three backticks and Enter make a code block; one Backspace right after a
 * conversion takes it back (the source, its undo step and the typed marker as they were).
 *
 * It works only in block and insert sessions on P, LI and H1-H6 outside the footnotes, while the preference is on.
 * Text and caret are measured over the element's visible text, a no-break space read as a space (the webview may
 * store a typed space so).
 */
import { flushSync } from 'react-dom';
import { findTab, renderPendingAt } from '../model';
import type { BlockTypeApi, BlockTypeOptions } from './blockType';
import { currentKind } from './blockType';
import { placeCaret, typeText } from './caret';
import { sessionOf, type EditSession } from './editSession';
import { textOffset, textPoint, visibleText } from './markdown';
import type { BlockKind } from './source';
import type { UndoStore } from './undo';

/** What the assist needs from the editing controller. */
export interface AssistApi extends BlockTypeApi {
  readonly undo: UndoStore;
  changeBlockType: (kind: BlockKind, options?: BlockTypeOptions) => boolean;
  /** Puts a text back as the path's source without an undo step. */
  restoreSource: (path: string, text: string) => void;
}

/** The last conversion, for its one-key undo. */
interface Conversion {
  /** The session the conversion opened. */
  after: EditSession;
  before: EditSession;
  path: string;
  source: string;
  /** The source the conversion wrote: a reload in between leaves nothing to take back. */
  written: string | null;
  /** The element's inner HTML with the typed marker, and the caret offset then. */
  html: string;
  offset: number;
  /** The length of the path's undo list before the conversion. */
  stack: number;
}

/** The pair last closed automatically; `rest` is the part of `close` not typed over yet. */
interface Pair {
  session: EditSession;
  open: string;
  close: string;
  rest: string;
}

export interface InputAssist {
  /** Whether the preference is on (default: on). */
  enabled: () => boolean;
  /** The key step before the element lookup: the one-key undo, and keys typed while the new block renders. */
  keyFirst: (e: KeyboardEvent, session: EditSession) => boolean;
  /** The key step of a session: pairs, typing over, three backticks and Enter. */
  keys: (e: KeyboardEvent, session: EditSession, element: HTMLElement) => boolean;
  /** The block conversions, on `input` and `compositionend`. */
  input: (e: Event) => void;
  /** A mouse press forgets the conversion and the pair. */
  press: () => void;
}

const LONE_MODIFIER = /^(Shift|Control|Alt|Meta|CapsLock)$/;
const NAVIGATION = /^(Arrow|Home|End|Enter|Tab|Escape)/;
const PAIRS: Record<string, string> = { '(': ')', '[': ']', '`': '`' };

const readText = (element: Element): string => visibleText(element).replace(/\u00a0/g, ' ');

/** The caret's text offset in the element, or -1 without a collapsed caret inside it. */
function caretOffset(element: Element): number {
  const sel = window.getSelection();
  if (!sel || sel.rangeCount === 0 || !sel.isCollapsed || !sel.focusNode || !element.contains(sel.focusNode)) return -1;
  return textOffset(element, sel.focusNode, sel.focusOffset);
}

function selectText(element: Element, from: number, to: number): void {
  const a = textPoint(element, from);
  const b = textPoint(element, to);
  window.getSelection()?.setBaseAndExtent(a.node, a.offset, b.node, b.offset);
}

/** The kind a marker typed before the caret asks for (the whole text before the caret, ending in its space). */
function markerKind(before: string, inItem: boolean): { kind: BlockKind; checked?: boolean } | null {
  if (/^[-*+] $/.test(before)) return { kind: 'li' };
  if (/^\d{1,9}[.)] $/.test(before)) return { kind: 'ol' };
  const heading = /^(#{1,6}) $/.exec(before);
  if (heading) return { kind: `h${heading[1].length}` as BlockKind };
  if (before === '> ') return { kind: 'quote' };
  const task = /^\[([ xX])\] $/.exec(before);
  if (task && inItem) return { kind: 'task', checked: task[1] !== ' ' };
  return null;
}

/** Whether the assist works in this session's element. */
const applies = (session: EditSession, element: Element): boolean =>
  (session.kind === 'block' || session.kind === 'insert') && /^(P|LI|H[1-6])$/.test(element.tagName) && !element.closest('[data-footnotes]');

export function createInputAssist(api: AssistApi, blocked: () => boolean): InputAssist {
  let undo: Conversion | null = null;
  let pending: { session: EditSession; marker: string } | null = null;
  let pair: Pair | null = null;
  /** The session a conversion or its undo opened: keys typed before its element is there wait for it. */
  let opened: EditSession | null = null;

  const sourceOf = (path: string): string | null => findTab(api.getViews(), path)?.tab.source ?? null;
  const current = (): EditSession | null => sessionOf(api.editingRef.current);

  /** Removes the typed marker (`count` characters) and converts; on a refusal the typed text stays. */
  const convert = (session: EditSession, element: HTMLElement, kind: BlockKind, count: number, options: BlockTypeOptions): boolean => {
    const source = sourceOf(session.path);
    if (source === null || visibleText(element).length < count) return false;
    const html = element.innerHTML;
    const offset = caretOffset(element);
    const from = textPoint(element, 0);
    const to = textPoint(element, count);
    const range = document.createRange();
    range.setStart(from.node, from.offset);
    range.setEnd(to.node, to.offset);
    range.deleteContents();
    const stack = api.undo.size(session.path);
    const after = api.changeBlockType(kind, options) ? current() : null;
    if (!after || after === session) {
      element.innerHTML = html;
      placeCaret(element, { offset });
      return false;
    }
    undo = { after, before: session, path: session.path, source, written: sourceOf(session.path), html, offset, stack };
    opened = after;
    return true;
  };

  /** Puts back the source, the undo list and the session from before the conversion, with the typed marker. */
  const takeBack = (rec: Conversion): boolean => {
    if (sourceOf(rec.path) !== rec.written) return false;
    if (api.undo.size(rec.path) === rec.stack + 1) api.undo.pop(rec.path);
    const { viewId, path, kind, pos, beforeKey, cont } = rec.before;
    const session: EditSession = { viewId, path, kind, pos, beforeKey, cont, caret: { offset: rec.offset }, html0: rec.html, html: rec.html };
    // Rendered at once, so that the restored element is there for the next key.
    flushSync(() => {
      api.restoreSource(rec.path, rec.source);
      api.setEditing(session);
    });
    opened = session;
    return true;
  };

  const keyFirst = (e: KeyboardEvent, session: EditSession): boolean => {
    const rec = undo;
    if (rec) {
      const plain = !e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey;
      if (e.key === 'Backspace' && plain && rec.after === session) {
        undo = null;
        if (takeBack(rec)) {
          e.preventDefault();
          return true;
        }
      } else if (!LONE_MODIFIER.test(e.key)) undo = null;
    }
    // The block a conversion opened in a long document is still rendering: the characters typed meanwhile are
    // typed into it once it is there.
    if (session !== opened || !renderPendingAt(api.getViews(), session.path) || e.ctrlKey || e.metaKey || e.altKey) return false;
    const waiting = session.insertText ?? '';
    if (e.key.length !== 1 && !(e.key === 'Backspace' && waiting)) return false;
    e.preventDefault();
    const next: EditSession = { ...session, insertText: e.key === 'Backspace' ? waiting.slice(0, -1) : waiting + e.key };
    opened = next;
    api.setEditing(next);
    return true;
  };

  const keys = (e: KeyboardEvent, session: EditSession, element: HTMLElement): boolean => {
    if (!assist.enabled() || !applies(session, element) || e.ctrlKey || e.metaKey || e.altKey) return false;
    const offset = caretOffset(element);
    if (offset < 0) return false;
    if (pair && pair.session !== session) pair = null;
    const text = readText(element);
    const before = text.slice(0, offset);
    const after = text.slice(offset);
    if (pair && e.key === 'Backspace' && !e.shiftKey && pair.rest === pair.close && before.endsWith(pair.open) && after.startsWith(pair.close)) {
      e.preventDefault();
      selectText(element, offset - pair.open.length, offset + pair.close.length);
      document.execCommand('delete');
      pair = null;
      return true;
    }
    if (pair && e.key.length === 1 && pair.rest.startsWith(e.key) && after.startsWith(e.key)) {
      e.preventDefault();
      placeCaret(element, { offset: offset + 1 });
      pair.rest = pair.rest.slice(1);
      if (pair.rest === '') pair = null;
      return true;
    }
    if (pair && NAVIGATION.test(e.key)) pair = null;
    if (e.key === 'Enter' && !e.shiftKey && text === '```') {
      e.preventDefault();
      convert(session, element, 'code', 3, { allowEmpty: true });
      return true;
    }
    let open: string | null = null;
    let close = '';
    if (e.key === '*' && before.endsWith('*')) [open, close] = ['**', '**'];
    else if (e.key in PAIRS && !(e.key === '`' && before.endsWith('`'))) [open, close] = [e.key, PAIRS[e.key]];
    if (open === null) return false;
    e.preventDefault();
    typeText(e.key + close);
    placeCaret(element, { offset: offset + 1 });
    pair = { session, open, close, rest: close };
    return true;
  };

  const input = (e: Event): void => {
    if (blocked() || (e.type === 'input' && (e as InputEvent).isComposing)) return;
    const session = current();
    if (!session || !assist.enabled()) return;
    undo = null;
    const element = api.editedElement(session);
    if (!element || !applies(session, element) || !(e.target instanceof Node) || !element.contains(e.target)) return;
    const offset = caretOffset(element);
    if (offset < 0) return;
    const text = readText(element);
    if (pending) {
      if (pending.session !== session || !text.startsWith(pending.marker)) pending = null;
      else if (text.slice(pending.marker.length).trim() !== '') {
        const marker = pending.marker;
        pending = null;
        convert(session, element, 'quote', marker.length, { caret: 'end' });
        return;
      }
    }
    const data = e.type === 'input' && (e as InputEvent).inputType === 'insertText' ? (e as InputEvent).data : null;
    if (data !== ' ' && data !== '\u00a0') return;
    const before = text.slice(0, offset);
    const rest = text.slice(offset).trim();
    const marker = markerKind(before, element.tagName === 'LI');
    if (!marker || marker.kind === currentKind(element)) return;
    if (marker.kind === 'quote' && rest === '') {
      pending = { session, marker: before };
      return;
    }
    const caret = rest ? { offset: marker.kind === 'task' ? 1 : 0 } : 'end';
    convert(session, element, marker.kind, offset, { allowEmpty: true, caret, checked: marker.checked });
  };

  const assist: InputAssist = {
    enabled: () => true,
    keyFirst,
    keys,
    input,
    press: () => {
      undo = null;
      pair = null;
    },
  };
  return assist;
}
