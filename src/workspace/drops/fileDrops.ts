/**
 * Files dragged from the desktop onto a main window. The window's own page sees no file paths, so a file drag that
 * enters it publishes the views' zones to the window's drop overlay and shows it; the overlay hands the drop back
 * as `os-file-drop` {paths, viewIndex}. Drags that carry neither files nor tabs are kept out of the page: plain text
 * may go into the open edit, anything else is refused.
 */
import { emitTo, invoke } from '../../common/bridge';
import { TAB_DRAG_TYPE } from '../../common/constants';
import { translate } from '../../common/i18n';
import { baseName, isImagePath, isMarkdownPath, overlayLabel } from '../../common/paths';
import { activeTabOf, type View } from '../model';
import { openPath } from '../open/open';
import { usageHit } from '../../telemetry/usage';
import type { WindowStore } from '../windowStore';

/** One view column as the overlay draws it: CSS pixels of the main page, and whether it takes images. */
export interface DropZone {
  x: number;
  w: number;
  accept: boolean;
}

/** File drags entering within this time of the last one publish nothing new (a drag enters many elements). */
export const ZONE_THROTTLE_MS = 300;

/** The host turns name bytes that are not UTF-8 into this character: such a name cannot be opened. */
const REPLACED = '\uFFFD';

/**
 * Whether a view takes dropped images: its shown tab is loaded, unlocked and not shown as an earlier version.
 * @param shownVersionPath the path whose earlier version the window shows, or null
 */
export function viewAccepts(view: View, shownVersionPath: string | null): boolean {
  const tab = activeTabOf(view);
  return !!tab && tab.source !== null && !tab.locked && tab.path !== shownVersionPath;
}

/** The zones of the page's view columns, paired in order with the views. */
export function dropZones(root: ParentNode, views: readonly View[], shownVersionPath: string | null): DropZone[] {
  const cols = Array.from(root.querySelectorAll<HTMLElement>('[data-view-col]'));
  return cols.slice(0, views.length).map((el, i) => {
    const r = el.getBoundingClientRect();
    return { x: r.left, w: r.width, accept: viewAccepts(views[i], shownVersionPath) };
  });
}

/** The page's `dragenter`: a file drag (at most once per `ZONE_THROTTLE_MS`) shows the overlay with the zones. */
export function fileDragEnter(
  store: WindowStore,
  e: DragEvent,
  last: { at: number },
  shownVersionPath: () => string | null = () => null,
): void {
  const types = Array.from(e.dataTransfer?.types ?? []);
  // WebKitGTK shows a desktop file drag as a URI list (without "Files"); the overlay reads the real paths, and a
  // list of web links gives none there.
  if (types.includes(TAB_DRAG_TYPE) || !(types.includes('Files') || types.includes('text/uri-list'))) return;
  const now = store.now();
  if (now - last.at < ZONE_THROTTLE_MS) return;
  last.at = now;
  const zones = dropZones(document, store.views(), shownVersionPath());
  emitTo(overlayLabel(), 'drop-zones', { zones }).catch(() => undefined);
  invoke('show_drop_overlay').catch(() => undefined);
}

/** What a drop of files does, decided from the paths alone. */
export interface DropPlan {
  /** Index of the view the files go to. */
  viewIndex: number;
  images: string[];
  markdown: string[];
  /** Names the host could not give as text: said in a notice, never opened. */
  unreadable: string[];
}

/**
 * Sorts an `os-file-drop` payload; null when it is malformed. The view index is clamped to the views.
 * @param viewCount the number of views of the window
 */
export function planDrop(payload: unknown, viewCount: number): DropPlan | null {
  const p = payload as { paths?: unknown; viewIndex?: unknown } | null;
  if (typeof p !== 'object' || p === null || !Array.isArray(p.paths)) return null;
  const paths = p.paths.filter((x): x is string => typeof x === 'string' && x !== '');
  const raw = typeof p.viewIndex === 'number' && Number.isFinite(p.viewIndex) ? Math.trunc(p.viewIndex) : 0;
  const plan: DropPlan = { viewIndex: Math.max(0, Math.min(raw, viewCount - 1)), images: [], markdown: [], unreadable: [] };
  for (const path of paths) {
    const wanted = isImagePath(path) ? plan.images : isMarkdownPath(path) ? plan.markdown : null;
    if (!wanted) continue;
    if (path.includes(REPLACED)) plan.unreadable.push(path);
    else wanted.push(path);
  }
  return plan;
}

/** The images of a drop, handed to the view they were dropped on. */
export type InsertDroppedImages = (viewId: number, paths: string[]) => void;

/**
 * Dropped images for a view's shown document: nothing without a loaded document or on an earlier version shown; a
 * locked document flashes its lock.
 * @returns the path of the document that takes the images, or null
 */
export function droppedImagesTarget(store: WindowStore, viewId: number, shownVersionPath: string | null = null): string | null {
  const tab = activeTabOf(store.views().find((v) => v.id === viewId));
  if (!tab || tab.source === null || tab.path === shownVersionPath) return null;
  if (tab.locked) {
    store.onLockedOp(tab.path);
    return null;
  }
  return tab.path;
}

/**
 * The overlay's `os-file-drop`: images go into the target view's document, Markdown files open there one after the
 * other in drop order, other files are ignored.
 */
export async function fileDrop(store: WindowStore, payload: unknown, insertImages?: InsertDroppedImages): Promise<void> {
  const views = store.views();
  const plan = planDrop(payload, views.length);
  if (!plan) return;
  const viewId = views[plan.viewIndex].id;
  if (plan.unreadable.length > 0) {
    store.showNotice(translate('shell.dropBadName'), plan.unreadable.map(baseName).join('\n'), 'info');
  }
  if (plan.images.length > 0) insertImages?.(viewId, plan.images);
  if (plan.markdown.length === 0) return;
  usageHit('open_drop');
  for (const path of plan.markdown) await openPath(store, path, viewId);
}

/**
 * The page's `dragover` and `drop` for drags that are neither files nor tabs (text, links, HTML from other
 * programs): they never navigate, and only plain text reaches an open edit.
 * @param fromThisPage the drag started in this page
 * @returns whether the event was such a drag (and was handled)
 */
export function foreignDrag(e: DragEvent, fromThisPage = false): boolean {
  const types = Array.from(e.dataTransfer?.types ?? []);
  // A selection dragged inside the page keeps the webview's own behaviour (a move within an edit).
  if (fromThisPage || types.includes('Files') || types.includes(TAB_DRAG_TYPE)) return false;
  const target = e.target instanceof Element ? e.target : (e.target as Node | null)?.parentElement ?? null;
  const editable = target?.closest('[contenteditable="true"], [contenteditable=""]') ?? null;
  const text = types.includes('text/plain');
  if (e.type === 'dragover') {
    // The page decides (so the webview never loads a dropped link): a copy into an edit, else no drop at all.
    e.preventDefault();
    if (e.dataTransfer) e.dataTransfer.dropEffect = editable && text ? 'copy' : 'none';
    return true;
  }
  e.preventDefault();
  if (!editable || !text) return true;
  const plain = e.dataTransfer?.getData('text/plain') ?? '';
  const range = document.caretRangeFromPoint?.(e.clientX, e.clientY);
  if (range && editable.contains(range.startContainer)) {
    const sel = window.getSelection();
    sel?.removeAllRanges();
    sel?.addRange(range);
  }
  if (plain !== '') document.execCommand('insertText', false, plain);
  return true;
}
