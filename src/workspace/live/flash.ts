/**
 * The change flash after an outside change: the blocks of the reloaded document that the change added or replaced
 * get a green band for a few seconds, with the changed characters emphasised, then fade. The ranges come from the
 * new version's line hunks; the marks themselves are the shared change marks.
 */
import { layoutDiffRows, markChangedBlocks, removeClasses, unwrapEmphasis, type ChangeRange } from '../history/diffMarks';
import type { Hunk } from '../history/lineDiff';
import { lineStarts } from '../history/lineDiff';
import { visibleText } from '../history/versionsText';
import { LAZY_RUN_EVENT } from '../../render';

export type { ChangeRange } from '../history/diffMarks';

/** The flash of the last reload: its document, the changed ranges and the reloaded text. */
export interface ExternalFlash {
  path: string;
  ranges: ChangeRange[];
  source: string;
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
  const kept = hunks.filter((h) => h.bE > h.bS);
  // All old texts first, then all new ones: the visible text keeps the tree of one source only.
  const olds = kept.map((h) =>
    h.aS < h.aE ? visibleText(oldText, oldStarts[h.aS], Math.min(oldStarts[h.aE], oldText.length)) : null,
  );
  return kept.map((h, i) => {
    const start = newStarts[h.bS];
    const end = newStarts[h.bE];
    const newVisible = visibleText(newText, start, Math.min(end, newText.length));
    return { range: [start, end], oldVisible: olds[i], newVisible };
  });
}

/**
 * Plays the flash on a rendered document: marks the changed blocks and characters, fades them after 5 s and ends
 * after 8.2 s or at a mouse press on a flashed block. Parts of a long document that mount meanwhile are marked too.
 * @param flash the ranges over `source`, the text the document was rendered from
 * @returns the undo, which ends the flash at once (idempotent)
 */
export function flashExternalChange(
  doc: HTMLElement,
  flash: { ranges: readonly ChangeRange[]; source: string },
): () => void {
  let { marked, emphasis } = markChangedBlocks(doc, flash.ranges, flash.source, 'ext-flash', 'ext-emph');
  let undoLayout = layoutDiffRows(doc, marked);
  let done = false;
  let faded = false;
  const fadeAll = () => {
    for (const el of [...marked, ...emphasis]) el.classList.add('ext-fade');
  };
  const fade = setTimeout(() => {
    faded = true;
    fadeAll();
  }, FLASH_FADE_MS);
  const unmark = () => {
    undoLayout();
    for (const el of marked) removeClasses(el, 'ext-flash', 'ext-fade');
    unwrapEmphasis(emphasis);
  };
  // Other parts of a long document mounted: they are marked as well, in the flash's current look.
  const remark = () => {
    unmark();
    ({ marked, emphasis } = markChangedBlocks(doc, flash.ranges, flash.source, 'ext-flash', 'ext-emph'));
    undoLayout = layoutDiffRows(doc, marked);
    if (faded) fadeAll();
  };
  const end = () => {
    if (done) return;
    done = true;
    clearTimeout(fade);
    clearTimeout(timer);
    unmark();
    doc.removeEventListener('mousedown', onPress, true);
    doc.removeEventListener(LAZY_RUN_EVENT, remark);
  };
  const timer = setTimeout(end, FLASH_END_MS);
  const onPress = (event: Event) => {
    if (event.target instanceof Element && event.target.closest('.ext-flash')) end();
  };
  doc.addEventListener('mousedown', onPress, true);
  doc.addEventListener(LAZY_RUN_EVENT, remark);
  return end;
}
