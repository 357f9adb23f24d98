import { act, useRef, useState } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { setLanguage } from '../../common/i18n';
import { renderContent } from '../../render/testing/engine';
import { emptyTableView, tableViewOf, type TableView } from '../../render/table';
import { findTab, newTabRecord, updateTableView, type Tab, type View } from '../model';
import { cellTipFor } from './CellTips';
import { ColumnFilterPopup, distinctValues } from './ColumnFilterPopup';
import { applyTableLayout, measureColumnWidths, relaxAuto, rowSelectionAt } from './layout';
import { useDocTables } from './useDocTables';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: HTMLDivElement;
let root: Root;
beforeEach(() => {
  setLanguage('en');
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});
afterEach(() => {
  act(() => root.unmount());
  host.remove();
  document.body.innerHTML = '';
  vi.restoreAllMocks();
});

/** Gives elements fixed rendered widths; `measure` widths apply while their table carries `data-measure`. */
function stubWidths(widths: Map<Element, number>, measure = new Map<Element, number>()) {
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    const inMeasure = this.closest('table[data-measure]') && measure.has(this);
    const width = inMeasure ? measure.get(this)! : (widths.get(this) ?? 0);
    return { width, height: 20, left: 10, top: 10, right: 10 + width, bottom: 30, x: 10, y: 10, toJSON: () => ({}) } as DOMRect;
  });
}

function mountDoc(md: string, tv?: Pick<TableView, 'f' | 's'>): HTMLElement {
  act(() => root.render(<article className="doc">{renderContent(md, tv)}</article>));
  return host.querySelector('article')!;
}

describe('updateTableView', () => {
  const md = '| a |\n|---|\n| 1 |\n| 2 |\n';
  const render = vi.fn((source: string, tv: Pick<TableView, 'f' | 's'> | undefined) => renderContent(source, tv));
  const start = (): View[] => [
    {
      id: 1,
      tabs: [{ ...newTabRecord('/a.md', { source: md, content: null, mtime: 1, notice: null }, 0), seq: 3 }],
      activePath: '/a.md',
      frac: 1,
      epoch: 0,
    },
  ];
  const tabOf = (views: View[]): Tab => findTab(views, '/a.md')!.tab;

  test('filters and sorts render anew and raise the serial; widths and the selection are only stored', () => {
    render.mockClear();
    const views = start();
    const sorted = updateTableView(views, '/a.md', (tv) => ({ ...tv, s: { '0:1': { col: 0, dir: 'desc' } } }), render);
    expect(render).toHaveBeenCalledWith(md, { f: {}, s: { '0:1': { col: 0, dir: 'desc' } } }, '/a.md');
    expect(tabOf(sorted).seq).toBe(4);
    const widened = updateTableView(sorted, '/a.md', (tv) => ({ ...tv, w: { '0:1': { '0': 50 } }, sel: { key: '0:1', row: 0 } }), render);
    expect(render).toHaveBeenCalledTimes(1);
    expect(tabOf(widened).seq).toBe(4);
    expect(tabOf(widened).content).toBe(tabOf(sorted).content);
    expect(tabOf(widened).tableView!.w).toEqual({ '0:1': { '0': 50 } });
  });

  test('the same record, an unknown path or a failed load change nothing that needs a render', () => {
    render.mockClear();
    const views = start();
    expect(updateTableView(views, '/a.md', (tv) => tv, render)).toBe(views);
    expect(updateTableView(views, '/b.md', () => ({ ...emptyTableView, s: { x: { col: 0, dir: 'asc' } } }), render)).toBe(views);
    const failed: View[] = [{ ...views[0], tabs: [{ ...tabOf(views), source: null }] }];
    const out = updateTableView(failed, '/a.md', (tv) => ({ ...tv, s: { '0:1': { col: 0, dir: 'asc' } } }), render);
    expect(render).not.toHaveBeenCalled();
    expect(tabOf(out).tableView!.s).toEqual({ '0:1': { col: 0, dir: 'asc' } });
    expect(tableViewOf(tabOf(out))).toEqual({ f: {}, s: { '0:1': { col: 0, dir: 'asc' } } });
  });
});

describe('rowSelectionAt', () => {
  test('a body cell gives its table key and body row; head cells and other elements give nothing', () => {
    const doc = mountDoc('text\n\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | **4** |\n\n| c |\n|---|\n| 5 |\n');
    expect(rowSelectionAt(doc.querySelector('table tbody tr:nth-child(2) strong'))).toEqual({ key: '0:2', row: 1 });
    expect(rowSelectionAt(doc.querySelectorAll('table')[1].querySelector('td'))).toEqual({ key: '1:1', row: 0 });
    expect(rowSelectionAt(doc.querySelector('th'))).toBeNull();
    expect(rowSelectionAt(doc.querySelector('p'))).toBeNull();
    expect(rowSelectionAt(null)).toBeNull();
  });
});

describe('layout of the table view', () => {
  test('the selected row is marked by its body index; widths of fw then w are applied to single-column cells', () => {
    const doc = mountDoc('| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n');
    applyTableLayout(doc, { ...emptyTableView, sel: { key: '0:2', row: 1 }, fw: { '0:2': { '0': 80, '1': 90 } }, w: { '0:2': { '1': 40 } } });
    expect([...doc.querySelectorAll('tr')].map((tr) => tr.hasAttribute('data-row-sel'))).toEqual([false, false, true]);
    const widths = (col: number) => [...doc.querySelectorAll(`[data-col="${col}"]`)].map((c) => (c as HTMLElement).style.maxWidth);
    expect(widths(0)).toEqual(['80px', '80px', '80px']);
    expect(widths(1)).toEqual(['40px', '40px', '40px']);
    expect((doc.querySelector('td') as HTMLElement).style.overflowWrap).toBe('anywhere');
    applyTableLayout(doc, { ...emptyTableView, sel: { key: '9:2', row: 0 } });
    expect(doc.querySelector('[data-row-sel]')).toBeNull();
  });

  test('frozen widths: each column\'s first cell without colspan, rounded up, plus one pixel', () => {
    const doc = mountDoc('<!-- lorvex: header-rows=2 -->\n| A | A |\n|---|---|\n| x | y |\n| 1 | 2 |\n');
    const cells = [...doc.querySelectorAll('[data-col]')];
    const widths = new Map<Element, number>(cells.map((c, i) => [c, 50.2 + i]));
    stubWidths(widths);
    // Row 0 holds one cell spanning both columns: the widths come from row 1.
    expect(measureColumnWidths(doc, '0:2')).toEqual({ '0': 53, '1': 54 });
    doc.style.zoom = '2';
    expect(measureColumnWidths(doc, '0:2')).toEqual({ '0': 27, '1': 28 });
    expect(measureColumnWidths(doc, '5:2')).toEqual({});
    // Engines that report the rectangles of a zoomed document in its own pixels: its layout width tells.
    widths.set(doc, 600);
    Object.defineProperty(doc, 'offsetWidth', { configurable: true, value: 600 });
    expect(measureColumnWidths(doc, '0:2')).toEqual({ '0': 53, '1': 54 });
    Object.defineProperty(doc, 'offsetWidth', { configurable: true, value: 300 });
    expect(measureColumnWidths(doc, '0:2')).toEqual({ '0': 27, '1': 28 });
  });

  test.each([
    ['free space covers the need: no limit', 400, [100, 60], [150, 70], ['none', 'none']],
    ['300 and 100 px needed, 200 free: 150 and 50 more', 200, [100, 100], [400, 200], ['250px', '150px']],
    ['a table already over 90 % of its place is left alone', 0, [100, 100], [400, 200], ['', '']],
  ])('%s', (_name, free, current, natural, expected) => {
    const long = 'x'.repeat(80);
    const doc = mountDoc(`| a | b | c |\n|---|---|---|\n| ${long} | k | ${long} |\n`);
    const table = doc.querySelector('table')!;
    // The first auto cell of a column (its header) stands for the column.
    const [a, c] = [doc.querySelector('th[data-col="0"]')!, doc.querySelector('th[data-col="2"]')!];
    const tableWidth = 300;
    const place = (tableWidth + free) / 0.9;
    stubWidths(new Map<Element, number>([[doc, place], [table, tableWidth], [a, current[0]], [c, current[1]]]), new Map([[a, natural[0]], [c, natural[1]]]));
    relaxAuto(doc);
    expect([(a as HTMLElement).style.maxWidth, (c as HTMLElement).style.maxWidth]).toEqual(expected);
    expect((doc.querySelector('td[data-col="0"]') as HTMLElement).style.maxWidth).toBe(expected[0]);
    expect(a.hasAttribute('data-relax')).toBe(expected[0] !== '');
    expect(table.hasAttribute('data-measure')).toBe(false);
    // A column fixed by the table view is not widened; the earlier widening is undone.
    for (const cell of doc.querySelectorAll<HTMLElement>('[data-col="0"]')) cell.style.width = '100px';
    relaxAuto(doc);
    expect(a.hasAttribute('data-relax')).toBe(false);
    expect(c.hasAttribute('data-relax')).toBe(expected[1] !== '');
  });
  test('widening many tables lays the document out as often as widening one, and widens each', () => {
    // A layout is forced by a size read after a change of the page: count those.
    const widenAll = (n: number) => {
      const long = 'x'.repeat(80);
      const doc = mountDoc(Array.from({ length: n }, () => `| a | b |\n|---|---|\n| ${long} | k |\n`).join('\n'));
      let dirty = true;
      let layouts = 0;
      for (const name of ['setAttribute', 'removeAttribute'] as const) {
        const write = Element.prototype[name] as (...a: unknown[]) => unknown;
        vi.spyOn(Element.prototype, name).mockImplementation(function (this: Element, ...a: unknown[]) {
          dirty = true;
          return write.apply(this, a);
        } as never);
      }
      vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
        if (dirty) layouts++;
        dirty = false;
        const width = this === doc ? 1000 : this.tagName === 'TABLE' ? 300 : this.closest('table[data-measure]') ? 400 : 100;
        return { width, height: 20, left: 0, top: 0, right: width, bottom: 20, x: 0, y: 0, toJSON: () => ({}) } as DOMRect;
      });
      relaxAuto(doc);
      vi.restoreAllMocks();
      const limits = [...doc.querySelectorAll<HTMLElement>('th[data-col="0"]')].map((c) => c.style.maxWidth);
      return { layouts, limits };
    };
    const one = widenAll(1);
    const many = widenAll(4);
    expect(one.limits).toEqual(['none']);
    expect(many.limits).toEqual(['none', 'none', 'none', 'none']);
    expect(many.layouts).toBe(one.layouts);
  });
});

describe('ColumnFilterPopup', () => {
  test('values are distinct and in numeric order, blanks first', () => {
    expect(distinctValues(['10', '9', '', '9', 'b', 'a10', 'a9'])).toEqual(['', '9', '10', 'a9', 'a10', 'b']);
  });

  function Harness(props: { values: string[]; initial?: string[]; sort?: 'asc' | 'desc' | null; log: unknown[] }) {
    const [excluded, setExcluded] = useState<string[]>(props.initial ?? []);
    return (
      <>
        <article className="doc" data-view-id="1">
          <table data-tbl="0" data-cols="1">
            <thead>
              <tr>
                <th data-col="0" data-term="">
                  h<button data-tfilter="" />
                </th>
              </tr>
            </thead>
          </table>
        </article>
        <div data-outside="" />
        <ColumnFilterPopup
          viewId={1}
          tableIndex={0}
          column={0}
          renderCounter={0}
          values={props.values}
          excluded={excluded}
          sortDir={props.sort ?? null}
          onChange={(next) => {
            props.log.push(['change', next]);
            setExcluded(next);
          }}
          onSort={(dir) => props.log.push(['sort', dir])}
          onClose={() => props.log.push(['close'])}
        />
      </>
    );
  }
  const wrap = (node: React.ReactNode) => <div data-view-id="1">{node}</div>;

  function open(values: string[], initial?: string[], sort?: 'asc' | 'desc' | null) {
    const log: unknown[] = [];
    act(() => root.render(wrap(<Harness values={values} initial={initial} sort={sort} log={log} />)));
    const pop = document.querySelector('[data-tfilter-pop]') as HTMLElement;
    return { log, pop };
  }
  const boxes = () =>
    [...document.querySelectorAll<HTMLInputElement>('[data-tfilter-val]')].map((b) => [
      b.getAttribute('data-tfilter-val'),
      b.checked,
      b.closest('label')!.textContent,
    ]);
  const all = () => document.querySelector<HTMLInputElement>('[data-tfilter-all]')!;

  test('lists "(Blanks)", 9, 10 for cells 10, 9 and nothing; unchecking and checking build the excluded list', () => {
    const { log, pop } = open(['10', '9', '', '10']);
    expect(pop.hasAttribute('data-edit-ui')).toBe(true);
    expect(boxes()).toEqual([
      ['', true, '(Blanks)'],
      ['9', true, '9'],
      ['10', true, '10'],
    ]);
    expect([all().checked, all().indeterminate]).toEqual([true, false]);
    act(() => document.querySelector<HTMLInputElement>('[data-tfilter-val="10"]')!.click());
    act(() => document.querySelector<HTMLInputElement>('[data-tfilter-val=""]')!.click());
    expect(log).toEqual([
      ['change', ['10']],
      ['change', ['', '10']],
    ]);
    expect([all().checked, all().indeterminate]).toEqual([false, true]);
    act(() => document.querySelector<HTMLInputElement>('[data-tfilter-val="10"]')!.click());
    expect(log.at(-1)).toEqual(['change', ['']]);
  });

  test('"All" hides every value when all are shown, and shows all otherwise', () => {
    const { log } = open(['a', 'b'], ['b']);
    act(() => all().click());
    expect(log.at(-1)).toEqual(['change', []]);
    act(() => all().click());
    expect(log.at(-1)).toEqual(['change', ['a', 'b']]);
    expect([all().checked, all().indeterminate]).toEqual([false, false]);
  });

  test('the current sort is pressed; the sort buttons report their direction', () => {
    const { log } = open(['a'], [], 'desc');
    const asc = document.querySelector<HTMLButtonElement>('[data-tsort="asc"]')!;
    const desc = document.querySelector<HTMLButtonElement>('[data-tsort="desc"]')!;
    expect([asc.getAttribute('aria-pressed'), desc.getAttribute('aria-pressed')]).toEqual(['false', 'true']);
    expect([asc.textContent, desc.textContent]).toEqual(['Sort ascending', 'Sort descending']);
    act(() => asc.click());
    expect(log).toEqual([['sort', 'asc']]);
  });

  test('Escape and a press outside close it; a press inside or on a filter button does not', () => {
    const { log, pop } = open(['a']);
    const press = (el: Element) => act(() => void el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
    press(pop.querySelector('label')!);
    press(document.querySelector('[data-tfilter]')!);
    expect(log).toEqual([]);
    press(document.querySelector('[data-outside]')!);
    const other = vi.fn();
    window.addEventListener('keydown', other);
    act(() => void document.body.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true })));
    window.removeEventListener('keydown', other);
    expect(log).toEqual([['close'], ['close']]);
    expect(other).not.toHaveBeenCalled();
  });

  test('without its header cell it shows nothing', () => {
    act(() =>
      root.render(
        <ColumnFilterPopup viewId={1} tableIndex={3} column={0} renderCounter={0} values={['a']} excluded={[]} sortDir={null} onChange={() => {}} onSort={() => {}} onClose={() => {}} />,
      ),
    );
    expect(document.querySelector('[data-tfilter-pop]')).toBeNull();
  });
});

describe('tables in a view column', () => {
  const md = '| k | v |\n|---|---|\n| b | 2 |\n| a | 1 |\n| c |  |\n';

  /** A view column's document with its table controls, storing table views like the window does. */
  function Column() {
    const [views, setViews] = useState<View[]>(() => [
      {
        id: 1,
        tabs: [{ ...newTabRecord('/d.md', { source: md, content: renderContent(md), mtime: 1, notice: null }, 0), locked: true }],
        activePath: '/d.md',
        frac: 1,
        epoch: 0,
      },
    ]);
    const tab = views[0].tabs[0];
    const article = useRef<HTMLElement>(null);
    const tables = useDocTables({
      viewId: 1,
      tab,
      article,
      onTableView: (path, change) => setViews((list) => updateTableView(list, path, change, (s, tv) => renderContent(s, tv))),
    });
    return (
      <section data-view-id="1">
        <article key={tab.seq ?? 0} ref={article} className="doc" onClick={tables.onClick} onMouseDownCapture={tables.onMouseDownCapture}>
          {tab.content}
        </article>
        {tables.popup}
        <output data-tv={JSON.stringify(tab.tableView ?? null)} />
      </section>
    );
  }

  const tv = () => JSON.parse(document.querySelector('output')!.getAttribute('data-tv')!);
  const click = (selector: string) => act(() => (document.querySelector(selector) as HTMLElement).click());
  const rows = () => [...document.querySelectorAll('tbody tr:not([data-hidden])')].map((tr) => tr.textContent);

  test('filter, sort and reset through the popup; rows highlight on click', () => {
    act(() => root.render(<Column />));
    click('th[data-col="0"] [data-tfilter]');
    expect(document.querySelectorAll('[data-tfilter-val]')).toHaveLength(3);
    click('[data-tfilter-val="b"]');
    expect(rows()).toEqual(['a1', 'c']);
    expect(tv().f).toEqual({ '0:2': { '0': ['b'] } });
    expect(Object.keys(tv().fw)).toEqual(['0:2']);
    click('[data-tsort="desc"]');
    expect(rows()).toEqual(['c', 'a1']);
    expect(document.querySelector('th[data-sort="desc"]')!.textContent).toBe('k');
    // The popup follows the new rendering; a second press on its button closes it.
    expect(document.querySelector('[data-tfilter-pop]')).not.toBeNull();
    click('th[data-col="0"] [data-tfilter]');
    expect(document.querySelector('[data-tfilter-pop]')).toBeNull();

    click('tbody tr:nth-child(2) td');
    expect(tv().sel).toEqual({ key: '0:2', row: 1 });
    expect(document.querySelector('tbody tr:nth-child(2)')!.hasAttribute('data-row-sel')).toBe(true);
    click('thead th');
    expect(tv().sel).toEqual({ key: '0:2', row: 1 });

    click('[data-treset]');
    expect(rows()).toEqual(['b2', 'a1', 'c']);
    expect(tv()).toMatchObject({ f: {}, s: {}, fw: {} });
    expect(document.querySelector('caption')).toBeNull();
    click('article');
    expect(tv().sel).toBeNull();
  });
});

describe('clipped cell tips', () => {
  type Sizes = { cell?: [number, number]; clamp?: [number, number] };
  test.each<[string, Sizes, boolean]>([
    ['content wider than the cell', { cell: [200, 100] }, true],
    ['clamped text holding more than it shows', { clamp: [200, 80] }, true],
    ['a cell that shows everything', {}, false],
  ])('%s', (_name, sizes, shown) => {
    const long = 'word '.repeat(20);
    const doc = mountDoc(`| h |\n|---|\n| ${long} |\n`);
    const td = doc.querySelector('td')!;
    const clamp = td.querySelector('[data-clamp]')!;
    const size = (el: Element, [scroll, client]: [number, number], axis: 'Width' | 'Height') => {
      Object.defineProperty(el, `scroll${axis}`, { value: scroll });
      Object.defineProperty(el, `client${axis}`, { value: client });
    };
    if (sizes.cell) size(td, sizes.cell, 'Width');
    if (sizes.clamp) size(clamp, sizes.clamp, 'Height');
    const tip = cellTipFor(clamp);
    expect(tip && tip.text).toBe(shown ? long.trim() : null);
    expect(cellTipFor(doc.querySelector('th')!)).toBeNull();
  });
});
