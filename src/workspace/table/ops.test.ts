import { afterEach, describe, expect, test } from 'vitest';
import { installFakeBridge } from '../../common/testing/fakeBridge';
import { renderDom } from '../../render/testing/dom';
import type { EditController } from '../edit/controller';
import type { EditSession } from '../edit/editSession';
import { applyTableOp, clampTableSize, readTableAt, TABLE_COLUMNS, TABLE_ROWS, type TableOp } from './ops';
import { deleteTable, insertNewBlock, tableOp } from './tableEdit';
import { cellInfo, TOOLBAR_GROUPS, type CellInfo } from './TableToolbar';

const crlf = (s: string) => s.replace(/\n/g, '\r\n');
const lineEnds = [
  { name: 'LF', nl: '\n', conv: (s: string) => s },
  { name: 'CRLF', nl: '\r\n', conv: crlf },
] as const;

/** Where the engine puts a cell range: the row index among the table's rows and the cell's column, or null. */
function cellAt(source: string, range: string): [number, number] | null {
  const doc = renderDom(source);
  const cell = [...doc.querySelectorAll('[data-cellpos]')].find((c) => c.getAttribute('data-cellpos') === range);
  const table = cell?.closest('table');
  if (!cell || !table) return null;
  return [[...table.querySelectorAll('tr')].indexOf(cell.closest('tr')!), Number(cell.getAttribute('data-col'))];
}

const T = '| h1 | h2 | h3 |\n|:--|:-:|---|\n| a | b | c |\n| d | e | f |\n';
const tail = '\nAfter\n';

/** Each row: the table, the operation, the table written back (null: does not apply) and the target cell. */
const cases: { name: string; src: string; op: TableOp; out: string | null; target?: [number, number] }[] = [
  // Rows, on the header, a body row and the last row.
  { name: 'row inserted under the header', src: T, op: { type: 'insRow', row: 1, cur: { row: 0, col: 2 } }, out: '| h1 | h2 | h3 |\n| :--- | :---: | --- |\n|  |  |  |\n| a | b | c |\n| d | e | f |\n', target: [1, 0] },
  { name: 'row inserted after the last', src: T, op: { type: 'insRow', row: 3, cur: { row: 2, col: 1 } }, out: '| h1 | h2 | h3 |\n| :--- | :---: | --- |\n| a | b | c |\n| d | e | f |\n|  |  |  |\n', target: [3, 0] },
  { name: 'no row above the header', src: T, op: { type: 'insRow', row: 0 }, out: null },
  { name: 'no row past the end', src: T, op: { type: 'insRow', row: 4 }, out: null },
  { name: 'body row deleted', src: T, op: { type: 'delRow', row: 1, cur: { row: 1, col: 2 } }, out: '| h1 | h2 | h3 |\n| :--- | :---: | --- |\n| d | e | f |\n', target: [1, 2] },
  { name: 'last row deleted: the caret goes to the new last row', src: T, op: { type: 'delRow', row: 2, cur: { row: 2, col: 1 } }, out: '| h1 | h2 | h3 |\n| :--- | :---: | --- |\n| a | b | c |\n', target: [1, 1] },
  { name: 'the header is not deleted', src: T, op: { type: 'delRow', row: 0 }, out: null },
  { name: 'no row past the end deleted', src: T, op: { type: 'delRow', row: 3 }, out: null },
  { name: 'row moved down', src: T, op: { type: 'moveRow', row: 1, dir: 1, cur: { row: 1, col: 2 } }, out: '| h1 | h2 | h3 |\n| :--- | :---: | --- |\n| d | e | f |\n| a | b | c |\n', target: [2, 2] },
  { name: 'last row moved up', src: T, op: { type: 'moveRow', row: 2, dir: -1, cur: { row: 2, col: 0 } }, out: '| h1 | h2 | h3 |\n| :--- | :---: | --- |\n| d | e | f |\n| a | b | c |\n', target: [1, 0] },
  { name: 'last row not moved down', src: T, op: { type: 'moveRow', row: 2, dir: 1 }, out: null },
  { name: 'no row moved onto the header', src: T, op: { type: 'moveRow', row: 1, dir: -1 }, out: null },
  { name: 'the header is not moved', src: T, op: { type: 'moveRow', row: 0, dir: 1 }, out: null },
  // Columns: alignment goes with its column; a new column has none.
  { name: 'column inserted first, from the header', src: T, op: { type: 'insCol', col: 0, cur: { row: 0, col: 0 } }, out: '|  | h1 | h2 | h3 |\n| --- | :--- | :---: | --- |\n|  | a | b | c |\n|  | d | e | f |\n', target: [0, 0] },
  { name: 'column inserted last, from the last row', src: T, op: { type: 'insCol', col: 3, cur: { row: 2, col: 2 } }, out: '| h1 | h2 | h3 |  |\n| :--- | :---: | --- | --- |\n| a | b | c |  |\n| d | e | f |  |\n', target: [2, 3] },
  { name: 'no column past the end', src: T, op: { type: 'insCol', col: 4 }, out: null },
  { name: 'last column deleted: the caret goes left', src: T, op: { type: 'delCol', col: 2, cur: { row: 1, col: 2 } }, out: '| h1 | h2 |\n| :--- | :---: |\n| a | b |\n| d | e |\n', target: [1, 1] },
  { name: 'first column deleted with its alignment', src: T, op: { type: 'delCol', col: 0, cur: { row: 2, col: 0 } }, out: '| h2 | h3 |\n| :---: | --- |\n| b | c |\n| e | f |\n', target: [2, 0] },
  { name: 'the only column stays', src: '| a |\n|---|\n| 1 |\n', op: { type: 'delCol', col: 0 }, out: null },
  { name: 'column aligned right', src: T, op: { type: 'align', col: 2, align: 'right', cur: { row: 1, col: 1 } }, out: '| h1 | h2 | h3 |\n| :--- | :---: | ---: |\n| a | b | c |\n| d | e | f |\n', target: [1, 1] },
  { name: 'alignment cleared', src: T, op: { type: 'align', col: 1, align: null, cur: { row: 0, col: 1 } }, out: '| h1 | h2 | h3 |\n| :--- | --- | --- |\n| a | b | c |\n| d | e | f |\n', target: [0, 1] },
  { name: 'no column past the end aligned', src: T, op: { type: 'align', col: 3, align: 'left' }, out: null },
  { name: 'column moved right with its alignment', src: T, op: { type: 'moveCol', col: 0, dir: 1, cur: { row: 2, col: 0 } }, out: '| h2 | h1 | h3 |\n| :---: | :--- | --- |\n| b | a | c |\n| e | d | f |\n', target: [2, 1] },
  { name: 'last column not moved right', src: T, op: { type: 'moveCol', col: 2, dir: 1 }, out: null },
  { name: 'first column not moved left', src: T, op: { type: 'moveCol', col: 0, dir: -1 }, out: null },
  { name: 'an unknown operation', src: T, op: { type: 'merge', col: 0 } as unknown as TableOp, out: null },
  // Layouts and contents the rewrite must keep or normalise.
  {
    name: 'a padded aligned table is written compact',
    src: '| Name  | Qty |\n| :---- | --: |\n| apple |   3 |\n| fig   |  12 |\n',
    op: { type: 'insCol', col: 1, cur: { row: 1, col: 0 } },
    out: '| Name |  | Qty |\n| :--- | --- | ---: |\n| apple |  | 3 |\n| fig |  | 12 |\n',
    target: [1, 1],
  },
  {
    name: 'a table in a quote keeps its markers',
    src: '> | a | b |\n> |---|---|\n> | 1 | 2 |\n',
    op: { type: 'insRow', row: 2, cur: { row: 1, col: 0 } },
    out: '> | a | b |\n> | --- | --- |\n> | 1 | 2 |\n> |  |  |\n',
    target: [2, 0],
  },
  {
    name: 'a table in a list item keeps its indentation',
    src: '- item\n\n  | a | b |\n  |---|---|\n  | 1 | 2 |\n',
    op: { type: 'moveCol', col: 1, dir: -1, cur: { row: 1, col: 1 } },
    out: '- item\n\n  | b | a |\n  | --- | --- |\n  | 2 | 1 |\n',
    target: [1, 0],
  },
  {
    name: 'a table in a list in a quote, on the marker line',
    src: '> - | a | b |\n>   |---|---|\n>   | 1 | 2 |\n',
    op: { type: 'delRow', row: 1, cur: { row: 1, col: 1 } },
    out: '> - | a | b |\n>   | --- | --- |\n',
    target: [0, 1],
  },
  {
    name: 'escaped pipes, pipes in code spans and HTML stay as written',
    src: '| `x \\| y` | a \\| b |\n|---|---|\n| <b>1</b> | 2 |\n',
    op: { type: 'moveCol', col: 0, dir: 1, cur: { row: 0, col: 0 } },
    out: '| a \\| b | `x \\| y` |\n| --- | --- |\n| 2 | <b>1</b> |\n',
    target: [0, 1],
  },
  {
    name: 'colours and a column format keep their comments; the edited range is the text the page edits',
    src: '| Units <!-- format=#,##0 --> | B |\n|---|---|\n| <!-- green --> 12 | <!-- red --> |\n',
    op: { type: 'moveCol', col: 0, dir: 1, cur: { row: 1, col: 0 } },
    out: '| B | Units <!-- format=#,##0 --> |\n| --- | --- |\n| <!-- red --> | <!-- green --> 12 |\n',
    target: [1, 1],
  },
  {
    name: 'a cell holding only its colour',
    src: '| A | B |\n|---|---|\n| 1 | <!-- red --> |\n',
    op: { type: 'align', col: 1, align: 'right', cur: { row: 1, col: 1 } },
    out: '| A | B |\n| --- | ---: |\n| 1 | <!-- red --> |\n',
    target: [1, 1],
  },
  {
    name: 'ragged rows: short ones padded, long ones keep their cells',
    src: '| a | b |\n|---|---|\n| 1 |\n| 2 | 3 | 4 |\n',
    op: { type: 'insRow', row: 1, cur: { row: 0, col: 0 } },
    out: '| a | b |\n| --- | --- |\n|  |  |\n| 1 |  |\n| 2 | 3 | 4 |\n',
    target: [1, 0],
  },
  {
    name: 'front matter before the table',
    src: '---\ntitle: "| x |"\n---\n\n| a | b |\n|---|---|\n| 1 | 2 |\n',
    op: { type: 'align', col: 0, align: 'center', cur: { row: 1, col: 1 } },
    out: '---\ntitle: "| x |"\n---\n\n| a | b |\n| :---: | --- |\n| 1 | 2 |\n',
    target: [1, 1],
  },
];

describe.each(lineEnds)('applyTableOp ($name)', ({ nl, conv }) => {
  test.each(cases)('$name', ({ src, op, out, target }) => {
    const source = conv(src) + conv(tail);
    // The table starts at the first pipe after any front matter.
    const start = source.indexOf(source.startsWith('---') ? '| a' : '|');
    const result = applyTableOp(source, start, op, nl);
    if (out === null) {
      expect(result).toBeNull();
      return;
    }
    expect(result?.src).toBe(conv(out) + conv(tail));
    // The target range is where the engine puts that cell of the new table.
    expect(cellAt(result!.src, result!.cell)).toEqual(target);
  });

  test('no table at the position: nothing applies', () => {
    const source = conv('Text\n\n| a |\n|---|\n| 1 |\n');
    expect(applyTableOp(source, 0, { type: 'insRow', row: 1 }, nl)).toBeNull();
    expect(applyTableOp(source, source.indexOf('|') + 1, { type: 'insRow', row: 1 }, nl)).toBeNull();
  });

  test.each([
    { name: 'a column in and out', ops: [{ type: 'insCol', col: 1 }, { type: 'delCol', col: 1 }] },
    { name: 'a row down and up', ops: [{ type: 'moveRow', row: 1, dir: 1 }, { type: 'moveRow', row: 2, dir: -1 }] },
    { name: 'a column right and left', ops: [{ type: 'moveCol', col: 0, dir: 1 }, { type: 'moveCol', col: 1, dir: -1 }] },
    { name: 'a row in and out', ops: [{ type: 'insRow', row: 3 }, { type: 'delRow', row: 3 }] },
  ] as { name: string; ops: TableOp[] }[])('inverse pair: $name gives the table back', ({ ops }) => {
    const compact = conv('Intro\n\n| a | b \\| c |\n| :--- | ---: |\n| 1 | `2` |\n| 3 | 4 |\n');
    const start = compact.indexOf('|');
    const back = ops.reduce((src, op) => applyTableOp(src, start, op, nl)!.src, compact);
    expect(back).toBe(compact);
  });
});

describe('a large table', () => {
  test('99 × 30: the last column moves left exactly', () => {
    const row = (r: number) => `| ${Array.from({ length: 30 }, (_, c) => `r${r}c${c}`).join(' | ')} |`;
    const lines = [row(0), `| ${Array(30).fill('---').join(' | ')} |`, ...Array.from({ length: 98 }, (_, i) => row(i + 1))];
    const source = lines.join('\n') + '\n';
    const result = applyTableOp(source, 0, { type: 'moveCol', col: 29, dir: -1, cur: { row: 98, col: 29 } }, '\n')!;
    const out = result.src.split('\n');
    expect(out).toHaveLength(101);
    expect(out[99].endsWith('| r98c29 | r98c28 |')).toBe(true);
    expect(result.src.slice(...(result.cell.split(':').map(Number) as [number, number]))).toBe('r98c29');
  });
});

describe('the size box', () => {
  test.each([
    ['', TABLE_ROWS, 2],
    ['0', TABLE_ROWS, 2],
    ['1', TABLE_ROWS, 2],
    ['7.9', TABLE_ROWS, 7],
    ['150', TABLE_ROWS, 99],
    ['-4', TABLE_ROWS, 2],
    ['x', TABLE_ROWS, 2],
    ['0', TABLE_COLUMNS, 2],
    ['1', TABLE_COLUMNS, 1],
    ['31', TABLE_COLUMNS, 30],
    ['', TABLE_COLUMNS, 2],
  ] as const)('%j within %o gives %d', (text, bounds, n) => {
    expect(clampTableSize(text, bounds)).toBe(n);
  });
});

describe('the toolbar', () => {
  const button = (id: string) => TOOLBAR_GROUPS.flatMap((g) => g.buttons).find((b) => b.id === id)!;
  const at = (row: number, col: number, rows = 4, cols = 3): CellInfo => ({ pos: '0:9', row, rows, col, cols });

  test('the groups in order', () => {
    expect(TOOLBAR_GROUPS.map((g) => [g.label, g.buttons.length])).toEqual([
      ['edit.rowLabel', 5],
      ['edit.columnLabel', 5],
      ['edit.alignLabel', 4],
      ['edit.tableLabel', 1],
    ]);
  });

  test.each([
    ['insRowAbove', at(0, 1), { hint: 'edit.cannotInsertAboveHeader' }],
    ['insRowAbove', at(2, 1), { op: { type: 'insRow', row: 2, cur: { row: 2, col: 1 } } }],
    ['insRowBelow', at(3, 0), { op: { type: 'insRow', row: 4, cur: { row: 3, col: 0 } } }],
    ['moveRowUp', at(0, 0), { hint: 'edit.cannotMoveHeader' }],
    ['moveRowUp', at(1, 0), { hint: 'edit.cannotMoveAboveHeader' }],
    ['moveRowDown', at(0, 0), { hint: 'edit.cannotMoveHeader' }],
    ['moveRowDown', at(3, 0), null],
    ['moveRowDown', at(2, 2), { op: { type: 'moveRow', row: 2, dir: 1, cur: { row: 2, col: 2 } } }],
    ['delRow', at(0, 0), { hint: 'edit.cannotDeleteHeader' }],
    ['moveColLeft', at(1, 0), null],
    ['moveColRight', at(1, 2), null],
    ['insColRight', at(1, 2), { op: { type: 'insCol', col: 3, cur: { row: 1, col: 2 } } }],
    ['delCol', at(1, 0, 4, 1), { hint: 'edit.cannotDeleteLastColumn' }],
    ['alignNone', at(1, 2), { op: { type: 'align', col: 2, align: null, cur: { row: 1, col: 2 } } }],
    ['delTable', at(0, 0), 'deleteTable'],
  ] as const)('%s on %o', (id, info, action) => {
    expect(button(id).rule(info)).toEqual(action);
  });

  test('a sorted and a merged-header table give source rows and columns', () => {
    const md = '<!-- lorvex: header-rows=2 -->\n| A | A | B |\n|---|---|---|\n| x | y | z |\n| 1 | 2 | 3 |\n| 4 | 5 | 6 |\n';
    const doc = renderDom(md, { f: {}, s: { '0:3': { col: 0, dir: 'desc' } } });
    // Sorted descending by the first column: "4" shows first, it is the source's row 3.
    const first = doc.querySelector('tbody tr td[data-col="2"]')!;
    expect(first.textContent).toBe('6');
    expect(cellInfo(first)).toEqual({ pos: doc.querySelector('table')!.getAttribute('data-tablepos'), row: 3, rows: 4, col: 2, cols: 3 });
    // The merged header cell "A" stands for column 0; "B" is column 2 though it is the row's second cell.
    const b = [...doc.querySelectorAll('thead th')].find((th) => th.textContent === 'B')!;
    expect(cellInfo(b)).toMatchObject({ row: 0, col: 2, cols: 3 });
  });
});

/** A controller stand-in over one document: the open session, the source and what was written. */
function fakeEdit(source: string, session: EditSession | null, { refused = false } = {}) {
  const state = { source, session: session as unknown, writes: [] as string[], cancelled: 0 };
  const edit = {
    editingRef: { get current() { return state.session; } },
    store: { sourceOf: () => state.source },
    hasDisallowedHtml: () => refused,
    commitEdit: () => (refused ? { changed: false, rejected: true } : { changed: false }),
    cancelEdit: () => void state.cancelled++,
    setSource: (_path: string, src: string) => {
      state.writes.push(src);
      state.source = src;
    },
    setEditing: (s: unknown) => void (state.session = s),
  };
  return { edit: edit as unknown as EditController, state };
}

describe.each(lineEnds)('table edits of the window ($name)', ({ conv }) => {
  const base = { viewId: 1, path: '/a.md', caret: 'end' as const, html0: null };

  const sessionOfX = (source: string): EditSession => {
    const at = source.indexOf('x');
    return { ...base, kind: 'block', pos: `${at}:${at + 1}` };
  };
  test.each([
    // The paragraph's text was deleted in the page; its source still holds it.
    { name: 'an empty paragraph between two becomes the table, one blank line each side', src: 'One\n\nx\n\nTwo\n', session: sessionOfX, out: 'One\n\n#\n\nTwo\n', pad: '' },
    { name: 'a new block at the end', src: 'A\n', session: () => ({ ...base, kind: 'insert', beforeKey: null }), out: 'A\n\n#\n', pad: '' },
    {
      name: 'a new block before another',
      src: 'A\n\nB\n',
      session: (source: string) => ({ ...base, kind: 'insert', beforeKey: `${source.indexOf('B')}:${source.indexOf('B') + 1}` }),
      out: 'A\n\n#\n\nB\n',
      pad: '',
    },
    {
      name: 'an empty paragraph in a quote keeps the quote',
      src: '> One\n>\n> x\n',
      session: sessionOfX,
      out: '> One\n>\n> #\n',
      pad: '> ',
    },
    {
      name: 'an empty paragraph of a list item stays in the item',
      src: '- One\n\n- x\n',
      session: sessionOfX,
      out: '- One\n\n- #\n',
      pad: '  ',
    },
    {
      name: 'a new block after a list item stands after it, at its indentation',
      src: '- a\n  - b\n',
      session: (source: string) => {
        const s = source.indexOf('- b');
        return { ...base, kind: 'insert', beforeKey: null, cont: { at: s + 3, key: `${s}:${s + 3}`, pre: '  ', marker: '- ', tag: 'LI' } };
      },
      out: '- a\n  - b\n\n  #\n',
      pad: '  ',
    },
  ] as { name: string; src: string; session: (source: string) => EditSession; out: string; pad: string }[])('new table: $name', ({ src, session, out, pad }) => {
    const source = conv(src);
    const nl = conv('\n');
    const expected = conv(out).replace('#', ['|  |  |', '| --- | --- |', '|  |  |'].join(nl + pad));
    const { edit, state } = fakeEdit(source, session(source));
    insertNewBlock(edit, { rows: 2, columns: 2 });
    expect(state.writes).toEqual([expected]);
    const start = expected.indexOf('|');
    expect(state.session).toMatchObject({ kind: 'cell', pos: `${start + 2}:${start + 2}`, caret: 'end', html0: '' });
    expect(cellAt(expected, `${start + 2}:${start + 2}`)).toEqual([0, 0]);
  });

  test('a horizontal rule replaces the empty paragraph and editing ends', () => {
    const source = conv('One\n\nx\n\nTwo\n');
    const at = source.indexOf('x');
    const { edit, state } = fakeEdit(source, { ...base, kind: 'block', pos: `${at}:${at + 1}` });
    insertNewBlock(edit, 'rule');
    expect(state.writes).toEqual([conv('One\n\n***\n\nTwo\n')]);
    expect(state.session).toBeNull();
  });

  test('refused text in the block, a quote continuation, a cell session: nothing is added', () => {
    const source = conv('> q\n');
    for (const [session, refused] of [
      [{ ...base, kind: 'insert', beforeKey: null }, true],
      [{ ...base, kind: 'insert', beforeKey: null, cont: { at: 3, key: '2:3', pre: '> ', marker: '', tag: 'P' } }, false],
      [{ ...base, kind: 'cell', pos: '2:3' }, false],
    ] as [EditSession, boolean][]) {
      const { edit, state } = fakeEdit(source, session, { refused });
      insertNewBlock(edit, { rows: 2, columns: 2 });
      insertNewBlock(edit, 'rule');
      expect(state.writes).toEqual([]);
    }
  });

  test.each([
    { name: 'of the edited cell: the table starts where it did', before: 'Intro\n\n', edit: (t: string) => t.replace('| 1 |', '| 1 x |'), out: 'Intro\n\n| a |\n| :---: |\n| 1 x |\n' },
    { name: 'of a block before the table: the table moves with it', before: 'Intro\n\n', edit: (t: string) => t.replace('Intro', 'Intro more'), out: 'Intro more\n\n| a |\n| :---: |\n| 1 |\n' },
  ])('the commit before an operation, $name', ({ before, edit: change, out }) => {
    const old = conv(`${before}| a |\n|---|\n| 1 |\n`);
    const start = old.indexOf('|');
    const committed = change(old);
    const at = [...old].findIndex((ch, i) => ch !== committed[i]);
    const { edit, state } = fakeEdit(old, { ...base, kind: 'cell', pos: `${start + 2}:${start + 3}` });
    (edit as unknown as { commitEdit: () => unknown }).commitEdit = () => {
      state.source = committed;
      return { changed: true, path: '/a.md', start: at, end: at + 1, delta: committed.length - old.length, source: committed };
    };
    tableOp(edit, 1, '/a.md', `${start}:${old.length - 1}`, { type: 'align', col: 0, align: 'center', cur: { row: 1, col: 0 } });
    expect(state.writes).toEqual([conv(out)]);
    expect(state.session).toMatchObject({ kind: 'cell', caret: 'end', html0: null });
  });

  test('an operation after a refused commit changes nothing and keeps the session', () => {
    const source = conv('| a |\n|---|\n| 1 |\n');
    const session: EditSession = { ...base, kind: 'cell', pos: '2:3' };
    const { edit, state } = fakeEdit(source, session, { refused: true });
    tableOp(edit, 1, '/a.md', `0:${source.length - 1}`, { type: 'insRow', row: 2 });
    expect(state.writes).toEqual([]);
    expect(state.session).toBe(session);
  });
});

describe.each(lineEnds)('deleting a table ($name)', ({ conv }) => {
  afterEach(() => installFakeBridge());

  test.each([
    { name: 'alone', src: 'A\n\n| a |\n|---|\n| 1 |\n\nB\n', out: 'A\n\nB\n' },
    { name: 'with its settings comment', src: 'A\n\n<!-- lorvex: header-rows=2 -->\n| a |\n|---|\n| 1 |\n\nB\n\n| c |\n|---|\n', out: 'A\n\nB\n\n| c |\n|---|\n' },
    { name: 'with its settings comment and blank line', src: 'A\n\n<!-- lorvex: header-cols=1 -->\n\n| a |\n|---|\n\n| c |\n|---|\n', out: 'A\n\n| c |\n|---|\n' },
    { name: 'an ordinary comment stays', src: '<!-- note -->\n| a |\n|---|\n\nB\n', out: '<!-- note -->\n\nB\n' },
    { name: 'in a quote', src: '> A\n>\n> <!-- lorvex: header-rows=1 -->\n> | a |\n> |---|\n>\n> B\n', out: '> A\n>\n> B\n' },
  ])('$name', async ({ src, out }) => {
    const fake = installFakeBridge();
    fake.answerDialog(true);
    const source = conv(src);
    const start = source.indexOf('| a');
    const { edit, state } = fakeEdit(source, { viewId: 1, path: '/a.md', kind: 'cell', pos: `${start + 2}:${start + 3}`, caret: 'end', html0: null });
    await deleteTable(edit, '/a.md', `${start}:${start + 5}`);
    expect(fake.dialogs.map((d) => [d.kind, d.text, (d.options as { kind?: string }).kind])).toEqual([['ask', 'Delete this table?', 'warning']]);
    expect(state.cancelled).toBe(1);
    expect(state.writes).toEqual([conv(out)]);
  });

  test('No keeps the session and the table; a table gone meanwhile is not searched for', async () => {
    const fake = installFakeBridge();
    const source = conv('| a |\n|---|\n');
    const { edit, state } = fakeEdit(source, null);
    fake.answerDialog(false);
    await deleteTable(edit, '/a.md', '0:12');
    expect([state.cancelled, state.writes.length]).toEqual([0, 0]);
    fake.answerDialog(true);
    await deleteTable(edit, '/a.md', '3:12');
    expect(state.writes).toEqual([]);
  });

  test('the settings comment is found only right before the table', () => {
    const source = conv('<!-- lorvex: header-rows=2 -->\n\nText\n\n| a |\n|---|\n');
    expect(readTableAt(source, source.indexOf('|'))?.settingsStart).toBeUndefined();
  });
});
