import fs from 'node:fs';
import path from 'node:path';
import { afterEach, describe, expect, test } from 'vitest';
import { setLanguage } from '../../common/i18n';
import { parseMarkdown } from '../pipeline';
import { renderDom, sliceOf } from '../testing/dom';
import type { MdNode } from '../tree';
import {
  columnValues,
  displayWidth,
  forEachTable,
  MAX_TABLE_COLUMNS,
  parseCommentSettings,
  readTable,
  type CommentSettings,
} from './dialect';

afterEach(() => setLanguage('en'));


/** A table's rows as lists of "tag:text" cells (text trimmed), hidden rows marked with a leading "-". */
function grid(doc: HTMLElement, index = 0): string[] {
  const table = doc.querySelectorAll('table')[index];
  return [...table.querySelectorAll('tr')].map(
    (tr) =>
      (tr.hasAttribute('data-hidden') ? '-' : '') +
      [...tr.children].map((cell) => `${cell.tagName.toLowerCase()}:${cell.textContent!.trim()}`).join(' | '),
  );
}

const cell = (doc: HTMLElement, selector: string) => doc.querySelector(selector)!;
const attrs = (el: Element, names: string[]) => Object.fromEntries(names.map((n) => [n, el.getAttribute(n)]));

/** The settings a table of the source was read with. */
function settingsOf(md: string): CommentSettings[] {
  const out: CommentSettings[] = [];
  forEachTable(parseMarkdown(md) as MdNode, (_t, settings) => out.push({ ...settings }));
  return out;
}

/** The model `readTable` gives for the first table of a source. */
function modelOf(md: string) {
  let model: ReturnType<typeof readTable> = null;
  forEachTable(parseMarkdown(md) as MdNode, (table, settings, i) => {
    if (i === 0) model = readTable(table, settings, md);
  });
  return model as ReturnType<typeof readTable>;
}

const TABLE4 = '| h |\n|---|\n| a |\n| b |\n| c |\n';

describe('tables too wide to draw', () => {
  const row = (n: number, cell: (i: number) => string) => `|${Array.from({ length: n }, (_, i) => ` ${cell(i)} |`).join('')}\n`;
  const wide = (n: number) => `Before.\n\n${row(n, (i) => `h${i}`)}${row(n, () => '-')}${row(n, (i) => String(i))}\nAfter.\n`;

  test.each([
    ['at the limit, drawn', MAX_TABLE_COLUMNS, true],
    ['one column past it, refused', MAX_TABLE_COLUMNS + 1, false],
    ['ten times past it, refused', 10 * MAX_TABLE_COLUMNS, false],
  ])('%s', (_name, n, drawn) => {
    const source = wide(n);
    const doc = renderDom(source);
    expect(doc.querySelectorAll('table')).toHaveLength(drawn ? 1 : 0);
    expect(doc.querySelectorAll('td, th')).toHaveLength(drawn ? 2 * n : 0);
    const refused = doc.querySelector('.table-refused');
    expect(refused !== null).toBe(!drawn);
    if (refused) {
      expect(refused.querySelector('.table-refused-msg')!.textContent).toBe(
        `This table has ${n} columns, more than the ${MAX_TABLE_COLUMNS} that can be shown: its text is shown instead.`,
      );
      // Its text shows in its place; the block keeps its source range and is not editable; the blocks around render.
      const text = source.slice('Before.\n\n'.length, -'\n\nAfter.\n'.length);
      // A long text comes in parts laid out near the view only (see the document style).
      const parts = [...refused.querySelectorAll('p.html-block')];
      expect(parts.map((p) => p.textContent).join('') === text).toBe(true);
      expect(parts.every((p) => p.classList.contains('text-part'))).toBe(text.length > 32_000);
      expect(sliceOf(source, refused, 'data-blockpos') === text).toBe(true);
      expect(refused.getAttribute('data-noedit')).toBe('unsupported');
      expect([...doc.querySelectorAll(':scope > p')].map((p) => p.textContent)).toEqual(['Before.', 'After.']);
    }
  });
});

describe('parseCommentSettings', () => {
  test.each([
    ['header-rows=2 header-cols=1', { 'header-rows': '2', 'header-cols': '1' }],
    ['  merge-header   ', { 'merge-header': true }],
    ['a= b==c c=1 c=2', { a: '', b: '=c', c: '2' }],
    ['format="#,##0 pt"', { format: '"#,##0', 'pt"': true }],
    ['\n\tx=1\n y', { x: '1', y: true }],
    ['', {}],
    ['__proto__=1 constructor', { ['__proto__']: '1', constructor: true }],
  ])('%j', (text, expected) => {
    const parsed = parseCommentSettings(text);
    expect({ ...parsed }).toEqual(expected);
    expect(Object.getPrototypeOf(parsed)).toBeNull();
  });
});

describe('the settings comment', () => {
  test.each([
    ['with colon', '<!-- lorvex: header-rows=2 -->\n', { 'header-rows': '2' }],
    ['without colon', '<!-- lorvex header-rows=2 -->\n', { 'header-rows': '2' }],
    ['without blanks', '<!--lorvex:header-rows=2-->\n', { 'header-rows': '2' }],
    ['over several lines', '<!--\nlorvex:\n header-rows=2\n header-cols=1\n-->\n', { 'header-rows': '2', 'header-cols': '1' }],
    ['blank line before the table', '<!-- lorvex: header-cols -->\n\n', { 'header-cols': true }],
    ['upper case word', '<!-- LORVEX: header-rows=2 -->\n', {}],
    ['longer word', '<!-- lorvexx: header-rows=2 -->\n', {}],
    ['paragraph between', '<!-- lorvex: header-rows=2 -->\n\ntext\n\n', {}],
    ['other comment between', '<!-- lorvex: header-rows=2 -->\n\n<!-- note -->\n', {}],
    ['text after the comment', '<!-- lorvex: header-rows=2 --> x\n', {}],
  ])('%s', (_name, before, expected) => {
    expect({ ...settingsOf(`${before}| a |\n|---|\n| b |\n`)[0] }).toEqual(expected);
  });

  test('is never shown, and tables are numbered in document order, in lists and quotes too', () => {
    const md = [
      '<!-- lorvex: header-cols=1 -->',
      '| a | b |',
      '|---|---|',
      '',
      '- item',
      '',
      '  | c |',
      '  |---|',
      '',
      '> | d | e | f |',
      '> |---|---|---|',
      '',
      '| g |',
      '|---|',
      '',
    ].join('\n');
    const doc = renderDom(md);
    expect(doc.textContent).not.toContain('lorvex');
    expect([...doc.querySelectorAll('table')].map((t) => `${t.getAttribute('data-tbl')}:${t.getAttribute('data-cols')}`)).toEqual([
      '0:2',
      '1:1',
      '2:3',
      '3:1',
    ]);
  });
});

describe('table settings', () => {
  test.each([
    ['none', '', 1, 0],
    ['header-rows=0 keeps one', 'header-rows=0', 1, 0],
    ['header-rows above the row count is capped', 'header-rows=9', 4, 0],
    ['header-rows alone means 1, header-cols alone means 1', 'header-rows header-cols', 1, 1],
    ['header-cols empty means 0', 'header-cols=', 1, 0],
    ['plus sign and point zero', 'header-rows=+2 header-cols=1.0', 2, 1],
    ['negative', 'header-rows=-2 header-cols=-1', 1, 0],
    ['fraction', 'header-rows=1.5', 1, 0],
    ['huge', 'header-rows=99999999999999999999999 header-cols=1e400', 4, 0],
    ['not a number', 'header-rows=two header-cols=NaN', 1, 0],
    ['HTML inside', 'header-rows=<script>alert(1)</script> header-cols=<b>', 1, 0],
    ['unknown keys', 'colour=red rows=3 header-cols=2', 1, 1],
  ])('%s', (_name, text, headerRows, headerCols) => {
    const model = modelOf(`<!-- lorvex: ${text} -->\n${TABLE4}`)!;
    expect([model.headerRows, model.headerCols]).toEqual([headerRows, headerCols]);
  });

  test('merge-header: only the exact text "false" turns merging off', () => {
    const head = '| A | A |\n|---|---|\n| 1 | 2 |\n';
    expect(modelOf(`<!-- lorvex: merge-header=FALSE -->\n${head}`)!.mergeOk).toEqual({ body: false, header: true });
    expect(modelOf(`<!-- lorvex: merge-header=false -->\n${head}`)!.mergeOk).toEqual({ body: false, header: false });
    expect(grid(renderDom(`<!-- lorvex: merge-header=false -->\n${head}`))[0]).toBe('th:A | th:A');
    expect(grid(renderDom(`<!-- lorvex: merge-header=FALSE -->\n${head}`))[0]).toBe('th:A');
  });

  test('nine header rows on a four-row table: all rows in the head, the last carries the filter buttons', () => {
    const doc = renderDom(`<!-- lorvex: header-rows=9 -->\n${TABLE4}`);
    expect(doc.querySelectorAll('thead tr')).toHaveLength(4);
    expect(doc.querySelector('tbody')).toBeNull();
    expect([...doc.querySelectorAll('th[data-filter]')].map((th) => th.textContent!.trim())).toEqual(['c']);
  });

  test('the second header row is written as the first body row and rendered in the head', () => {
    const doc = renderDom('<!-- lorvex: header-rows=2 -->\n| a | b |\n|---|---|\n| c | d |\n| 1 | 2 |\n');
    expect(grid(doc)).toEqual(['th:a | th:b', 'th:c | th:d', 'td:1 | td:2']);
    expect([...doc.querySelectorAll('thead tr')].map((tr) => tr.hasAttribute('data-head-row'))).toEqual([false, false]);
    expect([...doc.querySelectorAll('th[data-term]')].map((th) => th.textContent)).toEqual(['c', 'd']);
  });

  test('a table without comments renders as a plain GitHub table', () => {
    const doc = renderDom('| a | b |\n|:--|--:|\n| 1 | 2 |\n| 1 | 2 |\n');
    expect(grid(doc)).toEqual(['th:a | th:b', 'td:1 | td:2', 'td:1 | td:2']);
    expect(doc.querySelector('[rowspan], [colspan], [data-rate], [data-auto], [data-fmt], caption')).toBeNull();
    expect(cell(doc, 'td').getAttribute('style')).toBe('text-align:left');
  });
});

describe('merged header cells', () => {
  test('A A B over A A C: the two A cells merge right, then down', () => {
    const doc = renderDom('<!-- lorvex: header-rows=2 -->\n| A | A | B |\n|---|---|---|\n| A | A | C |\n| 1 | 2 | 3 |\n');
    expect(grid(doc)).toEqual(['th:A | th:B', 'th:C', 'td:1 | td:2 | td:3']);
    const a = cell(doc, 'thead th');
    expect(attrs(a, ['rowspan', 'colspan', 'data-term', 'data-filter'])).toEqual({
      rowspan: '2',
      colspan: '2',
      'data-term': '',
      'data-filter': null,
    });
    expect([...doc.querySelectorAll('th[data-filter]')].map((th) => th.textContent)).toEqual(['C']);
  });

  test('empty header cells never merge; identical body cells outside header columns never merge', () => {
    const doc = renderDom('|  |  | x |\n|---|---|---|\n| 1 | 1 | 1 |\n| 1 | 1 | 1 |\n');
    expect(grid(doc)).toEqual(['th: | th: | th:x', 'td:1 | td:1 | td:1', 'td:1 | td:1 | td:1']);
  });

  test('header cells merge on markup as written: *A* and A stay apart', () => {
    expect(grid(renderDom('| *A* | A | A |\n|---|---|---|\n'))[0]).toBe('th:A | th:A');
  });

  test('a header column X X Y X with the Y row filtered out merges three X cells', () => {
    const md = '<!-- lorvex: header-cols=1 -->\n| k | v |\n|---|---|\n| X | 1 |\n| X | 2 |\n| Y | 3 |\n| X | 4 |\n';
    expect(grid(renderDom(md))).toEqual(['th:k | th:v', 'th:X | td:1', 'td:2', 'th:Y | td:3', 'th:X | td:4']);
    const doc = renderDom(md, { f: { '0:2': { '1': ['3'] } }, s: {} });
    expect(grid(doc)).toEqual(['th:k | th:v', 'th:X | td:1', 'td:2', '-th:Y | td:3', 'td:4']);
    expect(cell(doc, 'tbody th').getAttribute('rowspan')).toBe('3');
  });

  test('header rows never merge into body rows; a header-column cell merges only with header-column cells', () => {
    const doc = renderDom('<!-- lorvex: header-cols=1 -->\n| A | A |\n|---|---|\n| A | A |\n');
    expect(grid(doc)).toEqual(['th:A', 'th:A | td:A']);
  });
});

describe('colours', () => {
  test.each([
    ['green before a symbol: green, centred', '<!-- green --> ✓', 'success', 'center', '✓'],
    ['yellow before two words: not centred', '<!-- yellow --> two words', 'warn', null, 'two words'],
    ['capitalised word: removed, no colour', '<!-- Green --> x', null, null, 'x'],
    ['colour after the text: removed, no colour', 'x <!-- red -->', null, null, 'x'],
    ['other language: removed, no colour', '<!-- vert --> x', null, null, 'x'],
  ])('%s', (_name, text, rate, align, shown) => {
    const doc = renderDom(`| h |\n|---|\n| ${text} |\n`);
    const td = cell(doc, 'td');
    expect(td.getAttribute('data-rate')).toBe(rate);
    expect(td.getAttribute('style')).toBe(align ? `text-align:${align}` : null);
    expect(td.textContent!.trim()).toBe(shown);
  });

  test('a red comment alone: an empty red cell whose editing range starts after the comment and its space', () => {
    const md = '| h |\n|---|\n| <!-- red --> |\n';
    const td = cell(renderDom(md), 'td');
    const at = md.indexOf('-->') + 4;
    expect(td.getAttribute('data-rate')).toBe('danger');
    expect(td.getAttribute('data-cellpos')).toBe(`${at}:${at}`);
  });

  test('a coloured cell\'s editing range covers its text only', () => {
    const md = '| h |\n|---|\n| <!-- green -->   done |\n';
    expect(sliceOf(md, cell(renderDom(md), 'td'), 'data-cellpos')).toBe('done');
  });

  test('a column of single-word coloured cells is centred entirely, header included; one two-word cell stops it', () => {
    const one = renderDom('| state | n |\n|---|---|\n| <!-- green --> ok | 1 |\n| plain text | 2 |\n| <!-- red --> no | 3 |\n');
    expect([...one.querySelectorAll('[data-col="0"]')].map((c) => c.getAttribute('style'))).toEqual(
      Array(4).fill('text-align:center'),
    );
    const two = renderDom('| state |\n|---|\n| <!-- green --> ok |\n| <!-- red --> not ok |\n');
    expect([...two.querySelectorAll('[data-col="0"]')].map((c) => c.getAttribute('style'))).toEqual([
      null,
      'text-align:center',
      null,
    ]);
  });

  test('a GFM alignment wins over centring', () => {
    expect(cell(renderDom('| h |\n|--:|\n| <!-- green --> ok |\n'), 'td').getAttribute('style')).toBe('text-align:right');
  });
});

describe('formats and auto columns', () => {
  test('a formatted column aligns right and keeps the raw text for editing; a GFM left alignment stays', () => {
    const doc = renderDom('| n <!-- format=#,##0 --> | m <!-- format=0.0 --> |\n|---|:--|\n| 1200 | 2 |\n| n/a | x |\n');
    const [a, b] = doc.querySelectorAll('tbody tr:first-child td');
    expect(a.innerHTML).toBe('<span data-fmt="1200">1,200</span>');
    expect(a.getAttribute('style')).toBe('text-align:right');
    expect(b.getAttribute('style')).toBe('text-align:left');
    expect(b.textContent).toBe('2.0');
    expect(cell(doc, 'tbody tr:last-child td').innerHTML).toBe('n/a');
    expect(doc.querySelector('th')!.textContent!.trim()).toBe('n');
  });

  test('later format comments and later header rows win; body comments do nothing', () => {
    const md = '<!-- lorvex: header-rows=2 -->\n| a <!-- format=0 --> |\n|---|\n| b <!-- format=0.00 --> |\n| 1 <!-- format=0.000 --> |\n';
    expect(modelOf(md)!.colFormat).toEqual(['0.00']);
  });

  test.each([
    ['32 CJK characters', '漢'.repeat(32), true],
    ['63 ASCII characters', 'a'.repeat(63), false],
    ['64 ASCII characters', 'a'.repeat(64), true],
    ['a short link with a long address', `[x](https://example.com/${'p'.repeat(50)})`, true],
  ])('%s: auto column %s', (_name, text, auto) => {
    const doc = renderDom(`| h |\n|---|\n| ${text} |\n`);
    expect(cell(doc, 'td').hasAttribute('data-auto')).toBe(auto);
    expect(cell(doc, 'th').hasAttribute('data-auto')).toBe(auto);
    expect(!!doc.querySelector('td > span[data-clamp]')).toBe(auto);
    expect(doc.querySelector('th span[data-clamp]')).toBeNull();
  });

  test('display width counts code points above 255 twice', () => {
    expect([displayWidth('abc'), displayWidth('é'), displayWidth('漢字'), displayWidth('😀')]).toEqual([3, 1, 4, 2]);
  });

  test('short rows are completed with bare cells; cells beyond the column count are not rendered', () => {
    const doc = renderDom('| a | b |\n|---|---|\n| 1 |\n| 1 | 2 | 3 |\n');
    expect(grid(doc)).toEqual(['th:a | th:b', 'td:1 | td:', 'td:1 | td:2']);
    expect(doc.querySelector('tbody tr td:nth-child(2)')!.attributes).toHaveLength(0);
  });
});

describe('hostile comments', () => {
  test.each([
    ['script in a settings comment', '<!-- lorvex: header-rows=2<script>alert(1)</script> -->\n', 'td'],
    ['a comment opening inside the settings', '<!-- lorvex: header-rows=2 <!-- -->\n', 'th'],
    ['attribute soup', '<!-- lorvex: format="><img src=x onerror=alert(1)> -->\n', 'td'],
  ])('%s: the table renders, nothing of the comment shows', (_name, before, second) => {
    const doc = renderDom(`${before}| a <!-- format=<img/src=x/onerror=alert(1)> --> |\n|---|\n| <!-- <b>red</b> --> 5 |\n`);
    expect(grid(doc)).toEqual(['th:a', `${second}:5`]);
    expect(doc.querySelector('script, img, b')).toBeNull();
    expect(doc.textContent).not.toMatch(/alert|lorvex/);
  });

  test('a view with bad entries is ignored', () => {
    const doc = renderDom(TABLE4, {
      f: { '0:1': { '0': 'b', '7': ['a'], x: ['a'] } },
      s: { '0:1': { col: 5, dir: 'up' } },
    } as never);
    expect(grid(doc)).toEqual(['th:h', 'td:a', 'td:b', 'td:c']);
    expect(doc.querySelector('[data-active]')).toBeNull();
  });
});

describe('sort and filter', () => {
  const md = '| name | n |\n|---|---|\n| b | 10 |\n|  | 3 |\n| a | 9 |\n| c |  |\n| a | 1 |\n| item10 | 5 |\n| item9 | 5 |\n';
  const sorted = (col: number, dir: 'asc' | 'desc') => grid(renderDom(md, { f: {}, s: { '0:2': { col, dir } } })).slice(1);

  test('ascending then descending: empty cells stay last, equal keys keep source order, digit runs compare as numbers', () => {
    expect(sorted(0, 'asc')).toEqual([
      'td:a | td:9',
      'td:a | td:1',
      'td:b | td:10',
      'td:c | td:',
      'td:item9 | td:5',
      'td:item10 | td:5',
      'td: | td:3',
    ]);
    expect(sorted(0, 'desc')).toEqual([
      'td:item10 | td:5',
      'td:item9 | td:5',
      'td:c | td:',
      'td:b | td:10',
      'td:a | td:9',
      'td:a | td:1',
      'td: | td:3',
    ]);
    expect(sorted(1, 'asc').map((r) => r.split(' | ')[1])).toEqual(['td:1', 'td:3', 'td:5', 'td:5', 'td:9', 'td:10', 'td:']);
    expect(sorted(1, 'desc').map((r) => r.split(' | ')[0])).toEqual(['td:b', 'td:a', 'td:item10', 'td:item9', 'td:', 'td:a', 'td:c']);
  });

  test('a sorted table marks each row with its index before sorting, and the sorted header cell', () => {
    const doc = renderDom(md, { f: {}, s: { '0:2': { col: 1, dir: 'asc' } } });
    expect([...doc.querySelectorAll('tr')].map((tr) => tr.getAttribute('data-srow'))).toEqual(['0', '5', '2', '6', '7', '3', '1', '4']);
    expect(cell(doc, 'th[data-sort]').textContent).toBe('n');
    expect(cell(doc, 'th[data-sort]').getAttribute('data-sort')).toBe('asc');
    expect(doc.querySelector('table')!.hasAttribute('data-active')).toBe(true);
  });

  test('formatted columns sort by the numbers as written; percentages by their value', () => {
    const doc = renderDom('| p <!-- format=0% --> |\n|---|\n| 50% |\n| 0.2 |\n| 7% |\n', { f: {}, s: { '0:1': { col: 0, dir: 'asc' } } });
    expect(grid(doc).slice(1)).toEqual(['td:7%', 'td:20%', 'td:50%']);
  });

  test('excluding the empty text hides rows whose cell is empty or missing; the filtered header is marked', () => {
    const doc = renderDom('| a | b |\n|---|---|\n| 1 | x |\n| 2 |\n| 3 |  |\n| 4 | y |\n', { f: { '0:2': { '1': ['', 'y'] } }, s: {} });
    expect(grid(doc)).toEqual(['th:a | th:b', 'td:1 | td:x', '-td:2 | td:', '-td:3 | td:', '-td:4 | td:y']);
    expect(cell(doc, 'th[data-filtered]').textContent).toBe('b');
  });

  test('filters match the displayed text of formatted cells', () => {
    const doc = renderDom('| n <!-- format=0.00 --> |\n|---|\n| 1 |\n| 2 |\n', { f: { '0:1': { '0': ['1.00'] } }, s: {} });
    expect(grid(doc)).toEqual(['th:n', '-td:1.00', 'td:2.00']);
  });

  test('a view entry follows the table key: a new table above moves it to the table that now has the key', () => {
    const view = { f: { '0:2': { '0': ['1'] } }, s: {} };
    const body = '| a | b |\n|---|---|\n| 1 | x |\n| 2 | y |\n';
    const doc = renderDom(`| c | d |\n|---|---|\n| 1 | q |\n\n${body}`, view);
    expect(grid(doc, 0)).toEqual(['th:c | th:d', '-td:1 | td:q']);
    expect(grid(doc, 1)).toEqual(['th:a | th:b', 'td:1 | td:x', 'td:2 | td:y']);
  });
});

describe('columnValues', () => {
  const md = '| a | n <!-- format=0.0 --> |\n|---|---|\n| x | 10 |\n| y |\n| x | 9 |\n\n| z |\n|---|\n';
  test.each([
    ['plain column', 0, 0, { nCols: 2, values: ['x', 'y', 'x'] }],
    ['formatted column, missing cell', 0, 1, { nCols: 2, values: ['10.0', '', '9.0'] }],
    ['second table without body', 1, 0, { nCols: 1, values: [] }],
    ['column out of range', 0, 2, null],
    ['negative column', 0, -1, null],
    ['missing table', 2, 0, null],
  ])('%s', (_name, index, col, expected) => {
    expect(columnValues(parseMarkdown(md) as MdNode, md, index, col)).toEqual(expected);
  });
});

describe('source offsets of the rich fixture', () => {
  const md = fs.readFileSync(path.join(__dirname, '../../../tests/e2e/fixtures/rich-table.md'), 'utf8');
  test.each([
    ['as written', undefined],
    ['sorted and filtered', { f: { '0:6': { '5': ['ok'] } }, s: { '0:6': { col: 1, dir: 'desc' } } }],
  ])('%s: every cell range holds the cell\'s text as written', (_name, view) => {
    const doc = renderDom(md, view);
    const cells = [...doc.querySelectorAll('[data-cellpos]')];
    expect(cells.length).toBeGreaterThan(30);
    for (const cell of cells) {
      const raw = cell.querySelector('[data-fmt]')?.getAttribute('data-fmt') ?? cell.textContent!;
      expect(sliceOf(md, cell, 'data-cellpos')!.trim()).toBe(raw.trim());
    }
  });
});
