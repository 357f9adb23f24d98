/**
 * The editing interface that floats over a document: the format toolbar over selected text, the link popover and
 * the selected image. The state lives here (one per window, beside the window store); the operations write into
 * the open session's element or, outside a session, into the source as one undo step.
 */
import { flushSync } from 'react-dom';
import { assetUrl } from '../../common/bridge';
import { IMAGE_EXTENSIONS } from '../../common/constants';
import { translate } from '../../common/i18n';
import { normalizePath } from '../../common/paths';
import { safeHref } from '../../render/safeHref';
import { activeTabOf, findTab, renderPending, viewById } from '../model';
import { insertImageElement } from '../images/insert';
import { pickFiles } from '../images/pickers';
import { imageLinkForFile } from '../images/saveRules';
import type { WindowStore } from '../windowStore';
import type { EditController } from './controller';
import { parseRange, prepareSpelling, sessionOf, viewElement, type EditKind } from './editSession';
import { blockSource, blockToMarkdown, cellWriter, isEditableBlock } from './markdown';
import { windowRect } from './ImageResizer';
import { blockTypeOf, flatCopy, inlineStyleTransform, multiBlockSelection, rewriteBlocks, type BlockChange, type BlockType, type InlineStyle } from './multiBlock';
import { htmlBlockGuard, lineBreakOf, linePrefix, nextOrderedNumber, removeBlock, type BlockKind } from './source';
import { convertBlock, convertListItem } from './structure';
import { keepingSpelling, respell } from './spelling';

/** The blocks of a multi-block toolbar: its view, document and the blocks' `data-pos` ranges. */
export interface MultiTarget {
  viewId: number;
  path: string;
  pos: string[];
}

export interface FormatToolbar {
  x: number;
  y: number;
  kind: Exclude<EditKind, 'code' | 'html'> | 'multi';
  type: BlockType;
  multi?: MultiTarget;
}

export interface LinkPopover {
  x: number;
  y: number;
  url: string;
}

export type ImageSelection =
  | { viewId: number; path: string; live: true; idx: number }
  | { viewId: number; path: string; live?: undefined; kind: 'pos' | 'cellpos'; pos: string; idx: number };

export interface OverlayState {
  toolbar: FormatToolbar | null;
  link: LinkPopover | null;
  image: ImageSelection | null;
}

/** Control characters: never part of an address typed for a link. */
const CONTROL = /[\u0000-\u001f\u007f]/;

/** A typed link address as it may be written, or null when it is refused (a script scheme, a control character). */
export function linkAddress(url: string): string | null {
  if (CONTROL.test(url) || !safeHref(url)) return null;
  // Angle brackets cannot stand in a Markdown destination of either form.
  return url.replace(/</g, '%3C').replace(/>/g, '%3E');
}

const imagesOf = (el: Element): HTMLImageElement[] => Array.from(el.querySelectorAll('img'));

export class EditOverlays {
  private state: OverlayState = { toolbar: null, link: null, image: null };
  private readonly listeners = new Set<() => void>();
  /** The selection the link popover acts on, kept while it is open. */
  private linkRange: Range | null = null;

  constructor(
    readonly store: WindowStore,
    readonly edit: EditController,
  ) {
    // A session that ends takes its toolbar and popover along; a lock or unlock drops the selected image.
    let lastEditing = store.get().editing;
    let lastViews = store.get().views;
    store.subscribe(() => {
      const { editing, views } = store.get();
      if (editing !== lastEditing) {
        lastEditing = editing;
        if (!sessionOf(editing) && (this.state.toolbar?.kind !== 'multi' || this.state.link)) this.closeSessionTools();
      }
      if (views !== lastViews) {
        const image = this.state.image;
        const locked = (v: typeof views) => (image ? findTab(v, image.path)?.tab.locked : undefined);
        if (image && locked(views) !== locked(lastViews)) this.set({ image: null });
        lastViews = views;
      }
    });
  }

  get = (): OverlayState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  set = (part: Partial<OverlayState>): void => {
    if (!Object.entries(part).some(([k, v]) => this.state[k as keyof OverlayState] !== v)) return;
    this.state = { ...this.state, ...part };
    for (const l of [...this.listeners]) l();
  };

  clearImage = (): void => this.set({ image: null });

  private closeSessionTools(): void {
    this.linkRange = null;
    this.set({ toolbar: null, link: null });
  }

  // The toolbar.

  /** The toolbar for the page's selection now (null: none). */
  toolbarFor = (sel: Selection | null): FormatToolbar | null => {
    if (!sel || sel.rangeCount === 0 || sel.isCollapsed) return null;
    const range = sel.getRangeAt(0);
    const session = sessionOf(this.edit.editingRef.current);
    if (!session) return this.multiToolbar(range);
    if (session.kind === 'code' || session.kind === 'html') return null;
    const element = this.edit.editedElement(session);
    if (!element || !sel.anchorNode || !sel.focusNode || !element.contains(sel.anchorNode) || !element.contains(sel.focusNode)) return null;
    const r = windowRect(range.getBoundingClientRect(), element);
    return { x: r.left, y: r.top, kind: session.kind, type: blockTypeOf(element) };
  };

  private multiToolbar(range: Range): FormatToolbar | null {
    const root = range.commonAncestorContainer;
    const doc = (root instanceof Element ? root : root.parentElement)?.closest('.doc');
    const viewId = Number(doc?.closest('[data-view-id]')?.getAttribute('data-view-id'));
    const tab = doc && Number.isFinite(viewId) ? activeTabOf(viewById(this.store.views(), viewId)) : null;
    if (!doc || !tab || tab.source === null || renderPending(tab) || this.edit.viewHeld(viewId)) return null;
    const blocks = multiBlockSelection(range, doc);
    if (!blocks) return null;
    const r = windowRect(range.getBoundingClientRect(), doc);
    return { x: r.left, y: r.top, kind: 'multi', type: blocks.type, multi: { viewId, path: tab.path, pos: blocks.pos } };
  }

  /** The document of a multi-block toolbar, still as it was shown, with its source; null when it moved on. */
  private multiDoc(multi: MultiTarget): { doc: Element; source: string } | null {
    if (sessionOf(this.edit.editingRef.current)) return null;
    // The view must still show that document: a toolbar left over from before a tab switch changes nothing.
    const tab = activeTabOf(viewById(this.store.views(), multi.viewId));
    const doc = viewElement(document, multi.viewId)?.querySelector('.doc');
    if (!tab || tab.path !== multi.path || !doc || tab.source === null || renderPending(tab)) return null;
    if (tab.locked) {
      this.store.onLockedOp(tab.path);
      return null;
    }
    return { doc, source: tab.source };
  }

  /**
   * Applies a change to every block of a multi-block selection as one undo step, then selects the blocks again.
   * Nothing changes when a block is no longer shown.
   */
  editBlocks = (multi: MultiTarget, change: (elements: Element[]) => BlockChange, startShift = 0): void => {
    const at = this.multiDoc(multi);
    if (!at) return;
    const find = (pos: string) =>
      Array.from(at.doc.querySelectorAll('[data-pos]')).find((el) => el.getAttribute('data-pos') === pos) ?? null;
    const elements = multi.pos.map(find);
    if (elements.some((el) => el === null)) return;
    const result = rewriteBlocks(at.source, multi.pos, find, change(elements as Element[]));
    if (!result) return;
    flushSync(() => this.edit.setSource(multi.path, result.src, at.source));
    this.reselect(multi, result.start + startShift, result.end);
  };

  /** Selects from the start of the block at `start` to the end of the block ending at `end`, once it is rendered. */
  private reselect(multi: MultiTarget, start: number, end: number, frames = 600): void {
    const tab = findTab(this.store.views(), multi.path)?.tab;
    if (!tab) return;
    if (renderPending(tab)) {
      if (frames > 0) requestAnimationFrame(() => this.reselect(multi, start, end, frames - 1));
      return;
    }
    const doc = viewElement(document, multi.viewId)?.querySelector('.doc');
    const blocks = Array.from(doc?.querySelectorAll('[data-pos]') ?? []);
    const first = blocks.find((el) => parseRange(el.getAttribute('data-pos'))?.[0] === start);
    const last = blocks.find((el) => parseRange(el.getAttribute('data-pos'))?.[1] === end);
    const sel = window.getSelection();
    if (!first || !last || !sel) {
      this.set({ toolbar: null });
      return;
    }
    sel.setBaseAndExtent(first, 0, last, last.childNodes.length);
    this.set({ toolbar: this.toolbarFor(sel) });
  }

  /** Every selected block turned into another kind; list items keep their text and get the new marker. */
  changeBlocksType = (multi: MultiTarget, kind: BlockKind): void => {
    const first = parseRange(multi.pos[0])?.[0] ?? 0;
    this.editBlocks(
      multi,
      () => (el, source, start, end, nl, i) => {
        const old = source.slice(start, end);
        if (el.tagName === 'LI' && (kind === 'li' || kind === 'task' || kind === 'ol')) {
          const next = convertListItem(old, kind, i, linePrefix(source, start));
          return next === old ? null : { src: source.slice(0, start) + next + source.slice(end), start, end: start + next.length };
        }
        const md = blockToMarkdown(flatCopy(el));
        if (md === '') return null;
        return convertBlock(source, start, end, el, md, kind, nl, kind === 'ol' ? nextOrderedNumber(source, first, i) : null);
      },
      // A quote's paragraph starts after its marker.
      kind === 'quote' ? 2 : 0,
    );
  };

  /** Bold, italic, strikethrough or code over every selected block: removed when all of them are wholly in it. */
  toggleInlineStyle = (multi: MultiTarget, style: InlineStyle): void =>
    this.editBlocks(multi, (elements) => inlineStyleTransform(elements, style));

  /** A toolbar button in a session: the webview's command on the selection inside the edited element. */
  sessionCommand = (command: 'bold' | 'italic' | 'strikeThrough'): void => {
    if (!this.sessionSelection()) return;
    document.execCommand(command);
  };

  /** The selection (non-collapsed unless `caret`) inside the open rich-text session's element, or null. */
  private sessionSelection(caret = false): { sel: Selection; element: HTMLElement } | null {
    const session = sessionOf(this.edit.editingRef.current);
    if (!session || session.kind === 'code' || session.kind === 'html') return null;
    const element = this.edit.editedElement(session);
    const sel = window.getSelection();
    if (!element || !sel || sel.rangeCount === 0 || (sel.isCollapsed && !caret)) return null;
    if (!sel.anchorNode || !sel.focusNode || !element.contains(sel.anchorNode) || !element.contains(sel.focusNode)) return null;
    return { sel, element };
  }

  /** Inline code on the selection: a code span around the anchor is undone, else the selection becomes one. */
  toggleInlineCode = (): void => {
    const at = this.sessionSelection();
    if (!at) return;
    const anchor = at.sel.anchorNode instanceof Element ? at.sel.anchorNode : at.sel.anchorNode?.parentElement;
    const code = anchor?.closest('code');
    if (code && at.element.contains(code) && code !== at.element) {
      const parent = code.parentNode;
      code.replaceWith(document.createTextNode(code.textContent ?? ''));
      parent?.normalize();
      return;
    }
    const text = at.sel.toString().replace(/&/g, '&amp;').replace(/</g, '&lt;');
    document.execCommand('insertHTML', false, `<code>${text}</code>`);
  };

  // The link popover.

  openLinkPopover = (): void => {
    const at = this.sessionSelection();
    if (!at) return;
    const range = at.sel.getRangeAt(0).cloneRange();
    const r = windowRect(range.getBoundingClientRect(), at.element);
    const anchor = at.sel.anchorNode instanceof Element ? at.sel.anchorNode : at.sel.anchorNode?.parentElement;
    const link = anchor?.closest('a');
    const url = link && at.element.contains(link) ? (link.getAttribute('href') ?? '') : 'https://';
    this.linkRange = range;
    this.set({ link: { x: Math.max(8, Math.min(r.left, window.innerWidth - 320)), y: r.bottom + 6, url } });
  };

  closeLinkPopover = (): void => {
    this.linkRange = null;
    this.set({ link: null });
  };

  /**
   * Links the remembered selection to an address, or unlinks it for an empty one.
   * @returns false when the address is refused (the popover stays open with a hint)
   */
  applyLink = (url: string, hintAt?: { x: number; y: number }): boolean => {
    const address = url === '' ? '' : linkAddress(url);
    if (address === null) {
      this.store.showHint(translate('edit.linkRefused'), hintAt ?? { x: this.state.link?.x ?? 40, y: this.state.link?.y ?? 60 });
      return false;
    }
    const range = this.linkRange;
    this.closeLinkPopover();
    const session = sessionOf(this.edit.editingRef.current);
    const element = session ? this.edit.editedElement(session) : null;
    if (!range || !element || !element.contains(range.commonAncestorContainer)) return true;
    // Inside one link the address is that whole link's: the command would split it at the selection otherwise.
    const around = (n: Node) => (n instanceof Element ? n : n.parentElement)?.closest('a') ?? null;
    const link = around(range.startContainer);
    if (link && element.contains(link) && link === around(range.endContainer)) range.selectNode(link);
    const sel = window.getSelection();
    sel?.removeAllRanges();
    sel?.addRange(range);
    if (address === '') document.execCommand('unlink');
    else document.execCommand('createLink', false, address);
    return true;
  };

  /** The toolbar's image button: a chosen image file is linked where it is, at the selection of the session. */
  insertImageFromFile = async (): Promise<void> => {
    const at = this.sessionSelection(true);
    if (!at) return;
    const session = sessionOf(this.edit.editingRef.current)!;
    const range = at.sel.getRangeAt(0).cloneRange();
    const chosen = await pickFiles([{ name: translate('edit.insertImage'), extensions: [...IMAGE_EXTENSIONS] }]);
    if (!chosen) return;
    // The session must still be the one the button was pressed in.
    const now = sessionOf(this.edit.editingRef.current);
    if (!now || now.path !== session.path || now.pos !== session.pos || now.kind !== session.kind) return;
    const element = this.edit.editedElement(now);
    if (this.store.sourceOf(now.path) === null || !element || !element.contains(range.startContainer)) return;
    const file = normalizePath(chosen);
    insertImageElement(element, range, assetUrl(file), imageLinkForFile(now.path, file), 0);
  };

  // The selected image.

  /** The click step of images: an image in an editable block, a cell or the insert element is selected. */
  imageClick = (viewId: number, target: Element, event: MouseEvent): boolean => {
    const img = target.closest('img');
    const block = img?.parentElement?.closest('[data-cellpos],[data-pos],.md-phantom');
    const tab = activeTabOf(viewById(this.store.views(), viewId));
    if (!img || !block || !tab || !block.closest('article.doc')) return false;
    if (!block.classList.contains('md-phantom') && !isEditableBlock(block)) return false;
    event.preventDefault();
    this.selectImage(viewId, tab.path, block, img);
    return true;
  };

  selectImage = (viewId: number, path: string, block: Element, img: Element): void => {
    const session = sessionOf(this.edit.editingRef.current);
    const edited = session && session.viewId === viewId && session.path === path ? this.edit.editedElement(session) : null;
    const idx = imagesOf(block).indexOf(img as HTMLImageElement);
    if (idx < 0) return;
    if (edited && edited === block) {
      const sel = window.getSelection();
      const r = document.createRange();
      r.setStartAfter(img);
      r.collapse(true);
      sel?.removeAllRanges();
      sel?.addRange(r);
      this.set({ image: { viewId, path, live: true, idx } });
      return;
    }
    const kind = block.hasAttribute('data-cellpos') ? 'cellpos' : block.hasAttribute('data-pos') ? 'pos' : null;
    let range = kind ? parseRange(block.getAttribute(`data-${kind}`)) : null;
    if (!kind || !range) return;
    const result = this.edit.commitEdit();
    if (result.rejected) return;
    if (result.changed && result.path === path && result.start !== undefined && result.end !== undefined) {
      const delta = result.delta ?? 0;
      if (range[0] === result.start) range = [range[0], result.end + delta];
      else if (range[0] >= result.end) range = [range[0] + delta, range[1] + delta];
    }
    this.set({ image: { viewId, path, kind, pos: `${range[0]}:${range[1]}`, idx } });
  };

  /** The selected image element, or null when it is gone. */
  selectedImage = (): HTMLImageElement | null => {
    const image = this.state.image;
    if (!image) return null;
    const view = viewElement(document, image.viewId);
    if (image.live) {
      const session = sessionOf(this.edit.editingRef.current);
      if (!session || session.viewId !== image.viewId || session.path !== image.path) return null;
      const element = this.edit.editedElement(session);
      return element ? (imagesOf(element)[image.idx] ?? null) : null;
    }
    const attr = `data-${image.kind}`;
    const block = Array.from(view?.querySelectorAll(`.doc [${attr}]`) ?? []).find((el) => el.getAttribute(attr) === image.pos);
    return block ? (imagesOf(block)[image.idx] ?? null) : null;
  };

  /** Sets the selected image's width (a whole number ≥ 16) or, with null, its natural size. */
  resizeImage = (width: number | null): void => {
    const img = this.selectedImage();
    const image = this.state.image;
    if (!img || !image) return;
    const size = (el: Element) => {
      if (width === null) {
        el.removeAttribute('width');
        el.removeAttribute('height');
      } else {
        el.setAttribute('width', String(width));
        el.removeAttribute('height');
      }
      if (el instanceof HTMLElement) {
        el.style.width = '';
        el.style.height = '';
      }
    };
    if (image.live) return size(img);
    this.writePlaced(image, img, (copyImg) => {
      size(copyImg);
      // A sized image is written as a tag of its own, not as the reference it came from.
      if (width !== null) copyImg.removeAttribute('data-ref-src');
    });
  };

  deleteImage = (): void => {
    const img = this.selectedImage();
    const image = this.state.image;
    if (!img || !image) return;
    if (image.live) {
      img.remove();
      this.set({ image: null });
      return;
    }
    const tab = findTab(this.store.views(), image.path)?.tab;
    if (tab?.locked) {
      this.store.onLockedOp(image.path);
      return;
    }
    this.set({ image: null });
    this.writePlaced(image, img, (copyImg) => copyImg.remove());
  };

  /**
   * Writes a change of a placed image into the source: the change is made on a raw copy of its block, which is
   * written anew keeping the spelling of the text around the image.
   */
  private writePlaced(image: Extract<ImageSelection, { kind: string }>, img: HTMLImageElement, change: (copyImg: Element) => void): void {
    const attr = `data-${image.kind}`;
    const block = img.closest(`[${attr}]`);
    const tab = findTab(this.store.views(), image.path)?.tab;
    const range = parseRange(block?.getAttribute(attr));
    if (!block || !tab || tab.source === null || !range || renderPending(tab)) return;
    const source = tab.source;
    const [start, end] = range;
    const old = source.slice(start, end);
    const nl = lineBreakOf(source);
    const copy = block.cloneNode(true) as Element;
    const copyImg = imagesOf(copy)[image.idx];
    if (!copyImg) return;
    // The image is marked before flattening: a reference image becomes text there unless it is sized.
    change(copyImg);
    const flat = flatCopy(copy);
    const before = flatCopy(block);
    const map = prepareSpelling(before, old);
    let next: string | null;
    if (image.kind === 'cellpos') {
      const md = blockToMarkdown(flat);
      next = md === '' ? '' : respell(map, md, cellWriter);
    } else next = blockSource(flat, old, linePrefix(source, start), nl, keepingSpelling(map));
    let src: string;
    if (next === null) src = removeBlock(source, start, end, nl).src;
    else if (next === old) return this.edit.refreshTab(image.path);
    else src = source.slice(0, start) + next + htmlBlockGuard(source, end, next, nl) + source.slice(end);
    this.edit.setSource(image.path, src, source);
    if (this.state.image && next !== null) this.set({ image: { ...image, pos: `${start}:${start + next.length}` } });
  }

  /** The keys and presses while an image is selected (capture phase, before any other handler). */
  imageMouseDown = (e: MouseEvent): void => {
    if (!this.state.image) return;
    const target = e.target instanceof Element ? e.target : null;
    if (target?.closest('[data-img-resizer]') || (target && target === this.selectedImage())) return;
    this.set({ image: null });
  };

  imageKeyDown = (e: KeyboardEvent): void => {
    const image = this.state.image;
    if (!image || (e.target instanceof Element && e.target.closest('[data-img-resizer]'))) return;
    if (e.key === 'Escape') {
      this.set({ image: null });
      if (image.live) {
        e.preventDefault();
        e.stopImmediatePropagation();
      }
      return;
    }
    if (e.key === 'Delete' || e.key === 'Backspace') {
      e.preventDefault();
      e.stopImmediatePropagation();
      this.deleteImage();
      return;
    }
    if (image.live && !/^(Shift|Control|Alt|Meta)$/.test(e.key)) this.set({ image: null });
  };
}
