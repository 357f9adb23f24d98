/**
 * The DOM side of the editing controller: the view prepares the edited element, a press that ended a session is
 * replayed on what is under it after the re-render, and the document-level pointer, click, paste and input-method
 * listeners. Keys reach the controller through the page's one key path.
 */
import { useEffect, useLayoutEffect, useRef } from 'react';
import { flushSync } from 'react-dom';
import { INSERT_MARK } from '../../common/constants';
import { translate } from '../../common/i18n';
import { readClipboardImage } from '../images/clipboard';
import { activeTabOf, findTab, renderPending, viewById } from '../model';
import { useWindowState } from '../windowStore';
import { placeCaret, pointAt, topLeft, typeText } from './caret';
import { isTextField, followLink, sessionFor, type EditController } from './controller';
import { indentLines, linePad, parseRange, sessionOf, viewElement, type EditingState, type EditResult, type EditSession } from './editSession';
import { isEditableBlock, textOffset, textPoint } from './markdown';
import { prepareSession } from './prepare';
import { ttsEngine } from '../tts/engine';
import { highlightRowAt } from '../table/useDocTables';

const EDITABLE_ATTRS = '[data-pos],[data-cellpos],[data-codepos],[data-htmlpos],[data-noedit]';
const DRAG_PX = 3;

export function useEditingListeners(edit: EditController): void {
  const { store } = edit;
  const editing = useWindowState(store, (s) => s.editing);

  // The view prepares the session's element; the preparation is undone when the state changes again.
  const session = sessionOf(editing);
  const seq = useWindowState(store, (s) => (session ? (findTab(s.views, session.path)?.tab.seq ?? 0) : 0));
  const restored = useRef(new WeakSet<EditSession>());
  useLayoutEffect(() => {
    if (!session) return;
    const view = viewElement(document, session.viewId);
    const tab = findTab(store.views(), session.path)?.tab;
    // The session's block is looked up once the rendering of the current source is there (the view renders anew).
    if (renderPending(tab)) return;
    const source = tab?.source ?? null;
    const prep = view ? prepareSession(view, session, source) : null;
    if (!prep) return;
    edit.preparation = { session, prep };
    // A session opened on a document: the change flash clears and reading it aloud stops.
    store.flash.set(null);
    ttsEngine.stopIf(session.path);
    // Once per session, when its element is first ready (not again on a later re-render).
    if (session.html !== undefined && !restored.current.has(session)) {
      restored.current.add(session);
      prep.element.innerHTML = session.html;
      placeCaret(prep.element, session.caret);
    }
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
        queueMicrotask(() => edit.commitEdit((t, nl) => t.replace(INSERT_MARK, indentLines(text, pad, nl))));
      } else if (text) typeText(text);
      edit.noteTyped();
    }
    return () => {
      prep.undo();
      if (edit.preparation?.prep === prep) edit.preparation = null;
    };
  }, [session, seq, edit, store]);

  // The replay: after the re-render that a committing press caused, the press acts on what is now under it.
  useLayoutEffect(() => {
    if (!editing || !('fromPoint' in editing)) return;
    // What is under the press is the previous rendering while a long document renders anew: the press is dropped.
    if (store.views().some((v) => v.tabs.some(renderPending))) return void edit.setEditing(null);
    const { x, y } = editing.fromPoint;
    edit.setEditing(replayAt(x, y, edit));
  }, [editing, edit, store]);

  // The document-level editing listeners.
  useEffect(() => {
    let press: { x: number; y: number } | null = null;
    /** A press in the edited element; once the pointer left it, the anchor's text offset and the block's start. */
    let drag: { element: HTMLElement; session: EditSession; anchor?: number; start?: number } | null = null;

    const mousedown = (e: MouseEvent) => {
      if (store.blocked()) return;
      edit.onPress(e);
      press = { x: e.clientX, y: e.clientY };
      const current = sessionOf(edit.editingRef.current);
      const target = e.target instanceof Element ? e.target : null;
      const toggle = e.button === 0 ? target?.closest('article.doc .md-toggle') : null;
      if (toggle) return fold(e, toggle);
      if (!current || !target || target.closest('[data-edit-ui]')) return;
      const element = edit.editedElement(current);
      if (element && element.contains(target)) {
        if (e.button === 0 && !/^(insert|code|html)$/.test(current.kind)) drag = { element, session: current };
        return;
      }
      const result = edit.commitEdit();
      if (result.rejected) {
        e.preventDefault();
        return;
      }
      if ((result.changed || result.refreshed) && target.closest('.doc')) {
        // The pressed element is rebuilt: the engine's own focus move would land on the page and take the new
        // session's focus away. The replay places the caret at the point itself.
        e.preventDefault();
        edit.setEditing({ fromPoint: { x: e.clientX, y: e.clientY } });
      }
    };

    // The fold toggle acts on the press, after committing an open edit: the section keeps its id across the
    // re-render that the commit causes, the toggle element does not.
    const fold = (e: MouseEvent, toggle: Element) => {
      e.preventDefault();
      const secid = toggle.closest('.md-section')?.getAttribute('data-secid');
      const viewEl = toggle.closest('[data-view-id]');
      const path = viewEl ? viewById(store.views(), Number(viewEl.getAttribute('data-view-id')))?.activePath : null;
      if (edit.commitEdit().rejected || secid === null || secid === undefined || !path) return;
      store.toggleSection(path, secid);
    };

    // A drag that starts in the edited block and leaves it ends the session and goes on as a document selection.
    const mousemove = (e: MouseEvent) => {
      const d = drag;
      if (!d) return;
      if (!(e.buttons & 1)) {
        drag = null;
        return;
      }
      if (d.anchor === undefined) {
        if (e.target instanceof Node && d.element.contains(e.target)) return;
        const sel = window.getSelection();
        const start = parseRange(d.session.pos)?.[0];
        if (!sel?.anchorNode || !d.element.contains(sel.anchorNode) || start === undefined || sessionOf(edit.editingRef.current) !== d.session) {
          drag = null;
          return;
        }
        d.anchor = textOffset(d.element, sel.anchorNode, sel.anchorOffset);
        d.start = start;
        let result: EditResult = { changed: false };
        // The block must be rendered anew at once to carry the selection.
        flushSync(() => {
          result = edit.commitEdit();
        });
        if (result.rejected) {
          drag = null;
          return;
        }
      }
      // From here the page draws the selection, not the webview's own drag.
      e.preventDefault();
      selectTo(d, e);
    };

    /** The selection of a drag out of the edited block: from its anchor in the block to the pointer. */
    const selectTo = (d: { session: EditSession; anchor?: number; start?: number }, e: MouseEvent) => {
      const doc = viewElement(document, d.session.viewId)?.querySelector('.doc');
      const attr = d.session.kind === 'cell' ? 'data-cellpos' : 'data-pos';
      const block = Array.from(doc?.querySelectorAll(`[${attr}]`) ?? []).find((el) => el.getAttribute(attr)?.startsWith(`${d.start}:`));
      const to = pointAt(e.clientX, e.clientY);
      if (!doc || !to || !doc.contains(to.node) || d.anchor === undefined) return;
      const from = block ? textPoint(block, d.anchor) : null;
      window.getSelection()?.setBaseAndExtent(from?.node ?? to.node, from?.offset ?? to.offset, to.node, to.offset);
    };

    // A busy page may get the release without the last moves before it: the selection ends where the pointer rose.
    const mouseup = (e: MouseEvent) => {
      if (drag?.anchor !== undefined) selectTo(drag, e);
      drag = null;
    };

    const click = (e: MouseEvent) => {
      if (store.blocked()) return;
      const target = e.target instanceof Element ? e.target : null;
      if (target && blankClick(target)) return;
      const doc = target?.closest('article.doc');
      const viewEl = doc?.closest('[data-view-id]');
      if (!target || !doc || !viewEl) return;
      documentClick(e, target, doc, Number(viewEl.getAttribute('data-view-id')));
    };

    // A document without blocks (empty, or emptied) has nothing to click into: a click anywhere in its area starts
    // its first block, as the add-block button would.
    const blankClick = (target: Element): boolean => {
      const area = target.closest('.doc-scroll');
      const doc = area?.querySelector('article.doc');
      const viewEl = area?.closest('[data-view-id]');
      if (!doc || !viewEl || target.closest('[data-edit-ui]') || doc.querySelector('[data-blockpos]')) return false;
      const viewId = Number(viewEl.getAttribute('data-view-id'));
      const tab = activeTabOf(viewById(store.views(), viewId));
      if (!tab || tab.source === null || sessionOf(edit.editingRef.current) || edit.viewHeld(viewId)) return false;
      if (tab.locked) store.onLockedOp(tab.path);
      else edit.startInsert(viewId, tab.path, null);
      return true;
    };

    const documentClick = (e: MouseEvent, target: Element, doc: Element, viewId: number) => {
      const tab = activeTabOf(viewById(store.views(), viewId));
      const current = sessionOf(edit.editingRef.current);
      const editedHere = current && current.viewId === viewId ? edit.editedElement(current) : null;
      if (target.closest('[data-tgrip],[data-treset],[data-tfilter],.md-toggle')) return;
      const link = target.closest('a');
      if (link && doc.contains(link)) {
        // Never navigate; a link inside the edited element only took the caret.
        e.preventDefault();
        if (editedHere && editedHere.contains(link)) return;
        followLink(link.getAttribute('href') ?? '', doc);
        return;
      }
      if (edit.viewHeld(viewId)) return;
      const selected = !!window.getSelection()?.toString();
      const editable = target.closest(EDITABLE_ATTRS);
      if (tab?.locked) {
        if (editable && doc.contains(editable) && !selected) store.onLockedOp(tab.path);
        return;
      }
      const start = press;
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
        store.showHint(translate('edit.hrDeleteTip'), caret);
        return;
      }
      const html = target.closest('[data-htmlpos]');
      if (html && doc.contains(html)) {
        if (!target.closest('summary') && loaded && html !== editedHere) {
          edit.startEdit(viewId, tab.path, html, caret);
        }
        return;
      }
      if (edit.clickTaken(viewId, target, e)) return;
      const cell = target.closest('th,td');
      if (cell && doc.contains(cell)) {
        if (!loaded) return;
        if (cell.hasAttribute('data-cellpos')) {
          if (cell !== editedHere) edit.startEdit(viewId, tab.path, cell, caret);
        } else if (cell.hasAttribute('data-noedit')) store.showHint(translate('edit.notEditable'), caret);
        return;
      }
      const block = target.closest('[data-pos],[data-codepos],[data-htmlpos],[data-noedit]');
      if (!block || !doc.contains(block)) return;
      if (block.hasAttribute('data-noedit') && !block.matches('[data-pos],[data-codepos]')) {
        store.showHint(translate('edit.notEditable'), caret);
        return;
      }
      if (target.closest('.html-edit') || target.closest('.md-phantom')) return;
      if (loaded && block !== editedHere) edit.startEdit(viewId, tab.path, block, caret);
    };

    const paste = (e: ClipboardEvent) => {
      if (store.blocked()) return;
      const node = e.target instanceof Node ? e.target : null;
      const target = node instanceof Element ? node : (node?.parentElement ?? null);
      if (target && /^(INPUT|TEXTAREA)$/.test(target.tagName)) return;
      const data = e.clipboardData;
      const image = Array.from(data?.items ?? []).find((i) => i.kind === 'file' && i.type.startsWith('image/'));
      const text = data?.getData('text/plain') ?? '';
      const current = sessionOf(edit.editingRef.current);
      if (!current) {
        if (target?.closest('[data-edit-ui]')) return;
        const sel = window.getSelection();
        if (!image && text !== '' && sel && !sel.isCollapsed && edit.deleteAcrossBlocks({ insertText: text })) {
          e.preventDefault();
          return;
        }
        const views = store.views();
        const view = viewById(views, store.activeViewId()) ?? views[0];
        const tab = activeTabOf(view);
        if (!tab || tab.source === null || (view && edit.viewHeld(view.id))) return;
        if (tab.locked) return store.onLockedOp(tab.path);
        const doc = view && viewElement(document, view.id)?.querySelector('article.doc');
        const r = doc?.getBoundingClientRect();
        const hint = (img: boolean) =>
          store.showHint(translate(img ? 'edit.pasteImageHint' : 'edit.pasteHint'), r ? { x: r.left + 16, y: r.top + 8 } : { x: 40, y: 60 }, 0, 0);
        if (image || text !== '') hint(!!image);
        else void readClipboardImage().then((file) => hint(!!file));
        return;
      }
      const element = edit.editedElement(current);
      if (!element || !target || !element.contains(target)) return;
      e.preventDefault();
      const plain = current.kind === 'code' || current.kind === 'html';
      const caret = () => {
        const sel = window.getSelection();
        return sel && sel.rangeCount > 0 ? sel.getRangeAt(0).cloneRange() : null;
      };
      if (image || text === '') {
        const refuse = () => store.showHint(translate(current.kind === 'code' ? 'edit.noImageInCode' : 'edit.noImageInHtml'), topLeft(element));
        if (plain && image) return refuse();
        const range = caret();
        const file = image?.getAsFile();
        void (file ? Promise.resolve(file) : readClipboardImage()).then((found) => {
          if (found && plain) refuse();
          else if (found) edit.pasteImage(current, found, range);
        });
        return;
      }
      if (plain) return typeText(text.replace(/\r\n?/g, '\n'));
      if (current.kind === 'cell') return typeText(text.replace(/[ \t]*(?:\r\n?|\n)[ \t]*/g, ' '));
      if (/[\r\n]/.test(text)) {
        const pad = linePad(current, store.sourceOf(current.path));
        typeText(INSERT_MARK);
        edit.commitEdit((t, nl) => t.replace(INSERT_MARK, indentLines(text, pad, nl)));
        return;
      }
      typeText(text);
    };

    const input = (e: Event) => {
      const el = e.target instanceof Element ? e.target : e.target instanceof Node ? e.target.parentElement : null;
      if (el?.closest('article.doc')) edit.noteTyped();
    };

    const compositionstart = (e: CompositionEvent) => {
      if (store.blocked() || sessionOf(edit.editingRef.current) || isTextField(e.target)) return;
      edit.deleteAcrossBlocks();
    };

    document.addEventListener('mousedown', mousedown);
    document.addEventListener('mousemove', mousemove);
    document.addEventListener('mouseup', mouseup);
    document.addEventListener('click', click);
    document.addEventListener('paste', paste);
    document.addEventListener('compositionstart', compositionstart);
    document.addEventListener('input', input, true);
    document.addEventListener('input', edit.onInput);
    document.addEventListener('compositionend', edit.onInput);
    return () => {
      document.removeEventListener('input', input, true);
      document.removeEventListener('mousedown', mousedown);
      document.removeEventListener('mousemove', mousemove);
      document.removeEventListener('mouseup', mouseup);
      document.removeEventListener('click', click);
      document.removeEventListener('paste', paste);
      document.removeEventListener('compositionstart', compositionstart);
      document.removeEventListener('input', edit.onInput);
      document.removeEventListener('compositionend', edit.onInput);
    };
  }, [edit, store]);
}

/** What a replayed press opens at a window point (or null). */
function replayAt(x: number, y: number, edit: EditController): EditingState {
  const { store } = edit;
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
  const tab = activeTabOf(viewById(store.views(), viewId));
  const toggle = el.closest('.md-toggle');
  // The click of this press never comes (its element was rebuilt): the row highlight is given here.
  if (tab && !toggle && el.closest('article.doc')) highlightRowAt(store, tab.path, el);
  if (toggle) {
    const secid = toggle.closest('.md-section')?.getAttribute('data-secid');
    const path = viewById(store.views(), viewId)?.activePath;
    if (secid !== null && secid !== undefined && path) store.toggleSection(path, secid);
    return null;
  }
  // A view held by a feature (the read-aloud panel) takes no edit and no lock signal from a replayed press either.
  if (edit.viewHeld(viewId)) return null;
  if (!tab || tab.locked) {
    if (tab && el.closest(EDITABLE_ATTRS)) store.onLockedOp(tab.path);
    return null;
  }
  if (tab.source === null) return null;
  const caret = { x, y };
  if (el.closest('input[type="checkbox"]') || el.closest('img')) {
    edit.clickTaken(viewId, el, new MouseEvent('click', { clientX: x, clientY: y }));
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
