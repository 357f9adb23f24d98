/**
 * Following a file to its new path: after a rename outside (the host's `file-renamed`) and after "Save as". The
 * tab keeps its place and state; everything the window keeps per path moves with it.
 */
import { baseName, fileExists, isMarkdownPath } from '../../common/paths';
import type { View } from '../model';
import type { WindowStore } from '../windowStore';

const slashes = (path: string): string => path.replace(/\\/g, '/');

/** The path with its last segment replaced (the folder keeps the spelling it was opened with). */
function withLastSegment(path: string, name: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  return path.slice(0, cut + 1) + name;
}

function moveKey<T>(map: Map<string, T>, from: string, to: string): void {
  if (!map.has(from)) return;
  const value = map.get(from) as T;
  map.delete(from);
  map.set(to, value);
}

/**
 * Moves a tab and its side tables from one path to another.
 * @param exact true: `to` is the new path as given (a save under a new name); false: only its last segment is
 *   taken (an outside rename)
 * @returns the new path, or null when nothing moved
 */
export function followRename(store: WindowStore, from: string, to: string, exact: boolean): string | null {
  const views = store.views();
  const wanted = slashes(from);
  const tab = views.flatMap((v) => v.tabs).find((t) => slashes(t.path) === wanted);
  if (!tab) return null;
  const old = tab.path;
  const next = exact ? to : withLastSegment(old, baseName(to));
  if (next === old || views.some((v) => v.tabs.some((t) => t.path === next))) return null;

  if (store.edit.editedPath() === old) store.edit.commit();

  store.undo.move(old, next);
  store.versions.moveVersions(old, next);
  moveKey(store.scrollPos, old, next);
  store.missingSince.delete(old);
  store.moveImageCaches(old, next);

  const name = baseName(next);
  store.setViews((list: View[]) =>
    list.map((v) =>
      v.activePath !== old && !v.tabs.some((t) => t.path === old)
        ? v
        : {
            ...v,
            activePath: v.activePath === old ? next : v.activePath,
            tabs: v.tabs.map((t) => (t.path === old ? { ...t, path: next, name, missing: false } : t)),
          },
    ),
  );
  store.collapsed.set((map) => {
    if (!map.has(old)) return map;
    const moved = new Map(map);
    moved.set(next, moved.get(old) as ReadonlySet<string>);
    moved.delete(old);
    return moved;
  });
  const flash = store.flash.get();
  if (flash?.path === old) store.flash.set({ ...flash, path: next });
  store.moveDocRecord?.(old, next);
  return next;
}

/**
 * The host's `file-renamed` [old, new]. Ignored: another payload shape, a window without a tab of the old path, a
 * new name that is not Markdown, and an old path that exists again (an editor that renames the original to a
 * backup and writes the file anew: the tab stays on the document).
 */
export async function onFileRenamed(store: WindowStore, payload: unknown): Promise<void> {
  if (!Array.isArray(payload) || payload.length !== 2) return;
  const [from, to] = payload as unknown[];
  if (typeof from !== 'string' || typeof to !== 'string' || !isMarkdownPath(to)) return;
  const wanted = slashes(from);
  if (!store.views().some((v) => v.tabs.some((t) => slashes(t.path) === wanted))) return;
  if (await fileExists(from)) return;
  followRename(store, from, to, false);
}
