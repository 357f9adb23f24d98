/**
 * The file poll: once a second every loaded tab's file time is compared with the time the tab was loaded or saved
 * at. A changed file is reloaded (or asked about when the window holds changes to it); a file that stops answering
 * is marked missing after 5 s.
 */
import { invoke } from '../../common/bridge';
import { findTab } from '../model';
import { nowOf, type LiveContext } from './context';
import { askReload, markMissing, reloadDocument } from './reload';

export const WATCH_MS = 1_000;
export const MISSING_AFTER_MS = 5_000;

async function statTime(path: string): Promise<number | null> {
  try {
    const t = await invoke<number>('stat_mtime', { path });
    return typeof t === 'number' && Number.isFinite(t) ? t : null;
  } catch {
    return null;
  }
}

/**
 * Builds the poll's round. Rounds never overlap and never run while a save runs, so a save's own write is never
 * taken for an outside change.
 * @returns one round (`watchFiles`): resolves when it has visited every tab, or at once when skipped
 */
export function createWatch(ctx: LiveContext): () => Promise<void> {
  let running = false;
  return async function watchFiles() {
    if (running || ctx.saving.current) return;
    running = true;
    try {
      const views = ctx.ws.views();
      for (const view of views) {
        for (const tab of view.tabs) {
          if (tab.source === null || tab.mtime === null) continue;
          const path = tab.path;
          const t = await statTime(path);
          if (t === null) {
            if (!ctx.missingSince.has(path)) ctx.missingSince.set(path, nowOf(ctx));
            const since = ctx.missingSince.get(path) ?? nowOf(ctx);
            const current = findTab(ctx.ws.views(), path)?.tab;
            if (current && !current.missing && nowOf(ctx) - since >= MISSING_AFTER_MS) markMissing(ctx, path, true);
            continue;
          }
          if (ctx.missingSince.delete(path) || findTab(ctx.ws.views(), path)?.tab.missing) markMissing(ctx, path, false);
          // Decided on the newest tab: a save or a "Do not reload" during this round already took the new time.
          const current = findTab(ctx.ws.views(), path)?.tab;
          if (!current || current.source === null || current.mtime === null || t === current.mtime) continue;
          if (current.dirty || ctx.edit.editedPath() === path) {
            await askReload(ctx, current, t);
          } else if (!(await reloadDocument(ctx, path, { guard: true, seen: t }))) {
            // Edited while the file was read: never reloaded without asking.
            const edited = findTab(ctx.ws.views(), path)?.tab;
            if (edited && edited.source !== null && edited.mtime !== t) await askReload(ctx, edited, t);
          }
        }
      }
    } finally {
      running = false;
    }
  };
}
