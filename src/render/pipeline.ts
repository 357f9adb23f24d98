/**
 * The Markdown pipeline: source text in, React content out, in one synchronous run over the whole text.
 *
 * The processor is built and frozen once; stages of other concerns plug in at their place (see `hooks`).
 */
import type { Root as MdRoot } from 'mdast';
import { createElement, Fragment, type ReactNode } from 'react';
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import remarkRehype from 'remark-rehype';
import { unified, type Preset } from 'unified';
import { VFile } from 'vfile';
import { translate } from '../common/i18n';
import { compileHast } from './compile';
import { preprocessSource, remarkFrontmatter, type RunData, type TableViewInput } from './frontmatter';
import { rehypeTableExt, remarkTableExt } from './hooks';
import { rehypeDropPositions, rehypeFootnoteLinks, rehypeSections, rehypeWindows } from './html-stages';
import { remarkImageSources, remarkRawImages } from './images';
import { parseText } from './parse';
import { remarkRawHtml, tokenizeHtml } from './raw-html';
import { nestsTooDeep } from './nesting';
import { parseAway } from './parse-pool';
import { mayDefine, nextTask, parseInPieces, parseInPiecesAsync, parseInPiecesAway, PieceCache, SLICE_MS } from './pieces';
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
  this.compiler = (tree: HNode) => compileHast(tree);
}

/** The stages from the Markdown tree to the HTML tree of the blocks: each part of a long document runs them alone. */
const blockStages = {
  plugins: [
    remarkRawImages,
    remarkImageSources,
    remarkTableExt,
    remarkRawHtml,
    remarkSourcePos,
    remarkFrontmatter,
    [remarkRehype, { handlers: { definition } }],
    rehypeTableExt,
    rehypeFootnoteLinks,
    rehypeDropPositions,
  ],
} as unknown as Preset;

/** The stages over the whole document's HTML tree. */
const documentStages = { plugins: [rehypeSections, rehypeWindows] } as unknown as Preset;

/** The frozen processor shared by every render. */
export const markdownProcessor = unified()
  .use(remarkParse)
  .use(remarkGfm)
  .use(blockStages)
  .use(documentStages)
  .use(reactCompiler as never)
  .freeze();

const partProcessor = unified().use(remarkParse).use(remarkGfm).use(blockStages).freeze();
const documentProcessor = unified().use(documentStages).use(reactCompiler as never).freeze();


// Parsed pieces of recent texts: an edit re-parses only the pieces it changed. The render processor parses with
// the same parser as the tree-only one, so both share it.
const pieces = new PieceCache();
const parsePiece = parseText;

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
 * Renders a document like `renderMarkdown`, in slices of time so that a long document never freezes the page: the
 * parse yields between pieces of the text, and the steps to the HTML tree run on parts of the document's blocks
 * (where nothing in one part depends on another: the text defines no links or footnotes).
 * @param partSize top-level blocks per part
 * @returns the element tree and the run's data (what `lastRunData` holds right after)
 */
export async function renderMarkdownAsync(
  source: string,
  tableView?: TableViewInput,
  partSize = PART_BLOCKS,
): Promise<{ content: ReactNode; data: RunData }> {
  const { value, data } = preprocessSource(source, tableView);
  let content: ReactNode;
  if (nestsTooDeep(value)) content = shownAsText(source, data);
  else {
    try {
      // A long text is parsed on worker threads where the page has them.
      const away = value.length >= PARSE_AWAY_CHARS ? parseAway() : null;
      const tree = away
        ? await parseInPiecesAway(value, parsePiece, pieces, away.parse, away.ahead)
        : await parseInPiecesAsync(value, parsePiece, pieces);
      content = mayDefine(value) ? renderTree(tree, value, data) : await renderInParts(tree, value, data, partSize);
    } catch {
      content = shownAsText(source, data);
    }
  }
  return { content, data: lastRunData };
}

/** Texts from this length are parsed on worker threads. */
const PARSE_AWAY_CHARS = 200_000;

/** Top-level blocks per part of an asynchronous render. */
const PART_BLOCKS = 200;

/**
 * Where a document's top-level blocks are cut into parts of about `size`: never after raw HTML (a table's settings
 * comment belongs to the table after it), nor while an HTML tag opened in an earlier block may still be closed in a
 * later one (the raw HTML stage pairs them across blocks).
 * @returns the start of each part, then the end
 */
export function partCuts(blocks: readonly MdNode[], size: number): number[] {
  const cuts = [0];
  const open: string[] = [];
  for (let i = 0; i < blocks.length; i++) {
    const block = blocks[i];
    if (i - cuts[cuts.length - 1] >= size && open.length === 0 && blocks[i - 1].type !== 'html') cuts.push(i);
    if (block.type !== 'html') continue;
    for (const token of tokenizeHtml(block.value ?? '')) {
      if (token.kind === 'open' && !token.void) open.push(token.name);
      else if (token.kind === 'close') {
        // A close tag ends the latest open tag of its name and every one opened after it.
        const at = open.lastIndexOf(token.name);
        if (at >= 0) open.length = at;
      }
    }
  }
  cuts.push(blocks.length);
  return cuts;
}

/** The steps after parsing, a part of the blocks at a time, yielding to the page about every 16 ms. */
async function renderInParts(tree: MdRoot, value: string, data: RunData, partSize: number): Promise<ReactNode> {
  const blocks: HNode[] = [];
  const htmlText: NonNullable<RunData['htmlText']> = [];
  let tables = 0;
  let since = performance.now();
  const cuts = partCuts(tree.children as MdNode[], partSize);
  for (let k = 0; k + 1 < cuts.length; k++) {
    const at = cuts[k];
    const part = { type: 'root', children: tree.children.slice(at, cuts[k + 1]) } as MdRoot;
    // Front matter is the first block of the document, not of a part.
    const file = new VFile({ value, data: { ...data, frontmatter: at === 0 && data.frontmatter, tables } });
    const html = partProcessor.runSync(part as never, file) as unknown as HNode;
    // The converter puts a line break between blocks; parts meet the same way.
    if (at > 0) blocks.push({ type: 'text', value: '\n' });
    blocks.push(...(html.children ?? []));
    const run = file.data as RunData;
    if (run.htmlText) htmlText.push(...run.htmlText);
    tables = run.tables ?? tables;
    if (performance.now() - since >= SLICE_MS) {
      await nextTask();
      since = performance.now();
    }
  }
  const file = new VFile({ value, data: { ...data, htmlText, tables } });
  const html = documentProcessor.runSync({ type: 'root', children: blocks } as never, file);
  const content = documentProcessor.stringify(html, file) as unknown as ReactNode;
  lastRunData = file.data as RunData;
  return content;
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
