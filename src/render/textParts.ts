/**
 * Long text shown as it is (a document nesting too deep to parse, a table too wide to draw) goes in parts that the
 * page lays out only near the view (`.text-part` in the document style): laid out whole, a few megabytes of such
 * text stopped the page for seconds.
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
 * running on past twice that, at `size` (never inside a surrogate pair).
 * @returns the [start, end) of each part, in order; one part for a short text
 */
export function textParts(text: string, size: number): [number, number][] {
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
    if (found && found.index < start + 2 * size) end = found.index + found[0].length;
    else if (text.length <= start + 2 * size) break;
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
