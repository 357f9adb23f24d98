/**
 * Staged mounting of one huge block. Windowing (`lazyRuns`) works on whole blocks, so a single table of thousands of
 * rows or a list of thousands of items would still mount in one go while its document opens. Such a block mounts
 * its first rows or items at once and the rest from the next frame on (`useStage`): the top shows at once. Once all
 * stages are in, the block's elements are the same as those of one mounted whole.
 */
import { elementsIn, startOf } from './lazyRuns';
import type { HNode } from './tree';

/** Blocks holding up to this many elements mount whole. */
export const STAGE_AT = 3_000;

/** Elements of the first stage (at least one part): more than a screen of rows or items. */
export const FIRST_STAGE = 800;

/** Field of a block's `data` holding where its stages end. */
const STAGES = 'stages';

/**
 * Lists of more elements than this mount in stages, the first of `LIST_FIRST_STAGE` elements: nested items lay out
 * slowly (a nested list of 958 elements, mounted whole with its document, stopped the page for 115-124 ms).
 */
export const LIST_STAGE_AT = 600;
export const LIST_FIRST_STAGE = 400;

/**
 * Elements of each later stage of a list (at least one item). Items added below others lay out alone, so a long
 * list mounts a stage per frame; a 4,000-item task list mounted its last 3,800 items in one stop of 530 ms.
 */
export const LIST_STAGE = 1_500;

/**
 * Elements of each later stage of a table (at least one row). Small stages cost a frame and a pass over the rows each
 * (a 2,000-row table in 100-row stages was whole after 3.1 s instead of 1.7 s), so most tables mount their rest in
 * one; a larger one in stages this large (a 12,000-row table stopped the page 2.3 s in one, 0.5-0.6 s in each of three).
 */
export const TABLE_STAGE = 15_000;

/**
 * Where the stages of a block end, from how many elements each of its parts (rows, items) holds: how many parts are
 * mounted once each stage is in; the last is all of them. The first stage holds up to `first` elements, each later
 * one up to `next` (at least one part); each is built in slices (`useStage`).
 * @param whole the most elements a block mounts whole with
 * @returns null when the block mounts whole (small, or a single stage)
 */
export function stageEnds(
  sizes: readonly number[],
  next = Number.POSITIVE_INFINITY,
  first = FIRST_STAGE,
  whole = STAGE_AT,
): number[] | null {
  let total = 0;
  for (const size of sizes) total += size;
  if (total <= whole) return null;
  const ends: number[] = [];
  let at = 0;
  while (at < sizes.length) {
    const most = ends.length === 0 ? first : next;
    let held = 0;
    const from = at;
    while (at < sizes.length && (at === from || held + sizes[at] <= most)) held += sizes[at++];
    ends.push(at);
  }
  return ends.length > 1 ? ends : null;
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
  const list = isElement(block, 'ul', 'ol');
  if (size <= (list ? LIST_STAGE_AT : STAGE_AT)) return;
  const parts = stagedPartsOf(block);
  if (!parts) return;
  const sizes: number[] = [];
  for (const child of parts.children ?? []) if (child.type === 'element') sizes.push(elementsIn(child, memo));
  const ends = list ? stageEnds(sizes, LIST_STAGE, LIST_FIRST_STAGE, LIST_STAGE_AT) : stageEnds(sizes, TABLE_STAGE);
  if (ends) block.data = { ...block.data, [STAGES]: ends };
}

/** Where the stages of a block end (see `markStages`), or null when it mounts whole. */
export function stagesOf(node: { data?: unknown } | undefined): readonly number[] | null {
  const ends = (node?.data as Record<string, unknown> | undefined)?.[STAGES];
  return Array.isArray(ends) ? (ends as number[]) : null;
}

/**
 * Documents longer than this (source characters) opened at their top mount in stages: the blocks of the first
 * `FIRST_STAGE_CHARS` at once (at least what the top showed), then `STAGE_CHARS` more each frame. Mounted whole, a
 * long document's elements are all styled and laid out in one frame, which holds the page for hundreds of ms.
 */
export const STAGED_DOC_CHARS = 40_000;
export const FIRST_STAGE_CHARS = 16_000;
export const STAGE_CHARS = 16_000;

/**
 * A stage of a document opening in stages: its blocks (and those of its sections) that start at or after `limit`
 * (a source offset) wait for a later frame. Each level that holds some back notes in `waiting` the least offset it
 * holds back, so that the next stage mounts at least that block, and the last stage comes as soon as nothing waits;
 * and that blocks were held back (`held`), so that the document is told when they are all in.
 */
export interface DocStage {
  readonly limit: number;
  readonly waiting: { least: number; held: boolean };
}

/**
 * How many of a level's nodes are mounted at a stage: those before the first that starts at or after its limit (a
 * node without a source range goes with the nodes before it). All of them outside staging (null).
 */
export function mountedUpTo(nodes: readonly HNode[], stage: DocStage | null): number {
  if (!stage) return nodes.length;
  for (let i = 0; i < nodes.length; i++) {
    const start = startOf(nodes[i]);
    if (start >= stage.limit) {
      stage.waiting.least = Math.min(stage.waiting.least, start);
      stage.waiting.held = true;
      return i;
    }
  }
  return nodes.length;
}

/**
 * The stage limit after `limit` for a document of `size` characters, where the least offset held back was `least`
 * (infinite: nothing waits): `step` characters from there, and all of it once that reaches the end.
 */
export function nextStageLimit(limit: number, size: number, least: number, step = STAGE_CHARS): number {
  const next = Math.max(limit, least) + step;
  return next >= size ? Number.POSITIVE_INFINITY : next;
}

/** A stage that took less than this (ms, from the frame that asked for it to the next) lets the next one be larger. */
const QUICK_STAGE_MS = 50;
/** A stage that took more than this lets the next one be smaller. */
const SLOW_STAGE_MS = 100;
const MIN_STAGE_CHARS = 3_000;
const MAX_STAGE_CHARS = 192_000;

/**
 * The next stage's step from how long the last one took: text that lays out quickly (code, long paragraphs) mounts
 * in a few large stages, dense text in more smaller ones, so each frame stays short without adding frames.
 */
export function nextStageStep(step: number, tookMs: number): number {
  if (tookMs < QUICK_STAGE_MS) return Math.min(MAX_STAGE_CHARS, step * 2);
  if (tookMs > SLOW_STAGE_MS) return Math.max(MIN_STAGE_CHARS, Math.floor(step / 2));
  return step;
}

/** The first stage limit of a document of `size` characters opened at its top (`allow`): all of a short one. */
export function firstStageLimit(allow: boolean, size: number): number {
  return allow && size > STAGED_DOC_CHARS ? FIRST_STAGE_CHARS : Number.POSITIVE_INFINITY;
}
