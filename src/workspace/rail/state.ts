/**
 * The window-side state behind the document rails, as pure functions: which panel is open, the fold of each
 * view's rail, the edit lock of a document, and the rail's geometry.
 */
import {
  RAIL_CURVE,
  RAIL_H,
  RAIL_ITEMS,
  RAIL_PANEL_W,
  RAIL_TAB_W,
  RAIL_ZOOM_W,
  SCROLLBAR_W,
  type RailItemId,
} from '../../common/constants';
import { activeTabOf, updateTab, viewById, type View } from '../model';
import type { PeekMode } from './signals';

/** A panel that hangs from a rail. */
export type RailDetail = 'toc' | 'his' | 'tts';

/** The one open panel of a window. */
export interface RailState {
  /** The view whose rail has the panel open. */
  viewId: number;
  /** Index in `RAIL_ITEMS` of the item whose panel is open. */
  sel: number;
  detail: RailDetail;
}

/** Items that open a panel. */
export const isDetail = (id: RailItemId): id is RailDetail => id === 'toc' || id === 'his' || id === 'tts';

/** The index of an item in `RAIL_ITEMS`. */
export const railIndex = (id: RailItemId): number => RAIL_ITEMS.findIndex((item) => item.id === id);

/** Whether a view's rail is folded: its own state, else the preference. */
export const isFolded = (view: View, railFolded: boolean): boolean => view.folded ?? railFolded;

/**
 * Folds or unfolds one view's rail. Every other view without a state of its own takes the old preference, so it
 * keeps its look while the preference changes.
 * @param railFolded the preference before the change
 * @returns the new views and the view's new state (the new preference), or null when the view does not exist
 */
export function foldViews(
  views: readonly View[],
  viewId: number,
  railFolded: boolean,
): { views: View[]; folded: boolean } | null {
  const view = viewById(views, viewId);
  if (!view) return null;
  const folded = !isFolded(view, railFolded);
  return {
    folded,
    views: views.map((v) => {
      if (v.id === viewId) return { ...v, folded };
      return v.folded === undefined ? { ...v, folded: railFolded } : v;
    }),
  };
}

/** Flips the lock of the tab holding the path (a path has one tab per window). */
export const toggleLocked = (views: readonly View[], path: string): View[] =>
  updateTab(views, path, (tab) => ({ ...tab, locked: !tab.locked }));

/**
 * Whether an open panel may stay: its view exists, is the active view, and shows a loaded document.
 * @returns false also when no panel is open
 */
export function railStays(rail: RailState | null, views: readonly View[], activeViewId: number): boolean {
  if (!rail || rail.viewId !== activeViewId) return false;
  const tab = activeTabOf(viewById(views, rail.viewId));
  return !!tab && tab.source !== null;
}

/** Measures of a rail in its overlay (pixels, from the overlay's top left). */
export interface RailGeometry {
  /** Left and right edge of the band. */
  left: number;
  right: number;
  width: number;
  /** Band height: the whole overlay while a panel is open. */
  band: number;
  /** The band's outline, and its curved left edge alone (stroked while a panel is open). */
  shape: string;
  edge: string;
  /** Extra left padding of the fold handle, so that it reaches the curved edge. */
  handlePad: number;
  /** The handle's clip polygon (handle-local coordinates), following the curve; null for a straight edge. */
  handleClip: string | null;
}

/**
 * The rail's measures in an overlay of w × h.
 * @param state whether a panel is open, the rail is folded, and the peek shown (folded rails only)
 */
export function railGeometry(
  w: number,
  h: number,
  state: { open: boolean; folded: boolean; peek: PeekMode | null },
): RailGeometry {
  const right = w - SCROLLBAR_W;
  let width = RAIL_PANEL_W;
  if (!state.open && state.folded) {
    width = state.peek === 'all' ? RAIL_PANEL_W : state.peek === 'zoom' ? RAIL_ZOOM_W : RAIL_TAB_W;
  }
  const left = right - width;
  const band = state.open ? h : RAIL_H;
  // The quadratic curve's control point sits twice the bulge out, so the edge bows out by RAIL_CURVE at mid-height.
  const cx = state.open ? left - 2 * RAIL_CURVE : left;
  const edge = `M ${left} 0 Q ${cx} ${band / 2} ${left} ${band}`;
  const shape = `${edge} L ${right} ${band} L ${right} 0 Z`;
  let handlePad = 0;
  let handleClip: string | null = null;
  if (state.open && h > 0) {
    // x(t) = left − 4·RAIL_CURVE·t(1−t) at y = t·h: how far the curve lies left of the band's edge.
    const bulge = (t: number) => 4 * RAIL_CURVE * t * (1 - t);
    const r = Math.min(1, RAIL_H / h);
    handlePad = Math.ceil(bulge(r));
    const points: string[] = [];
    const steps = 8;
    for (let s = 0; s <= steps; s++) {
      const y = (RAIL_H * s) / steps;
      points.push(`${(handlePad - bulge(y / h)).toFixed(2)}px ${y.toFixed(2)}px`);
    }
    handleClip = `polygon(${points.join(', ')}, 100% ${RAIL_H}px, 100% 0px)`;
  }
  return { left, right, width, band, shape, edge, handlePad, handleClip };
}

/**
 * Toggles one section of a document in the window's collapsed sets (a new set and map each time).
 * @param emptySet the shared empty set a document without folded sections has
 */
export function toggleCollapsed(
  byPath: ReadonlyMap<string, ReadonlySet<string>>,
  path: string,
  id: string,
  emptySet: ReadonlySet<string> = new Set(),
): Map<string, ReadonlySet<string>> {
  const next = new Set(byPath.get(path) ?? emptySet);
  if (next.has(id)) next.delete(id);
  else next.add(id);
  const map = new Map(byPath);
  map.set(path, next.size > 0 ? next : emptySet);
  return map;
}
