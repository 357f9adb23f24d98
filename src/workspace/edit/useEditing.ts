/**
 * The window's editing controller: the one open edit session, its start, commit and cancel, the source update with
 * its undo step, undo and redo, the view-side preparation of the edited element, the replay of a press that ended a
 * session, the click chain of a document and the document-level editing listeners (press outside, a drag out of the
 * edited block, paste, input method start, the keys that end a session, and the keys over a document selection with
 * the deletion across blocks they lead to).
 */
import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { flushSync } from 'react-dom';
import { bridge } from '../../common/bridge';
import { INSERT_MARK } from '../../common/constants';
import { translate } from '../../common/i18n';
import { findNewDisallowedTag, parseMarkdown } from '../../render';
import type { DocBudget } from '../history/budget';
import { tableViewOf } from '../../render/table';
import { activeTabOf, findTab, renderPending, renderPendingAt, rerendered, updateTab, viewById, type RenderLater, type Tab, type View } from '../model';
import type { ShowHint } from '../notices/hint';
import { showNotice as postNotice, type NoticeKind } from '../notices/notices';
import { usageHit } from '../privacy/usage';
import { deleteSelection } from './across';
import { caretRect, pointAt, setCaret, topLeft, typeLineBreak, typeText } from './caret';
import { keyWithoutSession } from './selectionKeys';
import { isEditableBlock, textOffset, textPoint, visibleText } from './markdown';
import { prepareSession, type Preparation } from './prepare';
import {
  editedElementIn,
  findContinuation,
  indentLines,
  linePad,
  parseRange,
  pendingText,
  planCommit,
  sessionOf,
  viewElement,
  type Caret,
  type EditingState,
  type EditResult,
  type EditSession,
} from './editSession';
import { UndoStore } from './undo';

/** What the controller needs from the window. */
export interface EditingOptions {
  getViews: () => readonly View[];
  setViews: (change: (views: View[]) => View[]) => void;
  /** The active view's id (a valid one). */
  activeViewId: () => number;
  /** Renders a tab's text (with its table view). */
  render: (source: string, tab: Tab) => ReactNode;
  /** Renders a long text in the background (see `RenderLater`); the window puts it into the waiting tab. */
  renderLater?: RenderLater;
  showHint: ShowHint;
  /** The lock refusal signal of a document. */
  onLockedOp: (path: string) => void;
  /** True while a modal dialog of the window is open. */
  modalOpen: () => boolean;
  budget: DocBudget;
  showNotice?: (text: string, sub?: string | null, kind?: NoticeKind | null) => void;
  /** Whether a version diff is shown in the view. */
  diffShown?: (viewId: number) => boolean;
  /** Whether the view's read-aloud panel is open. */
  readAloudOpen?: (viewId: number) => boolean;
  /** A session opened on a document (read-aloud stops, the change flash clears). */
  onSessionOpen?: (path: string) => void;
  /** Clicks of other features in the chain (rules, task boxes, images): true when taken. */
  clickExtra?: (viewId: number, target: Element, event: MouseEvent) => boolean;
  /** Keys of other features during a session (block structure keys): true when taken. */
  keyExtra?: (event: KeyboardEvent, session: EditSession, element: HTMLElement) => boolean;
  /** A fold toggle hit by a replayed press. */
  toggleSection?: (viewId: number, secid: string) => void;
}

/** What a deletion over a document selection also does: copy it first (cut), or put text in its place. */
export interface AcrossOptions {
  cut?: boolean;
  insertText?: string;
}

const EDITABLE_ATTRS = '[data-pos],[data-cellpos],[data-codepos],[data-htmlpos],[data-noedit]';
const DRAG_PX = 3;

export interface Editing {
  editing: EditingState;
  /** Read synchronously by handlers that run later in the same event. */
  editingRef: { readonly current: EditingState };
  setEditing: (state: EditingState) => void;
  startEdit: (viewId: number, path: string, element: Element, caret: Caret) => void;
  startInsert: (viewId: number, path: string, beforeKey: string | null) => void;
  commitEdit: (transform?: (text: string, nl: string) => string) => EditResult;
  cancelEdit: () => void;
  hasDisallowedHtml: () => boolean;
  /** Deletes, cuts or replaces a document selection outside a session; true when the event was dealt with. */
  deleteAcrossBlocks: (options?: AcrossOptions) => boolean;
  /** Selects a view's whole document (default: the edited view, else the active one); false without a document. */
  selectDocument: (viewId?: number) => boolean;
  editedElement: (state: EditingState) => HTMLElement | null;
  setSource: (path: string, source: string, previous: string | null) => void;
  refreshTab: (path: string) => void;
  undoRedo: (redo: boolean) => void;
  undoState: (tab: Tab | null, state?: EditingState) => { canUndo: boolean; canRedo: boolean };
  undo: UndoStore;
}

/**
 * The editing controller of a main window.
 * @param options the window's state accessors and services; read anew on every call
 */
export function useEditing(options: EditingOptions): Editing {
  const opts = useRef(options);
  opts.current = options;
  const [editing, setEditingState] = useState<EditingState>(null);
  const editingRef = useRef<EditingState>(null);
  const [undo] = useState(() => new UndoStore(options.budget));
  const preparation = useRef<{ session: EditSession; prep: Preparation } | null>(null);
  const press = useRef<{ x: number; y: number } | null>(null);
  /** A press in the edited element; once the pointer left it, the anchor's text offset and the block's start. */
  const drag = useRef<{ element: HTMLElement; session: EditSession; anchor?: number; start?: number } | null>(null);

  const setEditing = useCallback((state: EditingState) => {
    editingRef.current = state;
    setEditingState(state);
  }, []);

  const notice = (text: string, kind: NoticeKind) => (opts.current.showNotice ?? postNotice)(text, null, kind);

  const editedElement = useCallback((state: EditingState): HTMLElement | null => {
    const session = sessionOf(state);
    if (!session) return null;
    const prep = preparation.current;
    if (prep && prep.session === session && prep.prep.element.isConnected) return prep.prep.element;
    return editedElementIn(viewElement(document, session.viewId), session);
  }, []);

  const refreshTab = useCallback((path: string) => {
    opts.current.setViews((list) => updateTab(list, path, (t) => (t.source === null ? t : rendered(t, t.source))));
  }, []);

  /**
   * A tab showing a new source. A long one renders in the background (the whole document renders anew, which
   * takes seconds per megabyte): until it is there the view keeps the previous rendering and takes no input.
   */
  const rendered = (t: Tab, source: string): Tab => {
    const { render, renderLater } = opts.current;
    return rerendered(t, source, tableViewOf(t), () => render(source, t), renderLater);
  };

  const setSource = useCallback(
    (path: string, source: string, previous: string | null) => {
      if (previous !== null) undo.push(path, previous);
      opts.current.setViews((list) => updateTab(list, path, (t) => ({ ...rendered(t, source), dirty: true })));
    },
    [undo],
  );

  /** The refusal of a new tag outside the whitelist: the session goes on, the caret goes to the tag. */
  const rejectDisallowedHtml = (session: EditSession, element: HTMLElement, next: string, old: string): boolean => {
    const raw = findNewDisallowedTag(parseMarkdown, next, old);
    if (!raw) return false;
    setEditing(session);
    notice(translate('edit.htmlAllowedOnly'), 'info');
    for (const node of textNodesOf(element)) {
      if (node.nodeValue?.includes(INSERT_MARK)) node.nodeValue = node.nodeValue.split(INSERT_MARK).join('');
    }
    const text = visibleText(element).replace(/\u00a0/g, ' ');
    const at = text.indexOf(raw);
    let anchor: { x: number; y: number } = topLeft(element);
    if (at >= 0) {
      const p = textPoint(element, at);
      setCaret(p.node, p.offset);
      const rect = caretRect();
      if (rect) anchor = { x: rect.left, y: rect.top };
    }
    opts.current.showHint(translate('edit.htmlNotAllowed', { raw }), anchor);
    return true;
  };

  const commitEdit = useCallback(
    (transform?: (text: string, nl: string) => string): EditResult => {
      const session = sessionOf(editingRef.current);
      if (!session) return { changed: false };
      const element = editedElement(session);
      const prep = preparation.current?.session === session ? preparation.current.prep : null;
      setEditing(null);
      const place = findTab(opts.current.getViews(), session.path);
      const source = place?.tab.source ?? null;
      if (!element || source === null) return { changed: false };
      // The element was rebuilt or the text changed under the session (a reload): nothing of it can be placed.
      if (!prep || prep.element !== element || prep.source !== source) return { changed: false };
      const plan = planCommit(session, element, source, prep ? { ...prep.prepared, language: prep.language?.value.trim() } : null, transform);
      switch (plan.type) {
        case 'none':
          return { changed: false };
        case 'refresh':
          refreshTab(session.path);
          return { changed: false, refreshed: true };
        case 'refuseFrontmatter':
          setEditing(session);
          opts.current.showHint(translate('edit.frontmatterNoFence'), topLeft(element));
          return { changed: false, rejected: true };
        case 'write': {
          if (plan.check && rejectDisallowedHtml(session, element, plan.check.next, plan.check.old)) {
            return { changed: false, rejected: true };
          }
          setSource(session.path, plan.src, source);
          usageHit('edit_commit');
          return {
            changed: true,
            path: session.path,
            start: plan.start,
            end: plan.end,
            delta: plan.src.length - source.length,
            source: plan.src,
            ...(plan.cont ? { cont: plan.cont } : {}),
          };
        }
      }
    },
    [editedElement, refreshTab, setEditing, setSource],
  );

  const hasDisallowedHtml = useCallback((): boolean => {
    const session = sessionOf(editingRef.current);
    if (!session || session.kind === 'code') return false;
    const element = editedElement(session);
    const source = findTab(opts.current.getViews(), session.path)?.tab.source ?? null;
    if (!element || source === null) return false;
    const prep = preparation.current?.session === session ? preparation.current.prep.prepared : null;
    const texts = pendingText(session, element, source, prep);
    return !!texts && rejectDisallowedHtml(session, element, texts.next, texts.old);
  }, [editedElement]);

  const cancelEdit = useCallback(() => {
    const session = sessionOf(editingRef.current);
    if (!session) return;
    setEditing(null);
    if (session.kind !== 'insert') refreshTab(session.path);
  }, [refreshTab, setEditing]);

  const deleteAcrossBlocks = useCallback(
    (options: AcrossOptions = {}): boolean => {
      const o = opts.current;
      const sel = window.getSelection();
      if (!sel || sel.rangeCount === 0 || sel.isCollapsed) return false;
      const range = sel.getRangeAt(0);
      const root = range.commonAncestorContainer;
      const doc = (root instanceof Element ? root : root.parentElement)?.closest('.doc');
      const viewId = Number(doc?.closest('[data-view-id]')?.getAttribute('data-view-id'));
      const tab = doc && Number.isFinite(viewId) ? activeTabOf(viewById(o.getViews(), viewId)) : null;
      if (!doc || !tab || tab.source === null || o.diffShown?.(viewId)) return false;
      // The selection lies in the previous rendering: nothing to delete until the new one is there.
      if (renderPending(tab)) return true;
      if (tab.locked) {
        o.onLockedOp(tab.path);
        return true;
      }
      const result = deleteSelection(range, doc, tab.source);
      if (!result) {
        const r = typeof range.getBoundingClientRect === 'function' ? range.getBoundingClientRect() : doc.getBoundingClientRect();
        const key = options.cut ? 'edit.partialCut' : options.insertText !== undefined ? 'edit.partialReplace' : 'edit.partialDelete';
        o.showHint(translate(key), { x: r.left, y: r.top });
        return true;
      }
      if (options.cut) document.execCommand?.('copy');
      sel.removeAllRanges();
      const base = { viewId, path: tab.path, html0: null, ...(options.insertText ? { insertText: options.insertText } : {}) };
      if ('clear' in result) {
        setEditing({ ...base, kind: 'block', pos: result.clear.pos, caret: 'end', clear: true });
        return true;
      }
      setSource(tab.path, result.src, tab.source);
      const next = result.edit;
      if (next && 'insert' in next) setEditing({ ...base, kind: 'insert', caret: 'end', beforeKey: next.beforeKey });
      else if (next) setEditing({ ...base, kind: 'block', pos: next.pos, caret: next.caret });
      return true;
    },
    [setEditing, setSource],
  );

  const selectDocument = useCallback(
    (viewId?: number): boolean => {
      usageHit('select_all');
      const id = viewId ?? sessionOf(editingRef.current)?.viewId ?? opts.current.activeViewId();
      // The committed block is rendered anew at once, so that the selection holds the new nodes.
      flushSync(() => void commitEdit());
      const doc = viewElement(document, id)?.querySelector('.doc') ?? document.querySelector('[data-view-id] .doc');
      const sel = window.getSelection();
      if (!doc || !sel) return false;
      sel.selectAllChildren(doc);
      return true;
    },
    [commitEdit],
  );

  const startEdit = useCallback(
    (viewId: number, path: string, element: Element, caret: Caret) => {
      // The element belongs to the previous rendering of a long document that renders anew.
      if (renderPendingAt(opts.current.getViews(), path)) return;
      usageHit('edit_start');
      const session = sessionFor(viewId, path, element, caret);
      if (session) setEditing(session);
      else {
        const point = typeof caret === 'object' && 'x' in caret ? caret : topLeft(element);
        opts.current.showHint(translate('edit.notEditable'), point);
      }
    },
    [setEditing],
  );

  const startInsert = useCallback(
    (viewId: number, path: string, beforeKey: string | null) => {
      if (renderPendingAt(opts.current.getViews(), path)) return;
      usageHit('insert_block');
      const doc = viewElement(document, viewId)?.querySelector('article.doc');
      const source = findTab(opts.current.getViews(), path)?.tab.source ?? null;
      const cont = doc && source !== null ? findContinuation(doc, source, beforeKey) : null;
      setEditing({ viewId, path, kind: 'insert', caret: 'end', html0: null, beforeKey, cont });
    },
    [setEditing],
  );

  const undoRedo = useCallback(
    (redo: boolean) => {
      usageHit(redo ? 'redo' : 'undo');
      const result = commitEdit();
      const { getViews, activeViewId, setViews } = opts.current;
      const views = getViews();
      const tab = activeTabOf(viewById(views, activeViewId()) ?? views[0]);
      if (!tab || tab.source === null) return;
      const path = tab.path;
      if (tab.locked) return opts.current.onLockedOp(path);
      if (undo.size(path, redo) === 0) return;
      const current = result.changed && result.path === path && result.source !== undefined ? result.source : tab.source;
      if (!redo && result.changed && result.path === path && undo.size(path) >= 2 && undo.peek(path, false, 1) === current) {
        const top = undo.pop(path)!;
        undo.pop(path);
        undo.put(path, top, true);
        setViews((list) => updateTab(list, path, (t) => ({ ...t, dirty: current !== t.saved })));
        return;
      }
      const text = undo.pop(path, redo)!;
      undo.put(path, current, !redo);
      setViews((list) =>
        updateTab(list, path, (t) => ({ ...rendered(t, text), dirty: text !== t.saved })),
      );
    },
    [commitEdit, undo],
  );

  const undoState = useCallback(
    (tab: Tab | null, state: EditingState = editingRef.current) => {
      if (!tab || tab.locked) return { canUndo: false, canRedo: false };
      const session = sessionOf(state);
      return {
        canUndo: undo.size(tab.path) > 0 || session?.path === tab.path,
        canRedo: undo.size(tab.path, true) > 0,
      };
    },
    [undo],
  );

  // The view prepares the session's element; the preparation is undone when the state changes again.
  const session = sessionOf(editing);
  const seq = session ? (findTab(options.getViews(), session.path)?.tab.seq ?? 0) : 0;
  useLayoutEffect(() => {
    if (!session) return;
    const view = viewElement(document, session.viewId);
    const tab = findTab(opts.current.getViews(), session.path)?.tab;
    // The session's block is looked up once the rendering of the current source is there (the view renders anew).
    if (renderPending(tab)) return;
    const source = tab?.source ?? null;
    const prep = view ? prepareSession(view, session, source) : null;
    if (!prep) return;
    preparation.current = { session, prep };
    opts.current.onSessionOpen?.(session.path);
    if (session.clear || session.insertText) {
      const sel = window.getSelection();
      if (session.clear && sel) {
        sel.selectAllChildren(prep.element);
        if (!document.execCommand?.('delete')) prep.element.replaceChildren();
      }
      const text = session.insertText;
      if (text && /[\r\n]/.test(text)) {
        const pad = linePad(session, source);
        typeText(INSERT_MARK);
        queueMicrotask(() => commitEdit((t, nl) => t.replace(INSERT_MARK, indentLines(text, pad, nl))));
      } else if (text) typeText(text);
    }
    return () => {
      prep.undo();
      if (preparation.current?.prep === prep) preparation.current = null;
    };
  }, [session, seq]);

  // The replay: after the re-render that a committing press caused, the press acts on what is now under it.
  useLayoutEffect(() => {
    if (!editing || !('fromPoint' in editing)) return;
    // What is under the press is the previous rendering while a long document renders anew: the press is dropped.
    if (opts.current.getViews().some((v) => v.tabs.some(renderPending))) return void setEditing(null);
    const { x, y } = editing.fromPoint;
    setEditing(replayAt(x, y, opts.current));
  }, [editing, setEditing]);

  // The document-level editing listeners.
  useEffect(() => {
    const mousedown = (e: MouseEvent) => {
      if (opts.current.modalOpen()) return;
      press.current = { x: e.clientX, y: e.clientY };
      const current = sessionOf(editingRef.current);
      const target = e.target instanceof Element ? e.target : null;
      if (!current || !target || target.closest('[data-edit-ui]')) return;
      const element = editedElement(current);
      if (element && element.contains(target)) {
        if (e.button === 0 && !/^(insert|code|html)$/.test(current.kind)) drag.current = { element, session: current };
        return;
      }
      const result = commitEdit();
      if (result.rejected) {
        e.preventDefault();
        return;
      }
      if ((result.changed || result.refreshed) && target.closest('.doc')) setEditing({ fromPoint: { x: e.clientX, y: e.clientY } });
    };

    // A drag that starts in the edited block and leaves it ends the session and goes on as a document selection.
    const mousemove = (e: MouseEvent) => {
      const d = drag.current;
      if (!d) return;
      if (!(e.buttons & 1)) {
        drag.current = null;
        return;
      }
      if (d.anchor === undefined) {
        if (e.target instanceof Node && d.element.contains(e.target)) return;
        const sel = window.getSelection();
        const start = parseRange(d.session.pos)?.[0];
        if (!sel?.anchorNode || !d.element.contains(sel.anchorNode) || start === undefined || sessionOf(editingRef.current) !== d.session) {
          drag.current = null;
          return;
        }
        d.anchor = textOffset(d.element, sel.anchorNode, sel.anchorOffset);
        d.start = start;
        let result: EditResult = { changed: false };
        // The block must be rendered anew at once to carry the selection.
        flushSync(() => {
          result = commitEdit();
        });
        if (result.rejected) {
          drag.current = null;
          return;
        }
      }
      // From here the page draws the selection, not the webview's own drag.
      e.preventDefault();
      const doc = viewElement(document, d.session.viewId)?.querySelector('.doc');
      const attr = d.session.kind === 'cell' ? 'data-cellpos' : 'data-pos';
      const block = Array.from(doc?.querySelectorAll(`[${attr}]`) ?? []).find((el) => el.getAttribute(attr)?.startsWith(`${d.start}:`));
      const to = pointAt(e.clientX, e.clientY);
      if (!doc || !to || !doc.contains(to.node)) return;
      const from = block ? textPoint(block, d.anchor) : null;
      window.getSelection()?.setBaseAndExtent(from?.node ?? to.node, from?.offset ?? to.offset, to.node, to.offset);
    };

    const mouseup = () => {
      drag.current = null;
    };

    const click = (e: MouseEvent) => {
      if (opts.current.modalOpen()) return;
      const target = e.target instanceof Element ? e.target : null;
      const doc = target?.closest('article.doc');
      const viewEl = doc?.closest('[data-view-id]');
      if (!target || !doc || !viewEl) return;
      documentClick(e, target, doc, Number(viewEl.getAttribute('data-view-id')));
    };

    const documentClick = (e: MouseEvent, target: Element, doc: Element, viewId: number) => {
      const o = opts.current;
      const tab = activeTabOf(viewById(o.getViews(), viewId));
      const current = sessionOf(editingRef.current);
      const editedHere = current && current.viewId === viewId ? editedElement(current) : null;
      if (target.closest('[data-tgrip],[data-treset],[data-tfilter],.md-toggle')) return;
      const link = target.closest('a');
      if (link && doc.contains(link)) {
        // Never navigate; a link inside the edited element only took the caret.
        e.preventDefault();
        if (editedHere && editedHere.contains(link)) return;
        followLink(link.getAttribute('href') ?? '', doc);
        return;
      }
      if (o.diffShown?.(viewId) || o.readAloudOpen?.(viewId)) return;
      const selected = !!window.getSelection()?.toString();
      const editable = target.closest(EDITABLE_ATTRS);
      if (tab?.locked) {
        if (editable && doc.contains(editable) && !selected) o.onLockedOp(tab.path);
        return;
      }
      const start = press.current;
      if (selected && start && (Math.abs(e.clientX - start.x) > DRAG_PX || Math.abs(e.clientY - start.y) > DRAG_PX)) return;
      if (!tab) return;
      const loaded = tab.source !== null;
      const caret = { x: e.clientX, y: e.clientY };
      const rule = target.closest('hr');
      if (rule && doc.contains(rule)) {
        // The rule is selected as a whole, ready for Delete.
        const range = document.createRange();
        range.selectNode(rule);
        const sel = window.getSelection();
        sel?.removeAllRanges();
        sel?.addRange(range);
        o.showHint(translate('edit.hrDeleteTip'), caret);
        return;
      }
      const html = target.closest('[data-htmlpos]');
      if (html && doc.contains(html)) {
        if (!target.closest('summary') && loaded && html !== editedHere) {
          startEdit(viewId, tab.path, html, caret);
        }
        return;
      }
      if (o.clickExtra?.(viewId, target, e)) return;
      const cell = target.closest('th,td');
      if (cell && doc.contains(cell)) {
        if (!loaded) return;
        if (cell.hasAttribute('data-cellpos')) {
          if (cell !== editedHere) startEdit(viewId, tab.path, cell, caret);
        } else if (cell.hasAttribute('data-noedit')) o.showHint(translate('edit.notEditable'), caret);
        return;
      }
      const block = target.closest('[data-pos],[data-codepos],[data-htmlpos],[data-noedit]');
      if (!block || !doc.contains(block)) return;
      if (block.hasAttribute('data-noedit') && !block.matches('[data-pos],[data-codepos]')) {
        o.showHint(translate('edit.notEditable'), caret);
        return;
      }
      if (target.closest('.html-edit') || target.closest('.md-phantom')) return;
      if (loaded && block !== editedHere) startEdit(viewId, tab.path, block, caret);
    };

    const paste = (e: ClipboardEvent) => {
      const o = opts.current;
      if (o.modalOpen()) return;
      const node = e.target instanceof Node ? e.target : null;
      const target = node instanceof Element ? node : (node?.parentElement ?? null);
      if (target && /^(INPUT|TEXTAREA)$/.test(target.tagName)) return;
      const data = e.clipboardData;
      const image = Array.from(data?.items ?? []).find((i) => i.kind === 'file' && i.type.startsWith('image/'));
      const text = data?.getData('text/plain') ?? '';
      const current = sessionOf(editingRef.current);
      if (!current) {
        if (target?.closest('[data-edit-ui]')) return;
        const sel = window.getSelection();
        if (!image && text !== '' && sel && !sel.isCollapsed && deleteAcrossBlocks({ insertText: text })) {
          e.preventDefault();
          return;
        }
        const views = o.getViews();
        const view = viewById(views, o.activeViewId()) ?? views[0];
        const tab = activeTabOf(view);
        if (!tab || tab.source === null) return;
        if (tab.locked) return o.onLockedOp(tab.path);
        const doc = view && viewElement(document, view.id)?.querySelector('article.doc');
        const r = doc?.getBoundingClientRect();
        o.showHint(translate(image ? 'edit.pasteImageHint' : 'edit.pasteHint'), r ? { x: r.left + 16, y: r.top + 8 } : { x: 40, y: 60 }, 0, 0);
        return;
      }
      const element = editedElement(current);
      if (!element || !target || !element.contains(target)) return;
      e.preventDefault();
      const plain = current.kind === 'code' || current.kind === 'html';
      if (image) {
        if (plain) o.showHint(translate(current.kind === 'code' ? 'edit.noImageInCode' : 'edit.noImageInHtml'), topLeft(element));
        return;
      }
      if (plain) return typeText(text.replace(/\r\n?/g, '\n'));
      if (current.kind === 'cell') return typeText(text.replace(/[ \t]*(?:\r\n?|\n)[ \t]*/g, ' '));
      if (/[\r\n]/.test(text)) {
        const pad = linePad(current, findTab(o.getViews(), current.path)?.tab.source ?? null);
        typeText(INSERT_MARK);
        commitEdit((t, nl) => t.replace(INSERT_MARK, indentLines(text, pad, nl)));
        return;
      }
      typeText(text);
    };

    const compositionstart = (e: CompositionEvent) => {
      if (opts.current.modalOpen() || sessionOf(editingRef.current) || isTextField(e.target)) return;
      deleteAcrossBlocks();
    };

    const keydown = (e: KeyboardEvent) => {
      if (opts.current.modalOpen()) return;
      const current = sessionOf(editingRef.current);
      if (current) onEditKeyDown(e, current);
      else if (!isTextField(e.target)) keyWithoutSession(e, deleteAcrossBlocks);
    };

    const onEditKeyDown = (e: KeyboardEvent, current: EditSession) => {
      const target = e.target instanceof Element ? e.target : null;
      if (e.isComposing || target?.closest('[data-img-resizer]')) return;
      if (target?.closest('[data-code-lang]')) {
        if (e.key === 'Enter' || e.key === 'Escape') {
          e.preventDefault();
          if (e.key === 'Enter') commitEdit();
          else cancelEdit();
        }
        return;
      }
      const element = editedElement(current);
      if (!element) return;
      if (opts.current.keyExtra?.(e, current, element)) return;
      if (e.key === 'Escape') {
        e.preventDefault();
        cancelEdit();
        return;
      }
      if (e.key !== 'Enter') return;
      const mod = e.ctrlKey || e.metaKey;
      if (mod) {
        e.preventDefault();
        commitEdit();
        return;
      }
      if (current.kind === 'code' || current.kind === 'html') {
        if (element.classList.contains('md-def')) {
          e.preventDefault();
          commitEdit();
        }
        return;
      }
      if (e.shiftKey) {
        e.preventDefault();
        if (/^H[1-6]$/.test(element.tagName)) opts.current.showHint(translate('edit.noLineBreakInHeading'), topLeft(element));
        else typeLineBreak();
        return;
      }
      if (current.kind === 'cell') {
        e.preventDefault();
        commitEdit();
      }
    };

    document.addEventListener('mousedown', mousedown);
    document.addEventListener('mousemove', mousemove);
    document.addEventListener('mouseup', mouseup);
    document.addEventListener('click', click);
    document.addEventListener('paste', paste);
    document.addEventListener('compositionstart', compositionstart);
    document.addEventListener('keydown', keydown);
    return () => {
      document.removeEventListener('mousedown', mousedown);
      document.removeEventListener('mousemove', mousemove);
      document.removeEventListener('mouseup', mouseup);
      document.removeEventListener('click', click);
      document.removeEventListener('paste', paste);
      document.removeEventListener('compositionstart', compositionstart);
      document.removeEventListener('keydown', keydown);
    };
  }, [cancelEdit, commitEdit, deleteAcrossBlocks, editedElement, setEditing, startEdit]);

  return useMemo(
    () => ({
      editing,
      editingRef,
      setEditing,
      startEdit,
      startInsert,
      commitEdit,
      cancelEdit,
      hasDisallowedHtml,
      deleteAcrossBlocks,
      selectDocument,
      editedElement,
      setSource,
      refreshTab,
      undoRedo,
      undoState,
      undo,
    }),
    [editing, setEditing, startEdit, startInsert, commitEdit, cancelEdit, hasDisallowedHtml, deleteAcrossBlocks, selectDocument, editedElement, setSource, refreshTab, undoRedo, undoState, undo],
  );
}

/** An input, a text area or editable content: keys and input methods there are the field's own. */
function isTextField(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  return /^(INPUT|TEXTAREA)$/.test(target.tagName) || (target instanceof HTMLElement && target.isContentEditable);
}

function textNodesOf(element: Element): Text[] {
  const out: Text[] = [];
  const walker = element.ownerDocument.createTreeWalker(element, NodeFilter.SHOW_TEXT);
  for (let n = walker.nextNode(); n; n = walker.nextNode()) out.push(n as Text);
  return out;
}

/** The session a clicked element opens, or null when it cannot be edited. */
export function sessionFor(viewId: number, path: string, element: Element, caret: Caret): EditSession | null {
  if (element.hasAttribute('data-codepos')) {
    return {
      viewId,
      path,
      kind: 'code',
      pos: element.getAttribute('data-codepos')!,
      caret,
      html0: element.closest('[data-chart]') ? null : element.innerHTML,
    };
  }
  if (element.hasAttribute('data-htmlpos')) return { viewId, path, kind: 'html', pos: element.getAttribute('data-htmlpos')!, caret, html0: null };
  if (!isEditableBlock(element)) return null;
  const cell = element.hasAttribute('data-cellpos');
  const pos = element.getAttribute(cell ? 'data-cellpos' : 'data-pos');
  if (pos === null) return null;
  return { viewId, path, kind: cell ? 'cell' : 'block', pos, caret, html0: element.innerHTML };
}

/** A link click: "#name" jumps inside the document, http and https open in the browser, nothing else happens. */
function followLink(href: string, doc: Element): void {
  if (href.startsWith('#') && href.length > 1) {
    let name = href.slice(1);
    try {
      name = decodeURIComponent(name);
    } catch {
      // An undecodable name is looked up as written.
    }
    const target = doc.ownerDocument.getElementById(name);
    const area = doc.closest<HTMLElement>('.doc-scroll');
    if (target && area) {
      const top = target.getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop - 8;
      area.scrollTop = Math.max(0, top);
    }
    return;
  }
  if (/^https?:\/\//i.test(href)) bridge().openUrl(href).catch(() => undefined);
}

/** What a replayed press opens at a window point (or null). */
function replayAt(x: number, y: number, o: EditingOptions): EditingState {
  const el = document.elementFromPoint(x, y);
  if (!el) return null;
  const control = el.closest('[data-tgrip],[data-tfilter],[data-treset]');
  if (control) {
    if (!control.hasAttribute('data-tgrip')) queueMicrotask(() => (control as HTMLElement).click());
    return null;
  }
  const viewEl = el.closest('[data-view-id]');
  if (!viewEl) return null;
  const viewId = Number(viewEl.getAttribute('data-view-id'));
  const tab = activeTabOf(viewById(o.getViews(), viewId));
  const toggle = el.closest('.md-toggle');
  if (toggle) {
    const secid = toggle.closest('.md-section')?.getAttribute('data-secid');
    if (secid !== null && secid !== undefined) o.toggleSection?.(viewId, secid);
    return null;
  }
  if (!tab || tab.locked) {
    if (tab && el.closest(EDITABLE_ATTRS)) o.onLockedOp(tab.path);
    return null;
  }
  if (tab.source === null) return null;
  const caret = { x, y };
  if (el.closest('input[type="checkbox"]') || el.closest('img')) {
    o.clickExtra?.(viewId, el, new MouseEvent('click', { clientX: x, clientY: y }));
    return null;
  }
  const cell = el.closest('[data-cellpos]');
  if (cell) return isEditableBlock(cell) ? sessionFor(viewId, tab.path, cell, caret) : null;
  const block = el.closest('[data-pos]');
  if (block) return isEditableBlock(block) ? sessionFor(viewId, tab.path, block, caret) : null;
  const code = el.closest('[data-codepos]');
  if (code) return sessionFor(viewId, tab.path, code, caret);
  const html = el.closest('[data-htmlpos]');
  if (html && !el.closest('summary')) return sessionFor(viewId, tab.path, html, caret);
  return null;
}
