/**
 * Loose views of the syntax trees that the engine's stages share.
 *
 * The stages add node kinds of their own (`rawElement`, `htmlText`) and element properties, which the strict mdast
 * and hast types do not describe, so the stages work on these structural types instead.
 */
import type { Position } from 'unist';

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

/** The element properties of a Markdown node, created on first use. */
export function propsOf(node: MdNode): Props {
  const data = (node.data ??= {});
  return (data.hProperties ??= {});
}

/** Sets one element property on a Markdown node. */
export function setProp(node: MdNode, name: string, value: Props[string]): void {
  propsOf(node)[name] = value;
}
