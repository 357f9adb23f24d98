/**
 * The interactive tables of one view column: the reset and filter buttons, the filter popup, the column-resize
 * grips, the row highlight on click, and the layout of the tab's table view after every render.
 */
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type MouseEvent as ReactMouseEvent,
  type ReactNode,
  type RefObject,
} from 'react';
import { parseMarkdown } from '../../render';
import {
  columnValues,
  emptyTableView,
  tableKey,
  withFilter,
  withReset,
  withSelection,
  withSort,
  withWidth,
  type TableView,
} from '../../render/table';
import type { MdNode } from '../../render/tree';
import { updateTableView, type Tab } from '../model';
import type { WindowStore } from '../windowStore';
import { docZoomFactor, LAZY_RUN_EVENT, rectScale } from '../../render';
import { notePlace } from '../views/keepPlace';
import { ColumnFilterPopup } from './ColumnFilterPopup';
import { applyTableLayout, columnCell, keyOfTable, measureColumnWidths, relaxAuto, rowSelectionAt } from './layout';

/** A change of a tab's table view (answers the same record for no change). */
export type TableViewChange = (tv: TableView) => TableView;

export interface DocTablesOptions {
  viewId: number;
  /** The view's active tab. */
  tab: Tab | null;
  /** The view's document element (`article.doc`). */
  article: RefObject<HTMLElement | null>;
  /** A version diff is shown instead of the document: the controls do nothing and no layout is applied. */
  diffShown?: boolean;
  /** Stores a change of a document's table view (`updateTableView`). */
  onTableView?: (path: string, change: TableViewChange) => void;
}

export interface DocTables {
  /** Click steps of the tables: reset and filter buttons, then the row highlight. */
  onClick: (e: ReactMouseEvent) => void;
  /** A press on a column grip starts a resize (and goes no further). */
  onMouseDownCapture: (e: ReactMouseEvent) => void;
  /** The open filter popup, or null. */
  popup: ReactNode;
}

interface OpenFilter {
  key: string;
  index: number;
  col: number;
}

/**
 * The row highlight of a press on a document (also one that ended an edit session, replayed on the new rendering):
 * a body row becomes the tab's selected row; a point outside every table clears it; a header leaves it.
 */
export function highlightRowAt(store: WindowStore, path: string, target: Element): void {
  const sel = rowSelectionAt(target);
  if (!sel && target.closest('table')) return;
  store.setViews((list) =>
    updateTableView(list, path, (v) => withSelection(v, sel), (source, tv) => store.renderNow(source, tv), store.renderLater),
  );
}

export function useDocTables(o: DocTablesOptions): DocTables {
  const { tab, article, diffShown = false } = o;
  const latest = useRef(o);
  latest.current = o;
  const [open, setOpen] = useState<OpenFilter | null>(null);
  const resizing = useRef(false);

  const change = useCallback((fn: TableViewChange) => {
    const { tab: t, onTableView } = latest.current;
    if (t) notePlace(latest.current.article.current?.closest('.doc-scroll') ?? null);
    if (t) onTableView?.(t.path, fn);
  }, []);

  // The popup closes with another active tab and while a diff is shown.
  const path = tab?.path;
  useEffect(() => setOpen(null), [path, diffShown]);

  const source = tab?.source ?? null;
  const values = useMemo(() => {
    if (!open || source === null) return null;
    return columnValues(parseMarkdown(source) as MdNode, source, open.index, open.col);
  }, [open, source]);
  const stale = !!open && (!values || tableKey(open.index, values.nCols) !== open.key);
  useEffect(() => {
    if (stale) setOpen(null);
  }, [stale]);

  // Layout after every render and change of the table view; the document's width changes re-run the widening.
  const tv = tab?.tableView ?? emptyTableView;
  useLayoutEffect(() => {
    const doc = article.current;
    if (!doc || diffShown || !tab) return;
    applyTableLayout(doc, tv, false);
    // The widening reads the tables' sizes: in the next frame, before it is painted, not while the document is
    // still being mounted.
    const frame = resizing.current ? 0 : requestAnimationFrame(() => relaxAuto(doc));
    // A huge table's rows mounted in stages take the layout once the last is in, in the next frame.
    let later = 0;
    const again = (e: Event) => {
      if (!(e.target instanceof HTMLTableElement)) return;
      cancelAnimationFrame(later);
      later = requestAnimationFrame(() => applyTableLayout(doc, tv, !resizing.current));
    };
    doc.addEventListener(LAZY_RUN_EVENT, again);
    if (typeof ResizeObserver === 'undefined')
      return () => {
        cancelAnimationFrame(frame);
        cancelAnimationFrame(later);
        doc.removeEventListener(LAZY_RUN_EVENT, again);
      };
    let width: number | null = null;
    const observer = new ResizeObserver((entries) => {
      const w = entries[entries.length - 1].contentRect.width;
      if (width !== null && w !== width && !resizing.current) relaxAuto(doc);
      width = w;
    });
    observer.observe(doc);
    return () => {
      cancelAnimationFrame(frame);
      cancelAnimationFrame(later);
      doc.removeEventListener(LAZY_RUN_EVENT, again);
      observer.disconnect();
    };
  }, [article, tab?.path, tab?.seq, tv, diffShown]);

  const onMouseDownCapture = (e: ReactMouseEvent) => {
    const target = e.target as Element;
    const grip = target.closest?.('[data-tgrip]');
    const cell = grip?.closest('th');
    const table = cell?.closest('table[data-tbl]') as HTMLTableElement | null | undefined;
    if (!grip || !cell || !table || e.button !== 0 || !tab || diffShown) return;
    e.preventDefault();
    e.stopPropagation();
    const key = keyOfTable(table);
    const col = Number(cell.getAttribute('data-col')) + ((cell as HTMLTableCellElement).colSpan || 1) - 1;
    // The width is measured in the engine's rectangle pixels; the pointer moves in window pixels.
    const zoom = docZoomFactor(table);
    const startWidth = (columnCell(table, col) ?? cell).getBoundingClientRect().width / rectScale(table);
    const startX = e.clientX;
    const root = document.documentElement;
    const cursor = root.style.cursor;
    root.style.cursor = 'ew-resize';
    resizing.current = true;
    const move = (m: MouseEvent) => change((v) => withWidth(v, key, col, startWidth + (m.clientX - startX) / zoom));
    const end = () => {
      resizing.current = false;
      root.style.cursor = cursor;
      document.removeEventListener('mousemove', move, true);
      document.removeEventListener('mouseup', end, true);
      window.removeEventListener('blur', end);
      if (latest.current.article.current) relaxAuto(latest.current.article.current);
    };
    document.addEventListener('mousemove', move, true);
    document.addEventListener('mouseup', end, true);
    window.addEventListener('blur', end);
  };

  const onClick = (e: ReactMouseEvent) => {
    const target = e.target as Element;
    const doc = article.current;
    if (!target.closest || !doc || !doc.contains(target)) return;
    if (target.closest('[data-tgrip]')) return;
    const reset = target.closest('[data-treset]');
    if (reset) {
      const table = reset.closest('table[data-tbl]');
      if (table && tab && !diffShown) change((v) => withReset(v, keyOfTable(table)));
      return;
    }
    const filter = target.closest('[data-tfilter]');
    if (filter) {
      const cell = filter.closest('th');
      const table = cell?.closest('table[data-tbl]');
      if (!cell || !table || !tab || diffShown) return;
      const next = { key: keyOfTable(table), index: Number(table.getAttribute('data-tbl')), col: Number(cell.getAttribute('data-col')) };
      setOpen((now) => (now && now.key === next.key && now.col === next.col ? null : next));
      return;
    }
    if (target.closest('a, .md-toggle') || diffShown || !tab) return;
    const sel = rowSelectionAt(target);
    if (sel) change((v) => withSelection(v, sel));
    else if (!target.closest('table')) change((v) => withSelection(v, null));
  };

  let popup: ReactNode = null;
  if (open && values && !stale && tab) {
    const { key, index, col } = open;
    const sort = tv.s[key];
    popup = (
      <ColumnFilterPopup
        viewId={o.viewId}
        tableIndex={index}
        column={col}
        renderCounter={tab.seq ?? 0}
        values={values.values}
        excluded={tv.f[key]?.[String(col)] ?? []}
        sortDir={sort && sort.col === col ? sort.dir : null}
        onChange={(excluded) =>
          change((v) => withFilter(v, key, col, excluded, () => (article.current ? measureColumnWidths(article.current, key) : {})))
        }
        onSort={(dir) => change((v) => withSort(v, key, col, dir))}
        onClose={() => setOpen(null)}
      />
    );
  }
  return { onClick, onMouseDownCapture, popup };
}
