/**
 * The table toolbar: while a table cell is edited, a bar under the table inserts, moves and deletes rows and
 * columns, aligns a column and deletes the table. Presses keep the caret in the cell; each operation is one source
 * change and editing goes on in the cell it points to.
 */
import { Fragment, useCallback, useLayoutEffect, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import {
  ArrowDown,
  ArrowDownToLine,
  ArrowLeft,
  ArrowLeftToLine,
  ArrowRight,
  ArrowRightToLine,
  ArrowUp,
  ArrowUpToLine,
  Minus,
  TextAlignCenter,
  TextAlignEnd,
  TextAlignStart,
  Trash2,
  type LucideIcon,
} from 'lucide-react';
import { translate, useLanguage, type I18nKey } from '../../common/i18n';
import { windowScale } from '../../render';
import type { EditController } from '../edit/controller';
import { editedElementIn, sessionOf, viewElement } from '../edit/editSession';
import { findTab, renderPendingAt } from '../model';
import { TOOLTIP_DELAY_MS, mergeClasses } from '../ui/classes';
import { Tooltip, TooltipContent, TooltipTrigger } from '../ui/Tooltip';
import { useWindowState } from '../windowStore';
import type { TableOp } from './ops';
import { deleteTable, tableOp } from './tableEdit';

/** Where the edited cell sits, read from the page at each press. */
export interface CellInfo {
  /** The table's `data-tablepos`. */
  pos: string;
  /** The source row (0: the header line); a sorted view's rows by their `data-srow`. */
  row: number;
  rows: number;
  /** The source column (`data-col`). */
  col: number;
  cols: number;
}

/** What a button does for a cell: a refusal hint, an operation, the table's deletion, or nothing. */
export type ButtonAction = { hint: I18nKey } | { op: TableOp } | 'deleteTable' | null;

interface ToolButton {
  id: string;
  label: I18nKey;
  icon: LucideIcon;
  destructive?: boolean;
  rule: (c: CellInfo) => ButtonAction;
}

const cur = (c: CellInfo) => ({ row: c.row, col: c.col });

/** The four groups, in order, with each button's rule. */
export const TOOLBAR_GROUPS: readonly { label: I18nKey; buttons: readonly ToolButton[] }[] = [
  {
    label: 'edit.rowLabel',
    buttons: [
      {
        id: 'insRowAbove',
        label: 'edit.insertRowAbove',
        icon: ArrowUpToLine,
        rule: (c) => (c.row === 0 ? { hint: 'edit.cannotInsertAboveHeader' } : { op: { type: 'insRow', row: c.row, cur: cur(c) } }),
      },
      { id: 'insRowBelow', label: 'edit.insertRowBelow', icon: ArrowDownToLine, rule: (c) => ({ op: { type: 'insRow', row: c.row + 1, cur: cur(c) } }) },
      {
        id: 'moveRowUp',
        label: 'edit.moveRowUp',
        icon: ArrowUp,
        rule: (c) =>
          c.row === 0
            ? { hint: 'edit.cannotMoveHeader' }
            : c.row === 1
              ? { hint: 'edit.cannotMoveAboveHeader' }
              : { op: { type: 'moveRow', row: c.row, dir: -1, cur: cur(c) } },
      },
      {
        id: 'moveRowDown',
        label: 'edit.moveRowDown',
        icon: ArrowDown,
        rule: (c) =>
          c.row === 0 ? { hint: 'edit.cannotMoveHeader' } : c.row >= c.rows - 1 ? null : { op: { type: 'moveRow', row: c.row, dir: 1, cur: cur(c) } },
      },
      {
        id: 'delRow',
        label: 'edit.deleteRow',
        icon: Trash2,
        destructive: true,
        rule: (c) => (c.row === 0 ? { hint: 'edit.cannotDeleteHeader' } : { op: { type: 'delRow', row: c.row, cur: cur(c) } }),
      },
    ],
  },
  {
    label: 'edit.columnLabel',
    buttons: [
      { id: 'insColLeft', label: 'edit.insertColumnLeft', icon: ArrowLeftToLine, rule: (c) => ({ op: { type: 'insCol', col: c.col, cur: cur(c) } }) },
      { id: 'insColRight', label: 'edit.insertColumnRight', icon: ArrowRightToLine, rule: (c) => ({ op: { type: 'insCol', col: c.col + 1, cur: cur(c) } }) },
      {
        id: 'moveColLeft',
        label: 'edit.moveColumnLeft',
        icon: ArrowLeft,
        rule: (c) => (c.col === 0 ? null : { op: { type: 'moveCol', col: c.col, dir: -1, cur: cur(c) } }),
      },
      {
        id: 'moveColRight',
        label: 'edit.moveColumnRight',
        icon: ArrowRight,
        rule: (c) => (c.col >= c.cols - 1 ? null : { op: { type: 'moveCol', col: c.col, dir: 1, cur: cur(c) } }),
      },
      {
        id: 'delCol',
        label: 'edit.deleteColumn',
        icon: Trash2,
        destructive: true,
        rule: (c) => (c.cols <= 1 ? { hint: 'edit.cannotDeleteLastColumn' } : { op: { type: 'delCol', col: c.col, cur: cur(c) } }),
      },
    ],
  },
  {
    label: 'edit.alignLabel',
    buttons: [
      { id: 'alignLeft', label: 'edit.alignLeft', icon: TextAlignStart, rule: (c) => ({ op: { type: 'align', col: c.col, align: 'left', cur: cur(c) } }) },
      { id: 'alignCenter', label: 'edit.alignCenter', icon: TextAlignCenter, rule: (c) => ({ op: { type: 'align', col: c.col, align: 'center', cur: cur(c) } }) },
      { id: 'alignRight', label: 'edit.alignRight', icon: TextAlignEnd, rule: (c) => ({ op: { type: 'align', col: c.col, align: 'right', cur: cur(c) } }) },
      { id: 'alignNone', label: 'edit.alignNone', icon: Minus, rule: (c) => ({ op: { type: 'align', col: c.col, align: null, cur: cur(c) } }) },
    ],
  },
  {
    label: 'edit.tableLabel',
    buttons: [{ id: 'delTable', label: 'edit.deleteTable', icon: Trash2, destructive: true, rule: () => 'deleteTable' }],
  },
];

/** A number attribute, or the fallback when it is missing or not a number. */
const numberAttr = (el: Element, name: string, fallback: number): number => {
  const v = el.getAttribute(name);
  return v !== null && v.trim() !== '' && Number.isFinite(Number(v)) ? Number(v) : fallback;
};

/** The cell info of an edited cell, or null when it is not in a table with a position. */
export function cellInfo(cell: Element): CellInfo | null {
  const table = cell.closest<HTMLTableElement>('table[data-tablepos]');
  const tr = cell.closest('tr');
  if (!table || !tr) return null;
  const rows = [...table.rows];
  const first = rows[0];
  return {
    pos: table.getAttribute('data-tablepos')!,
    row: numberAttr(tr, 'data-srow', rows.indexOf(tr as HTMLTableRowElement)),
    rows: rows.length,
    col: numberAttr(cell, 'data-col', (cell as HTMLTableCellElement).cellIndex),
    cols: numberAttr(table, 'data-cols', first ? first.cells.length : 0),
  };
}

/** Room kept to the window's edges. */
const EDGE_PX = 8;
/** Distances from the window's bottom edge that the bar never passes: one row, two rows. */
const ONE_ROW_FLOOR_PX = 56;
const TWO_ROWS_TOP_PX = 94;

export function TableToolbar({ edit }: { edit: EditController }) {
  useLanguage();
  const { store } = edit;
  const editing = useWindowState(store, (s) => s.editing);
  const session = sessionOf(editing);
  const cellSession = session?.kind === 'cell' ? session : null;
  // The bar is measured again when the document renders anew.
  const seq = useWindowState(store, (s) => (cellSession ? (findTab(s.views, cellSession.path)?.tab.seq ?? 0) : 0));
  const [anchor, setAnchor] = useState<{ x: number; y: number } | null>(null);
  const [twoRows, setTwoRows] = useState(false);
  // A window resize lays the bar out again from one row.
  const [, setResized] = useState(0);
  const bar = useRef<HTMLDivElement>(null);

  const tableOfSession = useCallback((): HTMLTableElement | null => {
    if (!cellSession) return null;
    const cell = editedElementIn(viewElement(document, cellSession.viewId), cellSession);
    return cell?.closest<HTMLTableElement>('table[data-tablepos]') ?? null;
  }, [cellSession]);

  const measure = useCallback(() => {
    const table = tableOfSession();
    const r = table?.getBoundingClientRect();
    const z = windowScale(table);
    const next = r ? { x: r.left * z, y: r.bottom * z } : null;
    setAnchor((now) => (!next ? null : now && now.x === next.x && now.y === next.y ? now : next));
  }, [tableOfSession]);

  useLayoutEffect(() => {
    if (!cellSession) {
      setTwoRows(false);
      setAnchor(null);
      return;
    }
    measure();
    const resize = () => {
      setTwoRows(false);
      setResized((n) => n + 1);
      measure();
    };
    document.addEventListener('scroll', measure, true);
    // Typing may make the table taller.
    document.addEventListener('input', measure, true);
    window.addEventListener('resize', resize);
    return () => {
      document.removeEventListener('scroll', measure, true);
      document.removeEventListener('input', measure, true);
      window.removeEventListener('resize', resize);
    };
  }, [cellSession, seq, measure]);

  // One row while it fits the window, else two.
  useLayoutEffect(() => {
    const el = bar.current;
    if (!el || twoRows) return;
    if (el.getBoundingClientRect().width > window.innerWidth - 2 * EDGE_PX) setTwoRows(true);
  });

  // Placed once its width is known: ends 8 px before the window's right edge.
  useLayoutEffect(() => {
    const el = bar.current;
    if (!el || !anchor) return;
    const left = Math.max(EDGE_PX, anchor.x);
    const over = left + el.getBoundingClientRect().width - (window.innerWidth - EDGE_PX);
    el.style.left = `${Math.max(EDGE_PX, over > 0 ? left - over : left)}px`;
  });

  if (!cellSession || !anchor) return null;
  const top = twoRows ? window.innerHeight - TWO_ROWS_TOP_PX : Math.min(anchor.y + 6, window.innerHeight - ONE_ROW_FLOOR_PX);

  const press = (button: ToolButton, e: MouseEvent) => {
    // A long document still shows its previous rendering: its cells do not match the source yet.
    if (renderPendingAt(store.views(), cellSession.path)) return;
    const cell = editedElementIn(viewElement(document, cellSession.viewId), cellSession);
    const info = cell ? cellInfo(cell) : null;
    if (!info) return;
    const action = button.rule(info);
    if (!action) return;
    if (action === 'deleteTable') return void deleteTable(edit, cellSession.path, info.pos);
    if ('hint' in action) return store.showHint(translate(action.hint), { x: e.clientX, y: e.clientY });
    tableOp(edit, cellSession.viewId, cellSession.path, info.pos, action.op);
  };

  const group = (g: (typeof TOOLBAR_GROUPS)[number]) => (
    <div key={g.label} className="flex items-center gap-0.5" data-tbar-group={g.label}>
      <span className="px-1.5 text-xs text-muted-foreground">{translate(g.label)}</span>
      {g.buttons.map((b) => (
        <BarButton key={b.id} id={b.id} label={translate(b.label)} destructive={b.destructive} onPress={(e) => press(b, e)}>
          <b.icon size={24} strokeWidth={1.8} />
        </BarButton>
      ))}
    </div>
  );
  const divider = (key: string) => <div key={key} className="mx-1 w-px self-stretch bg-border" role="separator" />;
  const [row, column, align, table] = TOOLBAR_GROUPS;
  const lines: ReactNode[] = twoRows
    ? [
        <div key="a" className="flex items-center">
          {group(row)}
          {divider('d1')}
          {group(column)}
        </div>,
        <div key="b" className="flex items-center">
          {group(align)}
          {divider('d2')}
          {group(table)}
        </div>,
      ]
    : [
        <div key="a" className="flex items-center">
          {[row, column, align, table].map((g, i) => (
            <Fragment key={g.label}>
              {i > 0 ? divider(`d${i}`) : null}
              {group(g)}
            </Fragment>
          ))}
        </div>,
      ];

  return (
    <div
      ref={bar}
      data-edit-ui=""
      data-table-toolbar={twoRows ? 'two' : 'one'}
      role="toolbar"
      className="fixed z-40 flex w-max flex-col gap-1 rounded-md border border-border bg-popover p-1 text-popover-foreground shadow-float"
      style={{ left: Math.max(EDGE_PX, anchor.x), top }}
      onMouseDown={(e) => e.preventDefault()}
    >
      {lines}
    </div>
  );
}

function BarButton(props: { id: string; label: string; destructive?: boolean; onPress: (e: MouseEvent) => void; children: ReactNode }) {
  return (
    <Tooltip delayDuration={TOOLTIP_DELAY_MS} disableHoverableContent>
      <TooltipTrigger asChild>
        <button
          type="button"
          tabIndex={-1}
          data-tbar={props.id}
          aria-label={props.label}
          className={mergeClasses(
            'inline-flex h-8 w-10 items-center justify-center rounded-sm outline-none hover:bg-accent',
            props.destructive ? 'text-destructive' : 'text-(--app-text-2)',
          )}
          onClick={props.onPress}
        >
          {props.children}
        </button>
      </TooltipTrigger>
      <TooltipContent side="bottom" sideOffset={14}>
        {props.label}
      </TooltipContent>
    </Tooltip>
  );
}
