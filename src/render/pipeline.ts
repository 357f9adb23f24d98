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
import { mayDefine, parseInPieces, parseInPiecesAsync, parseInPiecesAway, PIECE_CHARS, PieceCache, slicePause } from './pieces';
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
      // Parts can be converted alone unless the text may define links or footnotes: then as soon as they are parsed.
      const parts = mayDefine(value) ? null : new PartRenderer(value, data, partSize);
      const take = parts ? (nodes: readonly MdNode[]) => parts.add(nodes) : undefined;
      const tree = away
        ? await parseInPiecesAway(value, parsePiece, pieces, away.parse, away.ahead, PIECE_CHARS, take)
        : await parseInPiecesAsync(value, parsePiece, pieces);
      if (parts) {
        await addInSlices(parts, tree.children as MdNode[]);
        content = parts.finish();
      } else content = renderTree(tree, value, data);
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
 * Where a run of top-level blocks may be cut into parts: never after raw HTML (a table's settings comment belongs to
 * the table after it), nor while an HTML tag opened in one block may still be closed in a later one (the raw HTML
 * stage pairs them across blocks). Blocks are given one by one, in order.
 */
class CutPoints {
  private readonly open: string[] = [];
  private previous: MdNode | null = null;

  /** Takes the next block; answers whether a part may end right before it. */
  next(block: MdNode): boolean {
    const allowed = this.previous !== null && this.previous.type !== 'html' && this.open.length === 0;
    this.previous = block;
    if (block.type === 'html') {
      for (const token of tokenizeHtml(block.value ?? '')) {
        if (token.kind === 'open' && !token.void) this.open.push(token.name);
        else if (token.kind === 'close') {
          // A close tag ends the latest open tag of its name and every one opened after it.
          const at = this.open.lastIndexOf(token.name);
          if (at >= 0) this.open.length = at;
        }
      }
    }
    return allowed;
  }
}

/**
 * Where a document's top-level blocks are cut into parts of about `size` (see `CutPoints`).
 * @returns the start of each part, then the end
 */
export function partCuts(blocks: readonly MdNode[], size: number): number[] {
  const cuts = [0];
  const points = new CutPoints();
  blocks.forEach((block, i) => {
    if (points.next(block) && i - cuts[cuts.length - 1] >= size) cuts.push(i);
  });
  cuts.push(blocks.length);
  return cuts;
}

/**
 * The steps after parsing, a part of the blocks at a time, as the blocks come (the parse hands them over piece by
 * piece, so a long document's whole Markdown tree never exists at once). Each part's Markdown tree is let go once it
 * is converted.
 */
class PartRenderer {
  private readonly blocks: HNode[] = [];
  private readonly htmlText: NonNullable<RunData['htmlText']> = [];
  private readonly points = new CutPoints();
  private pending: MdNode[] = [];
  private tables = 0;
  private done = 0;

  constructor(
    private readonly value: string,
    private readonly data: RunData,
    private readonly size: number,
  ) {}

  /** Takes the next top-level blocks, converting the parts they complete. */
  add(nodes: readonly MdNode[]): void {
    for (const node of nodes) {
      if (this.points.next(node) && this.pending.length >= this.size) this.convert();
      this.pending.push(node);
    }
  }

  /** Converts the blocks taken and not converted yet, as one part. */
  private convert(): void {
    if (this.pending.length === 0) return;
    const part = { type: 'root', children: this.pending } as unknown as MdRoot;
    this.pending = [];
    // Front matter is the first block of the document, not of a part.
    const { value, data } = this;
    const file = new VFile({ value, data: { ...data, frontmatter: this.done === 0 && data.frontmatter, tables: this.tables } });
    const html = partProcessor.runSync(part as never, file) as unknown as HNode;
    // The converter puts a line break between blocks; parts meet the same way.
    if (this.done > 0) this.blocks.push({ type: 'text', value: '\n' });
    this.blocks.push(...(html.children ?? []));
    const run = file.data as RunData;
    if (run.htmlText) this.htmlText.push(...run.htmlText);
    this.tables = run.tables ?? this.tables;
    this.done++;
  }

  /** Converts the rest and runs the stages over the whole document: its element tree. */
  finish(): ReactNode {
    this.convert();
    const file = new VFile({ value: this.value, data: { ...this.data, htmlText: this.htmlText, tables: this.tables } });
    const html = documentProcessor.runSync({ type: 'root', children: this.blocks } as never, file);
    const content = documentProcessor.stringify(html, file) as unknown as ReactNode;
    lastRunData = file.data as RunData;
    return content;
  }
}

/** Hands a list of blocks to a part renderer a few at a time, letting the page run about every 16 ms. */
async function addInSlices(parts: PartRenderer, nodes: readonly MdNode[]): Promise<void> {
  const pause = slicePause();
  for (let at = 0; at < nodes.length; at += PART_BLOCKS) {
    parts.add(nodes.slice(at, at + PART_BLOCKS));
    await pause();
  }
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
