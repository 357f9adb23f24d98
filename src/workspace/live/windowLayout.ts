/**
 * The window layout across restarts: `session.json` holds the views with their tabs, folded sections and scroll
 * positions, the active view and the window's place and size. Every main window writes its own layout (every
 * 10 minutes and when it closes); only the window `main` reads it, at start.
 */
import { currentWindow, invoke } from '../../common/bridge';
import { FIRST_VIEW_ID, MAX_VIEWS } from '../../common/constants';
import { baseName } from '../../common/paths';
import { isObject } from '../../common/settings';
import { newTabRecord, type Tab, type View } from '../model';
import { showNotice } from '../notices/notices';
import { loadDocument, openLaunchFiles, takeLaunchFiles } from '../open/open';
import type { WindowStore } from '../windowStore';
import { num, SESSION_FILE, startWindow, takeWindowStart, type Geometry, type MonitorArea } from './earlyWindow';

export { SESSION_FILE } from './earlyWindow';

/** The window's session memory: the last geometry, the last text written and the carried sidebar flag. */
export interface SessionMemory {
  geometry: Geometry | null;
  lastText: string | null;
  sidebar: boolean;
}

export const newSessionMemory = (): SessionMemory => ({ geometry: null, lastText: null, sidebar: false });

/** The session's text (2-space JSON, keys in their fixed order). */
export function sessionText(
  views: readonly View[],
  activeViewId: number,
  collapsed: ReadonlyMap<string, ReadonlySet<string>>,
  scrollPos: ReadonlyMap<string, number>,
  memory: SessionMemory,
  maximized: boolean,
): string {
  const active = views.findIndex((v) => v.id === activeViewId);
  const window: Record<string, unknown> = {};
  if (memory.geometry) Object.assign(window, memory.geometry);
  window.maximized = maximized;
  const data = {
    views: views.map((v) => ({
      tabs: v.tabs.map((t) => {
        const entry: Record<string, unknown> = { path: t.path };
        const folded = collapsed.get(t.path);
        if (folded && folded.size > 0) entry.collapsed = [...folded];
        const scroll = Math.round(scrollPos.get(t.path) ?? 0);
        if (scroll > 0) entry.scroll = scroll;
        return entry;
      }),
      active: v.activePath,
      frac: v.frac,
    })),
    activeView: active < 0 ? 0 : active,
    sidebar: memory.sidebar,
    window,
  };
  return JSON.stringify(data, null, 2);
}

/**
 * Writes the layout when it differs from the last text this window wrote. Never fails.
 */
export async function saveSession(store: WindowStore, memory: SessionMemory): Promise<void> {
  const win = currentWindow();
  let maximized = false;
  try {
    const [max, min, outer, inner] = await Promise.all([
      win.isMaximized(),
      win.isMinimized(),
      win.outerRect(),
      win.innerRect(),
    ]);
    maximized = max === true;
    if (!max && !min) memory.geometry = { x: outer.x, y: outer.y, w: inner.width, h: inner.height };
  } catch {
    // Unknown state: the previous geometry stays.
  }
  const text = sessionText(
    store.views(),
    store.activeViewId(),
    store.collapsed.get(),
    store.scrollPos,
    memory,
    maximized,
  );
  if (text === memory.lastText) return;
  memory.lastText = text;
  await invoke('config_write', { name: SESSION_FILE, content: text }).catch(() => undefined);
}

/** Everything restored for one document, adopted only with the layout. */
interface RestoredSide {
  collapsed: Map<string, Set<string>>;
  scroll: Map<string, number>;
}

/**
 * At mount: the window `main` restores the saved layout; every main window shows itself; then the launch files.
 * The layout is adopted only when the window holds no tab by then (documents opened meanwhile win).
 * @param monitors the monitors' areas (default: the page's screen)
 */
export async function restoreSession(
  store: WindowStore,
  memory: SessionMemory,
  opts: { monitors?: () => MonitorArea[] } = {},
): Promise<void> {
  try {
    await restoreAndOpen(store, memory, opts);
  } finally {
    store.update(() => ({ opening: false }));
  }
}

/**
 * After the start: a window that holds no document readies itself for its first one while the reader picks it
 * (`WindowStore.warmMount`), in short rounds a little apart so the page keeps answering, until a document starts
 * opening.
 * @returns the cancel
 */
export function warmWhenEmpty(store: WindowStore): () => void {
  const empty = () => !store.opened && !store.views().some((v) => v.tabs.length > 0);
  if (!empty()) return () => undefined;
  let timer: ReturnType<typeof setTimeout>;
  let top: ReturnType<typeof setTimeout> | undefined;
  const round = (n: number) => {
    if (!empty()) return;
    store.warmMount(n);
    // A long document's first steps too: its reader waits for its top, which renders before anything else is warm.
    // Not in the first round, which compiles the parser and the renderers (one long stop of the page is enough); in a
    // few (more made the first top no sooner); in a task of its own, so that a frame may come between.
    if (n > 0 && n <= WARM_TOP_ROUNDS) top = setTimeout(() => empty() && store.warmTop(n), 0);
    if (n < WARM_ROUNDS) timer = setTimeout(() => round(n + 1), WARM_ROUND_MS);
  };
  timer = setTimeout(() => round(0), WARM_MOUNT_MS);
  return () => {
    clearTimeout(timer);
    clearTimeout(top);
  };
}

/** How long after an empty start the page readies itself for its first document. */
export const WARM_MOUNT_MS = 300;

/** Rounds of readying after the first (each a few tens of milliseconds), and the pause between two. */
export const WARM_ROUNDS = 24;
export const WARM_ROUND_MS = 40;

/** The rounds, from the second, that also ready a long document's first steps (`WindowStore.warmTop`). */
export const WARM_TOP_ROUNDS = 8;

async function restoreAndOpen(store: WindowStore, memory: SessionMemory, opts: { monitors?: () => MonitorArea[] }): Promise<void> {
  // The launch files are read and rendered while the layout is restored and the window shows itself.
  const launch = takeLaunchFiles(store);
  const start = takeWindowStart() ?? startWindow(opts.monitors);
  const data = await start.session;
  // The window shows itself while the documents load: the launch files do not wait for it.
  const shown = start.shown.then((geometry) => {
    if (geometry) memory.geometry = geometry;
  });
  // The saved documents are rendered in the stored language.
  await store.settingsLoaded;

  const saved = data.views;
  if (Array.isArray(saved) && saved.length > 0) {
    if (typeof data.sidebar === 'boolean') memory.sidebar = data.sidebar;
    const side: RestoredSide = { collapsed: new Map(), scroll: new Map() };
    const restored = new Set<string>();
    const views: View[] = [];
    for (const [index, entry] of saved.slice(0, MAX_VIEWS).entries()) {
      const e = isObject(entry) ? entry : {};
      const tabs: Tab[] = [];
      for (const item of Array.isArray(e.tabs) ? e.tabs : []) {
        if (!isObject(item) || typeof item.path !== 'string' || item.path === '' || restored.has(item.path)) continue;
        const path = item.path;
        const doc = await loadDocument(path, store.render);
        if (doc.source === null) continue;
        restored.add(path);
        tabs.push(newTabRecord(path, doc, store.nextAnim()));
        if (doc.notice) showNotice(doc.notice.text, `${baseName(path)}: ${doc.notice.sub ?? ''}`);
        if (Array.isArray(item.collapsed) && item.collapsed.length > 0)
          side.collapsed.set(path, new Set(item.collapsed.map(String)));
        const scroll = num(item.scroll);
        if (scroll !== null && scroll > 0) side.scroll.set(path, scroll);
      }
      const active = typeof e.active === 'string' ? e.active : null;
      const frac = num(e.frac);
      views.push({
        id: index + FIRST_VIEW_ID,
        tabs,
        activePath:
          e.active === null || e.active === undefined
            ? null
            : tabs.some((t) => t.path === active)
              ? active
              : (tabs[0]?.path ?? null),
        frac: frac !== null && frac > 0 ? frac : 1,
        epoch: 1,
      });
    }
    const sum = views.reduce((s, v) => s + v.frac, 0);
    for (const v of views) v.frac /= sum;

    if (!store.views().some((v) => v.tabs.length > 0)) {
      for (const v of views) for (const t of v.tabs) if (t.source !== null) store.versions.recordVersion(t.path, t.source, 'open');
      store.viewIdSeq = views[views.length - 1].id;
      for (const [path, offset] of side.scroll) store.scrollPos.set(path, offset);
      store.collapsed.set(() => side.collapsed);
      store.setViews(() => views);
      const activeIndex = num(data.activeView);
      const activeView = (activeIndex !== null ? views[activeIndex] : undefined) ?? views[0];
      store.setActiveViewId(activeView.id);
    }
  }
  await openLaunchFiles(store, launch);
  await shown;
}
