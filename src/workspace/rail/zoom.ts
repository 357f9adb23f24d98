/**
 * Per-document zoom: its stepping grid and its storage in the document's record of `documents.json`, which every
 * view of that path (in this window at once, in others when they take in the changed file) shows.
 */
import { ZOOM_FINE, ZOOM_MAX, ZOOM_MIN, ZOOM_STEP } from '../../common/constants';
import type { DocRecord } from '../../common/config';

/** Zoom direction: in, out, or back to 1. */
export type ZoomDirection = 1 | -1 | 0;

/**
 * The next zoom in a direction: steps of 0.02 inside the fine band (0.8 to 1.2) in the direction of travel, 0.05
 * outside; an off-grid zoom lands on the first grid point beyond it; limited to 0.3 … 2.
 * @param z the current zoom
 * @param d +1 (in) or −1 (out)
 */
export function nextZoom(z: number, d: 1 | -1): number {
  const fine = d > 0 ? z >= ZOOM_FINE.min && z < ZOOM_FINE.max : z > ZOOM_FINE.min && z <= ZOOM_FINE.max;
  const step = fine ? ZOOM_FINE.step : ZOOM_STEP;
  const q = (z + d * step) / step;
  // The tolerance absorbs binary fractions such as 1.02 / 0.02 = 50.99999….
  const n = d > 0 ? Math.floor(q + 0.000001) : Math.ceil(q - 0.000001);
  const rounded = Math.round(n * step * 100 + 1e-9) / 100;
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, rounded));
}

/** The zoom as the rail shows it: a rounded percentage followed by "%". */
export const zoomPercent = (z: number): string => `${Math.round(z * 100)}%`;

/** What zooming needs of the window's settings store. */
export interface ZoomStore {
  docsRef: { readonly current: Readonly<Record<string, DocRecord>> };
  docZoom: (path: string) => number;
  setDocRecord: (path: string, record: DocRecord | null | undefined) => void;
}

/**
 * Zooms a document in (+1), out (−1) or back to 1 (0) and stores the zoom in its record; at 1 the zoom leaves the
 * record (and an otherwise empty record leaves the file). Nothing without a path.
 * @param onZoom runs first, only when there is a path: counts the use and lets the folded rails peek
 */
export function zoomDocument(
  store: ZoomStore,
  path: string | null | undefined,
  direction: ZoomDirection,
  onZoom?: () => void,
): void {
  if (!path) return;
  onZoom?.();
  const zoom = direction === 0 ? 1 : nextZoom(store.docZoom(path), direction);
  const record: DocRecord = { ...(Object.hasOwn(store.docsRef.current, path) ? store.docsRef.current[path] : {}) };
  if (zoom === 1) delete record.zoom;
  else record.zoom = zoom;
  store.setDocRecord(path, record);
}
