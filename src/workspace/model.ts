/**
 * The workspace model of one main window: its views (columns of tabs) and the tabs (open documents), with the pure
 * transitions the window's operations are built from. Every function takes the current list and answers a new one
 * (unchanged parts are shared), so the root component can apply them as functional updates on the newest state.
 *
 * Invariants kept by these transitions: 1 to `MAX_VIEWS` views; a path is held by at most one tab of the window;
 * `activePath` is null or the path of one of the view's own tabs.
 */
import type { ReactNode } from 'react';
import { FIRST_VIEW_ID } from '../common/constants';
import { baseName } from '../common/paths';
import { emptyTableView, tableViewOf, type TableView } from '../render/table';

/** One open document. */
export interface Tab {
  /** The file, exactly as it was opened; the tab's identity within the window. */
  path: string;
  /** `baseName` of the path: the tab's label. */
  name: string;
  /** The rendered document, or the load-failure paragraph. */
  content: ReactNode;
  /** The current Markdown text; null when the load failed (then never edited, polled or saved). */
  source: string | null;
  /** The text last read from or written to the file. */
  saved: string | null;
  /** The source holds changes not yet written. */
  dirty: boolean;
  /** Modification time (ms since 1970) at the last load or save; null: unknown, the tab is not polled. */
  mtime: number | null;
  /** Read-only; true for every opened or restored tab. */
  locked: boolean;
  /** The file has not answered for a while. */
  missing?: boolean;
  /** Render serial: raised by every new rendering of the document (absent counts 0). */
  seq?: number;
  /**
   * Load serial: raised when the file's text is loaded anew; the view then builds the document from nothing, while
   * a rendering of an edit keeps the elements of unchanged blocks (absent counts 0).
   */
  loads?: number;
  /**
   * A rendering of a long source running in the background: while its source is `source`, `content` is the
   * previous rendering and the document takes no input.
   */
  pending?: PendingRender;
  /** Load-animation serial: the view plays the load animation once per value. */
  anim?: number;
  /** Per-table view state (filters, sorts, widths, selection), keyed by table key; absent means none. */
  tableView?: TableView;
}

/** Sources from this length render anew in the background after a change (see `RenderLater`). */
export const RENDER_LATER_CHARS = 500_000;

/** A rendering in the background: the source it renders and its serial (the latest one for a tab wins). */
export interface PendingRender {
  source: string;
  serial: number;
  /** The content meanwhile is the top of this source (not a previous rendering). */
  top?: boolean;
}

/**
 * Starts rendering a long source in the background, with table views (when set), and answers its serial; null for a
 * source short enough to render at once.
 */
export type RenderLater = (source: string, tv: Pick<TableView, 'f' | 's'> | undefined) => number | null;

/** One column of the window. */
export interface View {
  /** Unique in the window, never reused. */
  id: number;
  /** Tabs in tab-bar order. */
  tabs: Tab[];
  /** The tab shown, or null for the empty view (also when tabs exist). */
  activePath: string | null;
  /** Share of the usable width; the shares of all views sum to 1. */
  frac: number;
  /** Raised whenever the view is to show its active document from its remembered position. */
  epoch: number;
  /** The rail's fold state of this view; absent follows the `railFolded` preference. */
  folded?: boolean;
}

/** What loading a file gives: the tab's document fields. */
export interface LoadedDocument {
  source: string | null;
  content: ReactNode;
  mtime: number | null;
  /** The renderer's notice about raw HTML shown as text. */
  notice: { text: string; sub?: string } | null;
  /** Only on failure: the failure as text. */
  error?: string;
  /** When `content` is only the document's top: the whole rendering, still running. */
  rest?: RenderingRest;
}

/** A document's whole rendering behind its top: started once, ends with the content and notice, never fails. */
export interface RenderingRest {
  /** @param ready when the page's own part of the work may start (see `RenderDocument`) */
  start(ready?: Promise<void>): Promise<{ content: ReactNode; notice: LoadedDocument['notice'] }>;
}

/** A found tab with its place. */
export interface TabPlace {
  view: View;
  tab: Tab;
  viewIndex: number;
  tabIndex: number;
}

/** The window's start: one empty view with the first id. */
export function initialViews(): View[] {
  return [{ id: FIRST_VIEW_ID, tabs: [], activePath: null, frac: 1, epoch: 0 }];
}

/** The tab holding exactly this path, searched view by view. */
export function findTab(views: readonly View[], path: string): TabPlace | null {
  for (let viewIndex = 0; viewIndex < views.length; viewIndex++) {
    const view = views[viewIndex];
    const tabIndex = view.tabs.findIndex((t) => t.path === path);
    if (tabIndex >= 0) return { view, tab: view.tabs[tabIndex], viewIndex, tabIndex };
  }
  return null;
}

/** The active view id to use: the given one when a view has it, else the first view's. */
export function validActiveViewId(views: readonly View[], activeViewId: number): number {
  return views.some((v) => v.id === activeViewId) ? activeViewId : views[0].id;
}

/** The view with the id, else null. */
export const viewById = (views: readonly View[], id: number | null | undefined): View | null =>
  views.find((v) => v.id === id) ?? null;

/** The tab a view shows, or null for the empty view. */
export function activeTabOf(view: View | null | undefined): Tab | null {
  if (!view || view.activePath === null) return null;
  return view.tabs.find((t) => t.path === view.activePath) ?? null;
}

function mapView(views: readonly View[], id: number, change: (view: View) => View): View[] {
  let hit = false;
  const next = views.map((v) => {
    if (v.id !== id) return v;
    hit = true;
    return change(v);
  });
  return hit ? next : (views as View[]);
}

/** Replaces the tab of a path wherever it is; the list is unchanged when no tab has the path. */
export function updateTab(views: readonly View[], path: string, change: (tab: Tab) => Tab): View[] {
  const place = findTab(views, path);
  if (!place) return views as View[];
  return mapView(views, place.view.id, (v) => ({
    ...v,
    tabs: v.tabs.map((t, i) => (i === place.tabIndex ? change(t) : t)),
  }));
}

/** The view shows the tab of the path (raising its epoch). Nothing changes when the view lacks that tab. */
export function activateTab(views: readonly View[], viewId: number, path: string): View[] {
  const view = viewById(views, viewId);
  if (!view || !view.tabs.some((t) => t.path === path)) return views as View[];
  return mapView(views, viewId, (v) => ({ ...v, activePath: path, epoch: v.epoch + 1 }));
}

/** The view stops showing a tab (its tabs stay): the empty view shows. */
export function showEmpty(views: readonly View[], viewId: number): View[] {
  return mapView(views, viewId, (v) => ({ ...v, activePath: null, epoch: v.epoch + 1 }));
}

/** A new tab for a freshly loaded document: locked, clean. */
export function newTabRecord(path: string, doc: LoadedDocument, anim: number): Tab {
  return {
    path,
    name: baseName(path),
    content: doc.content,
    source: doc.source,
    saved: doc.source,
    dirty: false,
    mtime: doc.mtime,
    locked: true,
    anim,
  };
}

/**
 * Puts a loaded document into the window: a tab already holding the path is refreshed in place (it keeps its
 * lock, missing flag, table views and position; the requested view is not used); otherwise a new tab is appended to
 * the requested view, else the active view, else the first. Either way that view shows the tab.
 * @returns the new views and the id of the view that now shows the document (to be made active)
 */
export function placeLoaded(
  views: readonly View[],
  path: string,
  doc: LoadedDocument,
  opts: { viewId?: number | null; activeViewId: number; anim: number; pending?: number },
): { views: View[]; viewId: number } {
  // A document shown by its top waits for the rest: it takes no input meanwhile.
  const waits = opts.pending !== undefined && doc.source !== null ? { pending: { source: doc.source, serial: opts.pending, top: true } } : {};
  const place = findTab(views, path);
  if (place) {
    const refreshed = mapView(views, place.view.id, (v) => ({
      ...v,
      tabs: v.tabs.map((t, i) =>
        i === place.tabIndex
          ? {
              ...t,
              content: doc.content,
              source: doc.source,
              saved: doc.source,
              dirty: false,
              mtime: doc.mtime,
              seq: (t.seq ?? 0) + 1,
              loads: (t.loads ?? 0) + 1,
              anim: opts.anim,
              ...waits,
            }
          : t,
      ),
      activePath: path,
      epoch: v.epoch + 1,
    }));
    return { views: refreshed, viewId: place.view.id };
  }
  const target = viewById(views, opts.viewId) ?? viewById(views, opts.activeViewId) ?? views[0];
  const tab = { ...newTabRecord(path, doc, opts.anim), ...waits };
  const next = mapView(views, target.id, (v) => ({
    ...v,
    tabs: [...v.tabs, tab],
    activePath: path,
    epoch: v.epoch + 1,
  }));
  return { views: next, viewId: target.id };
}

/**
 * Removes one tab from a view. When it was the shown tab, the view shows the tab now at its index, else the one
 * before it, else none, and its epoch rises. Nothing changes when the view lacks the tab.
 */
export function removeTab(views: readonly View[], viewId: number, path: string): View[] {
  const view = viewById(views, viewId);
  const index = view ? view.tabs.findIndex((t) => t.path === path) : -1;
  if (!view || index < 0) return views as View[];
  return mapView(views, viewId, (v) => {
    const tabs = v.tabs.filter((_, i) => i !== index);
    if (v.activePath !== path) return { ...v, tabs };
    const shown = tabs[index] ?? tabs[index - 1] ?? null;
    return { ...v, tabs, activePath: shown ? shown.path : null, epoch: v.epoch + 1 };
  });
}

/** Every tab's path, views in order and tabs in order. */
export const openPaths = (views: readonly View[]): string[] => views.flatMap((v) => v.tabs.map((t) => t.path));

/** The tabs holding unsaved edits, views in order. */
export const dirtyTabs = (views: readonly View[]): Tab[] => views.flatMap((v) => v.tabs.filter((t) => t.dirty));

/**
 * Renders every loaded tab again (after a change of the interface language: documents hold translated labels).
 * @param render the engine call for a source and the tab's table views
 */
export function rerenderAll(
  views: readonly View[],
  render: (source: string, tv: TableView | undefined, path: string) => ReactNode,
  later?: RenderLater,
): View[] {
  if (!views.some((v) => v.tabs.some((t) => t.source !== null))) return views as View[];
  return views.map((v) =>
    v.tabs.some((t) => t.source !== null)
      ? {
          ...v,
          tabs: v.tabs.map((t) =>
            t.source === null ? t : rerendered(t, t.source, tableViewOf(t), () => render(t.source!, t.tableView, t.path), later),
          ),
        }
      : v,
  );
}

/**
 * Changes the table view of the tab holding a path: the workspace's only writer of table views. A change of the
 * filters or sorts renders the loaded document anew (the view rebuilds it through `seq`); widths and the highlighted
 * row are applied by the view on the page and only stored.
 * @param change answers the new record, or the same one for no change (it gets the empty view when the tab has none)
 * @param render the engine call for a source with the filters and sorts to apply
 */
export function updateTableView(
  views: readonly View[],
  path: string,
  change: (tv: TableView) => TableView,
  render: (source: string, tv: Pick<TableView, 'f' | 's'> | undefined, path: string) => ReactNode,
  later?: RenderLater,
): View[] {
  const place = findTab(views, path);
  if (!place) return views as View[];
  const old = place.tab.tableView ?? emptyTableView;
  const tv = change(old);
  if (tv === old) return views as View[];
  return updateTab(views, path, (t) =>
    (tv.f !== old.f || tv.s !== old.s) && t.source !== null
      ? rerendered({ ...t, tableView: tv }, t.source, tableViewOf({ tableView: tv }), () => render(t.source!, tableViewOf({ tableView: tv }), t.path), later)
      : { ...t, tableView: tv },
  );
}

/** Whether a tab's document waits for the rendering of its current source (see `pending`). */
export const renderPending = (tab: Tab | null | undefined): boolean => !!tab?.pending && tab.pending.source === tab.source;

/** Whether the document of the tab holding a path waits for its rendering (see `renderPending`). */
export const renderPendingAt = (views: readonly View[], path: string): boolean => renderPending(findTab(views, path)?.tab);

/** A tab whose source renders anew: in the background when `later` takes it, else at once. */
export function rerendered(t: Tab, source: string, tv: Pick<TableView, 'f' | 's'> | undefined, render: () => ReactNode, later?: RenderLater): Tab {
  const seq = (t.seq ?? 0) + 1;
  const serial = later?.(source, tv) ?? null;
  return serial === null ? { ...t, source, content: render(), seq } : { ...t, source, pending: { source, serial }, seq };
}

/** The views with a background rendering put into the tabs still waiting for it. */
export function finishRender(views: readonly View[], serial: number, content: ReactNode): View[] {
  const waiting = (t: Tab) => t.pending?.serial === serial && t.pending.source === t.source;
  if (!views.some((v) => v.tabs.some(waiting))) return views as View[];
  return views.map((v) =>
    v.tabs.some(waiting)
      ? { ...v, tabs: v.tabs.map((t) => (waiting(t) ? { ...t, content, pending: undefined, seq: (t.seq ?? 0) + 1 } : t)) }
      : v,
  );
}
