/**
 * A cheap guard against container nesting that the parser cannot take: its cost grows much faster than the depth
 * (a list nested 400 deep takes seconds, a few thousand quotes overflow the converter's stack).
 */

/** Deepest container nesting that is rendered as Markdown; real documents stay far below it. */
export const MAX_NESTING = 48;

// Read where a line starts (sticky), without cutting the line out: a long text has hundreds of thousands of lines.
const containerPrefix = /(?:[ \t]*(?:>|(?:[-*+]|\d{1,9}[.)])(?=[ \t\n]|$)))+/y;
const marker = />|[-*+](?=[ \t]|$)|\d{1,9}[.)](?=[ \t]|$)/g;
const listItem = /([ \t]*)(?:[-*+]|\d{1,9}[.)])(?=[ \t\n]|$)/y;
const fence = /[ \t]{0,3}(?:`{3,}|~{3,})/y;

/** Whether a regular expression matches at `at` (sticky), and its match. */
function matchAt(pattern: RegExp, text: string, at: number): RegExpExecArray | null {
  pattern.lastIndex = at;
  return pattern.exec(text);
}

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
    const at = start;
    start = end + 1;
    // Most lines start with a letter: none of the patterns can match there.
    const opens = mayOpen(source.charCodeAt(at));
    if (opens && matchAt(fence, source, at)) inFence = !inFence;
    if (inFence) continue;
    const prefix = opens ? matchAt(containerPrefix, source, at) : null;
    if (prefix && prefix[0].match(marker)!.length > limit) return true;
    const item = opens ? matchAt(listItem, source, at) : null;
    if (item) {
      const width = indentWidth(item[1]);
      while (indents.length && indents[indents.length - 1] >= width) indents.pop();
      indents.push(width);
      if (indents.length > limit) return true;
    } else if (startsFlush(source, at, end)) {
      indents.length = 0;
    }
    if (end === source.length) break;
  }
  return false;
}

/** Whether a line starting with this character may open a fence, a quote or a list item (each pattern's first characters). */
function mayOpen(c: number): boolean {
  return c === 0x20 || c === 0x09 || c === 0x60 || c === 0x7e || c === 0x3e || c === 0x2d || c === 0x2a || c === 0x2b || (c >= 0x30 && c <= 0x39);
}

/** Whether the line from `at` to `end` is not blank and starts with no blank or tab. */
function startsFlush(source: string, at: number, end: number): boolean {
  const c = source.charCodeAt(at);
  if (at >= end || c === 0x20 || c === 0x09) return false;
  // Most lines start with a visible character; a line led by other white space is blank only if it is all of it.
  return c > 0x20 && c !== 0xa0 && c < 0x1680 ? true : source.slice(at, end).trim() !== '';
}
