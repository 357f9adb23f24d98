/**
 * Structural edits of a Markdown table: rows and columns inserted, deleted and moved, a column aligned. The table is
 * read back from the document's source (cells as their raw Markdown), changed, and written whole in one compact
 * layout, so that every operation is one source change with a known target cell.
 */
import { parseMarkdown } from '../../render';
import { cellComment, colourComment, settingsComment } from '../../render/table';
import { endOf, startOf, type MdNode } from '../../render/tree';
import { blankPrefix, linePrefix } from '../edit/source';

export type Alignment = 'left' | 'center' | 'right' | null;

/** One operation of the table toolbar. Rows count from 0 = the header line (the delimiter line is not a row). */
export type TableOp =
  | { type: 'insRow'; row: number; cur?: CellAt }
  | { type: 'insCol'; col: number; cur?: CellAt }
  | { type: 'delRow'; row: number; cur?: CellAt }
  | { type: 'delCol'; col: number; cur?: CellAt }
  | { type: 'align'; col: number; align: Alignment; cur?: CellAt }
  | { type: 'moveRow'; row: number; dir: -1 | 1; cur?: CellAt }
  | { type: 'moveCol'; col: number; dir: -1 | 1; cur?: CellAt };

export interface CellAt {
  row: number;
  col: number;
}

/** A written table: the new source, and the target cell's text range in it as "start:end". */
export interface TableOpResult {
  src: string;
  cell: string;
}

/**
 * A table cell: its raw Markdown between the pipes (blanks trimmed), and the part of it the page edits (offsets into
 * the text): the dialect's comments in a cell (a colour, a column format) are not part of the edited text.
 */
export interface TableCell {
  text: string;
  from: number;
  to: number;
}

/** A table as cells and one alignment per column. */
export interface ParsedTable {
  rows: TableCell[][];
  align: Alignment[];
  /** Start and end offsets of the table in the source. */
  start: number;
  end: number;
  /** The start of the table dialect's settings comment right before the table, when there is one. */
  settingsStart?: number;
}

/**
 * The first table, depth first in document order, that starts at an offset (inside quotes and lists too), with the
 * node right before it.
 */
function tableAt(tree: MdNode, start: number): { table: MdNode; before?: MdNode } | null {
  const pending: [MdNode, MdNode | undefined][] = [[tree, undefined]];
  while (pending.length) {
    const [node, before] = pending.pop()!;
    if (node.type === 'table' && startOf(node) === start) return { table: node, before };
    // Nothing outside the offset's range can hold the table.
    const children = node.children ?? [];
    for (let i = children.length - 1; i >= 0; i--) {
      const child = children[i];
      if (child.children && (endOf(child) ?? Infinity) >= start && (startOf(child) ?? 0) <= start) pending.push([child, children[i - 1]]);
    }
  }
  return null;
}

/**
 * Reads the table that starts at an offset of the source.
 * @returns the rows padded to the header's width (longer rows keep their cells), or null when no table starts there
 */
export function readTableAt(source: string, start: number): ParsedTable | null {
  // The rendering's own parse: its offsets are those of the page's `data-tablepos` (byte-order mark, front matter).
  const found = tableAt(parseMarkdown(source) as unknown as MdNode, start);
  const node = found?.table;
  const end = node ? endOf(node) : undefined;
  if (!node || end === undefined) return null;
  const rows = (node.children ?? []).map((row) => (row.children ?? []).map((cell) => readCell(cell.children ?? [], source)));
  if (rows.length === 0) return null;
  const width = rows[0].length;
  const given = Array.isArray(node.align) ? (node.align as (string | null)[]) : [];
  const align = Array.from({ length: width }, (_, c) => (given[c] === 'left' || given[c] === 'center' || given[c] === 'right' ? given[c] : null) as Alignment);
  for (const row of rows) while (row.length < width) row.push(emptyCell());
  const before = found.before;
  const settings = before?.type === 'html' && settingsComment.test(String(before.value ?? '')) ? startOf(before) : undefined;
  return { rows, align, start, end, ...(settings !== undefined ? { settingsStart: settings } : {}) };
}

const emptyCell = (): TableCell => ({ text: '', from: 0, to: 0 });

/** A cell from its inline nodes: the source between the first and the last, and the edited part as the page sees it. */
function readCell(inline: MdNode[], source: string): TableCell {
  const start = inline.length ? startOf(inline[0]) : undefined;
  const end = inline.length ? endOf(inline[inline.length - 1]) : undefined;
  if (start === undefined || end === undefined) return emptyCell();
  const text = source.slice(start, end);
  // As the table dialect reads a cell: a leading colour comment, then the blanks after it, and every comment go.
  const colour = inline[0].type === 'html' && colourComment.test(String(inline[0].value ?? '')) ? inline[0] : null;
  const kept = inline.filter((n) => !(n.type === 'html' && cellComment.test(String(n.value ?? ''))));
  if (kept.length === 0) {
    const after = colour ? endOf(colour)! : start;
    const at = colour && source[after] === ' ' ? after + 1 : after;
    return { text, from: at - start, to: at - start };
  }
  let from = startOf(kept[0])! - start;
  if (colour && kept[0] === inline[1] && kept[0].type === 'text') from += /^\s*/.exec(String(kept[0].value ?? ''))![0].length;
  return { text, from, to: endOf(kept[kept.length - 1])! - start };
}

const delimiter: Record<string, string> = { left: ':---', center: ':---:', right: '---:', none: '---' };

const swap = <T>(list: T[], a: number, b: number) => ([list[a], list[b]] = [list[b], list[a]]);

/**
 * Applies an operation to parsed rows (changed in place).
 * @returns the target cell, or null when the operation does not apply
 */
function change(rows: TableCell[][], align: Alignment[], op: TableOp): CellAt | null {
  const cur = op.cur ?? { row: 0, col: 0 };
  const nRows = rows.length;
  const nCols = align.length;
  const int = (n: unknown) => Number.isInteger(n);
  switch (op.type) {
    case 'insRow':
      if (!int(op.row) || op.row < 1 || op.row > nRows) return null;
      rows.splice(op.row, 0, Array.from({ length: nCols }, emptyCell));
      return { row: op.row, col: 0 };
    case 'insCol':
      if (!int(op.col) || op.col < 0 || op.col > nCols) return null;
      for (const row of rows) row.splice(Math.min(op.col, row.length), 0, emptyCell());
      align.splice(op.col, 0, null);
      return { row: cur.row, col: op.col };
    case 'delRow':
      if (!int(op.row) || op.row < 1 || op.row >= nRows) return null;
      rows.splice(op.row, 1);
      return { row: Math.min(op.row, rows.length - 1), col: cur.col };
    case 'delCol':
      if (!int(op.col) || nCols <= 1 || op.col < 0 || op.col >= nCols) return null;
      for (const row of rows) row.splice(op.col, 1);
      align.splice(op.col, 1);
      return { row: cur.row, col: Math.min(op.col, nCols - 2) };
    case 'align':
      if (!int(op.col) || op.col < 0 || op.col >= nCols) return null;
      align[op.col] = op.align === 'left' || op.align === 'center' || op.align === 'right' ? op.align : null;
      return { row: cur.row, col: cur.col };
    case 'moveRow': {
      const to = op.row + op.dir;
      if (!int(op.row) || (op.dir !== 1 && op.dir !== -1) || op.row < 1 || to < 1 || to >= nRows) return null;
      swap(rows, op.row, to);
      return { row: to, col: cur.col };
    }
    case 'moveCol': {
      const to = op.col + op.dir;
      if (!int(op.col) || (op.dir !== 1 && op.dir !== -1) || op.col < 0 || op.col >= nCols || to < 0 || to >= nCols) return null;
      for (const row of rows) swap(row, op.col, to);
      swap(align, op.col, to);
      return { row: cur.row, col: to };
    }
    default:
      return null;
  }
}

/**
 * Applies a table operation to a document's source.
 * @param source the document's text
 * @param start the table's start offset (the first number of its `data-tablepos`)
 * @param op the operation; `cur` is the edited cell (default: the first header cell)
 * @param nl the document's line break
 * @returns the new source and the target cell's range, or null when the operation does not apply (no table starts
 *   there, an index out of range, an unknown type)
 */
export function applyTableOp(source: string, start: number, op: TableOp, nl: string): TableOpResult | null {
  const table = readTableAt(source, start);
  if (!table) return null;
  const { rows, align } = table;
  const target = change(rows, align, op);
  if (!target) return null;
  const line = (cells: TableCell[]) => `| ${cells.map((c) => c.text).join(' | ')} |`;
  const lines = [line(rows[0]), `| ${align.map((a) => delimiter[a ?? 'none']).join(' | ')} |`, ...rows.slice(1).map(line)];
  const prefix = blankPrefix(linePrefix(source, start));
  const written = lines.join(nl + prefix);
  const index = target.row === 0 ? 0 : target.row + 1;
  let at = start;
  for (let i = 0; i < index; i++) at += lines[i].length + nl.length + prefix.length;
  at += 2;
  const cells = rows[target.row];
  for (let c = 0; c < target.col; c++) at += cells[c].text.length + 3;
  const cell = cells[target.col] ?? emptyCell();
  return { src: source.slice(0, start) + written + source.slice(table.end), cell: `${at + cell.from}:${at + cell.to}` };
}

/** The bounds of the new-table size box: rows count the header row. */
export const TABLE_ROWS = { min: 2, max: 99 } as const;
export const TABLE_COLUMNS = { min: 1, max: 30 } as const;

/**
 * A size field's value as a count: its integer part, 2 when that is 0 or not a number, limited to the bounds.
 * @param text the field's text
 */
export function clampTableSize(text: string, bounds: { min: number; max: number }): number {
  const n = Math.trunc(Number.parseFloat(text));
  const value = Number.isFinite(n) && n !== 0 ? n : 2;
  return Math.min(bounds.max, Math.max(bounds.min, value));
}
