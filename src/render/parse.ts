/**
 * The parse step alone: Markdown text to its tree, with destinations kept as written. It imports nothing of the
 * page, so a worker thread can run it too.
 */
import type { Root } from 'mdast';
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import { unified, type Processor } from 'unified';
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

/** Parses one text. */
export const parseText = (text: string): Root => parseProcessor.parse(text);
