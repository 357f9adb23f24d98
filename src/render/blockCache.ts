/**
 * Converted blocks kept between renderings. A commit changes a block or two of a long document; converting the
 * whole Markdown tree to the HTML tree again is most of its cost. The top-level blocks are taken in units that
 * convert alone (raw HTML may pair its tags across blocks: such blocks stay together), and each unit's HTML blocks
 * are kept by the unit's text. A unit found again is taken from here, its source ranges moved to its new place.
 *
 * What a unit's conversion takes from the rest of the document is part of its key or checked on reuse: the link
 * definitions (all of them, given to every conversion), the front matter (the first unit only), the index of its
 * first table with the tab's table view, and the numbering of the footnotes it refers to. Footnotes number across the
 * whole document: each run of units starts from the numbering the units before it left, and the list of footnotes is
 * made apart, once the last reference is known (kept too, by the definitions' text and the final numbering).
 */
import type { Root as MdRoot } from 'mdast';
import { defaultHandlers, toHast, type Options as ToHastOptions, type State } from 'mdast-util-to-hast';
import type { Processor } from 'unified';
import { VFile } from 'vfile';
import type { RunData } from './frontmatter';
import { carryShown, digestBlock, movedRange, RANGE_PROPS, textDigest } from './keyedBlocks';
import { blockElements, carryCount, STEP_BLOCKS } from './lazyRuns';
import { CutPoints } from './cutPoints';
import { isShared, labelLookup, mayReferTo, mayReferToSteps, runSteps, type LabelLookup } from './pieces';
import { lineStartAt, type HNode, type MdNode } from './tree';

/** Block kinds that hold other blocks (where definitions and tables may sit). */
const CONTAINERS: ReadonlySet<string> = new Set(['root', 'blockquote', 'list', 'listItem', 'footnoteDefinition']);

type Report = NonNullable<RunData['htmlText']>[number];

interface Unit {
  blocks: MdNode[];
  start: number;
  end: number;
  /** Line of its first block, and of its last block's end. */
  line: number;
  endLine: number;
  /** Null when a block has no source range: such a unit is converted every time. */
  key: string | null;
  tables: number;
  /** The footnotes it refers to, in order (a footnote referred to twice is here twice). */
  refs: readonly string[];
}

interface Entry {
  /** The unit's HTML blocks, their ranges as at `at`. */
  blocks: HNode[];
  at: number;
  /** Tables in the unit (its key holds the index of the first), and the table view they were converted with. */
  tables: number;
  view: string;
  /** Raw HTML shown as text, lines counted from the unit's first line. */
  reports: Report[];
  /** The rendering that last used the entry, and the one that took its blocks as they are. */
  used: number;
  taken: number;
}

/** What a rendering's conversion answers: the document's HTML tree of blocks and the run's data. */
export interface Converted {
  html: HNode;
  data: RunData;
}

/**
 * Source characters after which a run converting in parts ends, whatever its count of units: the conversion of a
 * few dozen lists of 35,000 characters each held the page for about half a second as one run.
 */
export const RUN_CHARS = 32_000;

/** A unit held open over this many blocks (a tag opened in one of them may close far later) is guessed at (`guessSteps`). */
const HELD_BLOCKS = 100;

/** A text that may refer to a footnote or define one. */
const mayNote = (text: string): boolean => text.includes('[^');

const NO_REFS: readonly string[] = [];

/** The footnote numbering a run starts from: footnotes in the order first referred to, and references so far. */
interface NoteSeed {
  order: readonly string[];
  counts: ReadonlyMap<string, number>;
  /** Whether the run makes the list of footnotes (a run of blocks leaves it to the end). */
  footer: boolean;
  /** The numbering once the run is done (set by `noteRoot`). */
  done?: { order: readonly string[]; counts: ReadonlyMap<string, number> };
}

/** Numbers footnotes on from a run's seed (`notes` in the file's data), if it has one. */
function seedNotes(state: State): void {
  const seed = (state.options.file?.data as RunData | undefined)?.notes as NoteSeed | undefined;
  if (!seed) return;
  for (const id of seed.order) state.footnoteOrder.push(id);
  for (const [id, n] of seed.counts) state.footnoteCounts.set(id, n);
  // The list is made from the definitions the run holds: none, for a run of blocks.
  if (!seed.footer) state.footnoteById = new Map();
  seed.done = { order: state.footnoteOrder, counts: state.footnoteCounts };
}

/**
 * The converter's handler of the root, for the block stages: a run given a seed (`notes` in the file's data) numbers
 * footnotes on from it, and leaves out the list of footnotes unless asked for it.
 */
export function noteRoot(state: State, node: MdRoot): ReturnType<typeof defaultHandlers.root> {
  seedNotes(state);
  return defaultHandlers.root(state, node);
}

/** Where the block stages convert to the HTML tree, and the converter's options (see `BlockCache`). */
export interface ConverterStep {
  /** Index of the converter among the steps. */
  at: number;
  options: ToHastOptions;
}

/**
 * Children of a raw HTML element converted in one part, ahead of the converter: raw HTML can wrap thousands of blocks
 * (a `<p>` closed far later), which the converter would take in one call of hundreds of ms.
 */
export const AHEAD_BLOCKS = 1_500;

// Children whose conversion reads their siblings or their parent: an element holding one is converted whole.
const boundTypes = new Set(['break', 'listItem', 'tableRow', 'tableCell']);

/** Whether the children of `node` are converted ahead, in parts. */
const convertsAhead = (node: MdNode): boolean =>
  node.type === 'rawElement' && (node.children?.length ?? 0) > AHEAD_BLOCKS && !node.children!.some((child) => boundTypes.has(child.type));

/**
 * How a block stage may run over a run of thousands of top-level nodes (raw HTML can keep a whole document's blocks in
 * one run, where each stage took hundreds of ms in one go): `whole`, in one call (it numbers across blocks, or reads
 * the first node alone); `blocks`, on parts of the nodes, pausing between them (what it does to a node reads no other
 * top-level node but raw HTML next to it); `definitions`, on parts that each also hold the run's definitions; or in
 * steps of its own, pausing between them (it pairs across blocks).
 */
export type StageParts = 'whole' | 'blocks' | 'definitions' | { steps: (tree: MdNode, file: VFile) => Generator<void, void> };

/** The block stages that a huge run takes in parts (see `StageParts`), and how many top-level nodes each part holds. */
export interface PartedStages {
  /** By step, as the steps go; a step not listed runs whole. */
  kinds: readonly StageParts[];
  /** Top-level nodes from which a run is taken in parts, and the most each part holds. */
  size: number;
}

/** The top-level nodes of a part of a huge run (see `PartedStages`): a stage over them takes some 20-60 ms. */
export const STAGE_PART_NODES = 4_000;

export class BlockCache {
  /** The kept units by key: each conversion takes and fills them. */
  readonly entries = new Map<string, Entry>();
  private rendering = 0;

  /**
   * @param steps the block stages from the Markdown tree to the HTML tree (no parse, no document stages), in order, in
   *   processors that run one after the other: a conversion in steps lets the page run between them (a run of
   *   thousands of blocks that raw HTML keeps together takes hundreds of ms in all)
   * @param converter the step that converts to the HTML tree: the children of a huge raw HTML element are converted
   *   ahead of it, in parts, with its options
   * @param parted the steps that a run of thousands of top-level nodes takes in parts (default: none)
   */
  constructor(
    readonly steps: readonly Processor[],
    readonly converter?: ConverterStep,
    readonly parted: PartedStages = { kinds: [], size: Infinity },
  ) {}

  clear(): void {
    this.entries.clear();
  }

  /**
   * Starts a rendering's conversion: its top-level blocks are then given in order (`BlockConversion.add`).
   * @param defined the document's definitions (`definitionsOf`), known before its blocks
   * @param batch most units converted in one run (a long document's first rendering goes in parts); a finite batch
   *   also ends a run once its units hold `RUN_CHARS` characters, so a few huge blocks are not converted in one go
   * @param points where units may end (default: tags followed one by one, as the blocks come)
   */
  begin(value: string, data: RunData, defined: Defined = NOTHING_DEFINED, batch = Infinity, points = new CutPoints()): BlockConversion {
    return new BlockConversion(this, ++this.rendering, value, data, defined, batch, points);
  }

  /**
   * Starts the conversion of a whole parsed document (`begin`), or answers null when it must be converted in one run:
   * a footnote's definition holds a table (the list of footnotes is made apart, and tables are numbered through the
   * document).
   */
  beginTree(tree: MdRoot, value: string, data: RunData, batch = Infinity): BlockConversion | null {
    return runSteps(this.beginTreeSteps(tree, value, data, batch));
  }

  /** `beginTree` in steps: it pauses while it finds where the blocks may be cut. */
  *beginTreeSteps(tree: MdRoot, value: string, data: RunData, batch = Infinity): Generator<void, BlockConversion | null> {
    const defined = definitionsOf(tree as unknown as MdNode);
    if (defined.notes.some((note) => countIn(note, 'table') > 0)) return null;
    // The whole is known: the raw HTML stage's own pairing tells which blocks go together.
    const points = yield* CutPoints.knownSteps(tree.children as MdNode[], value);
    return this.begin(value, data, defined, batch, points);
  }

  /** Lets go of the units that neither this rendering nor the one before used. */
  sweep(rendering: number): void {
    for (const [key, entry] of this.entries) if (entry.used < rendering - 1) this.entries.delete(key);
  }

  /**
   * Converts a document's Markdown tree as one run of the block stages would, reusing the units kept.
   * @param tree the parse's tree: only the blocks converted anew are changed, copies of them where they are shared
   * @returns null when the document must be converted in one run (see `beginTree`)
   */
  convert(tree: MdRoot, value: string, data: RunData): Converted | null {
    const conversion = this.beginTree(tree, value, data);
    if (!conversion) return null;
    conversion.add(tree.children as MdNode[]);
    return conversion.finish();
  }
}

/**
 * One rendering's conversion, given the document's top-level blocks in order (all at once, or as the parse completes
 * them): kept units are taken, the others converted in runs of the units that come together.
 */
export class BlockConversion {
  // The blocks shown, in runs.
  private readonly shown: HNode[][] = [];
  private readonly reports: Report[] = [];
  private readonly context: string;
  private readonly view: string;
  // The document's link definitions as each run is given those it may refer to (thousands in a long document: each
  // is looked up in every run).
  private hidden: { definition: MdNode; lookup: LabelLookup }[] | null = null;
  private current: MdNode[] = [];
  private fresh: Unit[] = [];
  /** Blocks converted anew, not yet digested (`digest`). */
  private undigested: HNode[] = [];
  private freshChars = 0;
  private freshBase = 0;
  /** The footnote numbering where the units waiting start. */
  private freshSeed: NoteSeed | null = null;
  private tables = 0;
  private units = 0;
  // The footnote numbering after the units taken: footnotes in the order first referred to, and references so far.
  private order: string[] = [];
  private index = new Map<string, number>();
  private counts = new Map<string, number>();
  /** Converts for the kept units alone (see `guessSteps`): shows nothing and takes no kept unit. */
  private guessing = false;
  /** The guess over the unit held open (`current`), and how many of its blocks it was given. */
  private guess: { conversion: BlockConversion; held: MdNode[]; given: number } | null = null;

  constructor(
    private readonly cache: BlockCache,
    private readonly rendering: number,
    private readonly value: string,
    private readonly data: RunData,
    private readonly defined: Defined,
    private readonly batch: number,
    private points: CutPoints,
  ) {
    const { links } = defined;
    this.context = links.length ? textDigest(JSON.stringify(links.map(definitionShape))) : '';
    this.view = data.tview ? JSON.stringify(data.tview) : '';
  }

  /** Takes the next top-level blocks, converting the units they complete that are not kept. */
  add(blocks: readonly MdNode[]): void {
    runSteps(this.addSteps(blocks));
  }

  /** `add` in steps: it pauses between the stages of each run it converts. */
  *addSteps(blocks: readonly MdNode[]): Generator<void, void> {
    for (const block of blocks) {
      if (this.points.next(block)) yield* this.close();
      this.current.push(block);
    }
  }

  /**
   * Converts ahead the blocks given so far of a unit still held open (a tag opened in it may close much later), cut
   * as the raw HTML stage's pairing would cut them were the text to end there. It shows nothing: it only fills the
   * kept units. A tag that pairs with nothing (a "<p>" typed for a "</p>") holds the rest of the document while tags
   * are followed one by one; the pairing over the document's last blocks (`lastBlocksSteps`) parts them, and its parts
   * the guess got right are then taken as they are. So the page converts them while the parse of the rest goes on,
   * not after it. Each call goes on from where the last one stopped.
   */
  *guessSteps(): Generator<void, void> {
    // Nothing new since the last call: the pairing over the part left waiting would only be found again.
    if (!this.guessable) return;
    if (this.guess?.held !== this.current) {
      const conversion = new BlockConversion(this.cache, this.rendering, this.value, this.data, this.defined, this.batch, new CutPoints());
      conversion.guessing = true;
      conversion.hidden = this.hidden;
      conversion.tables = this.tables;
      conversion.units = this.units;
      conversion.order = [...this.order];
      conversion.index = new Map(this.index);
      conversion.counts = new Map(this.counts);
      this.guess = { conversion, held: this.current, given: 0 };
    }
    const guess = this.guess;
    const { conversion } = guess;
    // Blocks taken while this goes on are left to the next call.
    const given = guess.held.slice(guess.given);
    guess.given = guess.held.length;
    // The part that may still grow waits for the next call, cut again with the blocks that come after it.
    yield* conversion.addSteps(yield* conversion.lastBlocksSteps(given));
    yield* conversion.flush();
    yield* conversion.digestSteps();
  }

  /** Whether `guessSteps` has blocks to convert. */
  get guessable(): boolean {
    return this.current.length >= HELD_BLOCKS && (this.guess?.held !== this.current || this.guess.given < this.current.length);
  }

  /**
   * Given the document's last blocks (the parse has ended), answers them with the blocks of the unit not yet ended
   * before them, to be given to `add` again: their units are found anew by the raw HTML stage's own pairing, as for a
   * whole document (`beginTree`). Following tags one by one as blocks come, one tag that the stage pairs with nothing
   * can keep the rest of a document in one unit, converted in one go at its end. In steps: the pairing over a unit
   * held open through a 5 MB document took some 90 ms in one go.
   */
  *lastBlocksSteps(rest: readonly MdNode[]): Generator<void, MdNode[]> {
    const blocks = [...this.current, ...rest];
    this.current = [];
    this.points = yield* CutPoints.knownSteps(blocks, this.value);
    return blocks;
  }

  /**
   * Takes what the steps over the whole document need of each block converted since the last call (its digests and
   * count of elements): a long document's conversion calls this between its parts, so that those steps, taken in one
   * go, find them ready.
   */
  digest(): void {
    runSteps(this.digestSteps());
  }

  /** `digest` in steps of `STEP_BLOCKS` blocks: a run that raw HTML held together can give tens of thousands. */
  *digestSteps(): Generator<void, void> {
    const blocks = this.undigested;
    this.undigested = [];
    for (let i = 0; i < blocks.length; i++) {
      if (i && i % STEP_BLOCKS === 0) yield;
      const block = blocks[i];
      digestBlock(block, this.value);
      if (block.type === 'element') blockElements(block);
    }
  }

  /** Converts the rest: the document's HTML tree of blocks and the run's data. */
  finish(): Converted {
    return runSteps(this.finishSteps());
  }

  /** `finish` in steps, as `addSteps`. */
  *finishSteps(): Generator<void, Converted> {
    yield* this.close();
    yield* this.flush();
    yield* this.digestSteps();
    const footer = this.defined.notes.length ? this.footer() : undefined;
    this.cache.sweep(this.rendering);
    // The converter puts a line break between the blocks it shows.
    const out: HNode[] = [];
    for (const block of [...this.shown.flat(), ...(footer ? [footer] : [])]) {
      if (out.length) out.push({ type: 'text', value: '\n' });
      out.push(block);
    }
    const { data, reports, tables } = this;
    return { html: { type: 'root', children: out }, data: { ...data, htmlText: reports, tables } };
  }

  /** Ends the unit of the blocks taken since the last one. */
  private *close(): Generator<void, void> {
    const blocks = this.current;
    if (!blocks.length) return;
    this.current = [];
    const first = blocks[0].position;
    const last = blocks[blocks.length - 1].position;
    const start = first?.start.offset;
    const end = last?.end.offset;
    const tables = blocks.reduce((n, block) => n + countIn(block, 'table'), 0);
    const refs = this.defined.notes.length && (start === undefined || end === undefined || mayNote(this.value.slice(start, end))) ? noteRefs(blocks) : NO_REFS;
    let key: string | null = null;
    if (start !== undefined && end !== undefined) {
      // Keyed by its text from the start of its first line (a block's indentation there changes what it is), what it
      // takes from the rest of the document, the number of its first table (equal tables at other numbers are other
      // keys), and the numbers its footnote references take.
      const from = lineStartAt(this.value, start);
      key = `${textDigest(this.value.slice(from, end))}|${this.units === 0 && this.data.frontmatter ? 'f' : ''}|${this.context}${tables ? `|${this.tables}` : ''}${refs.length ? `|${this.numbering(refs)}` : ''}`;
    }
    const unit: Unit = { blocks, start: start ?? -1, end: end ?? -1, line: first?.start.line ?? 0, endLine: last?.end.line ?? 0, key, tables, refs };
    this.units++;
    const entry = key === null ? undefined : this.cache.entries.get(key);
    if (entry && (entry.tables === 0 || entry.view === this.view)) {
      yield* this.flush();
      if (!this.guessing) {
        this.append(this.take(entry, unit.start));
        for (const report of entry.reports) this.reports.push({ ...report, line: report.line + unit.line });
      }
      entry.used = this.rendering;
    } else {
      if (!this.fresh.length) {
        this.freshBase = this.tables;
        this.freshSeed = this.defined.notes.length ? { order: [...this.order], counts: new Map(this.counts), footer: false } : null;
      }
      this.fresh.push(unit);
      this.freshChars += Math.max(0, unit.end - unit.start);
    }
    this.tables += tables;
    this.refer(refs);
    if (this.fresh.length >= this.batch || (this.batch < Infinity && this.freshChars >= RUN_CHARS)) yield* this.flush();
  }

  /** What the numbers of footnote references to `refs` depend on, as the numbering stands. */
  private numbering(refs: readonly string[]): string {
    const ids = [...new Set(refs)];
    const numbers = ids.map((id) => [id, this.index.get(id) ?? -1, this.counts.get(id) ?? 0]);
    // A footnote first referred to here takes the next number.
    const next = ids.some((id) => !this.index.has(id)) ? this.order.length : -1;
    return textDigest(JSON.stringify([numbers, next]));
  }

  /** Counts references to footnotes, in order. */
  private refer(refs: readonly string[]): void {
    for (const id of refs) {
      if (!this.index.has(id)) {
        this.index.set(id, this.order.length);
        this.order.push(id);
      }
      this.counts.set(id, (this.counts.get(id) ?? 0) + 1);
    }
  }

  private append(blocks: readonly HNode[]): void {
    if (blocks.length) this.shown.push([...blocks]);
  }

  /** A kept entry's blocks at `start`: the kept ones when nothing moved, else moved copies. */
  private take(entry: Entry, start: number): HNode[] {
    if (entry.at === start && entry.taken !== this.rendering) {
      entry.taken = this.rendering;
      return entry.blocks;
    }
    const blocks = entry.blocks.map((block) => moved(block, start - entry.at));
    if (entry.taken !== this.rendering) {
      entry.blocks = blocks;
      entry.at = start;
      entry.taken = this.rendering;
    }
    return blocks;
  }

  /** Converts the units waiting, in one run of the block stages, and keeps each one's blocks. */
  private *flush(): Generator<void, void> {
    const units = this.fresh;
    if (!units.length) return;
    this.fresh = [];
    this.freshChars = 0;
    const seed = this.freshSeed;
    const { blocks, rest, reports } = yield* this.run(units, this.freshBase, seed);
    this.reports.push(...reports);
    this.undigested.push(...blocks.flat(), ...rest);
    // The numbers the units were keyed with must be those the run gave: where they are not, the run's numbering goes
    // on and none of its units is kept.
    const numbered = !seed || this.numberedAlike(seed, units);
    if (rest.length || !numbered) {
      // Not kept: the run's blocks go in as they are.
      this.append([...blocks.flat(), ...rest]);
      return;
    }
    units.forEach((unit, i) => {
      this.append(blocks[i]);
      this.cache.entries.set(unit.key!, {
        blocks: blocks[i],
        at: unit.start,
        tables: unit.tables,
        view: this.view,
        reports: reports.filter((r) => r.line >= unit.line && r.line <= unit.endLine).map((r) => ({ ...r, line: r.line - unit.line })),
        used: this.rendering,
        // A guess's blocks are not shown: the rendering takes them as they are.
        taken: this.guessing ? -1 : this.rendering,
      });
    });
  }

  /** Whether a run numbered footnotes as its units' references were counted; if not, its numbering is taken. */
  private numberedAlike(seed: NoteSeed, units: readonly Unit[]): boolean {
    const done = seed.done;
    if (!done) throw new Error('The block stages do not number footnotes from a seed');
    const { order, counts } = this;
    let alike = done.order.length === order.length && done.counts.size === counts.size;
    for (let i = seed.order.length; alike && i < order.length; i++) alike = done.order[i] === order[i];
    for (const unit of units) for (const id of unit.refs) alike &&= done.counts.get(id) === counts.get(id);
    if (!alike) {
      this.order = [...done.order];
      this.index = new Map(this.order.map((id, i) => [id, i]));
      this.counts = new Map(done.counts);
    }
    return alike;
  }

  /**
   * The list of footnotes, numbered as the references left it: kept by the definitions' text and places relative to
   * the first, and the final numbering.
   */
  private footer(): HNode | undefined {
    const notes = this.defined.notes;
    const { order, counts, value } = this;
    if (!order.length) return undefined;
    const spans = notes.map((note) => [note.position?.start.offset, note.position?.end.offset]);
    const at = spans[0][0] ?? -1;
    const key = spans.every(([start, end]) => start !== undefined && end !== undefined)
      ? `notes|${textDigest(JSON.stringify([order.map((id) => [id, counts.get(id)]), spans.map(([start, end]) => [start! - at, value.slice(start, end)])]))}|${this.context}`
      : null;
    const entry = key === null ? undefined : this.cache.entries.get(key);
    if (entry) {
      entry.used = this.rendering;
      return this.take(entry, at)[0];
    }
    // The run changes the definitions it converts: they are copied (the blocks holding them were copied before theirs).
    const children = notes.map(copyOf);
    const text = spans.map(([start, end]) => value.slice(start, end)).join('\n');
    const { html } = runSteps(this.stages(children, key === null ? () => true : mayReferTo(text), false, 0, { order, counts, footer: true }));
    const footer = (html.children ?? []).findLast((node) => node.type === 'element');
    if (!footer) return undefined;
    if (key !== null) this.cache.entries.set(key, { blocks: [footer], at, tables: 0, view: '', reports: [], used: this.rendering, taken: this.rendering });
    return footer;
  }

  /**
   * Converts units in one run of the block stages.
   * @param base the number of the first table in them
   * @param seed the footnote numbering they start from
   * @returns each unit's blocks, the blocks from the first that could not be placed in a unit on, and the raw HTML
   *   reports
   */
  private *run(units: Unit[], base: number, seed: NoteSeed | null): Generator<void, { blocks: HNode[][]; rest: HNode[]; reports: Report[] }> {
    const { data, value } = this;
    // The stages change the blocks they convert: blocks the parse shares are copied, and so are those holding a
    // footnote's definition (the list of footnotes converts it later) and those of a guess (the rendering converts
    // them itself where the guess proves wrong).
    const given = units.flatMap((unit) => unit.blocks);
    const children: MdNode[] = [];
    for (let i = 0; i < given.length; i++) {
      // A run that raw HTML held together can hold a hundred thousand blocks.
      if (i && i % STEP_BLOCKS === 0) yield;
      const block = given[i];
      children.push(this.guessing || isShared(block) || (seed && countIn(block, 'footnoteDefinition') > 0) ? copyOf(block) : block);
    }
    // Only the definitions the units may refer to: each run of a long document that defines thousands would convert
    // them all.
    const start = units[0].start;
    const end = units[units.length - 1].end;
    const refers = units.every((unit) => unit.key !== null) ? yield* mayReferToSteps(value.slice(start, end)) : () => true;
    const { html, reports } = yield* this.stages(children, refers, Boolean(data.frontmatter && units[0].start === 0), base, seed);

    // Each shown block goes to the unit it starts in (blocks come in order).
    const shown = (html.children ?? []).filter((node) => !(node.type === 'text' && node.value === '\n'));
    const blocks: HNode[][] = units.map(() => []);
    let u = 0;
    for (let i = 0; i < shown.length; i++) {
      const start = shown[i].data?.start as number | undefined;
      while (start !== undefined && u < units.length && start >= units[u].end && start !== units[u].start) u++;
      if (start === undefined || u === units.length || start < units[u].start || units[u].key === null) return { blocks, rest: shown.slice(i), reports };
      blocks[u].push(shown[i]);
    }
    return { blocks, rest: [], reports };
  }

  /**
   * One run of the block stages over `children`, with every definition of the document they may refer to (none of
   * them is shown: the run resolves references with them), after the front matter, which must stay first. Pauses
   * between the stages.
   */
  private *stages(children: MdNode[], refers: (label: LabelLookup) => boolean, frontmatter: boolean, tables: number, notes: NoteSeed | null): Generator<void, { html: HNode; reports: Report[] }> {
    this.hidden ??= this.defined.links.map((d) => ({
      definition: { type: 'definition', identifier: d.identifier, label: d.label, url: d.url, title: d.title, data: d.data?.rawUrl === undefined ? undefined : { rawUrl: d.data.rawUrl } },
      lookup: labelLookup(String(d.identifier)),
    }));
    const given = this.hidden.filter(({ lookup }) => refers(lookup)).map(({ definition }) => definition);
    children.splice(frontmatter ? 1 : 0, 0, ...given);
    const file = new VFile({ value: this.value, data: { ...this.data, frontmatter, tables, ...(notes ? { notes } : {}) } });
    let tree: unknown = { type: 'root', children };
    const { steps, converter } = this.cache;
    for (let i = 0; i < steps.length; i++) {
      if (i) yield;
      const root = tree as MdNode;
      // Not the run that makes the list of footnotes: the list is made from the definitions the root holds.
      const ahead = converter?.at === i && !notes?.footer && (root.children!.length - given.length > AHEAD_BLOCKS || root.children!.some(convertsAhead));
      if (ahead) {
        // The converter then takes the run's blocks as converted, with the line breaks it puts between them; each
        // part numbers footnotes on from the part before it, and the converter from the last.
        const options = { ...converter.options, file, handlers: { ...converter.options.handlers, root: partRoot } };
        const converted = yield* convertAhead(root, given, options);
        root.children = [];
        root.data = { ...root.data, hChildren: converted.flatMap((node, k) => (k ? [{ type: 'text', value: '\n' }, node] : [node])) };
      }
      const kind = this.cache.parted.kinds[i] ?? 'whole';
      if (!ahead && kind !== 'whole' && root.children!.length > this.cache.parted.size) {
        if (typeof kind === 'object') yield* kind.steps(root, file);
        else yield* stageInParts(steps[i], root, file, kind === 'definitions' ? given : null, this.cache.parted.size);
        continue;
      }
      tree = steps[i].runSync(tree as never, file);
      if (ahead && notes) notes.done = (file.data.notes as NoteSeed).done;
    }
    return { html: tree as HNode, reports: (file.data as RunData).htmlText ?? [] };
  }
}

/**
 * Runs a stage over the top-level nodes of `root` in parts of about `size`, pausing between them (see `StageParts`).
 * A part never ends between raw HTML and the node next to it (an image's link tags are siblings). Each part is a root
 * of its own, so that the stage sees it as the run's root.
 * @param definitions the run's definitions, given to every part that does not hold them (for `definitions`), or null
 *   when the stage's parts make the run's new nodes (for `blocks`)
 */
function* stageInParts(stage: Processor, root: MdNode, file: VFile, definitions: MdNode[] | null, size: number): Generator<void, void> {
  const nodes = root.children!;
  const out: MdNode[] = [];
  for (let from = 0; from < nodes.length; ) {
    let to = Math.min(nodes.length, from + size);
    while (to < nodes.length && (nodes[to - 1].type === 'html' || nodes[to].type === 'html')) to++;
    const part = nodes.slice(from, to);
    if (from) yield;
    if (definitions) {
      stage.runSync({ type: 'root', children: from ? [...definitions, ...part] : part } as never, file);
    } else {
      const done = stage.runSync({ type: 'root', children: part } as never, file) as unknown as MdNode;
      out.push(...done.children!);
    }
    from = to;
  }
  if (!definitions) root.children = out;
}

/**
 * A root converted to its children's HTML nodes alone (no line breaks between them), as an element's children are,
 * footnotes numbered on from the part's seed.
 */
function partRoot(state: State, node: MdRoot) {
  seedNotes(state);
  return state.all(node);
}

/** Converts blocks in one call, knowing `definitions`; footnotes then number on from where these blocks left them. */
function convertPart(blocks: readonly MdNode[], definitions: readonly MdNode[], options: ToHastOptions): unknown[] {
  const root = toHast({ type: 'root', children: [...definitions, ...blocks] } as never, options) as { children: unknown[] };
  const data = options.file!.data as RunData;
  const seed = data.notes as NoteSeed | undefined;
  if (seed?.done) data.notes = { order: seed.done.order, counts: seed.done.counts, footer: false };
  return root.children;
}

/**
 * Converts the children of a run's root or of a raw HTML element in parts of `AHEAD_BLOCKS`, pausing between them;
 * a huge element among them is left with its converted children (`hChildren`, which the converter takes as its
 * children) and no Markdown ones. Everything converts in the document's order (footnotes number as they are met),
 * each part knowing the run's definitions, as the whole run would.
 * @returns the HTML nodes of the children
 */
function* convertAhead(parent: MdNode, definitions: readonly MdNode[], options: ToHastOptions): Generator<void, unknown[]> {
  const children = parent.children!;
  const converted: unknown[] = [];
  for (let at = 0; at < children.length; at += AHEAD_BLOCKS) {
    const part = children.slice(at, at + AHEAD_BLOCKS);
    // The blocks before a huge element convert before its children; the element itself with the blocks after it.
    let from = 0;
    for (let k = 0; k < part.length; k++) {
      const child = part[k];
      if (!convertsAhead(child)) continue;
      if (k > from) converted.push(...convertPart(part.slice(from, k), definitions, options));
      from = k;
      const inner = yield* convertAhead(child, definitions, options);
      child.children = [];
      child.data = { ...child.data, hChildren: inner };
    }
    converted.push(...convertPart(part.slice(from), definitions, options));
    yield;
  }
  return converted;
}

/** What of a definition a conversion reads. */
const definitionShape = (d: MdNode): unknown[] => [d.identifier, d.label, d.url, d.title, d.data?.rawUrl];

/**
 * What a document defines: its link definitions, the first of each label in order, and its footnotes' definitions in
 * order (those inside another one's are left in it).
 */
export interface Defined {
  links: MdNode[];
  notes: MdNode[];
}

const NOTHING_DEFINED: Defined = { links: [], notes: [] };

/** What a document's tree defines (definitions sit in containers too). */
export function definitionsOf(tree: MdNode): Defined {
  const links: MdNode[] = [];
  const notes: MdNode[] = [];
  const seen = new Set<unknown>();
  // Each node, and whether it lies in a footnote's definition.
  const pending: [MdNode, boolean][] = [[tree, false]];
  while (pending.length) {
    const [node, inNote] = pending.pop()!;
    if (node.type === 'definition') {
      if (!seen.has(node.identifier)) {
        seen.add(node.identifier);
        links.push(node);
      }
      continue;
    }
    if (node.type === 'footnoteDefinition' && !inNote) notes.push(node);
    if (!CONTAINERS.has(node.type)) continue;
    const children = node.children ?? [];
    const inside = inNote || node.type === 'footnoteDefinition';
    for (let i = children.length - 1; i >= 0; i--) pending.push([children[i], inside]);
  }
  return { links, notes };
}

/**
 * The footnotes that blocks refer to, in the order the converter meets the references (a definition's are met in the
 * list of footnotes), as it names them.
 */
function noteRefs(blocks: readonly MdNode[]): string[] {
  const refs: string[] = [];
  const pending: MdNode[] = [...blocks].reverse();
  while (pending.length) {
    const node = pending.pop()!;
    if (node.type === 'footnoteReference') refs.push(String(node.identifier).toUpperCase());
    else if (node.type !== 'footnoteDefinition' && node.children) for (let i = node.children.length - 1; i >= 0; i--) pending.push(node.children[i]);
  }
  return refs;
}

/**
 * Nodes of a kind that a block is or holds in its containers (tables, as the table dialect counts them; footnotes'
 * definitions).
 */
function countIn(block: MdNode, type: string): number {
  let n = 0;
  const pending: MdNode[] = [block];
  while (pending.length) {
    const node = pending.pop()!;
    if (node.type === type) n++;
    else if (CONTAINERS.has(node.type)) for (const child of node.children ?? []) pending.push(child);
  }
  return n;
}

/** A copy of a Markdown tree for the stages to change (they change what they convert). */
const copyOf = (node: MdNode): MdNode => JSON.parse(JSON.stringify(node)) as MdNode;

/** Elements whose content is phrasing: nothing in there carries a source range. */
const PHRASING: ReadonlySet<string> = new Set(['p', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'td', 'th']);

/**
 * A copy of an HTML block with its source ranges moved by `delta`: the elements that carry ranges, or hold ones that
 * do, are copied; the rest is shared (no stage changes a block once converted). Walks without recursion, for blocks
 * nested a hundred thousand deep.
 */
function moved(block: HNode, delta: number): HNode {
  const copy = (node: HNode): HNode => {
    const out: HNode = { ...node };
    if (node.properties) {
      const props = (out.properties = { ...node.properties });
      for (const name of RANGE_PROPS) {
        const range = props[name];
        if (typeof range === 'string') props[name] = movedRange(range, delta);
      }
    }
    // The blocks, and those inside raw HTML, keep where they start and end in their data too.
    if (node.data && (typeof node.data.start === 'number' || typeof node.data.end === 'number')) {
      const data = (out.data = { ...node.data });
      if (typeof data.start === 'number') data.start += delta;
      if (typeof data.end === 'number') data.end += delta;
    }
    return out;
  };
  const top = copy(block);
  carryShown(block, top);
  carryCount(block, top);
  const pending: HNode[] = [top];
  while (pending.length) {
    const node = pending.pop()!;
    // Raw HTML of a phrasing name (a `<p>` closed far later) may hold blocks.
    if (!node.children || (PHRASING.has(node.tagName ?? '') && node.properties?.dataHtml === undefined)) continue;
    node.children = node.children.map((child) => {
      if (child.type !== 'element') return child;
      const next = copy(child);
      if (next.children?.length) pending.push(next);
      return next;
    });
  }
  return top;
}
