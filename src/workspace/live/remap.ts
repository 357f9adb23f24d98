/**
 * Folded sections across a change of the text: section ids are the ordinals of the top-level headings, so after an
 * outside change each folded id follows a heading of the same level and text.
 */
import { parseMarkdown } from '../../render';

interface Node {
  type: string;
  value?: string;
  depth?: number;
  children?: Node[];
}

/** The text of a heading: its text and inline-code values in order. */
function textOf(node: Node): string {
  if (node.type === 'text' || node.type === 'inlineCode') return node.value ?? '';
  return (node.children ?? []).map(textOf).join('');
}

/** "level:text" of each top-level heading, in order. */
function headingKeys(source: string): string[] {
  const root = parseMarkdown(source) as unknown as Node;
  return (root.children ?? []).filter((n) => n.type === 'heading').map((n) => `${n.depth}:${textOf(n)}`);
}

/**
 * Maps folded section ids of one text onto another; duplicates match in order.
 * @returns the new set, or null when none stays folded
 */
export function remapCollapsed(
  ids: ReadonlySet<string>,
  oldSource: string | null,
  newSource: string | null,
): Set<string> | null {
  if (ids.size === 0 || oldSource === null || newSource === null) return null;
  const before = headingKeys(oldSource);
  const after = headingKeys(newSource);
  const taken = new Set<number>();
  const result = new Set<string>();
  for (const id of ids) {
    const k = Number(id);
    if (!Number.isInteger(k) || k < 0 || k >= before.length) continue;
    const key = before[k];
    let at = k < after.length && !taken.has(k) && after[k] === key ? k : -1;
    if (at < 0) at = after.findIndex((other, i) => other === key && !taken.has(i));
    if (at < 0) continue;
    taken.add(at);
    result.add(String(at));
  }
  return result.size > 0 ? result : null;
}
