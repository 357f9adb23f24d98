/**
 * The Markdown pipeline: source text in, React content out, in one synchronous run over the whole text.
 *
 * The processor is built and frozen once; stages of other concerns plug in at their place (see `hooks`).
 */
import { toJsxRuntime, type Components } from 'hast-util-to-jsx-runtime';
import type { Root as HastRoot } from 'hast';
import type { Root as MdRoot } from 'mdast';
import { createElement, Fragment, type ReactNode } from 'react';
import { jsx, jsxs } from 'react/jsx-runtime';
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import remarkRehype from 'remark-rehype';
import { unified } from 'unified';
import { VFile } from 'vfile';
import { translate } from '../common/i18n';
import { documentComponents } from './components';
import { preprocessSource, remarkFrontmatter, type RunData, type TableViewInput } from './frontmatter';
import { rehypeTableExt, remarkTableExt } from './hooks';
import { rehypeDropPositions, rehypeFootnoteLinks, rehypeSections } from './html-stages';
import { remarkImageSources, remarkKeepRawDestination, remarkRawImages } from './images';
import { remarkRawHtml } from './raw-html';
import { nestsTooDeep } from './nesting';
import { parseInPieces, parseInPiecesAsync, PieceCache } from './pieces';
import { remarkSourcePos } from './source-pos';
import type { HNode, MdNode } from './tree';

type Handler = (state: { applyData(from: unknown, to: unknown): unknown; all(node: unknown): unknown[]; patch(from: unknown, to: unknown): void }, node: MdNode) => unknown;

/** A top-level definition shown as text (it carries an element name) becomes that paragraph; others render nothing. */
const definition: Handler = (state, node) => {
  if (!node.data?.hName) return undefined;
  const result = { type: 'element', tagName: 'p', properties: {}, children: state.all(node) };
  state.patch(node, result);
  return state.applyData(node, result);
};

/** The last stage: React elements through the automatic runtime, with the document's own renderers. */
function reactCompiler(this: { compiler?: unknown }) {
  this.compiler = (tree: HNode) =>
    toJsxRuntime(tree as HastRoot, {
      Fragment,
      jsx: jsx as never,
      jsxs: jsxs as never,
      passNode: true,
      components: documentComponents as unknown as Partial<Components>,
    });
}

/** The frozen processor shared by every render. */
export const markdownProcessor = unified()
  .use(remarkParse)
  .use(remarkGfm)
  .use(remarkRawImages)
  .use(remarkImageSources)
  .use(remarkTableExt)
  .use(remarkRawHtml)
  .use(remarkSourcePos)
  .use(remarkFrontmatter)
  .use(remarkRehype, { handlers: { definition } as never })
  .use(rehypeTableExt)
  .use(rehypeFootnoteLinks)
  .use(rehypeSections)
  .use(rehypeDropPositions)
  .use(reactCompiler as never)
  .freeze();

const parseProcessor = unified().use(remarkParse).use(remarkGfm).use(remarkKeepRawDestination).freeze();

// Parsed pieces of recent texts: an edit re-parses only the pieces it changed. The render processor parses with
// the same parser as the tree-only one, so both share it.
const pieces = new PieceCache();
const parsePiece = (text: string): MdRoot => parseProcessor.parse(text);

/** Forgets every remembered piece (a benchmark measures parsing from nothing). */
export function clearPieceCaches(): void {
  pieces.clear();
}

/** The data of the most recent `renderMarkdown` run. */
export let lastRunData: RunData = {};

/**
 * Renders a document.
 * @param source the document's whole text
 * @param tableView filters and sorts of the tab's tables, when either is set
 * @returns the document's top-level elements as one fragment; never throws on any text
 */
export function renderMarkdown(source: string, tableView?: TableViewInput): ReactNode {
  const { value, data } = preprocessSource(source, tableView);
  if (nestsTooDeep(value)) return shownAsText(source, data);
  try {
    return renderTree(parseInPieces(value, parsePiece, pieces), value, data);
  } catch {
    // Only input beyond the libraries' limits gets here (the nesting guard is an estimate): show it as text.
    return shownAsText(source, data);
  }
}

/**
 * Renders a document like `renderMarkdown`, parsing it in slices of time so that a long document never freezes the
 * page; the steps after parsing run at once.
 * @returns the element tree and the run's data (what `lastRunData` holds right after)
 */
export async function renderMarkdownAsync(source: string, tableView?: TableViewInput): Promise<{ content: ReactNode; data: RunData }> {
  const { value, data } = preprocessSource(source, tableView);
  let content: ReactNode;
  if (nestsTooDeep(value)) content = shownAsText(source, data);
  else {
    try {
      const tree = await parseInPiecesAsync(value, parsePiece, pieces);
      content = renderTree(tree, value, data);
    } catch {
      content = shownAsText(source, data);
    }
  }
  return { content, data: lastRunData };
}

/** The steps after parsing: the tree stages, conversion and compilation into React elements. */
function renderTree(tree: MdRoot, value: string, data: RunData): ReactNode {
  const file = new VFile({ value, data });
  const html = markdownProcessor.runSync(tree as never, file);
  const content = markdownProcessor.stringify(html, file) as unknown as ReactNode;
  lastRunData = file.data as RunData;
  return content;
}

/** A document the parser cannot take, shown whole as text and not editable in place. */
function shownAsText(source: string, data: RunData): ReactNode {
  lastRunData = { ...data, htmlText: [] };
  return createElement(Fragment, null, createElement('p', { className: 'html-block', 'data-noedit': 'unsupported' }, source));
}

/**
 * The Markdown tree of a text as the parse step alone makes it (same preprocessing as rendering; raw HTML stays
 * as `html` nodes; raw destinations are recorded).
 */
export function parseMarkdown(source: string): MdRoot {
  const { value } = preprocessSource(source);
  if (!nestsTooDeep(value)) return parseInPieces(value, parsePiece, pieces);
  const position = { start: { line: 1, column: 1, offset: 0 }, end: { line: 1, column: 1, offset: value.length } };
  return { type: 'root', children: [{ type: 'paragraph', children: [{ type: 'text', value, position }], position }], position };
}

const TAG_LIMIT = 40;

/**
 * The notice about raw HTML shown as text in a rendering (default: the last one), or null when there was none.
 * @returns the translated text and its sub-line naming the first tag's line
 */
export function htmlAsTextNotice(data: RunData = lastRunData): { text: string; sub: string } | null {
  const list = data.htmlText;
  if (!list || list.length === 0) return null;
  const { line, tag } = list[0];
  const shown = tag.length > TAG_LIMIT ? `${tag.slice(0, TAG_LIMIT)}…` : tag;
  const sub =
    list.length === 1
      ? translate('doc.htmlLineTag', { line, tag: shown })
      : translate('doc.htmlLineTagMore', { line, tag: shown, n: list.length - 1 });
  return { text: translate('doc.htmlAsText'), sub };
}
