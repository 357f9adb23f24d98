/**
 * Loose views of the syntax trees that the engine's stages share.
 *
 * The stages add node kinds of their own (`rawElement`, `htmlText`) and element properties, which the strict mdast
 * and hast types do not describe, so the stages work on these structural types instead.
 */
import type { Point, Position } from 'unist';

/** Element properties of a node, keyed by hast property name (`className`, `dataPos`...). */
export type Props = Record<string, string | number | boolean | (string | number)[] | null | undefined>;

/** A Markdown-tree node as the stages see it. */
export interface MdNode {
  type: string;
  children?: MdNode[];
  value?: string;
  position?: Position;
  data?: {
    hName?: string;
    hProperties?: Props;
    [key: string]: unknown;
  };
  [key: string]: unknown;
}

/** An HTML-tree node as the stages see it. */
export interface HNode {
  type: string;
  tagName?: string;
  properties?: Props;
  children?: HNode[];
  value?: string;
  position?: Position;
  data?: Record<string, unknown>;
}

/**
 * What a raw HTML block cut around its img tags leaves for the whitelist (`data.imageBlock` of its raw HTML pieces):
 * the block the piece was cut from, and where in its text the piece starts.
 */
export interface ImageBlockPiece {
  block: MdNode;
  from: number;
}

/** Parents whose content is phrasing: raw HTML in them is rebuilt inline and never refused as a block. */
export const inlineParentTypes: ReadonlySet<string> = new Set([
  'paragraph',
  'heading',
  'tableCell',
  'link',
  'linkReference',
  'emphasis',
  'strong',
  'delete',
]);

/** Start offset of a node, when its position carries one. */
export function startOf(node: { position?: Position }): number | undefined {
  return node.position?.start.offset;
}

/** End offset of a node, when its position carries one. */
export function endOf(node: { position?: Position }): number | undefined {
  return node.position?.end.offset;
}

/** "start:end" of a node, or undefined when its position has no offsets. */
export function rangeOf(node: { position?: Position }): string | undefined {
  const start = startOf(node);
  const end = endOf(node);
  return start === undefined || end === undefined ? undefined : `${start}:${end}`;
}

/** The source text a node was parsed from, or undefined without offsets. */
export function sourceOf(node: { position?: Position }, source: string): string | undefined {
  const start = startOf(node);
  const end = endOf(node);
  return start === undefined || end === undefined ? undefined : source.slice(start, end);
}

const lineBreak = /\r\n?|\n/g;

/** Where each line of a text starts: 0, then after every line break (CRLF, CR or LF), up to `lines` of them. */
function lineStarts(text: string, from = 0, lines = Infinity): number[] {
  const starts = [from];
  const pattern = new RegExp(lineBreak);
  pattern.lastIndex = from;
  for (let m = pattern.exec(text); m && starts.length <= lines; m = pattern.exec(text)) starts.push(m.index + m[0].length);
  return starts;
}

/**
 * Where the line an offset lies on starts: after the last line break (CRLF, CR or LF) before it. Read back from the
 * offset, so its cost is the line's length before it, not the text's.
 */
export function lineStartAt(text: string, at: number): number {
  let i = at;
  while (i > 0) {
    const c = text.charCodeAt(i - 1);
    if (c === 10 || c === 13) break;
    i--;
  }
  return i;
}

/** The end of the line a text offset lies on, before its line break. */
export function lineEnd(text: string, from: number): number {
  const pattern = /[\r\n]/g;
  pattern.lastIndex = from;
  return pattern.exec(text)?.index ?? text.length;
}

/** How many values of a sorted list are at most `at`. */
export function countAtMost(sorted: readonly number[], at: number): number {
  let low = 0;
  let high = sorted.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (sorted[mid] <= at) low = mid + 1;
    else high = mid;
  }
  return low;
}

/** The last index of a sorted list whose value is at most `at` (0 when there is none). */
export const lastAtMost = (sorted: readonly number[], at: number): number => Math.max(0, countAtMost(sorted, at) - 1);

/**
 * Finds the source points of offsets into a raw node's text. The text of a node inside a quote or list item lacks
 * the container's marks at the start of its lines, so a later line is placed in the source by the text it ends with.
 * @param node a raw HTML node with its position
 * @param source the text the node was parsed from
 * @returns the point of an offset, or undefined when the source does not show that line as the node's text has it
 */
export function sourcePoints(node: MdNode, source: string): (at: number) => Point | undefined {
  const start = node.position?.start;
  const text = node.value ?? '';
  if (start?.offset === undefined) return () => undefined;
  const startOffset = start.offset;
  const own = lineStarts(text);
  let lines: number[] | null = null;
  return (at) => {
    const line = lastAtMost(own, at);
    const column = at - own[line];
    if (line === 0) return { line: start.line, column: start.column + column, offset: startOffset + at };
    lines ??= lineStarts(source, startOffset, own.length - 1);
    if (line >= lines.length) return undefined;
    // A line of the node's text runs to the end of its line in the source.
    const ownEnd = lineEnd(text, own[line]);
    const end = lineEnd(source, lines[line]);
    const prefix = end - lines[line] - (ownEnd - own[line]);
    if (prefix < 0 || source.slice(lines[line] + prefix, end) !== text.slice(own[line], ownEnd)) return undefined;
    return { line: start.line + line, column: prefix + column + 1, offset: lines[line] + prefix + column };
  };
}

/** The element properties of a Markdown node, created on first use. */
export function propsOf(node: MdNode): Props {
  const data = (node.data ??= {});
  return (data.hProperties ??= {});
}

/** Sets one element property on a Markdown node. */
export function setProp(node: MdNode, name: string, value: Props[string]): void {
  propsOf(node)[name] = value;
}
