/**
 * The parse step alone: Markdown text to its tree, with destinations kept as written. It imports nothing of the
 * page, so a worker thread can run it too.
 */
import type { Root } from 'mdast';
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import { unified, type Processor } from 'unified';
import type { Point } from 'unist';
import { setProp, type MdNode } from './tree';

interface CompileContext {
  stack: MdNode[];
  resume(): string;
  sliceSerialize(token: unknown): string;
}

/** Keeps a destination as written when Markdown escapes changed it and it holds a backslash (Windows paths). */
function keepRaw(this: CompileContext, token: unknown): void {
  const raw = this.sliceSerialize(token);
  const url = this.resume();
  const node = this.stack[this.stack.length - 1];
  node.url = url;
  if (raw === url || !raw.includes('\\')) return;
  if (node.type === 'image') setProp(node, 'dataRawSrc', raw);
  else if (node.type === 'definition') (node.data ??= {}).rawUrl = raw;
}

/** Parse-time handlers that record raw destinations of images and definitions. */
const keepRawDestination = {
  exit: {
    resourceDestinationString: keepRaw,
    definitionDestinationString: keepRaw,
  },
};

/** Installs `keepRawDestination` into the parser (a unified plugin). */
export function remarkKeepRawDestination(this: Processor): void {
  const data = this.data() as Record<string, unknown>;
  const list = (data.fromMarkdownExtensions ??= []) as unknown[];
  list.push(keepRawDestination);
}

/** The parser every rendering shares: the same tree as the render pipeline's own parse. */
const parseProcessor = unified().use(remarkParse).use(remarkGfm).use(remarkKeepRawDestination).freeze();

/** Every node of a tree, parents before children. */
function* nodesOf(tree: MdNode): Generator<MdNode> {
  const pending: MdNode[] = [tree];
  while (pending.length) {
    const node = pending.pop()!;
    yield node;
    if (node.children) for (const child of node.children) pending.push(child);
  }
}

/**
 * Moves the positions of a text that starts with a byte-order mark past it: the parser counts from after the mark,
 * while offsets are into the text as stored, mark included.
 */
function countMark(tree: MdNode): void {
  for (const node of nodesOf(tree)) {
    const p = node.position as { start: Point; end: Point } | undefined;
    if (!p) continue;
    for (const point of [p.start, p.end]) {
      if (point.offset !== undefined) point.offset++;
      if (point.line === 1) point.column++;
    }
  }
  (tree.position as { start: Point }).start = { line: 1, column: 1, offset: 0 };
}

/** A setext heading whose paragraph began with definitions starts where its text does, not where the definitions do. */
function startHeadingsAfterDefinitions(tree: MdNode): void {
  for (const node of nodesOf(tree)) {
    const children = node.children;
    if (!children) continue;
    for (let i = 1; i < children.length; i++) {
      const heading = children[i];
      const before = children[i - 1].position?.end.offset;
      const first = heading.children?.[0]?.position?.start;
      if (heading.type !== 'heading' || before === undefined || !first || !heading.position) continue;
      if ((heading.position.start.offset ?? before) < before) heading.position.start = { ...first };
    }
  }
}

/** Parses one text, with positions into the text as written. */
export function parseText(text: string): Root {
  const tree = parseProcessor.parse(text) as unknown as MdNode;
  if (text.includes(']:')) startHeadingsAfterDefinitions(tree);
  if (text.charCodeAt(0) === 0xfeff) countMark(tree);
  return tree as unknown as Root;
}
