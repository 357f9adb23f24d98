/**
 * Reading a long document whose blocks are mounted only in groups near the view: the sentences from a point on are
 * those of the mounted blocks after it, and when a spacer of unmounted groups comes first, its first group is
 * mounted (as a jump from the table of contents does) and the search goes on there.
 */
import { mountGap } from '../../render/components/LazyRun';
import { sentencesOf, type Sentence } from './sentences';

/** Where a block starts in the source, from the nearest element that carries its position; NaN when unknown. */
function sourceStart(el: Element): number {
  const holder = el.closest('[data-run-range],[data-pos],[data-cellpos]');
  const pos = holder?.getAttribute('data-run-range') ?? holder?.getAttribute('data-pos') ?? holder?.getAttribute('data-cellpos');
  return pos ? Number.parseInt(pos, 10) : Number.NaN;
}

/**
 * Whether `a` comes after `b` in reading order (a block nested in `b` does). A block of a group that has been let
 * go is placed by its source position.
 */
export function follows(a: Element, b: Element): boolean {
  if (a.isConnected && b.isConnected) return (b.compareDocumentPosition(a) & Node.DOCUMENT_POSITION_FOLLOWING) !== 0;
  return sourceStart(a) > sourceStart(b);
}

/** Bounds the mounting: a document has far fewer groups than this. */
const MAX_MOUNTS = 10_000;

/**
 * The sentences after a block (from the document's start without one), mounting hidden groups that come before the
 * first of them. Spacers inside collapsed sections are not laid out and are passed over.
 */
export function sentencesAfter(doc: Element, language: string, last: Element | null): Sentence[] {
  for (let round = 0; round <= MAX_MOUNTS; round++) {
    const all = sentencesOf(doc, language);
    const k = last ? all.findIndex((s) => follows(s.block, last)) : 0;
    const list = k < 0 ? [] : all.slice(k);
    const first = list[0]?.block;
    const gaps = Array.from(doc.querySelectorAll('[data-run-gap]')).filter(
      (gap) => gap.getClientRects().length > 0 && (!last || follows(gap, last)) && (!first || follows(first, gap)),
    );
    if (!gaps.some((gap) => mountGap(gap))) return list;
  }
  return [];
}
