/**
 * Staged mounting of one huge block. Windowing (`lazyRuns`) works on whole blocks, so a single table of thousands of
 * rows or a list of thousands of items would still mount in one go while its document opens. Such a block mounts
 * its first rows or items at once and the rest from the next frame on (`useStage`): the top shows at once. Once all
 * stages are in, the block's elements are the same as those of one mounted whole.
 */
import { elementsIn } from './lazyRuns';
import type { HNode } from './tree';

/** Blocks holding up to this many elements mount whole. */
export const STAGE_AT = 3_000;

/** Elements of the first stage (at least one part): more than a screen of rows or items. */
export const FIRST_STAGE = 800;

/** Field of a block's `data` holding where its stages end. */
const STAGES = 'stages';

/**
 * Where the stages of a block end, from how many elements each of its parts (rows, items) holds: how many parts are
 * mounted once each stage is in; the last is all of them. The first stage holds up to `FIRST_STAGE` elements, the
 * second the rest. The second is built in slices (`useStage`); more stages were measured slower to the end and no
 * shorter in their longest stop, as each lays out the whole table again.
 * @returns null when the block mounts whole (small, or a single stage)
 */
export function stageEnds(sizes: readonly number[]): number[] | null {
  let total = 0;
  for (const size of sizes) total += size;
  if (total <= STAGE_AT) return null;
  let first = 0;
  let held = 0;
  while (first < sizes.length && (first === 0 || held + sizes[first] <= FIRST_STAGE)) held += sizes[first++];
  return first < sizes.length ? [first, sizes.length] : null;
}

const isElement = (node: HNode | undefined, ...names: string[]): boolean =>
  node?.type === 'element' && names.includes(node.tagName ?? '');

/** The element whose children are staged: a table's last body, a list itself. */
export function stagedPartsOf(block: HNode): HNode | null {
  if (isElement(block, 'ul', 'ol')) return block;
  if (!isElement(block, 'table')) return null;
  const bodies = (block.children ?? []).filter((child) => isElement(child, 'tbody'));
  return bodies.at(-1) ?? null;
}

/**
 * Marks a top-level table or list that holds more than `STAGE_AT` elements with where its stages end (counted in
 * element children of its body or of the list).
 * @param size the elements the block holds
 * @param memo remembered counts, as `elementsIn` takes them
 */
export function markStages(block: HNode, size: number, memo?: Map<HNode, number>): void {
  if (size <= STAGE_AT) return;
  const parts = stagedPartsOf(block);
  if (!parts) return;
  const sizes: number[] = [];
  for (const child of parts.children ?? []) if (child.type === 'element') sizes.push(elementsIn(child, memo));
  const ends = stageEnds(sizes);
  if (ends) block.data = { ...block.data, [STAGES]: ends };
}

/** Where the stages of a block end (see `markStages`), or null when it mounts whole. */
export function stagesOf(node: { data?: unknown } | undefined): readonly number[] | null {
  const ends = (node?.data as Record<string, unknown> | undefined)?.[STAGES];
  return Array.isArray(ends) ? (ends as number[]) : null;
}
