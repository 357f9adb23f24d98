/**
 * The tab bar's rules as pure functions: which tabs a click selects or activates, which tabs a close, drag or menu
 * acts on, where a dragged tab goes, and how tabs move inside a view or between the views of one window.
 */
import type { Tab, View } from '../model';

/** The tabs a close, drag or menu acts on: the selection when it holds this tab and more, else the tab alone. */
export function tabGroup(tabs: readonly Tab[], selection: ReadonlySet<string>, path: string): string[] {
  if (selection.has(path) && selection.size > 1) return tabs.map((t) => t.path).filter((p) => selection.has(p));
  return [path];
}

/**
 * What a primary click on a tab does.
 * Ctrl toggles the tab in the selection; Shift (with an active tab) selects the range from the active tab; any
 * other click empties the selection and activates the tab.
 */
export function tabClick(
  tabs: readonly Tab[],
  activePath: string | null,
  selection: ReadonlySet<string>,
  path: string,
  mods: { ctrl?: boolean; shift?: boolean },
): { selection: Set<string>; activate: boolean } {
  if (mods.ctrl) {
    const next = new Set(selection);
    if (next.has(path)) next.delete(path);
    else next.add(path);
    return { selection: next, activate: false };
  }
  const from = activePath === null ? -1 : tabs.findIndex((t) => t.path === activePath);
  const to = tabs.findIndex((t) => t.path === path);
  if (mods.shift && from >= 0 && to >= 0) {
    const [a, b] = from <= to ? [from, to] : [to, from];
    return { selection: new Set(tabs.slice(a, b + 1).map((t) => t.path)), activate: false };
  }
  return { selection: new Set(), activate: true };
}

/** The selection without paths that are no longer tabs of the bar (the same set when nothing went). */
export function pruneSelection(selection: ReadonlySet<string>, tabs: readonly Tab[]): ReadonlySet<string> {
  const have = new Set(tabs.map((t) => t.path));
  for (const p of selection) if (!have.has(p)) return new Set([...selection].filter((q) => have.has(q)));
  return selection;
}

/**
 * The path of the tab Ctrl+Tab (dir +1) or Ctrl+Shift+Tab (dir −1) activates, wrapping around; null with fewer than
 * two tabs or without an active tab.
 */
export function cycleTab(view: View, dir: 1 | -1): string | null {
  if (view.tabs.length < 2 || view.activePath === null) return null;
  const at = view.tabs.findIndex((t) => t.path === view.activePath);
  if (at < 0) return null;
  const n = view.tabs.length;
  return view.tabs[(at + dir + n) % n].path;
}

/**
 * Live reorder while one tab of the bar is dragged over another of its tabs: the index the dragged tab moves to,
 * or null while the pointer is in the half of the hovered tab that faces the dragged tab (or over itself).
 */
export function reorderIndex(dragIndex: number, overIndex: number, inRightHalf: boolean): number | null {
  if (dragIndex < 0 || overIndex < 0 || dragIndex === overIndex) return null;
  if (dragIndex < overIndex) return inRightHalf ? overIndex : null;
  return inRightHalf ? null : overIndex;
}

/** The drop gap over a tab: before it in its left half, after it otherwise. */
export const gapIndex = (overIndex: number, inRightHalf: boolean): number => overIndex + (inRightHalf ? 1 : 0);

/** Moves one tab of a view to an index; unchanged when the tab is absent or already there. */
export function moveWithin(views: readonly View[], viewId: number, path: string, index: number): View[] {
  const view = views.find((v) => v.id === viewId);
  const from = view ? view.tabs.findIndex((t) => t.path === path) : -1;
  if (!view || from < 0) return views as View[];
  const to = Math.max(0, Math.min(index, view.tabs.length - 1));
  if (to === from) return views as View[];
  const tabs = view.tabs.slice();
  const [tab] = tabs.splice(from, 1);
  tabs.splice(to, 0, tab);
  return views.map((v) => (v.id === viewId ? { ...v, tabs } : v));
}

/**
 * Tabs dropped on a view of this window.
 * @returns the new views and the view to make active; null when the first path is not a tab of this window (the
 *   tabs come from another window, which this window does not take) or when nothing is moved
 */
export function dropTabs(
  views: readonly View[],
  paths: readonly string[],
  targetId: number,
  index: number,
): { views: View[]; activeViewId: number } | null {
  const target = views.find((v) => v.id === targetId);
  if (!target || paths.length === 0) return null;
  const source = views.find((v) => v.tabs.some((t) => t.path === paths[0]));
  if (!source) return null;
  const wanted = new Set(paths);
  const moved = source.tabs.filter((t) => wanted.has(t.path));

  if (source.id === targetId) {
    if (moved.length < 2) return { views: views as View[], activeViewId: targetId };
    const at = Math.max(0, Math.min(index, source.tabs.length));
    const before = source.tabs.slice(0, at).filter((t) => wanted.has(t.path)).length;
    const rest = source.tabs.filter((t) => !wanted.has(t.path));
    const tabs = [...rest.slice(0, at - before), ...moved, ...rest.slice(at - before)];
    return { views: views.map((v) => (v.id === targetId ? { ...v, tabs } : v)), activeViewId: targetId };
  }

  const movedPaths = new Set(moved.map((t) => t.path));
  const targetActive =
    source.activePath !== null && movedPaths.has(source.activePath) ? source.activePath : moved[0].path;
  const remaining = source.tabs.filter((t) => !movedPaths.has(t.path));
  let sourceActive = source.activePath;
  if (sourceActive !== null && movedPaths.has(sourceActive)) {
    const at = source.tabs.findIndex((t) => t.path === sourceActive);
    const after = source.tabs.slice(at + 1).find((t) => !movedPaths.has(t.path));
    const before = source.tabs.slice(0, at).reverse().find((t) => !movedPaths.has(t.path));
    sourceActive = (after ?? before)?.path ?? null;
  }
  const at = Math.max(0, Math.min(index, target.tabs.length));
  const next = views.map((v) => {
    if (v.id === source.id) {
      const changed = sourceActive !== source.activePath;
      return { ...v, tabs: remaining, activePath: sourceActive, epoch: changed ? v.epoch + 1 : v.epoch };
    }
    if (v.id === targetId) {
      const tabs = [...v.tabs.slice(0, at), ...moved, ...v.tabs.slice(at)];
      return { ...v, tabs, activePath: targetActive, epoch: v.epoch + 1 };
    }
    return v;
  });
  return { views: next, activeViewId: targetId };
}
