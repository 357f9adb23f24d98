/**
 * Table layout on the rendered page: the parts of a tab's table view that the renderer does not apply (column
 * widths, the highlighted row) and the widening of long-text columns into free space. Everything works on measured
 * sizes in document pixels (rendered sizes divided by `rectScale`).
 */
import { tableKey, type ColumnMap, type RowSelection, type TableView } from '../../render/table';
import { rectScale } from '../../render';

/** Share of its place that a table may grow to when its long columns are widened. */
export const RELAX_SHARE = 0.9;
/** Free space below this many pixels is not worth a layout change. */
const RELAX_THRESHOLD_PX = 0.5;

/** The key of a rendered table. */
export const keyOfTable = (table: Element): string => tableKey(table.getAttribute('data-tbl') ?? '', table.getAttribute('data-cols') ?? '');

/** The dialect's tables of a document, in page order. */
const tablesOf = (doc: ParentNode): HTMLTableElement[] => [...doc.querySelectorAll<HTMLTableElement>('table[data-tbl]')];

/** The rendered table with a key, or null. */
export function tableByKey(doc: ParentNode, key: string): HTMLTableElement | null {
  return tablesOf(doc).find((t) => keyOfTable(t) === key) ?? null;
}

/** The cells of a table itself (not of tables inside its cells). */
function ownCells(table: HTMLTableElement): HTMLTableCellElement[] {
  return [...table.querySelectorAll<HTMLTableCellElement>(':scope > * > tr > :is(th, td)')];
}

/** The first cell of a column without a `colspan` attribute: the one whose width is the column's. */
export function columnCell(table: HTMLTableElement, col: number | string): HTMLTableCellElement | null {
  return ownCells(table).find((c) => c.getAttribute('data-col') === String(col) && !c.hasAttribute('colspan')) ?? null;
}

const widthOf = (el: Element) => el.getBoundingClientRect().width;

/**
 * The current widths of a table's columns, frozen when its first filter is set: for each column, its first cell
 * without `colspan`, in document pixels rounded up, plus 1 px. Columns without such a cell get no entry.
 */
export function measureColumnWidths(doc: ParentNode, key: string): ColumnMap<number> {
  const table = tableByKey(doc, key);
  const out: Record<string, number> = {};
  if (!table) return out;
  const zoom = rectScale(table);
  const nCols = Number(table.getAttribute('data-cols')) || 0;
  for (let c = 0; c < nCols; c++) {
    const cell = columnCell(table, c);
    if (cell) out[String(c)] = Math.ceil(widthOf(cell) / zoom) + 1;
  }
  return out;
}

/** Marks the highlighted body row (counting the body's rows in page order, hidden rows included). */
export function markSelectedRow(doc: ParentNode, sel: RowSelection | null): void {
  for (const row of doc.querySelectorAll('tr[data-row-sel]')) row.removeAttribute('data-row-sel');
  if (!sel) return;
  const table = tableByKey(doc, sel.key);
  const row = table?.querySelectorAll(':scope > tbody > tr')[sel.row];
  row?.setAttribute('data-row-sel', '');
}

/** Gives every single-column cell of the listed columns its fixed width. */
function applyWidths(doc: ParentNode, widths: TableView['w']): void {
  for (const [key, cols] of Object.entries(widths)) {
    const table = tableByKey(doc, key);
    if (!table) continue;
    for (const cell of ownCells(table)) {
      const px = cols[cell.getAttribute('data-col') ?? ''];
      if (px === undefined || cell.colSpan > 1) continue;
      const s = cell.style;
      s.width = s.minWidth = s.maxWidth = `${px}px`;
      if (getComputedStyle(cell).whiteSpace === 'nowrap') {
        s.overflow = 'hidden';
        s.textOverflow = 'ellipsis';
      } else {
        s.overflowWrap = 'anywhere';
      }
    }
  }
}

/**
 * Applies a tab's table view to its rendered document: the highlighted row, then the frozen widths and the user's
 * widths (a user width wins), then, unless a column is being dragged, the widening of long-text columns.
 */
export function applyTableLayout(doc: HTMLElement, tv: TableView, relax = true): void {
  markSelectedRow(doc, tv.sel);
  applyWidths(doc, tv.fw);
  applyWidths(doc, tv.w);
  if (relax) relaxAuto(doc);
}

const px = (value: string) => Number.parseFloat(value) || 0;

/**
 * Widens the long-text ("auto") columns of every table of a document into free space: the free space up to 90 %
 * of the table's place is shared in proportion to what each column lacks to stop wrapping. Columns that the table
 * view fixes are left alone. Earlier widening is undone first.
 *
 * Reads and writes go in phases over all tables (current sizes, then natural widths, then the limits), so a
 * document lays out twice however many tables it has, not twice per table.
 */
export function relaxAuto(doc: HTMLElement): void {
  for (const el of doc.querySelectorAll<HTMLElement>('table [data-relax]')) {
    el.removeAttribute('data-relax');
    if (!el.style.width) el.style.maxWidth = '';
  }
  const plans: { table: HTMLElement; autos: HTMLElement[]; cols: string[]; firsts: HTMLElement[]; zoom: number; free: number; current: number[] }[] = [];
  for (const table of tablesOf(doc)) {
    const autos = [...table.querySelectorAll<HTMLElement>('[data-auto]')].filter((c) => !c.style.width);
    const cols = [...new Set(autos.map((c) => c.getAttribute('data-col') ?? ''))];
    if (cols.length === 0) continue;
    const zoom = rectScale(table);
    const parent = table.parentElement;
    if (!parent) continue;
    const ps = getComputedStyle(parent);
    const ts = getComputedStyle(table);
    const place = widthOf(parent) / zoom - px(ps.paddingLeft) - px(ps.paddingRight) - px(ts.marginLeft) - px(ts.marginRight);
    const free = RELAX_SHARE * place - widthOf(table) / zoom;
    if (!(free > RELAX_THRESHOLD_PX)) continue;
    const firsts = cols.map((col) => autos.find((c) => c.getAttribute('data-col') === col)!);
    plans.push({ table, autos, cols, firsts, zoom, free, current: firsts.map((c) => widthOf(c) / zoom) });
  }
  for (const { table } of plans) table.setAttribute('data-measure', '');
  const naturals = plans.map(({ firsts, zoom }) => firsts.map((c) => widthOf(c) / zoom));
  for (const { table } of plans) table.removeAttribute('data-measure');

  plans.forEach(({ autos, cols, free, current }, p) => {
    const deficit = cols.map((_, i) => naturals[p][i] - current[i]);
    const total = deficit.reduce((sum, d) => sum + (d > 0 ? d : 0), 0);
    if (total <= 0) return;
    cols.forEach((col, i) => {
      if (deficit[i] <= 0) return;
      const max = free >= total ? 'none' : `${current[i] + (free * deficit[i]) / total}px`;
      for (const cell of autos) {
        if (cell.getAttribute('data-col') !== col) continue;
        cell.setAttribute('data-relax', '');
        cell.style.maxWidth = max;
      }
    });
  });
}

/**
 * The table row a click lands in, for the row highlight.
 * @returns the table's key and the row's index among its body's rows, or null outside a table body
 */
export function rowSelectionAt(element: Element | null): RowSelection | null {
  const cell = element?.closest('th, td');
  const row = cell?.parentElement;
  const section = row?.parentElement;
  const table = section?.parentElement;
  if (!row || !section || !table || section.tagName !== 'TBODY' || !table.hasAttribute('data-tbl')) return null;
  return { key: keyOfTable(table), row: [...section.children].indexOf(row) };
}
