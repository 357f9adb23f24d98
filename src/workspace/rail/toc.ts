/**
 * The table of contents over a rendered document: its entries, the entry the reader is at, the depth control's
 * arithmetic, and the steps of a jump to a heading (opening the collapsed sections around it, the scroll target,
 * the highlight width).
 */
import { hiddenHeadings } from '../../render';

/** One listed heading. */
export interface TocEntry {
  /** The heading, or null while it is in a part of a long document that is not mounted. */
  el: HTMLElement | null;
  level: number;
  text: string;
  /** Mounts a heading that is not (answers it, or null). */
  reveal?: () => HTMLElement | null;
}

/** Depth limits of the table of contents. */
export const TOC_DEPTH_MIN = 1;
export const TOC_DEPTH_MAX = 6;

/** A jump lands the heading this far below the top of the scroll area, pixels. */
export const TOC_JUMP_OFFSET = 52;

/** The highlight waits at most this long for a smooth scroll to end, ms. */
export const TOC_SCROLL_WAIT_MS = 450;

/** Without animations the highlight goes after this long, ms. */
export const TOC_HL_MS = 1_700;

/** Arrow keys pressed within this time step on from the previous key's entry, ms. */
export const TOC_KEY_CHAIN_MS = 600;


const HEADING = /^H([1-6])$/;

/** An element's text without its interface parts (`[data-ui]`), trimmed. */
export function headingText(el: Element): string {
  const copy = el.cloneNode(true) as Element;
  for (const ui of copy.querySelectorAll('[data-ui]')) ui.remove();
  return (copy.textContent ?? '').trim();
}

/**
 * The headings of a document down to a depth, in document order.
 * @param doc the rendered document (`.doc`), or null
 * @param depth deepest level listed, 1 to 6
 */
export function tocEntries(doc: Element | null | undefined, depth: number): TocEntry[] {
  if (!doc) return [];
  const entries: TocEntry[] = [];
  for (const el of doc.querySelectorAll<HTMLElement>('h1, h2, h3, h4, h5, h6, [data-run-gap]')) {
    if (el.hasAttribute('data-run-gap')) {
      // A long document's unmounted part: its headings stand in, mounted on a jump.
      for (const h of hiddenHeadings(el)) if (h.level <= depth) entries.push({ el: null, level: h.level, text: h.text, reveal: h.reveal });
      continue;
    }
    const level = Number(HEADING.exec(el.tagName)?.[1] ?? 7);
    if (level <= depth) entries.push({ el, level, text: headingText(el) });
  }
  return entries;
}

/**
 * The entry the reader is at: the last one laid out whose top is at or above the line a quarter down the scroll
 * area; the first entry when none is (-1 without entries).
 */
export function activeEntry(entries: readonly TocEntry[], area: Element): number {
  if (entries.length === 0) return -1;
  const box = area.getBoundingClientRect();
  const line = box.top + box.height * 0.25;
  let found = 0;
  entries.forEach((entry, i) => {
    if (!entry.el || entry.el.getClientRects().length === 0) return;
    if (entry.el.getBoundingClientRect().top <= line) found = i;
  });
  return found;
}

/**
 * The depth for a pointer position on the depth track.
 * @param x the pointer's client x
 * @param left the track's left edge
 * @param width the track's width
 */
export function depthAt(x: number, left: number, width: number): number {
  const raw = width > 0 ? Math.round(((x - left) / width) * 5) + 1 : TOC_DEPTH_MIN;
  return Math.min(TOC_DEPTH_MAX, Math.max(TOC_DEPTH_MIN, raw));
}

/** Where the fill and knob of the depth track end, as a percentage. */
export const depthPercent = (depth: number): number => (depth - 1) * 20;

/**
 * The ids of the collapsed sections that hide a heading, innermost first: the sections around it that are collapsed
 * and that the heading does not head itself.
 */
export function hidingSections(heading: Element): string[] {
  const ids: string[] = [];
  for (let s = heading.parentElement?.closest('.md-section'); s; s = s.parentElement?.closest('.md-section')) {
    if (!s.classList.contains('collapsed') || s.firstElementChild === heading) continue;
    const id = s.getAttribute('data-secid');
    if (id !== null) ids.push(id);
  }
  return ids;
}

/** The scroll top that puts a heading `TOC_JUMP_OFFSET` below the top of the scroll area (never negative). */
export function jumpTarget(heading: Element, area: Element): number {
  const top = heading.getBoundingClientRect().top - area.getBoundingClientRect().top + area.scrollTop;
  return Math.max(0, top - TOC_JUMP_OFFSET);
}

/**
 * The width of the line under a highlighted heading, in document pixels: the heading's width at most, at least
 * 70 % of the scroll area or the heading's text plus 40 px (at the document's zoom).
 * @param zoom the document's zoom
 */
export function highlightWidth(heading: Element, area: Element, zoom: number): number {
  const box = heading.getBoundingClientRect();
  let textRight = box.left;
  for (const child of heading.childNodes) {
    if (child instanceof Element && child.hasAttribute('data-ui')) continue;
    let right: number;
    if (child instanceof Element) right = child.getBoundingClientRect().right;
    else {
      const range = heading.ownerDocument.createRange();
      range.selectNodeContents(child);
      right = typeof range.getBoundingClientRect === 'function' ? range.getBoundingClientRect().right : box.left;
    }
    textRight = Math.max(textRight, right);
  }
  const wanted = Math.max(area.clientWidth * 0.7, textRight - box.left + 40 * zoom);
  return Math.min(box.width, wanted) / (zoom > 0 ? zoom : 1);
}

/**
 * The entry an arrow key goes to: one step from the previous key's entry when that key was recent, else from the
 * active entry; kept inside the list.
 * @param last the previous key press (entry and time), or null
 */
export function keyStep(
  count: number,
  active: number,
  dir: 1 | -1,
  now: number,
  last: { index: number; t: number } | null,
): number {
  const from = last && now - last.t < TOC_KEY_CHAIN_MS ? last.index : active;
  return Math.min(count - 1, Math.max(0, from + dir));
}
