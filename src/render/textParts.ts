/**
 * Long text shown as it is (a document nesting too deep to parse, a table too wide to draw) and the text of a long
 * code block go in parts that the page lays out only near the view (`.text-part` and `.code-part` in the document
 * style): laid out whole, a few megabytes of such text stopped the page for seconds.
 */

/** A part of a text shown as it is. */
export interface TextPart {
  /** Where it starts in the text. */
  start: number;
  text: string;
  /** Its height until first laid out, as a CSS length; absent when the text is one part (laid out as it is). */
  height?: string;
}

/** The parts of a text shown as it is, in order. */
export function partsOfText(text: string): TextPart[] {
  const cuts = textParts(text, TEXT_PART_CHARS);
  if (cuts.length === 1) return [{ start: 0, text }];
  return cuts.map(([start, end]) => {
    const part = text.slice(start, end);
    return { start, text: part, height: `${textRows(part)}lh` };
  });
}

/** Text shown as it is goes in parts of about this many characters. */
const TEXT_PART_CHARS = 16_000;

/** A part of a long code block's text, with its size until first laid out. */
export interface CodePart {
  start: number;
  text: string;
  /** Its lines (code does not wrap). */
  rows: number;
  /** Its longest line, in columns (tabs to the next multiple of the tab size; one column a character). */
  columns: number;
}

/** The columns a tab in code moves to a multiple of (`tab-size` in the document style). */
const TAB_COLUMNS = 4;

/** A code block's text goes in parts from this length: a shorter one is laid out in a few frames' time. */
const CODE_PARTED_CHARS = 4 * TEXT_PART_CHARS;

/**
 * The parts of a long code block's text, cut at line ends only (a line is one line of the block: a part ending
 * inside it would break it in two); null for a text laid out whole.
 */
export function partsOfCode(text: string): CodePart[] | null {
  if (text.length <= CODE_PARTED_CHARS) return null;
  const cuts = textParts(text, TEXT_PART_CHARS, true);
  if (cuts.length === 1) return null;
  return cuts.map(([start, end]) => {
    const part = text.slice(start, end);
    return { start, text: part, ...codeSize(part) };
  });
}

/** The size code text takes: its lines (code does not wrap) and its longest line in columns (see `CodePart`). */
export function codeSize(text: string): { rows: number; columns: number } {
  const lines = text.split(/\r\n|\r|\n/);
  // A line end closing the text ends its last line; it starts none.
  if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
  return { rows: lines.length, columns: lines.reduce((most, line) => Math.max(most, columnsOf(line)), 0) };
}

/** An HTML tree node as far as its text goes: the library's trees and the engine's own (`HNode`) both are. */
interface TextNode {
  type: string;
  value?: string;
  children?: readonly TextNode[];
}

/** The text of HTML tree nodes, their elements' text included. */
export function textOfNodes(nodes: readonly TextNode[]): string {
  let text = '';
  for (const node of nodes) {
    if (node.type === 'text') text += node.value;
    else if (node.type === 'element') text += textOfNodes(node.children ?? []);
  }
  return text;
}

function columnsOf(line: string): number {
  if (!line.includes('\t')) return line.length;
  let column = 0;
  for (const ch of line) column = ch === '\t' ? column + TAB_COLUMNS - (column % TAB_COLUMNS) : column + ch.length;
  return column;
}

/** About how many characters a line of the document holds, for the height of a part not laid out yet. */
const ROW_CHARS = 100;

/** About how many rows a text shown as it is takes (its lines, the long ones wrapped). */
function textRows(text: string): number {
  let rows = 0;
  for (const line of text.split(/\r\n|\r|\n/)) rows += Math.max(1, Math.ceil(line.length / ROW_CHARS));
  return rows;
}

/**
 * Where a text is cut into parts of about `size` characters: after the first line end from `size` on; in a line
 * running on past twice that, at `size` (never inside a surrogate pair), unless `wholeLines`.
 * @returns the [start, end) of each part, in order; one part for a short text
 */
export function textParts(text: string, size: number, wholeLines = false): [number, number][] {
  const parts: [number, number][] = [];
  const lineEnd = /\r\n|\r|\n/g;
  // The first line end from where it was last searched: a line of megabytes is searched once, not once a part.
  let found: RegExpExecArray | null | undefined;
  let start = 0;
  while (text.length - start > size) {
    // Searched from the size on: a CRLF across that place is found by its LF, and stays whole.
    if (found === undefined || (found !== null && found.index < start + size)) {
      lineEnd.lastIndex = start + size;
      found = lineEnd.exec(text);
    }
    let end: number;
    if (found && (wholeLines || found.index < start + 2 * size)) end = found.index + found[0].length;
    else if (wholeLines || text.length <= start + 2 * size) break;
    else {
      end = start + size;
      const before = text.charCodeAt(end - 1);
      if (before >= 0xd800 && before <= 0xdbff) end++;
    }
    if (end >= text.length) break;
    parts.push([start, end]);
    start = end;
  }
  parts.push([start, text.length]);
  return parts;
}
