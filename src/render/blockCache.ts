/**
 * Converted blocks kept between renderings. A commit changes a block or two of a long document; converting the
 * whole Markdown tree to the HTML tree again is most of its cost. The top-level blocks are taken in units that
 * convert alone (raw HTML may pair its tags across blocks: such blocks stay together), and each unit's HTML blocks
 * are kept by the unit's text. A unit found again is taken from here, its source ranges moved to its new place.
 *
 * What a unit's conversion takes from the rest of the document is part of its key or checked on reuse: the link
 * definitions (all of them, given to every conversion), the front matter (the first unit only), and the index of
 * its first table with the tab's table view. Footnotes number across the whole document: a text that may have them
 * is converted whole.
 */
import type { Root as MdRoot } from 'mdast';
import type { Processor } from 'unified';
import { VFile } from 'vfile';
import type { RunData } from './frontmatter';
import { carryShown, textDigest } from './keyedBlocks';
import { CutPoints } from './cutPoints';
import { isShared } from './pieces';
import type { HNode, MdNode } from './tree';

/** The HTML properties that hold source ranges ("start:end"). */
const RANGE_PROPS = ['dataPos', 'dataBlockpos', 'dataDiffpos', 'dataCellpos', 'dataHtmlpos', 'dataCodepos', 'dataTablepos'];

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
  key: string;
  tables: number;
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

/** A text that may hold a footnote: a footnote's number depends on every reference before it. */
const mayHaveFootnotes = (value: string): boolean => value.includes('[^');

export class BlockCache {
  private readonly entries = new Map<string, Entry>();
  private rendering = 0;

  /** @param part the block stages from the Markdown tree to the HTML tree (no parse, no document stages) */
  constructor(private readonly part: Processor) {}

  clear(): void {
    this.entries.clear();
  }

  /** Whether a text is converted in units (else whole). */
  takes(value: string): boolean {
    return !mayHaveFootnotes(value);
  }

  /**
   * Converts a document's Markdown tree as one run of the block stages would, reusing the units kept.
   * @param tree the parse's tree: only the blocks converted anew are changed, copies of them where they are shared
   * @returns null when the document must be converted whole (it may hold footnotes, or a block has no position)
   */
  convert(tree: MdRoot, value: string, data: RunData): Converted | null {
    if (!this.takes(value)) return null;
    const units = unitsOf(tree.children as MdNode[], value);
    if (!units) return null;
    this.rendering++;
    const definitions = definitionsOf(tree as unknown as MdNode);
    const context = `${data.frontmatter ? 'f' : ''}|${definitions.length ? textDigest(JSON.stringify(definitions.map(definitionShape))) : ''}`;
    const view = data.tview ? JSON.stringify(data.tview) : '';
    let base = 0;
    for (const [i, unit] of units.entries()) {
      // A table's index is its number in the document: equal tables at other numbers are other keys.
      unit.key = `${unit.key}|${i === 0 ? context : context.slice(context.indexOf('|'))}${unit.tables ? `|${base}` : ''}`;
      base += unit.tables;
    }

    const out: HNode[] = [];
    const reports: Report[] = [];
    const add = (blocks: readonly HNode[]): void => {
      for (const block of blocks) {
        // The converter puts a line break between the blocks it shows.
        if (out.length) out.push({ type: 'text', value: '\n' });
        out.push(block);
      }
    };
    let tables = 0;
    let fresh: Unit[] = [];
    let freshBase = 0;
    const flush = (): void => {
      if (!fresh.length) return;
      const converted = this.convertFresh(fresh, value, data, freshBase, definitions, view);
      for (const part of converted.blocks) add(part);
      reports.push(...converted.reports);
      fresh = [];
    };
    for (const unit of units) {
      const entry = this.entries.get(unit.key);
      if (entry && (entry.tables === 0 || entry.view === view)) {
        flush();
        add(this.take(entry, unit));
        for (const report of entry.reports) reports.push({ ...report, line: report.line + unit.line });
        entry.used = this.rendering;
      } else {
        if (!fresh.length) freshBase = tables;
        fresh.push(unit);
      }
      tables += unit.tables;
    }
    flush();
    for (const [key, entry] of this.entries) if (entry.used < this.rendering - 1) this.entries.delete(key);
    return { html: { type: 'root', children: out }, data: { ...data, htmlText: reports, tables } };
  }

  /** A kept unit's blocks at the unit's place: the kept ones when nothing moved, else moved copies. */
  private take(entry: Entry, unit: Unit): HNode[] {
    if (entry.at === unit.start && entry.taken !== this.rendering) {
      entry.taken = this.rendering;
      return entry.blocks;
    }
    const blocks = entry.blocks.map((block) => moved(block, unit.start - entry.at));
    if (entry.taken !== this.rendering) {
      entry.blocks = blocks;
      entry.at = unit.start;
      entry.taken = this.rendering;
    }
    return blocks;
  }

  /**
   * Converts units in one run of the block stages and keeps each one's blocks.
   * @returns the blocks of each unit, in order, and the run's raw HTML reports
   */
  private convertFresh(units: Unit[], value: string, data: RunData, base: number, definitions: MdNode[], view: string): { blocks: HNode[][]; reports: Report[] } {
    // The stages change the blocks they convert: blocks the parse shares are copied.
    const children: MdNode[] = units.flatMap((unit) => unit.blocks).map((block) => (isShared(block) ? (JSON.parse(JSON.stringify(block)) as MdNode) : block));
    // Every definition of the document, where none of them is shown: the run resolves references with them. After the
    // front matter, which must stay first.
    const hidden = definitions.map((d) => ({ ...d, position: undefined, data: d.data?.rawUrl === undefined ? undefined : { rawUrl: d.data.rawUrl } }));
    const first = data.frontmatter && units[0].start === 0 ? 1 : 0;
    children.splice(first, 0, ...hidden);
    const file = new VFile({ value, data: { ...data, frontmatter: first === 1, tables: base } });
    const html = this.part.runSync({ type: 'root', children } as never, file) as unknown as HNode;
    const run = file.data as RunData;
    const reports = run.htmlText ?? [];

    // Each shown block goes to the unit it starts in (blocks come in order).
    const blocks: HNode[][] = units.map(() => []);
    let u = 0;
    let placed = true;
    for (const node of html.children ?? []) {
      if (node.type === 'text' && node.value === '\n') continue;
      const start = node.data?.start as number | undefined;
      while (start !== undefined && u < units.length && start >= units[u].end && !(start === units[u].start)) u++;
      if (start === undefined || u === units.length || start < units[u].start) {
        placed = false;
        break;
      }
      blocks[u].push(node);
    }
    if (!placed) {
      // Not kept: the run's blocks go in as they are.
      return { blocks: [(html.children ?? []).filter((node) => !(node.type === 'text' && node.value === '\n'))], reports };
    }
    units.forEach((unit, i) => {
      this.entries.set(unit.key, {
        blocks: blocks[i],
        at: unit.start,
        tables: unit.tables,
        view,
        reports: reports.filter((r) => r.line >= unit.line && r.line <= unit.endLine).map((r) => ({ ...r, line: r.line - unit.line })),
        used: this.rendering,
        taken: this.rendering,
      });
    });
    return { blocks, reports };
  }
}

/** What of a definition a conversion reads. */
const definitionShape = (d: MdNode): unknown[] => [d.identifier, d.label, d.url, d.title, d.data?.rawUrl];

/** The document's link definitions, the first of each label, in order (they sit in containers too). */
function definitionsOf(tree: MdNode): MdNode[] {
  const out: MdNode[] = [];
  const seen = new Set<unknown>();
  const pending: MdNode[] = [tree];
  while (pending.length) {
    const node = pending.pop()!;
    if (node.type === 'definition') {
      if (!seen.has(node.identifier)) {
        seen.add(node.identifier);
        out.push(node);
      }
      continue;
    }
    if (!CONTAINERS.has(node.type)) continue;
    const children = node.children ?? [];
    for (let i = children.length - 1; i >= 0; i--) pending.push(children[i]);
  }
  return out;
}

/** Tables in a block, as the table dialect counts them (in containers too). */
function tablesIn(block: MdNode): number {
  let n = 0;
  const pending: MdNode[] = [block];
  while (pending.length) {
    const node = pending.pop()!;
    if (node.type === 'table') n++;
    else if (CONTAINERS.has(node.type)) for (const child of node.children ?? []) pending.push(child);
  }
  return n;
}

/**
 * The document's units: runs of top-level blocks that convert alone, each keyed by its text from the start of its
 * first line (a block's indentation there changes what it is).
 * @returns null when a block has no source range
 */
function unitsOf(blocks: readonly MdNode[], value: string): Unit[] | null {
  const units: Unit[] = [];
  const points = new CutPoints();
  let current: MdNode[] = [];
  const close = (): boolean => {
    if (!current.length) return true;
    const first = current[0].position;
    const last = current[current.length - 1].position;
    const start = first?.start.offset;
    const end = last?.end.offset;
    if (start === undefined || end === undefined) return false;
    const from = value.lastIndexOf('\n', start - 1) + 1;
    units.push({
      blocks: current,
      start,
      end,
      line: first!.start.line,
      endLine: last!.end.line,
      key: textDigest(value.slice(from, end)),
      tables: current.reduce((n, block) => n + tablesIn(block), 0),
    });
    current = [];
    return true;
  };
  for (const block of blocks) {
    if (points.next(block) && !close()) return null;
    current.push(block);
  }
  return close() ? units : null;
}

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
        if (typeof range !== 'string') continue;
        const colon = range.indexOf(':');
        props[name] = `${Number(range.slice(0, colon)) + delta}:${Number(range.slice(colon + 1)) + delta}`;
      }
    }
    return out;
  };
  const top = copy(block);
  const data = { ...block.data };
  if (typeof data.start === 'number') data.start += delta;
  if (typeof data.end === 'number') data.end += delta;
  top.data = data;
  carryShown(block, top);
  const pending: HNode[] = [top];
  while (pending.length) {
    const node = pending.pop()!;
    if (!node.children || PHRASING.has(node.tagName ?? '')) continue;
    node.children = node.children.map((child) => {
      if (child.type !== 'element') return child;
      const next = copy(child);
      if (next.children?.length) pending.push(next);
      return next;
    });
  }
  return top;
}
