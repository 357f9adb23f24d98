/**
 * The change flash after an outside change: the blocks of the reloaded document that the change added or replaced
 * get a green band for a few seconds, then fade. The ranges come from the new version's line hunks; the rendered
 * blocks are found by their `data-diffpos` source spans.
 */
import type { Hunk } from '../lineDiff';
import { lineStarts } from '../lineDiff';

/** A region of the new text that was added or changed. */
export interface ChangeRange {
  /** [start, end) offsets in the new text; end may exceed the text length by one. */
  range: [number, number];
  /** The text of the old lines it replaced, or null when it replaced nothing. */
  oldVisible: string | null;
  newVisible: string;
}

export const FLASH_FADE_MS = 5_000;
export const FLASH_END_MS = 8_200;

/**
 * The flash ranges of a reload: one per hunk that has new lines; hunks that only delete lines make none.
 * @param oldText the previous version's text
 * @param newText the reloaded text
 */
export function flashRanges(oldText: string, newText: string, hunks: readonly Hunk[]): ChangeRange[] {
  const oldStarts = lineStarts(oldText);
  const newStarts = lineStarts(newText);
  const ranges: ChangeRange[] = [];
  for (const h of hunks) {
    if (h.bS >= h.bE) continue;
    const start = newStarts[h.bS];
    const end = newStarts[h.bE];
    ranges.push({
      range: [start, end],
      oldVisible: h.aS < h.aE ? oldText.slice(oldStarts[h.aS], Math.min(oldStarts[h.aE], oldText.length)) : null,
      newVisible: newText.slice(start, Math.min(end, newText.length)),
    });
  }
  return ranges;
}

function spanOf(el: Element): [number, number] | null {
  const m = /^(\d+):(\d+)$/.exec(el.getAttribute('data-diffpos') ?? '');
  return m ? [Number(m[1]), Number(m[2])] : null;
}

/** The innermost blocks whose source span overlaps each range, in document order, each once. */
export function changedBlocks(doc: Element, ranges: readonly ChangeRange[]): HTMLElement[] {
  const all = [...doc.querySelectorAll<HTMLElement>('[data-diffpos]')];
  const found = new Set<HTMLElement>();
  for (const { range } of ranges) {
    const hits = all.filter((el) => {
      const span = spanOf(el);
      return span !== null && span[0] < range[1] && span[1] > range[0];
    });
    for (const el of hits) if (!hits.some((other) => other !== el && el.contains(other))) found.add(el);
  }
  return all.filter((el) => found.has(el));
}

/** Places each band across the document's text column (the band is the element's `::before`, see the style sheet). */
function layoutBands(doc: HTMLElement, elements: readonly HTMLElement[]): () => void {
  const box = doc.getBoundingClientRect();
  const style = getComputedStyle(doc);
  const left = box.left + (parseFloat(style.paddingLeft) || 0);
  const right = box.right - (parseFloat(style.paddingRight) || 0);
  for (const el of elements) {
    const r = el.getBoundingClientRect();
    el.style.setProperty('--dl', `${r.left - left}px`);
    el.style.setProperty('--dr', `${right - r.right}px`);
    el.style.setProperty('--dw', `${right - left}px`);
    el.style.setProperty('--dt', '0px');
    el.style.setProperty('--db', '0px');
  }
  return () => {
    for (const el of elements) for (const v of ['--dl', '--dr', '--dw', '--dt', '--db']) el.style.removeProperty(v);
  };
}

/**
 * Plays the flash on a rendered document: marks the changed blocks, fades them after 5 s and ends after 8.2 s or
 * at a mouse press on a flashed block.
 * @returns the undo, which ends the flash at once (idempotent)
 */
export function flashExternalChange(doc: HTMLElement, flash: { ranges: readonly ChangeRange[] }): () => void {
  const marked = changedBlocks(doc, flash.ranges);
  for (const el of marked) el.classList.add('ext-flash');
  const undoLayout = layoutBands(doc, marked);
  let done = false;
  const fade = setTimeout(() => {
    for (const el of marked) el.classList.add('ext-fade');
  }, FLASH_FADE_MS);
  const end = () => {
    if (done) return;
    done = true;
    clearTimeout(fade);
    clearTimeout(timer);
    undoLayout();
    for (const el of marked) el.classList.remove('ext-flash', 'ext-fade');
    doc.removeEventListener('mousedown', onPress, true);
  };
  const timer = setTimeout(end, FLASH_END_MS);
  const onPress = (event: Event) => {
    if (event.target instanceof Element && event.target.closest('.ext-flash')) end();
  };
  doc.addEventListener('mousedown', onPress, true);
  return end;
}
