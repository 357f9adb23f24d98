/**
 * The change places of a shown version: its bands grouped into places in the scroll area, and the step from one
 * place to the next with the marker beside the place jumped to.
 */
import { docZoomFactor } from '../../render';

/** A change place in scroll-area content pixels. */
export interface ChangePlace {
  top: number;
  bottom: number;
  left: number;
}

/** The target's distance below the top of the scroll area. */
export const STEP_MARGIN = 52;
/** Steps closer together than this follow on from the previous one even while the scroll is still moving. */
export const STEP_CHAIN_MS = 600;

const px = (el: HTMLElement, name: string) => Number.parseFloat(el.style.getPropertyValue(name)) || 0;

/** The bands of the scroll area's marks, grouped where one starts at most 1 px below the group before it. */
export function changePlaces(scroller: HTMLElement): ChangePlace[] {
  const box = scroller.getBoundingClientRect();
  const places: ChangePlace[] = [];
  for (const el of scroller.querySelectorAll<HTMLElement>('.doc .diff-add, .doc .diff-del')) {
    // A removed list item inside a removed wrapper list is drawn by its own band; the wrapper has none.
    const r = el.getBoundingClientRect();
    if (r.height <= 0) continue;
    const z = docZoomFactor(el);
    const top = r.top + px(el, '--dt') * z - box.top + scroller.scrollTop;
    const bottom = r.bottom - px(el, '--db') * z - box.top + scroller.scrollTop;
    const left = r.left + px(el, '--dl') * z - box.left + scroller.scrollLeft;
    const last = places[places.length - 1];
    if (last && top <= last.bottom + 1) {
      last.bottom = Math.max(last.bottom, bottom);
      last.left = Math.min(last.left, left);
    } else places.push({ top, bottom, left });
  }
  return places;
}

/** The previous step: for which version, to which place, when, and to which scroll position. */
export interface StepMemory {
  key: string;
  group: number;
  t: number;
  target: number;
}

/**
 * The place a step goes to.
 * @param key the shown version (path and number)
 * @returns the place's index, or -1 for none
 */
export function nextPlace(
  places: readonly ChangePlace[],
  dir: 1 | -1,
  scrollTop: number,
  key: string,
  last: StepMemory | null,
  now: number,
): number {
  if (places.length === 0) return -1;
  if (last && last.key === key && last.group < places.length && (now - last.t < STEP_CHAIN_MS || Math.abs(scrollTop - last.target) <= 1.5)) {
    const g = last.group + dir;
    return g >= 0 && g < places.length ? g : -1;
  }
  const ref = scrollTop + STEP_MARGIN;
  if (dir > 0) return places.findIndex((p) => p.top > ref + 1);
  for (let g = places.length - 1; g >= 0; g--) if (places[g].top < ref - 1) return g;
  return -1;
}

/** The scroll position that shows a place. */
export const placeTarget = (p: ChangePlace, maxScroll: number): number => Math.min(Math.max(p.top - STEP_MARGIN, 0), Math.max(maxScroll, 0));

/** Puts the jump marker beside a place: a 1 px line along its height, 6 px left of it. */
export function placeMarker(scroller: HTMLElement, p: ChangePlace): void {
  let marker = scroller.querySelector<HTMLElement>(':scope > [data-ver-jump]');
  if (!marker) {
    marker = scroller.ownerDocument.createElement('div');
    marker.setAttribute('data-ver-jump', '');
    marker.setAttribute('aria-hidden', 'true');
    scroller.append(marker);
  }
  Object.assign(marker.style, { top: `${p.top}px`, left: `${p.left - 6}px`, height: `${p.bottom - p.top}px`, width: '1px' });
}

/** Removes the jump markers of the page. */
export function removeMarkers(): void {
  for (const m of document.querySelectorAll('[data-ver-jump]')) m.remove();
}

/** An unmounted part of a long document that holds change places: its spacer and the marks' offsets inside it. */
export interface HiddenPlace {
  gap: Element;
  top: number;
  bottom: number;
  offsets: number[];
}

/**
 * The spacers of a long document's unmounted parts that stand for marks, in document order.
 * @param offsets the source offsets where the shown version's marks begin, sorted
 */
export function hiddenPlaces(scroller: HTMLElement, offsets: readonly number[]): HiddenPlace[] {
  const box = scroller.getBoundingClientRect();
  const out: HiddenPlace[] = [];
  for (const gap of scroller.querySelectorAll<HTMLElement>('.doc [data-run-gap][data-run-range]')) {
    const m = /^(\d+):(\d+)$/.exec(gap.getAttribute('data-run-range') ?? '');
    const r = gap.getBoundingClientRect();
    if (!m || r.height <= 0) continue;
    const inside = offsets.filter((o) => o >= Number(m[1]) && o < Number(m[2]));
    if (inside.length === 0) continue;
    out.push({ gap, top: r.top - box.top + scroller.scrollTop, bottom: r.bottom - box.top + scroller.scrollTop, offsets: inside });
  }
  return out;
}

/**
 * The unmounted part a step should open instead of a mounted place: the nearest one in the step's direction past
 * the reference line, when no mounted place comes before it.
 * @param place the mounted place the step would go to, or null
 */
export function hiddenStep(hidden: readonly HiddenPlace[], dir: 1 | -1, scrollTop: number, place: ChangePlace | null): HiddenPlace | null {
  const ref = scrollTop + STEP_MARGIN;
  if (dir > 0) {
    const next = hidden.find((h) => h.bottom > ref + 1);
    return next && (!place || next.top < place.top) ? next : null;
  }
  const before = [...hidden].reverse().find((h) => h.top < ref - 1);
  return before && (!place || before.bottom > place.top) ? before : null;
}
