/**
 * Reloading a document after another program changed its file, and the question asked first when the window holds
 * changes of its own.
 */
import { bridge } from '../../common/bridge';
import { APP_TITLE } from '../../common/constants';
import { translate } from '../../common/i18n';
import { findTab, type Tab, type View } from '../model';
import { showNotice } from '../notices/notices';
import { loadDocument } from '../open/open';
import { flashRanges } from './flash';
import { remapCollapsed } from './remap';
import type { WindowStore } from '../windowStore';

/** Every tab of the path (a path is held once per window; the loop keeps the rule local). */
export function mapTabs(views: View[], path: string, change: (tab: Tab) => Tab): View[] {
  let hit = false;
  const next = views.map((v) =>
    v.tabs.some((t) => t.path === path)
      ? ((hit = true), { ...v, tabs: v.tabs.map((t) => (t.path === path ? change(t) : t)) })
      : v,
  );
  return hit ? next : views;
}

/** `missing` := flag on every tab with the path. */
export function markMissing(store: WindowStore, path: string, flag: boolean): void {
  store.setViews((views) => mapTabs(views, path, (t) => (!!t.missing === flag ? t : { ...t, missing: flag })));
}

export interface ReloadOptions {
  /**
   * A silent reload of a clean tab: when the tab has been edited meanwhile (dirty, or a session opened on it), the
   * reload is not applied and the answer is false, so the caller asks instead.
   */
  guard?: boolean;
  /** The file time the check saw: kept on the tab when the read fails, so the same change is not tried again. */
  seen?: number;
}

/**
 * Reads the file again into its tab: a new "ext" version, the flash of its changed blocks, clean state.
 * A read that fails keeps the tab's text and tells why.
 * @returns true when the tab now shows the file's text
 */
export async function reloadDocument(store: WindowStore, path: string, opts: ReloadOptions = {}): Promise<boolean> {
  const before = findTab(store.views(), path)?.tab.source ?? null;
  const doc = await loadDocument(path, store.render);
  if (doc.source === null) {
    if (opts.seen !== undefined) {
      const seen = opts.seen;
      store.setViews((views) => mapTabs(views, path, (t) => ({ ...t, mtime: seen })));
    }
    showNotice(translate('shell.loadFailedErr', { err: doc.error ?? '' }), null, 'info');
    return false;
  }
  const now = findTab(store.views(), path)?.tab;
  if (opts.guard && now && (now.dirty || now.source !== before || store.edit.editedPath() === path)) return false;

  store.clearImageCaches();
  if (doc.notice) showNotice(doc.notice.text, doc.notice.sub);
  store.undo.clear(path);
  const list = store.versions.versions(path);
  const last = list.length > 0 ? list[list.length - 1] : null;
  const version = store.versions.recordVersion(path, doc.source, 'ext');
  if (version?.hunks && last) {
    const ranges = flashRanges(last.source, doc.source, version.hunks);
    if (ranges.length > 0) store.flash.set({ path, ranges, source: doc.source });
  }
  store.collapsed.set((map) => {
    const folded = map.get(path);
    if (!folded) return map;
    const next = new Map(map);
    const kept = remapCollapsed(folded, before, doc.source);
    if (kept) next.set(path, kept);
    else next.delete(path);
    return next;
  });
  const source = doc.source;
  store.setViews((views) =>
    mapTabs(views, path, (t) => ({
      ...t,
      content: doc.content,
      source,
      saved: source,
      dirty: false,
      mtime: doc.mtime,
      seq: (t.seq ?? 0) + 1,
      loads: (t.loads ?? 0) + 1,
    })),
  );
  return true;
}

/**
 * Asks whether to drop the window's text for the file's new one.
 * @param time the file's new modification time
 * @returns true when the document was reloaded
 */
export async function askReload(store: WindowStore, tab: Tab, time: number): Promise<boolean> {
  let reload = false;
  try {
    reload = await bridge().ask(translate('file.extReloadQuestion', { name: tab.name }), {
      title: APP_TITLE,
      kind: 'warning',
      okLabel: translate('file.reload'),
      cancelLabel: translate('file.dontReload'),
    });
  } catch {
    reload = false;
  }
  if (reload) {
    if (store.edit.editedPath() === tab.path) store.edit.cancel();
    await reloadDocument(store, tab.path, { seen: time });
    return true;
  }
  store.setViews((views) => mapTabs(views, tab.path, (t) => ({ ...t, mtime: time })));
  return false;
}
