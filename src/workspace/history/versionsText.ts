/**
 * Text functions of the change display that read a document's Markdown tree: the visible text of a source range,
 * and the carrying of collapsed sections from one text to another.
 */
import type { Nodes, Root } from 'mdast';
import { emptyCollapsed, parseMarkdown, parseMarkdownAsync } from '../../render';

// Two entries: a change display asks many ranges of the same two texts, the old and the new.
let cached: { source: string; tree: Root }[] = [];

function remember(source: string, tree: Root): Root {
  cached = [{ source, tree }, ...cached.filter((c) => c.source !== source)].slice(0, 2);
  return tree;
}

function treeOf(source: string): Root {
  const hit = cached.find((c) => c.source === source);
  if (hit) return hit.tree;
  return remember(source, parseMarkdown(source));
}

/** Parses texts ahead, in slices of time, for the visible-text questions about them that follow (at most two). */
export async function prepareVisibleText(...sources: string[]): Promise<void> {
  for (const source of sources.slice(0, 2)) {
    if (!cached.some((c) => c.source === source)) remember(source, await parseMarkdownAsync(source));
  }
  // Both stay: the first one parsed may have been pushed out by the second.
  for (const source of sources.slice(0, 2).reverse()) treeOf(source);
}

const FENCE_OPEN = /^ {0,3}(`{3,}|~{3,})/;
const FENCE_CLOSE = /^ {0,3}(`{3,}|~{3,})\s*$/;
const FRONT_CLOSE = /^(---|\.\.\.)\s*$/;

/** The part of a code node a reader sees: without its fence or front-matter lines. */
function codeSpan(source: string, from: number, to: number): [number, number] {
  const text = source.slice(from, to);
  const front = from === 0 && source.startsWith('---');
  if (!front && !FENCE_OPEN.test(text)) return [from, to];
  const firstBreak = text.indexOf('\n');
  if (firstBreak < 0) return [to, to];
  let end = to;
  const lastBreak = text.lastIndexOf('\n');
  const lastLine = text.slice(lastBreak + 1);
  const closing = front ? FRONT_CLOSE.test(lastLine) : FENCE_CLOSE.test(lastLine);
  // A closing line goes only when a line lies between it and the opening line.
  if (closing && lastBreak > firstBreak) end = from + (text[lastBreak - 1] === '\r' ? lastBreak - 1 : lastBreak);
  return [from + firstBreak + 1, end];
}

/** The first of a text's top-level nodes (in source order) that ends after an offset. */
function firstReaching(children: readonly Nodes[], offset: number): number {
  let lo = 0;
  let hi = children.length;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    const to = children[mid].position?.end.offset;
    // A node without a position stops the search there: it is visited.
    if (to === undefined) return Math.min(lo, mid);
    if (to <= offset) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * The text-bearing part of a source range: text, inline code and code (without fence lines) and top-level link
 * definitions, each taken verbatim from the source, clipped to the range.
 * @param source the document text
 * @param start first offset (UTF-16)
 * @param end offset after the range
 */
export function visibleText(source: string, start: number, end: number): string {
  let out = '';
  // Only the nodes that reach into the range are visited: a change display asks for many small ranges of one long
  // text. A node lies within its parent's span, so a subtree outside the range is skipped whole.
  const outside = (node: Nodes) => {
    const from = node.position?.start.offset;
    const to = node.position?.end.offset;
    return from !== undefined && to !== undefined && (to <= start || from >= end);
  };
  const visit = (node: Nodes, parent: Nodes | null) => {
    const contributes =
      node.type === 'text' ||
      node.type === 'inlineCode' ||
      node.type === 'code' ||
      (node.type === 'definition' && parent?.type === 'root');
    if (!contributes) {
      if (!('children' in node)) return;
      const children = node.children as Nodes[];
      for (let i = node.type === 'root' ? firstReaching(children, start) : 0; i < children.length; i++) {
        const child = children[i];
        if (node.type === 'root' && (child.position?.start.offset ?? 0) >= end) break;
        if (!outside(child)) visit(child, node);
      }
      return;
    }
    const from = node.position?.start.offset;
    const to = node.position?.end.offset;
    if (from === undefined || to === undefined) return;
    const [a, b] = node.type === 'code' ? codeSpan(source, from, to) : [from, to];
    const lo = Math.max(a, start);
    const hi = Math.min(b, end);
    if (hi > lo) out += source.slice(lo, hi);
  };
  visit(treeOf(source), null);
  return out;
}

/**
 * How many blocks of a text lie wholly inside a range: top-level blocks, counting a list as its items. Tells ahead
 * of a rendering whether a removal is a handful of blocks or most of a book.
 */
export function blocksWithin(source: string, start: number, end: number): number {
  const children = treeOf(source).children as Nodes[];
  let n = 0;
  for (let i = firstReaching(children, start); i < children.length; i++) {
    const node = children[i];
    const from = node.position?.start.offset ?? 0;
    const to = node.position?.end.offset ?? 0;
    if (from >= end) break;
    if (from >= start && to <= end) n += node.type === 'list' ? node.children.length : 1;
  }
  return n;
}

/** Keys of the top-level headings: level, ":" and the text and inline code inside. */
function headingKeys(source: string): string[] {
  const textOf = (node: Nodes): string =>
    node.type === 'text' || node.type === 'inlineCode'
      ? node.value
      : 'children' in node
        ? node.children.map((c) => textOf(c as Nodes)).join('')
        : '';
  return treeOf(source)
    .children.filter((n) => n.type === 'heading')
    .map((h) => `${h.depth}:${textOf(h)}`);
}

/**
 * Carries collapsed sections (top-level heading ordinals as text) from one text to another: a section stays
 * collapsed while a heading of the same level and text exists, preferring its old position; duplicates match in
 * order.
 * @returns the new set, or the shared empty set
 */
export function remapCollapsed(
  collapsed: ReadonlySet<string>,
  oldSource: string | null | undefined,
  newSource: string | null | undefined,
): ReadonlySet<string> {
  if (collapsed.size === 0 || oldSource == null || newSource == null) return emptyCollapsed;
  const before = headingKeys(oldSource);
  const after = headingKeys(newSource);
  const taken = new Set<number>();
  const result = new Set<string>();
  for (const id of collapsed) {
    const k = Number(id);
    const key = Number.isInteger(k) ? before[k] : undefined;
    if (key === undefined) continue;
    let at = !taken.has(k) && after[k] === key ? k : -1;
    if (at < 0) at = after.findIndex((other, i) => !taken.has(i) && other === key);
    if (at < 0) continue;
    taken.add(at);
    result.add(String(at));
  }
  return result.size > 0 ? result : emptyCollapsed;
}
