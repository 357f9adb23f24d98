/**
 * Splitting, closing and resizing the views of a window: pure transitions over the view list. The weights
 * (`frac`) of a window sum to 1 after a split or a close; a divider drag moves weight between two neighbours only.
 */
import { MAX_VIEWS, MIN_PANE_PX } from '../../common/constants';
import type { View } from '../model';

/** Width of a divider between two view columns, px. */
export const DIVIDER_PX = 8;

/**
 * Adds an empty view at the right; the existing weights shrink by L / (L + 1).
 * @param viewIdSeq the highest view id issued so far
 * @returns the new views and the new view's id (also the new `viewIdSeq`), or null at `MAX_VIEWS` views
 */
export function splitViews(views: readonly View[], viewIdSeq: number): { views: View[]; id: number } | null {
  if (views.length >= MAX_VIEWS) return null;
  const id = viewIdSeq + 1;
  const n = views.length;
  const next = views.map((v) => ({ ...v, frac: (v.frac * n) / (n + 1) }));
  next.push({ id, tabs: [], activePath: null, frac: 1 / (n + 1), epoch: 0 });
  return { views: next, id };
}

/** Removes a view unless it is the only one; the remaining weights are scaled to sum to 1. */
export function closeViewIn(views: readonly View[], id: number): View[] {
  if (views.length <= 1 || !views.some((v) => v.id === id)) return views as View[];
  const rest = views.filter((v) => v.id !== id);
  const sum = rest.reduce((s, v) => s + v.frac, 0);
  return rest.map((v) => ({ ...v, frac: sum > 0 ? v.frac / sum : 1 / rest.length }));
}

/** A divider drag in progress. */
export interface DividerDrag {
  /** Index of the view left of the divider. */
  leftIndex: number;
  startX: number;
  /** The weights of all views when the drag started. */
  fracs: number[];
  /** Width shared by the columns, px. */
  usable: number;
}

/** The width the columns share: the row's client width less 8 px less one divider per view after the first. */
export const usableWidth = (rowClientWidth: number, viewCount: number): number =>
  rowClientWidth - DIVIDER_PX - DIVIDER_PX * Math.max(0, viewCount - 1);

/**
 * The weights while a divider is at pointer x: the left view moves by the pointer's share of the usable width,
 * kept at least 160 px wide, and the right view gives or takes the same; when the pair is narrower than twice
 * the minimum the right view's minimum wins. Other views keep their weights.
 */
export function dragFracs(drag: DividerDrag, x: number): number[] {
  const { leftIndex: i, fracs, usable } = drag;
  if (i < 0 || i + 1 >= fracs.length || !(usable > 0)) return fracs.slice();
  const total = fracs.reduce((s, f) => s + f, 0);
  const min = (MIN_PANE_PX / usable) * total;
  const pair = fracs[i] + fracs[i + 1];
  const shifted = fracs[i] + ((x - drag.startX) / usable) * total;
  const left = Math.min(Math.max(shifted, min), pair - min);
  const next = fracs.slice();
  next[i] = left;
  next[i + 1] = pair - left;
  return next;
}

/** Applies a list of weights to the views in order (a list of another length changes nothing). */
export function withFracs(views: readonly View[], fracs: readonly number[]): View[] {
  if (fracs.length !== views.length) return views as View[];
  return views.map((v, i) => (v.frac === fracs[i] ? v : { ...v, frac: fracs[i] }));
}
