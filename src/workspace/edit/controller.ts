/**
 * The window's editing controller: the one open edit session (kept in the window store), its start, commit and
 * cancel, the source update with its undo step, undo and redo, the deletion over a document selection, and the keys
 * of a session and of a selection. The DOM side (preparing the edited element, the replay of a press that ended a
 * session, the pointer, paste and input-method listeners) is `useEditingListeners`.
 *
 * Other features plug in by registration: `addSessionKeys` (block structure keys; `addFirstKeys` for keys that
 * must be seen before the edited element is looked up), `addInput` (input and composition end, mouse presses),
 * `addClick` (task boxes, images), `addViewGuard` (a view that shows something other than its editable document)
 * and `setImagePaste` (pasted images).
 */
import { flushSync } from 'react-dom';
import { bridge } from '../../common/bridge';
import { INSERT_MARK } from '../../common/constants';
import { translate } from '../../common/i18n';
import { findNewDisallowedTag, parseMarkdown } from '../../render';
import { tableViewOf } from '../../render/table';
import { activeTabOf, findTab, renderPending, renderPendingAt, rerendered, updateTab, viewById, type Tab, type View } from '../model';
import type { NoticeKind } from '../notices/notices';
import { usageHit } from '../../telemetry/usage';
import type { EditPort, WindowStore } from '../windowStore';
import { notePlace } from '../views/keepPlace';
import { deleteSelection } from './across';
import { createBlockTypeChange } from './blockType';
import { caretRect, setCaret, topLeft, typeLineBreak } from './caret';
import {
  editedElementIn,
  findContinuation,
  pendingText,
  planCommit,
  sessionOf,
  viewElement,
  type Caret,
  type CommitPlan,
  type EditingState,
  type EditResult,
  type EditSession,
} from './editSession';
import { isEditableBlock, textPoint, visibleText } from './markdown';
import type { Preparation } from './prepare';
import { keyWithoutSession } from './selectionKeys';
import type { UndoStore } from './undo';

/**
 * How long typing pauses before the text a commit would write is readied (see `readyCommit`), ms. A readying takes
 * 40-80 ms at 100 KB: from a later start, a commit 300 ms after the last key often came before it ended and parsed
 * itself.
 */
const READY_AFTER_MS = 150;

/** What a deletion over a document selection also does: copy it first (cut), or put text in its place. */
export interface AcrossOptions {
  cut?: boolean;
  insertText?: string;
}

/** Keys of a feature during a session: true when taken. */
export type SessionKeys = (event: KeyboardEvent, session: EditSession, element: HTMLElement) => boolean;
/** Keys of a feature seen before the session's element is looked up (it may not be rendered yet). */
export type FirstKeys = (event: KeyboardEvent, session: EditSession) => boolean;
/** A feature's part in the document's input, composition end and mouse press listeners. */
export interface InputSteps {
  input?: (event: Event) => void;
  press?: (event: MouseEvent) => void;
}
/** A click step of a feature in a document's click chain: true when taken. */
export type ClickStep = (viewId: number, target: Element, event: MouseEvent) => boolean;
/** An image pasted into a session's element: the session, the image file and a copy of the caret range at the paste. */
export type ImagePaste = (session: EditSession, file: File, range: Range | null) => void;

export class EditController implements EditPort {
  /** The prepared element of the open session (set by the view side). */
  preparation: { session: EditSession; prep: Preparation } | null = null;
  private readonly sessionKeys: SessionKeys[] = [];
  private readonly firstKeys: FirstKeys[] = [];
  private readonly inputSteps: InputSteps[] = [];
  private readonly clicks: ClickStep[] = [];
  private readonly viewGuards: ((viewId: number) => boolean)[] = [];
  private imagePaste: ImagePaste | null = null;

  /** Read synchronously by handlers that run later in the same event. */
  readonly editingRef: { readonly current: EditingState };

  constructor(readonly store: WindowStore) {
    this.editingRef = { get current() { return store.get().editing; } };
    store.setEdit(this);
  }

  get undo(): UndoStore {
    return this.store.undo;
  }

  getViews = (): readonly View[] => this.store.views();

  /** Adds keys taken during a session before the controller's own (Escape, Enter). */
  addSessionKeys(keys: SessionKeys): void {
    this.sessionKeys.push(keys);
  }

  /** Adds keys taken during a session before its element is looked up. */
  addFirstKeys(keys: FirstKeys): void {
    this.firstKeys.push(keys);
  }

  /** Adds steps to the document's input, composition end and mouse press listeners. */
  addInput(steps: InputSteps): void {
    this.inputSteps.push(steps);
  }

  /** An input or composition end event in the document. */
  onInput = (event: Event): void => {
    this.inputSteps.forEach((s) => s.input?.(event));
    // The first input of a session readies at once: a parse thread starts (or wakes) and compiles the parser on
    // this text, so the readying in the pause finds it warm, as a commit soon after the pause needs.
    const session = sessionOf(this.editingRef.current);
    if (session && this.readiedSession !== session) {
      this.readiedSession = session;
      setTimeout(this.readyCommit, 0);
    }
    clearTimeout(this.readyTimer);
    this.readyTimer = setTimeout(this.readyCommit, READY_AFTER_MS);
  };

  private readyTimer: ReturnType<typeof setTimeout> | undefined;
  /** The session whose first input was readied at once. */
  private readiedSession: EditSession | null = null;
  /** The last readying: one at a time, so the next finds the thread the last one warmed free. */
  private readying: Promise<void> = Promise.resolve();

  /**
   * In a pause of typing, readies the parse of the text a commit of the open session would write: the commit then
   * finds it parsed (on worker threads meanwhile) instead of parsing it while the user waits.
   */
  private readyCommit = (): void => {
    const session = sessionOf(this.editingRef.current);
    if (!session) return;
    try {
      const planned = this.planOf(session, this.editedElement(session), this.preparationOf(session));
      if (planned?.plan.type === 'write') {
        const { src } = planned.plan;
        const tv = tableViewOf(planned.tab);
        this.readying = this.readying.then(() => this.store.prepareRender(src, tv));
      }
    } catch {
      // Only a readying: the commit does the work itself.
    }
  };

  /** The prepared element of a session, when it is that session's. */
  private preparationOf(session: EditSession): Preparation | null {
    return this.preparation?.session === session ? this.preparation.prep : null;
  }

  /**
   * What a commit of a session would write now, over its tab's text; null when nothing of the element can be placed:
   * it was rebuilt, or the text changed under the session (a reload).
   */
  private planOf(
    session: EditSession,
    element: HTMLElement | null,
    prep: Preparation | null,
    transform?: (text: string, nl: string) => string,
  ): { plan: CommitPlan; tab: Tab; source: string } | null {
    const tab = findTab(this.store.views(), session.path)?.tab;
    const source = tab?.source ?? null;
    if (!tab || !element || source === null || !prep || prep.element !== element || prep.source !== source) return null;
    return { plan: planCommit(session, element, source, { ...prep.prepared, language: prep.language?.value.trim() }, transform), tab, source };
  }

  /** A mouse press in the document. */
  onPress = (event: MouseEvent): void => this.inputSteps.forEach((s) => s.press?.(event));

  /** Adds a click step, tried after links, rules and HTML blocks and before cells and blocks. */
  addClick(step: ClickStep): void {
    this.clicks.push(step);
  }

  /** Adds a question whether a view shows something else than its editable document (a diff, a reading panel). */
  addViewGuard(guard: (viewId: number) => boolean): void {
    this.viewGuards.push(guard);
  }

  /** Sets what an image pasted into a session does (none: the paste is dropped). */
  setImagePaste(paste: ImagePaste | null): void {
    this.imagePaste = paste;
  }

  /** An image pasted into the element of a session that takes images. */
  pasteImage = (session: EditSession, file: File, range: Range | null): void => this.imagePaste?.(session, file, range);

  /** Whether a registered feature holds the view: its clicks and selection are not editing's. */
  viewHeld = (viewId: number): boolean => this.viewGuards.some((guard) => guard(viewId));

  /** A registered click step took the click. */
  clickTaken = (viewId: number, target: Element, event: MouseEvent): boolean =>
    this.clicks.some((step) => step(viewId, target, event));

  setEditing = (state: EditingState): void => this.store.update(() => ({ editing: state, editTyped: false }));

  /** Notes the first input of the open session (its buttons turn on only then). */
  noteTyped = (): void => {
    if (sessionOf(this.editingRef.current) && !this.store.get().editTyped) this.store.update(() => ({ editTyped: true }));
  };

  private notice(text: string, kind: NoticeKind): void {
    this.store.showNotice(text, null, kind);
  }

  editedPath = (): string | null => sessionOf(this.editingRef.current)?.path ?? null;

  typedPath = (): string | null => (this.store.get().editTyped ? this.editedPath() : null);

  editedElement = (state: EditingState): HTMLElement | null => {
    const session = sessionOf(state);
    if (!session) return null;
    const prep = this.preparation;
    if (prep && prep.session === session && prep.prep.element.isConnected) return prep.prep.element;
    return editedElementIn(viewElement(document, session.viewId), session);
  };

  refreshTab = (path: string): void => {
    this.store.setViews((list) => updateTab(list, path, (t) => (t.source === null ? t : this.rendered(t, t.source))));
  };

  /**
   * A tab showing a new source. A long one renders in the background (the whole document renders anew, which
   * takes seconds per megabyte): until it is there the view keeps the previous rendering and takes no input.
   */
  private rendered(t: Tab, source: string): Tab {
    const { store } = this;
    return rerendered(t, source, tableViewOf(t), () => store.renderNow(source, tableViewOf(t)), store.renderLater);
  }

  /** Puts a text back as the path's source without an undo step: dirty when it differs from the saved text. */
  restoreSource = (path: string, text: string): void => {
    this.store.setViews((list) => updateTab(list, path, (t) => ({ ...this.rendered(t, text), dirty: text !== t.saved })));
  };

  setSource = (path: string, source: string, previous: string | null): void => {
    if (previous !== null) this.undo.push(path, previous);
    this.store.setViews((list) => updateTab(list, path, (t) => ({ ...this.rendered(t, source), dirty: true })));
  };

  /** The refusal of a new tag outside the whitelist: the session goes on, the caret goes to the tag. */
  private rejectDisallowedHtml(session: EditSession, element: HTMLElement, next: string, old: string): boolean {
    const raw = findNewDisallowedTag(parseMarkdown, next, old);
    if (!raw) return false;
    this.setEditing(session);
    this.notice(translate('edit.htmlAllowedOnly'), 'info');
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
    this.store.showHint(translate('edit.htmlNotAllowed', { raw }), anchor);
    return true;
  }

  commit = (): EditResult => this.commitEdit();

  commitEdit = (transform?: (text: string, nl: string) => string): EditResult => {
    const session = sessionOf(this.editingRef.current);
    if (!session) return { changed: false };
    const element = this.editedElement(session);
    const prep = this.preparationOf(session);
    this.setEditing(null);
    const planned = this.planOf(session, element, prep, transform);
    if (!element || !planned) return { changed: false };
    const { plan, source } = planned;
    switch (plan.type) {
      case 'none':
        return { changed: false };
      case 'refresh':
        this.refreshTab(session.path);
        return { changed: false, refreshed: true };
      case 'refuseFrontmatter':
        this.setEditing(session);
        this.store.showHint(translate('edit.frontmatterNoFence'), topLeft(element));
        return { changed: false, rejected: true };
      case 'write': {
        if (plan.check && this.rejectDisallowedHtml(session, element, plan.check.next, plan.check.old)) {
          return { changed: false, rejected: true };
        }
        notePlace(element);
        this.setSource(session.path, plan.src, source);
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
  };

  hasDisallowedHtml = (): boolean => {
    const session = sessionOf(this.editingRef.current);
    if (!session || session.kind === 'code') return false;
    const element = this.editedElement(session);
    const source = this.store.sourceOf(session.path);
    if (!element || source === null) return false;
    const prep = this.preparationOf(session)?.prepared ?? null;
    const texts = pendingText(session, element, source, prep);
    return !!texts && this.rejectDisallowedHtml(session, element, texts.next, texts.old);
  };

  /** Gives the open session's block another kind (the format toolbar, input assist). */
  readonly changeBlockType = createBlockTypeChange(this);

  cancel = (): void => this.cancelEdit();

  cancelEdit = (): void => {
    const session = sessionOf(this.editingRef.current);
    if (!session) return;
    this.setEditing(null);
    if (session.kind !== 'insert') this.refreshTab(session.path);
  };

  /** Deletes, cuts or replaces a document selection outside a session; true when the event was dealt with. */
  deleteAcrossBlocks = (options: AcrossOptions = {}): boolean => {
    const { store } = this;
    const sel = window.getSelection();
    if (!sel || sel.rangeCount === 0 || sel.isCollapsed) return false;
    const range = sel.getRangeAt(0);
    const root = range.commonAncestorContainer;
    const doc = (root instanceof Element ? root : root.parentElement)?.closest('.doc');
    const viewId = Number(doc?.closest('[data-view-id]')?.getAttribute('data-view-id'));
    const tab = doc && Number.isFinite(viewId) ? activeTabOf(viewById(store.views(), viewId)) : null;
    if (!doc || !tab || tab.source === null || this.viewGuards.some((guard) => guard(viewId))) return false;
    // The selection lies in the previous rendering: nothing to delete until the new one is there.
    if (renderPending(tab)) return true;
    if (tab.locked) {
      store.onLockedOp(tab.path);
      return true;
    }
    const result = deleteSelection(range, doc, tab.source);
    if (!result) {
      const r = typeof range.getBoundingClientRect === 'function' ? range.getBoundingClientRect() : doc.getBoundingClientRect();
      const key = options.cut ? 'edit.partialCut' : options.insertText !== undefined ? 'edit.partialReplace' : 'edit.partialDelete';
      store.showHint(translate(key), { x: r.left, y: r.top });
      return true;
    }
    if (options.cut) document.execCommand?.('copy');
    sel.removeAllRanges();
    const base = { viewId, path: tab.path, html0: null, ...(options.insertText ? { insertText: options.insertText } : {}) };
    if ('clear' in result) {
      this.setEditing({ ...base, kind: 'block', pos: result.clear.pos, caret: 'end', clear: true });
      return true;
    }
    this.setSource(tab.path, result.src, tab.source);
    const next = result.edit;
    if (next && 'insert' in next) this.setEditing({ ...base, kind: 'insert', caret: 'end', beforeKey: next.beforeKey });
    else if (next) this.setEditing({ ...base, kind: 'block', pos: next.pos, caret: next.caret });
    return true;
  };

  /** Selects a view's whole document (default: the edited view, else the active one); false without a document. */
  selectDocument = (viewId?: number): boolean => {
    usageHit('select_all');
    const id = viewId ?? sessionOf(this.editingRef.current)?.viewId ?? this.store.activeViewId();
    // The committed block is rendered anew at once, so that the selection holds the new nodes.
    flushSync(() => void this.commitEdit());
    const doc = viewElement(document, id)?.querySelector('.doc') ?? document.querySelector('[data-view-id] .doc');
    const sel = window.getSelection();
    if (!doc || !sel) return false;
    sel.selectAllChildren(doc);
    return true;
  };

  startEdit = (viewId: number, path: string, element: Element, caret: Caret): void => {
    // The element belongs to the previous rendering of a long document that renders anew.
    if (renderPendingAt(this.store.views(), path)) return;
    usageHit('edit_start');
    const session = sessionFor(viewId, path, element, caret);
    if (session) this.setEditing(session);
    else {
      const point = typeof caret === 'object' && 'x' in caret ? caret : topLeft(element);
      this.store.showHint(translate('edit.notEditable'), point);
    }
  };

  startInsert = (viewId: number, path: string, beforeKey: string | null): void => {
    if (renderPendingAt(this.store.views(), path)) return;
    usageHit('insert_block');
    const doc = viewElement(document, viewId)?.querySelector('article.doc');
    const source = this.store.sourceOf(path);
    const cont = doc && source !== null ? findContinuation(doc, source, beforeKey) : null;
    this.setEditing({ viewId, path, kind: 'insert', caret: 'end', html0: null, beforeKey, cont });
  };

  undoRedo = (redo: boolean): void => {
    usageHit(redo ? 'redo' : 'undo');
    const result = this.commitEdit();
    const { store, undo } = this;
    const views = store.views();
    const tab = activeTabOf(viewById(views, store.activeViewId()) ?? views[0]);
    if (!tab || tab.source === null) return;
    const path = tab.path;
    if (tab.locked) return store.onLockedOp(path);
    if (undo.size(path, redo) === 0) return;
    const current = result.changed && result.path === path && result.source !== undefined ? result.source : tab.source;
    if (!redo && result.changed && result.path === path && undo.size(path) >= 2 && undo.peek(path, false, 1) === current) {
      const top = undo.pop(path)!;
      undo.pop(path);
      undo.put(path, top, true);
      store.setViews((list) => updateTab(list, path, (t) => ({ ...t, dirty: current !== t.saved })));
      return;
    }
    const text = undo.pop(path, redo)!;
    undo.put(path, current, !redo);
    store.setViews((list) => updateTab(list, path, (t) => ({ ...this.rendered(t, text), dirty: text !== t.saved })));
  };

  undoState = (tab: Tab | null, state: EditingState = this.editingRef.current): { canUndo: boolean; canRedo: boolean } => {
    if (!tab || tab.locked) return { canUndo: false, canRedo: false };
    const session = sessionOf(state);
    return {
      canUndo: this.undo.size(tab.path) > 0 || (session?.path === tab.path && this.store.get().editTyped),
      canRedo: this.undo.size(tab.path, true) > 0,
    };
  };

  /** The keys of the document for editing: those of an open session, else those over a document selection. */
  onKey = (e: KeyboardEvent): boolean => {
    if (this.store.blocked()) return false;
    const current = sessionOf(this.editingRef.current);
    if (current) return this.onSessionKey(e, current);
    if (isTextField(e.target)) return false;
    return keyWithoutSession(e, this.deleteAcrossBlocks);
  };

  private onSessionKey(e: KeyboardEvent, current: EditSession): boolean {
    const target = e.target instanceof Element ? e.target : null;
    if (e.isComposing || target?.closest('[data-img-resizer]')) return false;
    if (target?.closest('[data-code-lang]')) {
      if (e.key === 'Enter' || e.key === 'Escape') {
        e.preventDefault();
        if (e.key === 'Enter') this.commitEdit();
        else this.cancelEdit();
        return true;
      }
      return false;
    }
    if (this.firstKeys.some((keys) => keys(e, current))) return true;
    const element = this.editedElement(current);
    if (!element) return false;
    if (this.sessionKeys.some((keys) => keys(e, current, element))) return true;
    if (e.key === 'Escape') {
      e.preventDefault();
      this.cancelEdit();
      return true;
    }
    if (e.key !== 'Enter') return false;
    const mod = e.ctrlKey || e.metaKey;
    if (mod) {
      e.preventDefault();
      this.commitEdit();
      return true;
    }
    if (current.kind === 'code' || current.kind === 'html') {
      if (!element.classList.contains('md-def')) return false;
      e.preventDefault();
      this.commitEdit();
      return true;
    }
    if (e.shiftKey) {
      e.preventDefault();
      if (/^H[1-6]$/.test(element.tagName)) this.store.showHint(translate('edit.noLineBreakInHeading'), topLeft(element));
      else typeLineBreak();
      return true;
    }
    if (current.kind !== 'cell') return false;
    e.preventDefault();
    this.commitEdit();
    return true;
  }
}

/** An input, a text area or editable content: keys and input methods there are the field's own. */
export function isTextField(target: EventTarget | null): boolean {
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
export function followLink(href: string, doc: Element): void {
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
