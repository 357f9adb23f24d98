/**
 * The drop overlay's drawing: one veil over the whole window, or one frame per view with the frame under the pointer
 * hot and the frames of views that refuse the dragged files off. Pure over the page given.
 */
import { isMarkdownPath } from '../../common/fileKinds';
import type { DropZone } from './fileDrops';

/** Whether a zone takes the current drag: every zone does unless the drag holds no Markdown file. */
export const zoneAccepts = (zone: DropZone, refusing: boolean): boolean => !refusing || zone.accept !== false;

/** The refusing flag of a drag: it carries paths and none of them is a Markdown file. */
export const refusesDrag = (paths: readonly string[]): boolean => paths.length > 0 && !paths.some(isMarkdownPath);

/**
 * The index of the zone nearest a pointer position, only its horizontal part counting; the first on a tie.
 * @param x the position in physical pixels
 * @param ratio the page's device pixel ratio (CSS pixels to physical ones)
 */
export function zoneAt(zones: readonly DropZone[], x: number, ratio: number): number {
  if (zones.length <= 1) return 0;
  const css = x / (ratio > 0 && Number.isFinite(ratio) ? ratio : 1);
  let best = 0;
  let bestDistance = Infinity;
  zones.forEach((z, i) => {
    const distance = css < z.x ? z.x - css : css > z.x + z.w ? css - (z.x + z.w) : 0;
    if (distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  });
  return best;
}

/** Draws the zones into the page: the veil for one zone (or none received yet), frames for two or more. */
export function layoutZones(doc: Document, zones: readonly DropZone[], refusing: boolean): void {
  doc.querySelectorAll('.zone').forEach((el) => el.remove());
  const veil = doc.getElementById('veil');
  const veilShown = zones.length === 0 || (zones.length === 1 && zoneAccepts(zones[0], refusing));
  if (veil) veil.style.display = veilShown ? '' : 'none';
  if (zones.length < 2) return;
  for (const zone of zones) {
    const el = doc.createElement('div');
    el.className = zoneAccepts(zone, refusing) ? 'zone' : 'zone off';
    el.style.left = `${zone.x}px`;
    el.style.width = `${zone.w}px`;
    doc.body.appendChild(el);
  }
}

/** Marks the frame at an index hot (unless it is off); every other frame loses the mark. */
export function markHot(doc: Document, index: number): void {
  doc.querySelectorAll('.zone').forEach((el, i) => el.classList.toggle('hot', i === index && !el.classList.contains('off')));
}

/** The zones of a `drop-zones` payload; anything malformed is left out. */
export function parseZones(payload: unknown): DropZone[] {
  const list = (payload as { zones?: unknown } | null)?.zones;
  if (!Array.isArray(list)) return [];
  return list
    .filter((z): z is DropZone => typeof z === 'object' && z !== null && Number.isFinite(z.x) && Number.isFinite(z.w))
    .map((z) => ({ x: z.x, w: z.w, accept: z.accept !== false }));
}
