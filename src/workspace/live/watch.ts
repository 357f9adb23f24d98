/**
 * The file poll: once a second every loaded tab's file time is compared with the time the tab was loaded or saved
 * at. A changed file is reloaded (or asked about when the window holds changes to it); a file that stops answering
 * is marked missing after 5 s.
 */
import { findTab } from '../model';
import { fileTime } from '../open/read';
import { askReload, markMissing, reloadDocument } from './reload';
import type { WindowStore } from '../windowStore';

export const WATCH_MS = 1_000;
export const MISSING_AFTER_MS = 5_000;

/**
 * Builds the poll's round. Rounds never overlap and never run while a save runs, so a save's own write is never
 * taken for an outside change. The round asks for every tab's time at once (one `stat_mtime` each), so an idle
 * window wakes once a second rather than once per tab; the answers are then handled tab by tab, in tab order.
 * @returns one round (`watchFiles`): resolves when it has visited every tab, or at once when skipped
 */
export function createWatch(store: WindowStore): () => Promise<void> {
  let running = false;
  return async function watchFiles() {
    if (running || store.saving.current) return;
    running = true;
    try {
      const tabs = store
        .views()
        .flatMap((view) => view.tabs)
        .filter((tab) => tab.source !== null && tab.mtime !== null);
      const paths = tabs.map((tab) => tab.path);
      // The time each tab held when its file was asked about: an answer that a save overtook is not used.
      let asked = tabs.map((tab) => tab.mtime);
      let times = await Promise.all(paths.map(fileTime));
      for (const [i, path] of paths.entries()) {
        const t = times[i];
        if (t === null) {
          if (!store.missingSince.has(path)) store.missingSince.set(path, store.now());
          const since = store.missingSince.get(path) ?? store.now();
          const current = findTab(store.views(), path)?.tab;
          if (current && !current.missing && store.now() - since >= MISSING_AFTER_MS) markMissing(store, path, true);
          continue;
        }
        if (store.missingSince.delete(path) || findTab(store.views(), path)?.tab.missing) markMissing(store, path, false);
        // Decided on the newest tab: a save or a "Do not reload" during this round already took the new time.
        const current = findTab(store.views(), path)?.tab;
        if (!current || current.source === null || current.mtime === null || t === current.mtime) continue;
        if (current.mtime !== asked[i]) continue;
        if (current.dirty || store.edit.editedPath() === path) {
          await askReload(store, current, t);
        } else if (!(await reloadDocument(store, path, { guard: true, seen: t }))) {
          // Edited while the file was read: never reloaded without asking.
          const edited = findTab(store.views(), path)?.tab;
          if (edited && edited.source !== null && edited.mtime !== t) await askReload(store, edited, t);
        }
        // A question or a reload can take long (a save may run meanwhile): the later tabs are asked anew.
        const later = paths.slice(i + 1);
        asked = [...asked.slice(0, i + 1), ...later.map((p) => findTab(store.views(), p)?.tab.mtime ?? null)];
        times = [...times.slice(0, i + 1), ...(await Promise.all(later.map(fileTime)))];
      }
    } finally {
      running = false;
    }
  };
}
