/**
 * The version view of a main window: showing a version of the active document (`showVersion`), ending the view
 * when the history panel closes or the document's text changes, the version keys, and the steps through the
 * change places of the shown version.
 */
import { createContext, useCallback, useEffect, useMemo, useRef } from 'react';
import { tableViewOf } from '../../render/table';
import { activeTabOf, findTab, renderPending, viewById } from '../model';
import type { RailState } from '../rail/state';
import { useWindowState, type WindowStore } from '../windowStore';
import { revealSourceAt } from '../../render';
import { STEP_MARGIN, changePlaces, hiddenPlaces, hiddenStep, nextPlace, placeMarker, placeTarget, removeMarkers, type StepMemory } from './changePlaces';
import { renderOffscreen } from './offscreen';
import { buildDiffView, removedItems, type DiffView } from './versionView';
import { prepareVisibleText } from './versionsText';
import type { VersionStore } from './versions';

export interface VersionApi {
  diff: DiffView | null;
  /** The window's change history. */
  versions: VersionStore;
  /** Shows version `index` of a path (the active tab's). */
  showVersion: (path: string, index: number) => void;
  /** Steps to the previous (−1) or next (+1) change place of the shown version. */
  step: (dir: 1 | -1) => void;
  /** The version keys: Up and Down with the history panel open, Left and Right while a version is shown. */
  onKey: (e: KeyboardEvent) => boolean;
}

/** The window's version view for its rail's history panel. */
export const VersionContext = createContext<VersionApi | null>(null);

const isEditable = (target: EventTarget | null): boolean =>
  target instanceof HTMLElement && (target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName));

/** Whether the view shows the window's version. */
export function diffShownIn(store: WindowStore, viewId: number): boolean {
  const diff = store.get().diff;
  return !!diff && viewById(store.views(), viewId)?.activePath === diff.path;
}

/** The scroll area of the view that shows the version: the active view when it does, else the first that does. */
function scrollerOf(store: WindowStore, diff: DiffView): HTMLElement | null {
  const views = store.views();
  const active = viewById(views, store.activeViewId());
  const view = active?.activePath === diff.path ? active : views.find((v) => v.activePath === diff.path);
  return view ? document.querySelector<HTMLElement>(`[data-view-id="${view.id}"] .doc-scroll`) : null;
}

const latestAsk = new WeakMap<WindowStore, number>();

/**
 * Builds a version to show and shows it. The texts render in slices of time, so a long document never stops the
 * page; a later request, or a change of the document's text meanwhile, drops this one.
 * @returns the shown version, or null when the path has no such version or the request was dropped
 */
export async function showVersionIn(store: WindowStore, path: string, index: number): Promise<DiffView | null> {
  store.edit.commit();
  const versions = store.versions.versions(path);
  const ver = versions[index];
  if (!ver) return null;
  const ask = (latestAsk.get(store) ?? 0) + 1;
  latestAsk.set(store, ask);
  const base = store.sourceOf(path);
  const tab = findTab(store.views(), path)?.tab;
  const oldText = index > 0 ? versions[index - 1].source : '';
  const removes = (ver.hunks ?? []).some((h) => h.aE > h.aS);
  // The newest version is mostly the tab's own text: its rendering serves when no table view filters or sorts it.
  const reuse = tab && tab.source === ver.source && !tableViewOf(tab) && !renderPending(tab);
  const [content, oldContent] = await Promise.all([
    reuse ? tab.content : store.renderAsync(ver.source, undefined),
    removes ? store.renderAsync(oldText, undefined) : null,
  ]);
  // The two texts are parsed ahead for their visible text, and the removed blocks read from the old one, all off the
  // page's own time.
  await prepareVisibleText(oldText, ver.source);
  const items = await removedItems(oldText, ver.hunks ?? [], (span) => renderOffscreen(oldContent, path, span));
  if (latestAsk.get(store) !== ask || store.sourceOf(path) !== base) return null;
  const diff = buildDiffView(path, versions, index, base, store.collapsed.get().get(path), content, items);
  if (diff) store.update(() => ({ diff }));
  return diff;
}

export function useVersionView(store: WindowStore, rail: RailState | null): VersionApi {
  const diff = useWindowState(store, (s) => s.diff);
  const views = useWindowState(store, (s) => s.views);
  const hisOpen = rail?.detail === 'his';
  const hisRef = useRef(hisOpen);
  hisRef.current = hisOpen;
  const last = useRef<StepMemory | null>(null);

  // The view ends with the panel, with its tab, and with any change of the tab's text.
  useEffect(() => {
    if (!diff) return;
    const tab = findTab(views, diff.path)?.tab;
    if (!hisOpen || !tab || tab.source !== diff.baseSource) store.update((s) => (s.diff === diff ? { diff: null } : {}));
  }, [store, diff, views, hisOpen]);

  // The marker belongs to one shown version and to the open panel.
  const shownKey = diff && hisOpen ? `${diff.path}\0${diff.index}\0${diff.ver.t}` : '';
  useEffect(() => {
    removeMarkers();
    last.current = null;
  }, [shownKey]);

  const showVersion = useCallback((path: string, index: number) => void showVersionIn(store, path, index), [store]);
  // A request still rendering when the panel closes is dropped.
  useEffect(() => {
    if (!hisOpen) latestAsk.set(store, (latestAsk.get(store) ?? 0) + 1);
  }, [store, hisOpen]);

  const step = useCallback(
    (dir: 1 | -1) => {
      const shown = store.get().diff;
      const scroller = shown && scrollerOf(store, shown);
      if (!shown || !scroller) return;
      const key = `${shown.path}\0${shown.index}\0${shown.ver.t}`;
      const now = performance.now();
      let places = changePlaces(scroller);
      let g = nextPlace(places, dir, scroller.scrollTop, key, last.current, now);
      // A place in an unmounted part of a long document: that part mounts first, and the view goes there at once
      // (a smooth scroll would pass through parts that are not mounted).
      const offsets = [...shown.marks.addRanges.map((r) => r.range[0]), ...shown.marks.dels.map((d) => d.at)].sort((a, b) => a - b);
      const hidden = hiddenStep(hiddenPlaces(scroller, offsets), dir, scroller.scrollTop, g >= 0 ? places[g] : null);
      let behavior: ScrollBehavior = 'smooth';
      if (hidden) {
        const offset = dir > 0 ? hidden.offsets[0] : hidden.offsets[hidden.offsets.length - 1];
        if (!revealSourceAt(hidden.gap, offset)) return;
        places = changePlaces(scroller);
        const reference = hidden.top + (dir > 0 ? -STEP_MARGIN - 2 : hidden.bottom - hidden.top);
        g = nextPlace(places, dir, reference, key, null, now);
        behavior = 'instant';
      }
      if (g < 0) return;
      const max = scroller.scrollHeight - scroller.clientHeight;
      const target = placeTarget(places[g], max);
      last.current = { key, group: g, t: now, target };
      scroller.scrollTo({ top: target, behavior });
      placeMarker(scroller, places[g]);
    },
    [store],
  );

  const onKey = useCallback(
    (e: KeyboardEvent): boolean => {
      if (store.blocked()) return false;
      if ((e.key === 'ArrowUp' || e.key === 'ArrowDown') && hisRef.current && store.get().editing === null) {
        const tab = activeTabOf(viewById(store.views(), store.activeViewId()));
        const list = tab ? store.versions.versions(tab.path) : [];
        if (!tab || list.length === 0) return false;
        e.preventDefault();
        const shown = store.get().diff;
        const current = shown && shown.path === tab.path ? shown.index : list.length;
        const target = current + (e.key === 'ArrowDown' ? -1 : 1);
        if (list[target]?.hunks?.length) void showVersionIn(store, tab.path, target);
        return true;
      }
      if ((e.key === 'ArrowLeft' || e.key === 'ArrowRight') && !e.ctrlKey && !e.metaKey && !e.altKey) {
        if (!store.get().diff || isEditable(e.target)) return false;
        e.preventDefault();
        step(e.key === 'ArrowRight' ? 1 : -1);
        return true;
      }
      return false;
    },
    [store, step],
  );

  return useMemo(() => ({ diff, versions: store.versions, showVersion, step, onKey }), [store, diff, showVersion, step, onKey]);
}
