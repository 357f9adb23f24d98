import { describe, expect, test } from 'vitest';
import { emptyTableView, tableViewOf, withFilter, withReset, withSelection, withSort, withWidth, type TableView } from './view';

const measured = { '0': 80, '1': 120 };
const measure = () => measured;

describe('table view writers', () => {
  test('tableViewOf hands the renderer filters and sorts only when one of them is set', () => {
    expect(tableViewOf(undefined)).toBeUndefined();
    expect(tableViewOf({ tableView: { ...emptyTableView, w: { '0:2': { '0': 50 } }, sel: { key: '0:2', row: 1 } } })).toBeUndefined();
    const tv = withSort(emptyTableView, '0:2', 1, 'desc');
    expect(tableViewOf({ tableView: tv })).toEqual({ f: {}, s: { '0:2': { col: 1, dir: 'desc' } } });
  });

  test('a sort replaces the table\'s earlier sort; the same sort answers the same record', () => {
    const one = withSort(emptyTableView, '0:2', 0, 'asc');
    const two = withSort(one, '0:2', 1, 'desc');
    expect(two.s).toEqual({ '0:2': { col: 1, dir: 'desc' } });
    expect(withSort(two, '0:2', 1, 'desc')).toBe(two);
    expect(emptyTableView.s).toEqual({});
  });

  test('the first filter freezes the widths; an emptied list removes the column, the last one the table and its widths', () => {
    let calls = 0;
    const counting = () => (calls++, measured);
    const a = withFilter(emptyTableView, '0:2', 0, ['x'], counting);
    expect(a.f).toEqual({ '0:2': { '0': ['x'] } });
    expect(a.fw).toEqual({ '0:2': measured });
    const b = withFilter(a, '0:2', 1, ['', 'y'], counting);
    expect(calls).toBe(1);
    expect(b.f['0:2']).toEqual({ '0': ['x'], '1': ['', 'y'] });
    expect(withFilter(b, '0:2', 1, ['', 'y'], counting)).toBe(b);
    const c = withFilter(b, '0:2', 0, [], counting);
    expect(c.f).toEqual({ '0:2': { '1': ['', 'y'] } });
    expect(c.fw).toEqual({ '0:2': measured });
    const d = withFilter(c, '0:2', 1, [], counting);
    expect(d.f).toEqual({});
    expect(d.fw).toEqual({});
    expect(withFilter(d, '0:2', 1, [], counting)).toBe(d);
  });

  test('frozen widths already recorded for a table are kept', () => {
    const tv: TableView = { ...emptyTableView, fw: { '0:2': { '0': 10 } } };
    expect(withFilter(tv, '0:2', 0, ['x'], measure).fw).toEqual({ '0:2': { '0': 10 } });
  });

  test('reset clears filters, sort and frozen widths of that table only; user widths stay', () => {
    let tv = withFilter(emptyTableView, '0:2', 0, ['x'], measure);
    tv = withSort(tv, '0:2', 1, 'asc');
    tv = withSort(tv, '1:3', 0, 'asc');
    tv = withWidth(tv, '0:2', 0, 99);
    const reset = withReset(tv, '0:2');
    expect(reset).toEqual({ f: {}, s: { '1:3': { col: 0, dir: 'asc' } }, fw: {}, w: { '0:2': { '0': 99 } }, sel: null });
    expect(withReset(reset, '0:2')).toBe(reset);
  });

  test('widths are whole pixels of at least 36; selection is kept or replaced', () => {
    expect(withWidth(emptyTableView, '0:1', 0, 12).w).toEqual({ '0:1': { '0': 36 } });
    expect(withWidth(emptyTableView, '0:1', 2, 80.6).w).toEqual({ '0:1': { '2': 81 } });
    const sel = withSelection(emptyTableView, { key: '0:1', row: 2 });
    expect(withSelection(sel, { key: '0:1', row: 2 })).toBe(sel);
    expect(withSelection(sel, null).sel).toBeNull();
    expect(withSelection(emptyTableView, null)).toBe(emptyTableView);
  });
});
