/**
 * A cheap guard against container nesting that the parser cannot take: its cost grows much faster than the depth
 * (a list nested 400 deep takes seconds, a few thousand quotes overflow the converter's stack).
 */

/** Deepest container nesting that is rendered as Markdown; real documents stay far below it. */
export const MAX_NESTING = 48;

const containerPrefix = /^(?:[ \t]*(?:>|(?:[-*+]|\d{1,9}[.)])(?=[ \t]|$)))+/;
const marker = />|[-*+](?=[ \t]|$)|\d{1,9}[.)](?=[ \t]|$)/g;
const listItem = /^([ \t]*)(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$)/;
const fence = /^[ \t]{0,3}(?:`{3,}|~{3,})/;

function indentWidth(text: string): number {
  let width = 0;
  for (const ch of text) width = ch === '\t' ? width + 4 - (width % 4) : width + 1;
  return width;
}

/**
 * Whether a text nests containers (quotes and lists) deeper than `MAX_NESTING` on some line.
 * @param source the text to parse
 * @param limit the deepest nesting allowed (default: `MAX_NESTING`)
 */
export function nestsTooDeep(source: string, limit = MAX_NESTING): boolean {
  // Opening a document asks for its top, then for the whole, of the same text: a long one is read once.
  if (lastAsked && lastAsked.limit === limit && lastAsked.text === source) return lastAsked.deep;
  const deep = readsTooDeep(source, limit);
  lastAsked = { text: source, limit, deep };
  return deep;
}

let lastAsked: { text: string; limit: number; deep: boolean } | null = null;

function readsTooDeep(source: string, limit: number): boolean {
  const indents: number[] = [];
  let inFence = false;
  let start = 0;
  while (start <= source.length) {
    let end = source.indexOf('\n', start);
    if (end === -1) end = source.length;
    // Only the head of a line can hold container markers.
    const line = source.slice(start, Math.min(end, start + 4 * limit + 4096));
    start = end + 1;
    if (fence.test(line)) inFence = !inFence;
    if (inFence) continue;
    const prefix = containerPrefix.exec(line);
    if (prefix && prefix[0].match(marker)!.length > limit) return true;
    const item = listItem.exec(line);
    if (item) {
      const width = indentWidth(item[1]);
      while (indents.length && indents[indents.length - 1] >= width) indents.pop();
      indents.push(width);
      if (indents.length > limit) return true;
    } else if (line.trim() !== '' && !/^[ \t]/.test(line)) {
      indents.length = 0;
    }
    if (end === source.length) break;
  }
  return false;
}
