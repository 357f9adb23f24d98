/**
 * The largest diagram graphs laid out, and the measures checked against them. Apart from the ELK wrapper so that a
 * page can check a parsed graph before the layout engine is loaded.
 */
import { translate } from '../../common/i18n';

/**
 * The largest graph laid out: beyond these ELK takes seconds (a cyclic flowchart of 150 edges took seconds), and
 * Mermaid's drawing of the result holds the page.
 */
export const MAX_LAYOUT_EDGES = 100;
export const MAX_LAYOUT_NODES = 200;
/** Deepest nesting of groups (subgraphs, composite states) laid out: each level lays the levels inside out again. */
export const MAX_LAYOUT_DEPTH = 20;

/**
 * The message for a graph beyond the layout limits, or null when it is within them.
 * @param depth how deep its groups nest (default: 0)
 */
export function tooLargeToLayOut(nodes: number, edges: number, depth = 0): string | null {
  if (edges <= MAX_LAYOUT_EDGES && nodes <= MAX_LAYOUT_NODES) {
    return depth <= MAX_LAYOUT_DEPTH ? null : translate('doc.chartTooDeep', { n: depth, max: MAX_LAYOUT_DEPTH });
  }
  return (
    `This diagram is too large to lay out: ${nodes} nodes and ${edges} edges ` +
    `(at most ${MAX_LAYOUT_NODES} nodes and ${MAX_LAYOUT_EDGES} edges).`
  );
}

/**
 * How deep the groups of a parsed graph nest: the longest chain of parents of a node.
 * @param nodes the graph's nodes with the id of the group holding each
 */
export function groupDepth(nodes: readonly { id?: string; parentId?: string }[]): number {
  const parentOf = new Map<string, string>();
  for (const n of nodes) if (n.id !== undefined && n.parentId) parentOf.set(n.id, n.parentId);
  const depthOf = new Map<string, number>();
  let deepest = 0;
  for (const n of nodes) {
    // Walk up to a node whose depth is known; a cycle of parents stops at the first repeat.
    const chain: string[] = [];
    const seen = new Set<string>();
    let id = n.id;
    while (id !== undefined && !depthOf.has(id) && !seen.has(id)) {
      seen.add(id);
      chain.push(id);
      id = parentOf.get(id);
    }
    let depth = id !== undefined ? (depthOf.get(id) ?? 0) : -1;
    for (let i = chain.length - 1; i >= 0; i--) depthOf.set(chain[i], ++depth);
    deepest = Math.max(deepest, depth);
  }
  return deepest;
}
