/**
 * The table view of a tab: what a reader did to the rendered tables without touching the source (filters, sort,
 * column widths, highlighted row). Records are replaced, never changed in place; a writer that changes nothing
 * answers the very same record, so callers can skip the update.
 */

/** Sort of one table. */
export interface TableSort {
  col: number;
  dir: 'asc' | 'desc';
}

/** Column index (as text) → value. */
export type ColumnMap<T> = Readonly<Record<string, T>>;

/** The highlighted body row of a table. */
export interface RowSelection {
  key: string;
  /** Index among the table's body rows as displayed, hidden rows counted. */
  row: number;
}

/** One tab's table view; every map is keyed by table key (`tableKey`). */
export interface TableView {
  /** Excluded display texts per column; lists are never empty. */
  f: Readonly<Record<string, ColumnMap<readonly string[]>>>;
  /** The sorted column, at most one per table. */
  s: Readonly<Record<string, TableSort>>;
  /** Column widths set by dragging, in CSS pixels (at least 36). */
  w: Readonly<Record<string, ColumnMap<number>>>;
  /** Column widths frozen when the table's first filter was set. */
  fw: Readonly<Record<string, ColumnMap<number>>>;
  sel: RowSelection | null;
}

/** The view of a tab that has none. */
export const emptyTableView: TableView = Object.freeze({ f: {}, s: {}, w: {}, fw: {}, sel: null });

/** Narrowest width a dragged column takes, in CSS pixels. */
export const MIN_COLUMN_PX = 36;

/**
 * The part of a tab's table view that rendering takes.
 * @param tab anything with an optional `tableView`
 * @returns {f, s} when either has an entry, else undefined
 */
export function tableViewOf(tab: { tableView?: TableView | null } | null | undefined): Pick<TableView, 'f' | 's'> | undefined {
  const tv = tab?.tableView;
  if (!tv) return undefined;
  return Object.keys(tv.f).length > 0 || Object.keys(tv.s).length > 0 ? { f: tv.f, s: tv.s } : undefined;
}

/** Without one key (same object when the key is absent). */
function without<T>(map: Readonly<Record<string, T>>, key: string): Readonly<Record<string, T>> {
  if (!(key in map)) return map;
  const next = { ...map };
  delete next[key];
  return next;
}

/** The sort of a table becomes column `col` in direction `dir` (replacing any earlier sort of that table). */
export function withSort(tv: TableView, key: string, col: number, dir: 'asc' | 'desc'): TableView {
  const old = tv.s[key];
  if (old && old.col === col && old.dir === dir) return tv;
  return { ...tv, s: { ...tv.s, [key]: { col, dir } } };
}

/**
 * The excluded values of one column. An empty list removes the column's filter, and a table left without filters
 * loses its frozen widths; the first filter of a table freezes its current widths first.
 * @param measure the table's current column widths (called only for a table's first filter)
 */
export function withFilter(
  tv: TableView,
  key: string,
  col: number,
  excluded: readonly string[],
  measure: () => ColumnMap<number>,
): TableView {
  const table = tv.f[key];
  const c = String(col);
  if (excluded.length === 0) {
    if (!table || !(c in table)) return tv;
    const rest = without(table, c);
    if (Object.keys(rest).length > 0) return { ...tv, f: { ...tv.f, [key]: rest } };
    return { ...tv, f: without(tv.f, key), fw: without(tv.fw, key) };
  }
  const old = table?.[c];
  if (old && old.length === excluded.length && old.every((v, i) => v === excluded[i])) return tv;
  const fw = !table && !(key in tv.fw) ? { ...tv.fw, [key]: measure() } : tv.fw;
  return { ...tv, f: { ...tv.f, [key]: { ...table, [c]: [...excluded] } }, fw };
}

/** The reset button: the table's filters, sort and frozen widths go; widths set by the user stay. */
export function withReset(tv: TableView, key: string): TableView {
  if (!(key in tv.f) && !(key in tv.s) && !(key in tv.fw)) return tv;
  return { ...tv, f: without(tv.f, key), s: without(tv.s, key), fw: without(tv.fw, key) };
}

/** A column width set by dragging (at least `MIN_COLUMN_PX`, whole pixels). */
export function withWidth(tv: TableView, key: string, col: number, width: number): TableView {
  const px = Math.max(MIN_COLUMN_PX, Math.round(width));
  if (tv.w[key]?.[String(col)] === px) return tv;
  return { ...tv, w: { ...tv.w, [key]: { ...tv.w[key], [String(col)]: px } } };
}

/** The highlighted row (null: none). */
export function withSelection(tv: TableView, sel: RowSelection | null): TableView {
  if (sel === tv.sel || (sel && tv.sel && sel.key === tv.sel.key && sel.row === tv.sel.row)) return tv;
  return { ...tv, sel };
}
