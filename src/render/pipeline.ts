/**
 * The Markdown pipeline: source text in, React content out, in one synchronous run over the whole text (or in slices
 * of time, for the page). A page builds its engine once with the stages of its choice (`createEngine`); a run
 * answers what it produced and keeps nothing.
 */
import type { Root as MdRoot } from 'mdast';
import { createElement, Fragment, type ReactNode } from 'react';
import remarkGfm from 'remark-gfm';
import remarkParse from 'remark-parse';
import remarkRehype from 'remark-rehype';
import type { Options as ToHastOptions } from 'mdast-util-to-hast';
import { unified, type Pluggable, type PluggableList, type Processor } from 'unified';
import { VFile } from 'vfile';
import { translate } from '../common/i18n';
import { hastCompiler } from './compile';
import { blockKeySteps, keyedCompiler } from './keyedBlocks';
import { documentComponents } from './components';
import type { EngineOptions, TableDialect } from './engineOptions';
import { preprocessSource, remarkFrontmatter, type RunData, type TableViewInput } from './frontmatter';
import { BlockCache, definitionsOf, noteRoot, RUN_CHARS, STAGE_PART_NODES, type BlockConversion, type StageParts } from './blockCache';
import { CutPoints, unclosedTags } from './cutPoints';
import { htmlRunSteps, lazyRunSteps, rehypeDropPositions, rehypeFootnoteLinks, rehypeSections } from './htmlStages';
import { clearImageCaches, remarkImageSources, remarkRawImages } from './images';
import { parseText } from './parse';
import { rawHtmlSteps, remarkRawHtml } from './rawHtml';
import { nestsTooDeep } from './nesting';
import { partsOfText } from './textParts';
import { parseAway, warmThreads } from './parsePool';
import { hasLongLine, mayDefine, parseInPieces, parseInPiecesAsync, parseInPiecesAway, parseSharedPieces, PIECE_CHARS, PieceCache, prepareSharedPieces, runSteps, runStepsInSlices, splitPieces, topTreeSteps } from './pieces';
import { slicePause } from '../common/slices';
import { remarkSourcePos } from './sourcePos';
import { STAGED_DOC_CHARS } from './staging';
import type { HNode, MdNode } from './tree';

type Handler = (state: { applyData(from: unknown, to: unknown): unknown; all(node: unknown): unknown[]; patch(from: unknown, to: unknown): void }, node: MdNode) => unknown;

/** A top-level definition shown as text (it carries an element name) becomes that paragraph; others render nothing. */
const definition: Handler = (state, node) => {
  if (!node.data?.hName) return undefined;
  const result = { type: 'element', tagName: 'p', properties: {}, children: state.all(node) };
  state.patch(node, result);
  return state.applyData(node, result);
};

/** Pipeline stage: the table dialect's Markdown-tree transform. */
function remarkTableDialect(dialect: TableDialect) {
  return (tree: MdNode, file: VFile): void => dialect.remark(tree, file);
}

/** Pipeline stage: the table dialect's HTML-tree transform. */
function rehypeTableDialect(dialect: TableDialect) {
  return (tree: HNode, file: VFile): void => dialect.rehype(tree, file);
}

/** The last stage: React elements through the automatic runtime, with the engine's own renderers. */
function reactCompiler(this: { compiler?: unknown }, compile: (tree: HNode) => ReactNode) {
  this.compiler = compile;
}

/** The result of a run: the document's top-level elements as one fragment, and what the run found. */
export interface RenderResult {
  content: ReactNode;
  data: RunData;
}

/** A page's Markdown engine. */
export interface Engine {
  /**
   * Renders a document.
   * @param source the document's whole text
   * @param tableView filters and sorts of the tab's tables, when either is set
   * @returns never throws on any text
   */
  renderMarkdown(source: string, tableView?: TableViewInput): RenderResult;
  /**
   * Renders a document like `renderMarkdown`, in slices of time so that a long document never freezes the page: the
   * parse yields between pieces of the text, and the steps to the HTML tree run on parts of the document's blocks
   * (where nothing in one part depends on another: the text defines no links or footnotes).
   * @param partSize top-level blocks per part
   * @param ready when its work on the page may start (default: at once): until then, only its parse on other
   *   threads goes on (and the cutting of the text that hands it out)
   */
  renderMarkdownAsync(source: string, tableView?: TableViewInput, partSize?: number, ready?: Promise<void>): Promise<RenderResult>;
  /**
   * The top of a document alone, to show while the whole renders: its first blocks, about `chars` characters, as
   * the whole renders them (only the count of blocks a fold would hide may be smaller in the top's last section).
   * Its steps let the page run between them (see `slicePause`).
   * @returns null when the top is not shorter than about half the text or cannot be told alone (it defines a
   *   footnote, a later definition it uses cannot be read back alike, or a list or a raw HTML tag runs on past it)
   */
  renderTop(source: string, tableView?: TableViewInput, chars?: number): Promise<RenderResult | null>;
  /**
   * Readies the parse of a text that `renderMarkdown` is soon to render (an edit about to be committed): the parts of
   * it not parsed before are parsed on worker threads meanwhile. Nothing is readied where the page has no threads.
   */
  prepare(source: string, tableView?: TableViewInput): Promise<void>;
  /**
   * Renders a small text of the common blocks: the first rendering of a page pays for compiling the parser and the
   * renderers, and a page calls this while it waits anyway, so its first document does not pay.
   */
  warmUp(): void;
  /**
   * Runs the steps a long document's top takes before its whole is parsed (cutting a long text into pieces, reading
   * the labels it may define, parsing and converting its first blocks knowing a label defined far below) on a text
   * built from `sample`, with caches of its own: the page's first long document finds that code compiled.
   * The parse threads start too, each parsing the sample (see `warmThreads`).
   */
  warmTop(sample: string): void;
  /** Empties the image caches and the engine's other document caches, so every image is tried afresh. */
  clearDocumentCaches(): void;
  /** The whole pipeline as one frozen processor (parse, stages, compile), for measuring its steps. */
  readonly processor: Processor;
}

/**
 * Builds an engine: its processors with the stages the options name.
 * @param options the table dialect, code renderers by language and further caches (default: none of them)
 */
export function createEngine(options: EngineOptions = {}): Engine {
  const { tableDialect, codeRenderers = {}, cacheClearers = [] } = options;
  let compile: (tree: HNode) => ReactNode = () => null;
  const components = documentComponents(codeRenderers, (tree) => compile(tree));
  compile = keyedCompiler(hastCompiler(components));

  const { stages: blockStages, cache: blocks } = blockStagesOf(tableDialect);

  const whole = unified()
    .use(remarkParse)
    .use(remarkGfm)
    .use(blockStages)
    .use(DOCUMENT_STEPS.map(atOnce))
    .use(reactCompiler as never, compile)
    .freeze() as unknown as Processor;
  // Each run of blocks converted anew takes the block stages alone; the whole document then takes its stages.
  const kept: KeptBlocks = {
    blocks,
    document: {
      stages: DOCUMENT_STEPS,
      compiler: unified().use(reactCompiler as never, compile).freeze() as unknown as Processor,
    },
  };

  return {
    processor: whole,
    renderMarkdown: (source, tableView) => renderWith(whole, source, tableView, kept),
    renderMarkdownAsync: (source, tableView, partSize = PART_BLOCKS, ready) => renderAsyncWith(whole, kept, source, tableView, partSize, ready),
    renderTop: (source, tableView, chars = PIECE_CHARS) => runStepsInSlices(topSteps(whole, source, tableView, chars)),
    prepare: (source, tableView) => prepareWith(source, tableView),
    warmUp: () => void renderWith(whole, WARM_UP_TEXT),
    warmTop: (sample) => {
      warmThreads(sample);
      runSteps(topSteps(whole, warmTopText(sample), undefined, WARM_TOP_CHARS, new PieceCache()));
    },
    clearDocumentCaches: () => {
      clearImageCaches();
      kept.blocks.clear();
      for (const clear of cacheClearers) clear();
    },
  };
}

/**
 * The stages from the Markdown tree to the HTML tree of the blocks (each part of a long document runs them alone),
 * and a cache of blocks converted by them.
 * @param partSize the top-level nodes of a run from which the stages that may go in parts take it in parts of as many
 *   (see `StageParts`)
 */
export function blockStagesOf(tableDialect: TableDialect | null | undefined, partSize = STAGE_PART_NODES): { stages: PluggableList; cache: BlockCache } {
  const converterOptions = { handlers: { definition, root: noteRoot } } as never as ToHastOptions;
  // The front matter is the first node: it runs over the whole run. The table dialect numbers tables on from the
  // count the run's data holds, as a run of a long document does from the runs before it, so it may go in parts.
  const staged: [Pluggable, StageParts][] = [
    [remarkRawImages, 'blocks'],
    [remarkImageSources, 'definitions'],
    ...(tableDialect ? [[[remarkTableDialect, tableDialect] as never, 'blocks'] as [Pluggable, StageParts]] : []),
    [remarkRawHtml, { steps: rawHtmlSteps }],
    [remarkSourcePos, 'blocks'],
    [remarkFrontmatter, 'whole'],
    [[remarkRehype, converterOptions], 'whole'],
    ...(tableDialect ? [[[rehypeTableDialect, tableDialect] as never, 'blocks'] as [Pluggable, StageParts]] : []),
    [rehypeFootnoteLinks, 'blocks'],
    [rehypeDropPositions, 'blocks'],
  ];
  const stages: PluggableList = staged.map(([stage]) => stage);
  const cache = new BlockCache(
    eachAlone(stages),
    { at: stages.findIndex((stage) => Array.isArray(stage) && stage[0] === remarkRehype), options: converterOptions },
    { kinds: staged.map(([, kind]) => kind), size: partSize },
  );
  return { stages, cache };
}

/** Each stage in a processor of its own, so that work in steps can pause between them. */
const eachAlone = (stages: PluggableList): Processor[] => stages.map((stage) => unified().use([stage]).freeze() as unknown as Processor);

/** An engine's converted blocks kept between renderings, and the stages over the whole document that follow them. */
interface KeptBlocks {
  blocks: BlockCache;
  /** The stages over the whole document's HTML tree, in steps, and the compiler. */
  document: DocumentStages;
}

interface DocumentStages {
  stages: readonly DocumentStep[];
  compiler: Processor;
}

/** A stage over the whole document's HTML tree, in steps. */
type DocumentStep = (tree: HNode, file: VFile) => Generator<void, void>;

// Sections are one quick pass over the top level.
function* sectionSteps(tree: HNode): Generator<void, void> {
  rehypeSections()(tree);
}

/** The stages over the whole document's HTML tree, in order. */
const DOCUMENT_STEPS: readonly DocumentStep[] = [htmlRunSteps, blockKeySteps, sectionSteps, lazyRunSteps];

/** A stage in steps as a pipeline stage that takes them all at once. */
const atOnce =
  (steps: DocumentStep): Pluggable =>
  () =>
  (tree: HNode, file: VFile) =>
    runSteps(steps(tree, file));

// Parsed pieces of recent texts: an edit re-parses only the pieces it changed. Parsing takes no option of an
// engine, so every engine of the page and the tree-only parse share it.
const pieces = new PieceCache();
const parsePiece = parseText;

/** Forgets every remembered piece (a benchmark measures parsing from nothing). */
export function clearPieceCaches(): void {
  pieces.clear();
}

function renderWith(processor: Processor, source: string, tableView?: TableViewInput, kept?: KeptBlocks): RenderResult {
  const { value, data } = preprocessSource(source, tableView);
  if (nestsTooDeep(value)) return shownAsText(source, data);
  try {
    if (kept) {
      // Only the units converted anew are changed, and they are copied first: the parse's pieces can be shared.
      const converted = kept.blocks.convert(parseSharedPieces(value, parsePiece, pieces), value, data);
      if (converted) return runSteps(documentSteps(kept.document, converted.html, value, converted.data));
    }
    return renderTree(processor, parseInPieces(value, parsePiece, pieces), value, data);
  } catch {
    // Only input beyond the libraries' limits gets here (the nesting guard is an estimate): show it as text.
    return shownAsText(source, data);
  }
}

async function renderAsyncWith(
  processor: Processor,
  kept: KeptBlocks,
  source: string,
  tableView: TableViewInput | undefined,
  partSize: number,
  ready: Promise<void> = Promise.resolve(),
): Promise<RenderResult> {
  const { value, data } = preprocessSource(source, tableView);
  if (nestsTooDeep(value)) return (await ready, shownAsText(source, data));
  try {
    // A long text is parsed on worker threads where the page has them; so is one with a long line, which may be a
    // block that cannot be cut (a table row of thousands of cells).
    const away = parsedAway(value) ? parseAway() : null;
    // Blocks are converted as soon as they are parsed; when the text may define links or footnotes, once the
    // definitions are known (footnotes: once the whole is). Their raw HTML tags are followed as they come, knowing
    // where the text closes each name last, so a tag left open does not keep the rest of the text in one unit.
    const points = () => CutPoints.inText(value);
    let early = null as BlockConversion | null;
    // Nothing is converted before `ready`: the trees of the pieces parsed meanwhile wait for it.
    const begun = ready.then(() => {
      early = mayDefine(value) ? null : kept.blocks.begin(value, data, undefined, partSize, points());
    });
    const pause = slicePause();
    // Blocks that a tag keeps in one unit until a later close tag are converted ahead by a guess meanwhile, in
    // slices (the page is mostly idle while the threads parse).
    let guessing: Promise<void> | null = null;
    const guess = async (conversion: BlockConversion) => {
      // Only a help: the conversion itself meets any fault there.
      try {
        while (conversion.guessable) await runStepsInSlices(conversion.guessSteps(), pause);
      } catch {
        // Nothing kept from it.
      }
      guessing = null;
    };
    const take = (nodes: readonly MdNode[]) => {
      early?.add(nodes);
      early?.digest();
      if (early?.guessable && !guessing) guessing = guess(early);
    };
    const defined = (trees: readonly MdRoot[]): boolean => {
      const found = definitionsOf({ type: 'root', children: trees.flatMap((tree) => tree.children) as unknown as MdNode[] });
      if (found.notes.length) return false;
      early ??= kept.blocks.begin(value, data, found, partSize, points());
      return true;
    };
    const tree = away
      ? await parseInPiecesAway(value, parsePiece, pieces, away.parse, away.ahead, PIECE_CHARS, take, defined, begun)
      : await begun.then(() => parseInPiecesAsync(value, parsePiece, pieces));
    await guessing;
    const conversion = early ?? (await runStepsInSlices(kept.blocks.beginTreeSteps(tree, value, data, partSize), pause));
    if (!conversion) return renderTree(processor, tree, value, data);
    const blocks = early ? await runStepsInSlices(early.lastBlocksSteps(tree.children as MdNode[]), pause) : (tree.children as MdNode[]);
    await addInSlices(conversion, blocks, pause);
    const { html, data: run } = await runStepsInSlices(conversion.finishSteps(), pause);
    // A document long enough to mount in stages: its steps over the whole and the mounting of its first stage each
    // take a slice of their own. A shorter one's are short, and a pause there would only hold back its first content.
    const long = value.length >= STAGED_DOC_CHARS;
    if (!long) return runSteps(documentSteps(kept.document, html, value, run));
    await pause();
    const rendered = await runStepsInSlices(documentSteps(kept.document, html, value, run), pause);
    await pause();
    return rendered;
  } catch {
    return shownAsText(source, data);
  }
}

async function prepareWith(source: string, tableView: TableViewInput | undefined): Promise<void> {
  const { value } = preprocessSource(source, tableView);
  const away = nestsTooDeep(value) ? null : parseAway();
  if (away) await prepareSharedPieces(value, parsePiece, pieces, away.parse).catch(() => 0);
}

function* topSteps(
  processor: Processor,
  source: string,
  tableView: TableViewInput | undefined,
  chars: number,
  cache = pieces,
): Generator<void, RenderResult | null> {
  const { value, data } = preprocessSource(source, tableView);
  if (value.length < 2 * chars || nestsTooDeep(value)) return null;
  // Both read the whole text (some 50 ms each at 20 MB), as the label guesses next do: the page may draw between.
  yield;
  // The whole's parse comes next, on the threads where it goes there: they compile the parser meanwhile.
  if (parsedAway(value)) warmThreads(value.slice(0, chars));
  // The first pieces parse alone as they do in the whole; a list going on into the next one may still change, so
  // the top ends at the first cut that no list runs across.
  // Cut from a stretch of the text: cuts are placed going forward, so those before its end are the whole's. The
  // stretch is cut finer than `chars`, so that the top ends soon after `chars` (its parse is the first content's wait).
  const cuts = splitPieces(value.slice(0, 2 * TOP_LIMIT * chars), Math.max(1, Math.floor(chars / TOP_GRAIN)));
  const limit = Math.min(value.length / 2, TOP_LIMIT * chars);
  // The first cut that leaves at least `chars` above it.
  let first = 1;
  while (first < cuts.length && cuts[first - 1].end < chars) first++;
  // A table's rows go on alike after a cut, unless a filter or sort reorders them (a view is given only then).
  const sorted = tableView !== undefined;
  const at = cuts.findIndex((piece, i) => i >= first && piece.joinsList === null && !(sorted && piece.head !== undefined));
  // A list longer than that may still end the top between two of its items, when what comes later cannot make it
  // loose: it ends before any blank line, or it is loose already.
  const joined = cuts[first];
  const inList = (at < 0 || cuts[at - 1].end > limit) && joined !== undefined && joined.joinsList !== null && cuts[first - 1].end <= limit;
  const top = inList ? cuts[first - 1] : cuts[at - 1];
  if (!inList && (at < 0 || top.end > limit)) return null;
  try {
    // Links whose definitions come later are parsed and converted knowing them.
    const parsed = yield* topTreeSteps(value, top.end, parsePiece, cache);
    if (!parsed) return null;
    const { tree, later } = parsed;
    if (inList) {
      const last = tree.children[tree.children.length - 1];
      if (last?.type !== 'list') return null;
      // Its next item comes after a blank line (the top's text ends with it): the whole's list is loose.
      if (joined.joinsList === 'loose') last.spread = true;
      if (!(last.spread || last.children.some((item) => item.spread) || staysTight(value, top.end))) return null;
    }
    // Footnotes gather at the whole's end.
    if (holdsFootnoteDefinition(tree as unknown as MdNode)) return null;
    // Raw HTML pairs its tags across blocks: the top must not end inside a tag or right after raw HTML (a tag that no
    // close tag of its name follows in the whole text pairs with nothing).
    const points = new CutPoints(unclosedTags(tree.children as MdNode[], value.slice(top.end)));
    for (const block of tree.children as MdNode[]) points.next(block);
    if (!points.endsHere) return null;
    tree.children.push(...(later as unknown as typeof tree.children));
    // The file keeps the whole text: positions and source slices are the whole's.
    return renderTree(processor, tree, value, { ...data, wholeChars: value.length });
  } catch {
    return null;
  }
}

/**
 * Whether a list running on from `from` (a line's start) stays tight to its end: no blank line comes before it
 * ends. A blank line followed by a flush line that starts no item ends every list first; any other blank line may
 * be inside it.
 */
function staysTight(text: string, from: number): boolean {
  const rest = text.slice(from);
  const blank = /(?:^|\r\n|\r(?!\n)|\n)[ \t]*(?:\r\n|\r|\n)/.exec(rest);
  if (!blank) return true;
  const after = rest.slice(blank.index + blank[0].length).replace(/^(?:[ \t]*(?:\r\n|\r|\n))+/, '');
  return after === '' || !/^(?:[ \t]|(?:[-+*]|\d{1,9}[.)])(?:[ \t]|\r|\n|$))/.test(after);
}

/** How far past its wanted length a top may go to end where no list runs on. */
const TOP_LIMIT = 4;

/** How many cuts the top's wanted length is cut into, at the least: where it may end. */
const TOP_GRAIN = 4;

const holdsFootnoteDefinition = (node: MdNode): boolean =>
  node.type === 'footnoteDefinition' || (node.children ?? []).some(holdsFootnoteDefinition);

/** The length of the top that `Engine.warmTop` renders, and of the text it renders it from. */
export const WARM_TOP_CHARS = 2_000;
const WARM_TOP_TEXT_CHARS = 8_000;

/**
 * A text for `Engine.warmTop`: copies of a sample without its definitions, then the sample whole, so that the top uses
 * labels defined only far below. It stays short of the length whose parse goes to the threads.
 */
export function warmTopText(sample: string): string {
  const body = sample.replace(/^\[[^\]\n]+\]:.*$/gm, '');
  return body.repeat(Math.max(1, Math.ceil(WARM_TOP_TEXT_CHARS / Math.max(1, body.length)))) + sample;
}

/** A small text of the common blocks (see `Engine.warmUp`). */
const WARM_UP_TEXT = '# A\n\nText *b* **c** `d` [e](f) ~~g~~.\n\n- [ ] h\n1. i\n\n> j\n\n```js\nk\n```\n\n| l | m |\n|---|---|\n| n | o |\n\n---\n';

/**
 * Texts from this length are parsed on worker threads. On the page a parse shares the page's time with its frames:
 * 100 KB of READMEs took 700-750 ms there to the end of the parse, 450-500 ms on three threads.
 */
const PARSE_AWAY_CHARS = 40_000;

/** Texts with a line from this length are parsed on worker threads too. */
export const LONG_LINE_CHARS = 20_000;

/** Whether the whole's parse of a text goes to worker threads (where the page has them). */
const parsedAway = (value: string): boolean => value.length >= PARSE_AWAY_CHARS || hasLongLine(value, LONG_LINE_CHARS);

/** Top-level blocks per part of an asynchronous render. */
const PART_BLOCKS = 200;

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
 * Hands a list of blocks to a conversion a few at a time (see `blockParts`), letting the page run about every 16 ms
 * (`pause`).
 */
async function addInSlices(parts: Pick<BlockConversion, 'addSteps' | 'digestSteps'>, nodes: readonly MdNode[], pause: () => Promise<void>): Promise<void> {
  for (const part of blockParts(nodes, PART_BLOCKS, RUN_CHARS)) {
    await runStepsInSlices(parts.addSteps(part), pause);
    await pause();
    await runStepsInSlices(parts.digestSteps(), pause);
    await pause();
  }
}

/**
 * A list of blocks cut into parts of at most `count` blocks holding at most `chars` source characters together (at
 * least one block each: a larger block is a part of its own).
 */
export function blockParts(nodes: readonly MdNode[], count: number, chars: number): MdNode[][] {
  const parts: MdNode[][] = [];
  let part: MdNode[] = [];
  let held = 0;
  for (const node of nodes) {
    const size = Math.max(0, (node.position?.end.offset ?? 0) - (node.position?.start.offset ?? 0));
    if (part.length && (part.length >= count || held + size > chars)) {
      parts.push(part);
      part = [];
      held = 0;
    }
    part.push(node);
    held += size;
  }
  if (part.length) parts.push(part);
  return parts;
}

/**
 * The stages over the whole document's HTML tree of blocks, and compilation into React elements, pausing between
 * them and every few thousand blocks within them (at 20 MB, three of them held the page 109-204 ms each in one go).
 */
function* documentSteps(document: DocumentStages, html: HNode, value: string, data: RunData): Generator<void, RenderResult> {
  const file = new VFile({ value, data });
  for (const stage of document.stages) {
    yield* stage(html, file);
    yield;
  }
  const content = document.compiler.stringify(html as never, file) as unknown as ReactNode;
  return { content, data: file.data as RunData };
}

/** The steps after parsing: the tree stages, conversion and compilation into React elements. */
function renderTree(processor: Processor, tree: MdRoot, value: string, data: RunData): RenderResult {
  const file = new VFile({ value, data });
  const html = processor.runSync(tree as never, file);
  const content = processor.stringify(html, file) as unknown as ReactNode;
  return { content, data: file.data as RunData };
}

/**
 * A document the parser cannot take, shown whole as text and not editable in place; a long one in parts (see
 * `partsOfText`).
 */
function shownAsText(source: string, data: RunData): RenderResult {
  const content = createElement(
    Fragment,
    null,
    partsOfText(source).map(({ start, text, height }) =>
      createElement('p', { key: start, className: height ? 'html-block text-part' : 'html-block', style: height ? { containIntrinsicSize: `auto ${height}` } : undefined, 'data-noedit': 'unsupported' }, text),
    ),
  );
  return { content, data: { ...data, htmlText: [] } };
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

/**
 * The Markdown tree of `parseMarkdown`, parsed in slices of time (a long text on worker threads), so that the page
 * stays responsive.
 */
export async function parseMarkdownAsync(source: string): Promise<MdRoot> {
  const { value } = preprocessSource(source);
  if (nestsTooDeep(value)) return parseMarkdown(source);
  try {
    const away = parsedAway(value) ? parseAway() : null;
    return away
      ? await parseInPiecesAway(value, parsePiece, pieces, away.parse, away.ahead, PIECE_CHARS)
      : await parseInPiecesAsync(value, parsePiece, pieces);
  } catch {
    return parseMarkdown(source);
  }
}

const TAG_LIMIT = 40;

/**
 * The notice about raw HTML shown as text in a rendering, or null when there was none.
 * @param data the run's data
 * @returns the translated text and its sub-line naming the first tag's line
 */
export function htmlAsTextNotice(data: RunData): { text: string; sub: string } | null {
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
