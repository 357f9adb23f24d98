/**
 * The table dialect: settings written in HTML comments (so other viewers ignore them) and the automatic layout of
 * GitHub tables.
 *
 * - `<!-- lorvex: header-rows=2 header-cols=1 merge-header=false -->` right before a table;
 * - `<!-- format=#,##0 -->` inside a header cell: the column's number or date format;
 * - `<!-- green -->`, `<!-- yellow -->`, `<!-- red -->` at the start of a cell: its colour.
 *
 * The Markdown-tree step reads and strips the comments, applies the tab's sort and filter, merges identical header
 * cells and stamps attributes on the nodes; the HTML-tree step moves header rows into the head, drops merged cells,
 * formats values and wraps long texts for clamping. Bad settings are ignored: a table always renders.
 */
import type { VFile } from 'vfile';
import { translate } from '../../common/i18n';
import type { RunData } from '../frontmatter';
import type { TableDialect } from '../engineOptions';
import { propsOf, startOf, endOf, type HNode, type MdNode, type Props } from '../tree';
import { partsOfText } from '../textParts';
import { formatCell, numberValueOf, parseNumber } from './formats';

/** Settings parsed from a comment: a key written without "=" has the value true. */
export type CommentSettings = Record<string, string | true>;

/** A cell's texts reach this many display columns in some row: the column wraps and clamps. */
export const AUTO_COLUMN_CHARS = 64;

/** Whole value of the HTML node before a table that carries its settings. */
export const settingsComment = /^\s*<!--\s*lorvex\b:?([\s\S]*?)-->\s*$/;
/** A dialect comment inside a cell (a column format, a colour): taken out of the cell's content. */
export const cellComment = /^<!--([\s\S]*?)-->$/;
/** A cell's colour: a comment at the start of the cell. */
export const colourComment = /^<!--\s*(green|yellow|red)\s*-->$/;
const rates: Readonly<Record<string, string>> = { green: 'success', yellow: 'warn', red: 'danger' };

/** Cell data the dialect leaves on a Markdown cell node. */
interface CellData {
  rate?: string;
  cellStart?: number;
}

/** What `readTable` finds in one table. */
export interface TableModel {
  /** The table node's own row list (sorting reorders it). */
  rows: MdNode[];
  nRows: number;
  nCols: number;
  headerRows: number;
  headerCols: number;
  mergeOk: { body: boolean; header: boolean };
  cols: CommentSettings[];
  colFormat: (string | null)[];
}

/** The filters and sort of one table, as the tab's table view holds them. */
export interface TableViewInput {
  f?: Readonly<Record<string, unknown>>;
  s?: Readonly<Record<string, unknown>>;
}

/**
 * Parses the text of a settings comment: white-space separated tokens, `key=value` or a bare `key` (true).
 * @param text the comment's inner text
 * @returns the settings; a later key wins; the object has no prototype, so any key is just a key
 */
export function parseCommentSettings(text: string): CommentSettings {
  const out = Object.create(null) as CommentSettings;
  for (const token of text.trim().split(/\s+/)) {
    if (!token) continue;
    const eq = token.indexOf('=');
    if (eq === -1) out[token] = true;
    else out[token.slice(0, eq)] = token.slice(eq + 1);
  }
  return out;
}

/** The key of a table in the tab's table view: its index in the document, a colon, its column count. */
export const tableKey = (index: number | string, nCols: number | string): string => `${index}:${nCols}`;

/**
 * Visits every table of a Markdown tree in document order (inside lists and quotes too, not inside tables).
 * @param visit called with the table, its settings (empty without a settings comment right before it) and its index
 */
export function forEachTable(tree: MdNode, visit: (table: MdNode, settings: CommentSettings, index: number) => void): void {
  let index = 0;
  // Explicit stack of (node, its previous sibling): documents may nest deeper than the call stack allows.
  const pending: [MdNode, MdNode | undefined][] = [[tree, undefined]];
  while (pending.length) {
    const [node, before] = pending.pop()!;
    if (node.type === 'table') {
      const m = before?.type === 'html' ? settingsComment.exec(before.value ?? '') : null;
      visit(node, m ? parseCommentSettings(m[1]) : (Object.create(null) as CommentSettings), index++);
      continue;
    }
    const children = node.children ?? [];
    for (let i = children.length - 1; i >= 0; i--) if (children[i].children) pending.push([children[i], children[i - 1]]);
  }
}

/** A settings value read as an integer of at least `min`, capped; `fallback` when it is not one. */
function countSetting(value: string | true | undefined, min: number, cap: number, fallback: number): number {
  if (value === undefined) return fallback;
  const n = value === true ? 1 : Number(value);
  if (!Number.isInteger(n) || n < min) return fallback;
  return Math.min(n, cap);
}

/**
 * Reads a table: its size, header rows and columns, column settings and cell colours. The dialect's comments are
 * taken out of the cells (they never show, and the cell's editing range covers its text only).
 * @param table the table node
 * @param settings the table's settings comment
 * @param source the text being processed (for empty coloured cells' typing offset)
 * @returns the model, or null for a table without rows or columns
 */
export function readTable(table: MdNode, settings: CommentSettings, source: string): TableModel | null {
  const rows = table.children ?? [];
  const align = table.align;
  const nRows = rows.length;
  const nCols = Array.isArray(align) ? align.length : (rows[0]?.children?.length ?? 0);
  if (nRows === 0 || nCols === 0) return null;
  const headerRows = countSetting(settings['header-rows'], 1, nRows, 1);
  const headerCols = countSetting(settings['header-cols'], 0, nCols, 0);
  const cols: CommentSettings[] = Array.from({ length: nCols }, () => Object.create(null) as CommentSettings);

  rows.forEach((row, r) => {
    (row.children ?? []).forEach((cell, c) => {
      const content = (cell.children ??= []);
      let colour: MdNode | null = null;
      const first = content[0];
      const rate = first?.type === 'html' ? colourComment.exec(first.value ?? '') : null;
      if (rate) {
        colour = first;
        const data = (cell.data ??= {}) as CellData;
        data.rate = rates[rate[1]];
        const next = content[1];
        if (next?.type === 'text') {
          const value = next.value ?? '';
          const trimmed = value.replace(/^\s+/, '');
          const removed = value.length - trimmed.length;
          next.value = trimmed;
          const start = next.position?.start;
          if (start && removed) {
            next.position = { ...next.position!, start: { ...start, column: start.column + removed, offset: (start.offset ?? 0) + removed } };
          }
          if (trimmed === '') content.splice(1, 1);
        }
        const end = endOf(first);
        if (content.length === 1 && end !== undefined) {
          data.cellStart = end + (source[end] === ' ' ? 1 : 0);
        }
      }
      for (let i = 0; i < content.length; ) {
        const node = content[i];
        const m = node.type === 'html' ? cellComment.exec(node.value ?? '') : null;
        if (!m) {
          i++;
          continue;
        }
        content.splice(i, 1);
        if (r < headerRows && c < nCols && node !== colour) Object.assign(cols[c], parseCommentSettings(m[1]));
      }
    });
  });

  const colFormat = cols.map((s) => (typeof s.format === 'string' && s.format !== '' ? s.format : null));
  return {
    rows,
    nRows,
    nCols,
    headerRows,
    headerCols,
    mergeOk: { body: false, header: settings['merge-header'] !== 'false' },
    cols,
    colFormat,
  };
}

/** Display width: code points above 255 count 2 (CJK and emoji take two columns), others 1. */
export function displayWidth(text: string): number {
  let n = 0;
  for (const ch of text) n += ch.codePointAt(0)! > 255 ? 2 : 1;
  return n;
}

function valuesOf(node: MdNode): string {
  if (typeof node.value === 'string') return node.value;
  return (node.children ?? []).map(valuesOf).join('');
}

/** The cell's Markdown as written between its first and last remaining inline nodes, trimmed. */
export function cellSourceText(cell: MdNode | undefined, source: string): string {
  const content = cell?.children ?? [];
  if (content.length === 0) return '';
  const start = startOf(content[0]);
  const end = endOf(content[content.length - 1]);
  if (start === undefined || end === undefined) return content.map(valuesOf).join('').trim();
  return source.slice(start, end).trim();
}

/** The cell's text: text and inline code, through every other node; images and raw HTML give nothing. */
export function cellPlainText(node: MdNode | undefined): string {
  if (!node) return '';
  if (node.type === 'text' || node.type === 'inlineCode') return node.value ?? '';
  if (node.type === 'image' || node.type === 'html') return '';
  return (node.children ?? []).map(cellPlainText).join('');
}

/** The text a cell shows: its formatted value in a formatted column, else its plain text; trimmed. */
export function cellDisplayText(cell: MdNode | undefined, format: string | null): string {
  const content = cell?.children ?? [];
  if (format && content.length === 1 && content[0].type === 'text') {
    const shown = formatCell(format, (content[0].value ?? '').trim());
    if (shown !== null) return shown.trim();
  }
  return cellPlainText(cell).trim();
}

let collator: Intl.Collator | null = null;
const collate = (a: string, b: string) => (collator ??= new Intl.Collator(undefined, { numeric: true })).compare(a, b);

/** The valid sort of a table from the view, or null. */
function sortOf(view: TableViewInput | undefined, key: string, nCols: number): { col: number; dir: 'asc' | 'desc' } | null {
  const entry = view?.s?.[key] as { col?: unknown; dir?: unknown } | undefined;
  if (!entry || typeof entry !== 'object') return null;
  const col = entry.col;
  if (typeof col !== 'number' || !Number.isInteger(col) || col < 0 || col >= nCols) return null;
  return { col, dir: entry.dir === 'desc' ? 'desc' : 'asc' };
}

/** The excluded texts of each filtered column below `nCols` (only non-empty lists take part). */
function filtersOf(view: TableViewInput | undefined, key: string, nCols: number): Map<number, Set<string>> {
  const out = new Map<number, Set<string>>();
  const entry = view?.f?.[key];
  if (!entry || typeof entry !== 'object') return out;
  for (const [col, list] of Object.entries(entry as Record<string, unknown>)) {
    const c = Number(col);
    if (!Number.isInteger(c) || c < 0 || c >= nCols || !Array.isArray(list) || list.length === 0) continue;
    out.set(c, new Set(list.filter((v): v is string => typeof v === 'string')));
  }
  return out;
}

/**
 * Compares two cells for sorting: empty cells last whatever the direction, numbers by value, other texts by the
 * platform's collation with numeric runs.
 */
export function compareCells(a: { src: string; shown: string }, b: { src: string; shown: string }, dir: 'asc' | 'desc'): number {
  if (a.shown === '' || b.shown === '') return a.shown === b.shown ? 0 : a.shown === '' ? 1 : -1;
  const na = parseNumber(a.src);
  const nb = parseNumber(b.src);
  const result = na && nb ? numberValueOf(na) - numberValueOf(nb) : collate(a.shown, b.shown);
  return dir === 'desc' ? -result : result;
}

const setProps = (node: MdNode, props: Props) => Object.assign(propsOf(node), props);

/**
 * Reads a table, applies the view's sort and filter, merges header cells and stamps the attributes the renderers
 * and the view read. A table that `readTable` rejects is left as it is.
 */
export function annotateTable(table: MdNode, settings: CommentSettings, source: string, index: number, view?: TableViewInput): void {
  const model = readTable(table, settings, source);
  if (!model) return;
  const { rows, nRows, nCols, headerRows, headerCols, colFormat } = model;
  const key = tableKey(index, nCols);
  const align = (Array.isArray(table.align) ? table.align : []) as (string | null)[];

  // Sort the body rows (stable) and remember each row's index before sorting.
  const before = new Map<MdNode, number>(rows.map((row, r) => [row, r]));
  const sort = sortOf(view, key, nCols);
  if (sort) {
    const keyed = rows.slice(headerRows).map((row) => {
      const cell = row.children?.[sort.col];
      return { row, src: cellSourceText(cell, source), shown: cellDisplayText(cell, colFormat[sort.col]) };
    });
    keyed.sort((a, b) => compareCells(a, b, sort.dir));
    rows.splice(headerRows, keyed.length, ...keyed.map((k) => k.row));
  }
  const filters = filtersOf(view, key, nCols);
  const hidden = rows.map(
    (row, r) =>
      r >= headerRows &&
      [...filters].some(([c, excluded]) => excluded.has(cellDisplayText(row.children?.[c], colFormat[c]))),
  );

  const texts = rows.map((row) => Array.from({ length: nCols }, (_, c) => cellSourceText(row.children?.[c], source)));
  const isHeader = (r: number, c: number) => r < headerRows || c < headerCols;

  // Merge header cells: right first, then down with the full width.
  const covered = rows.map(() => new Array<boolean>(nCols).fill(false));
  const spans = rows.map(() => new Array<[number, number]>(nCols).fill([1, 1]));
  for (let r = 0; r < nRows; r++) {
    if (hidden[r]) continue;
    for (let c = 0; c < nCols; c++) {
      const t = texts[r][c];
      const h = isHeader(r, c);
      if (covered[r][c] || t === '' || !(h ? model.mergeOk.header : model.mergeOk.body)) continue;
      const same = (rr: number, cc: number) => !covered[rr][cc] && texts[rr][cc] === t && isHeader(rr, cc) === h;
      let w = 1;
      while (c + w < nCols && same(r, c + w)) w++;
      const spanned = [r];
      const last = r < headerRows ? headerRows - 1 : nRows - 1;
      for (let rr = r + 1; rr <= last; rr++) {
        if (hidden[rr]) continue;
        let all = true;
        for (let cc = c; cc < c + w && all; cc++) all = same(rr, cc);
        if (!all) break;
        spanned.push(rr);
      }
      if (w === 1 && spanned.length === 1) continue;
      for (const rr of spanned) for (let cc = c; cc < c + w; cc++) if (rr !== r || cc !== c) covered[rr][cc] = true;
      spans[r][c] = [spanned.length, w];
    }
  }

  const auto = Array.from({ length: nCols }, (_, c) => texts.some((row) => displayWidth(row[c]) >= AUTO_COLUMN_CHARS));
  const singleWord = (cell: MdNode) => !/\s/.test(cellPlainText(cell).trim());
  const centred = Array.from({ length: nCols }, (_, c) => {
    const coloured = rows.map((row) => row.children?.[c]).filter((cell): cell is MdNode => !!(cell?.data as CellData | undefined)?.rate);
    return coloured.length > 0 && coloured.every(singleWord);
  });

  setProps(table, { dataTbl: String(index), dataCols: String(nCols) });
  if (sort || filters.size > 0) setProps(table, { dataActive: '' });
  rows.forEach((row, r) => {
    if (r > 0 && r < headerRows) setProps(row, { dataHeadRow: '' });
    if (hidden[r]) setProps(row, { dataHidden: '' });
    if (sort) setProps(row, { dataSrow: String(before.get(row)) });
    (row.children ?? []).forEach((cell, c) => {
      if (c >= nCols) return;
      if (covered[r][c]) {
        setProps(cell, { dataMerged: '' });
        return;
      }
      const [rowSpan, colSpan] = spans[r][c];
      const props: Props = { dataCol: String(c) };
      if (r > 0 && isHeader(r, c)) (cell.data ??= {}).hName = 'th';
      if (rowSpan > 1) props.rowSpan = rowSpan;
      if (colSpan > 1) props.colSpan = colSpan;
      if (auto[c] && colSpan === 1) props.dataAuto = '';
      const aligned = !!align[c];
      if (colFormat[c] && r >= headerRows) {
        props.dataFormat = colFormat[c];
        if (!aligned) props.align = 'right';
      }
      const rate = (cell.data as CellData | undefined)?.rate;
      if (rate) props.dataRate = rate;
      if (!aligned && (centred[c] || (rate && singleWord(cell)))) props.align = 'center';
      if (r < headerRows && r + rowSpan === headerRows) {
        props.dataTerm = '';
        if (colSpan === 1) {
          props.dataFilter = '';
          if (filters.has(c)) props.dataFiltered = '';
          if (sort?.col === c) props.dataSort = sort.dir;
        }
      }
      setProps(cell, props);
    });
  });
}

/** Markdown-tree step: every table of the document, with the run's table view. */
/**
 * Most columns a table is drawn with: the page lays a table out whole (one of 1,000 columns held it for seconds).
 * A wider table shows as its text, with a message in its place.
 */
export const MAX_TABLE_COLUMNS = 500;

/** Turns a table node into the message that it is too wide, followed by its text (its source range stays). */
function refuseTable(table: MdNode, columns: number, source: string): void {
  const start = table.position?.start.offset;
  const end = table.position?.end.offset;
  const text = start !== undefined && end !== undefined ? source.slice(start, end) : '';
  const message = translate('doc.tableTooWide', { n: columns, max: MAX_TABLE_COLUMNS });
  Object.assign(table, {
    type: 'tableRefused',
    children: [],
    data: {
      hName: 'div',
      hProperties: { className: ['table-refused'], dataNoedit: 'unsupported' },
      hChildren: [
        { type: 'element', tagName: 'p', properties: { className: ['table-refused-msg'], dataUi: '' }, children: [{ type: 'text', value: message }] },
        ...partsOfText(text).map(({ text: part, height }) => ({
          type: 'element',
          tagName: 'p',
          properties: height ? { className: ['html-block', 'text-part'], style: `contain-intrinsic-size: auto ${height}` } : { className: ['html-block'] },
          children: [{ type: 'text', value: part }],
        })),
      ],
    },
  });
}

function remarkTables(tree: MdNode, file: VFile): void {
  const source = String(file.value ?? '');
  const data = file.data as RunData;
  const view = data.tview as TableViewInput | undefined;
  // A part of a document counts its tables on from the parts before it.
  const base = data.tables ?? 0;
  let count = 0;
  forEachTable(tree, (table, settings, index) => {
    const columns = Array.isArray(table.align) ? table.align.length : 0;
    if (columns > MAX_TABLE_COLUMNS) refuseTable(table, columns, source);
    else annotateTable(table, settings, source, base + index, view);
    count = index + 1;
  });
  data.tables = base + count;
}

const isElement = (node: HNode | undefined, tag?: string): node is HNode =>
  node?.type === 'element' && (tag === undefined || node.tagName === tag);

/** HTML-tree step for one table element. */
function finishTable(table: HNode): void {
  const sections = (table.children ?? []).filter((n) => isElement(n, 'thead') || isElement(n, 'tbody'));
  const head = sections.find((n) => n.tagName === 'thead');
  const body = sections.find((n) => n.tagName === 'tbody');
  if (head && body) {
    const moved = (body.children ?? []).filter((row) => isElement(row, 'tr') && row.properties?.dataHeadRow !== undefined);
    if (moved.length) {
      for (const row of moved) delete row.properties!.dataHeadRow;
      body.children = body.children!.filter((row) => !moved.includes(row));
      head.children = [...(head.children ?? []), ...moved];
      if (!body.children.some((row) => isElement(row))) table.children = table.children!.filter((n) => n !== body);
    }
  }
  for (const section of sections) {
    const inBody = section.tagName === 'tbody' && table.children!.includes(section);
    for (const row of section.children ?? []) {
      if (!isElement(row, 'tr')) continue;
      row.children = (row.children ?? []).filter((cell) => !(isElement(cell) && cell.properties?.dataMerged !== undefined));
      for (const cell of row.children) {
        if (!isElement(cell)) continue;
        const props = cell.properties!;
        const format = props.dataFormat;
        if (format !== undefined) {
          delete props.dataFormat;
          const only = cell.children?.length === 1 ? cell.children[0] : undefined;
          if (only?.type === 'text') {
            const raw = only.value ?? '';
            const shown = formatCell(String(format), raw.trim());
            if (shown !== null && shown !== raw) {
              cell.children = [{ type: 'element', tagName: 'span', properties: { dataFmt: raw }, children: [{ type: 'text', value: shown }] }];
            }
          }
        }
        if (inBody && props.dataAuto !== undefined && cell.children?.length) {
          cell.children = [{ type: 'element', tagName: 'span', properties: { dataClamp: '' }, children: cell.children }];
        }
      }
    }
  }
}

/** HTML-tree step: every table element at any depth. */
function rehypeTables(tree: HNode): void {
  const pending: HNode[] = [tree];
  while (pending.length) {
    const node = pending.pop()!;
    if (isElement(node, 'table')) finishTable(node);
    for (const child of node.children ?? []) if (child.children) pending.push(child);
  }
}

/** The dialect as the engine's pipeline takes it. */
export const tableDialect: TableDialect = { remark: remarkTables, rehype: rehypeTables };

/**
 * The display texts of one column of one table, for the filter popup.
 * @param tree a fresh parse of the source (no table view applied); it is changed
 * @param source the document's text
 * @param index the table's index in the document
 * @param col the column
 * @returns the column count and the texts of every body row in source order ("" for a missing cell), or null
 */
export function columnValues(tree: MdNode, source: string, index: number, col: number): { nCols: number; values: string[] } | null {
  let found: { nCols: number; values: string[] } | null = null;
  forEachTable(tree, (table, settings, i) => {
    if (i !== index) return;
    const model = readTable(table, settings, source);
    if (!model || !Number.isInteger(col) || col < 0 || col >= model.nCols) return;
    found = {
      nCols: model.nCols,
      values: model.rows.slice(model.headerRows).map((row) => cellDisplayText(row.children?.[col], model.colFormat[col])),
    };
  });
  return found;
}
