/**
 * The views of a main window: the row of view columns with draggable dividers, and one column per view (tab bar,
 * document panel, scroll area).
 */
import {
  Fragment,
  useDeferredValue,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type DragEvent,
  type MouseEvent,
  type ReactNode,
  type RefObject,
} from 'react';
import { MIN_PANE_PX, RAIL_PANEL_W, SCROLLBAR_W } from '../../common/constants';
import { activeTabOf, renderPending, type Tab, type View } from '../model';
import { useDocTables, type TableViewChange } from '../table/useDocTables';
import { TabBar, draggedPaths, isTabDrag } from './TabBar';
import { DIVIDER_PX, dragFracs, usableWidth, type DividerDrag } from './viewSplit';
import { docZoomFactor, LAZY_RUN_EVENT, StagingScope } from '../../render';
import { originLabel, versionTime } from '../history/VerPanel';
import { showVersionDiff } from '../history/versionDiff';
import type { DiffView } from '../history/versionView';
import { wipeIn } from '../ui/wipeIn';
import { restorePlace } from './keepPlace';
import { watchSizes } from '../../common/sizeWatch';

/** The row of view columns with a divider before every column but the first. */
export function ViewRow(props: {
  views: readonly View[];
  /** New weights while a divider is dragged, one per view in order. */
  onFracs: (fracs: number[]) => void;
  renderView: (view: View, index: number) => ReactNode;
}) {
  const row = useRef<HTMLDivElement>(null);
  const drag = useRef<DividerDrag | null>(null);
  const latest = useRef(props);
  latest.current = props;
  const [dragging, setDragging] = useState<number | null>(null);

  // Mouse events with page-level move and release listeners: WebKitGTK does not report every press as a
  // pointerdown, and the page listeners keep the drag while the pointer is over other elements.
  const down = (e: MouseEvent<HTMLDivElement>, leftIndex: number) => {
    const el = row.current;
    if (!el || e.button !== 0) return;
    e.preventDefault();
    drag.current = {
      leftIndex,
      startX: e.clientX,
      fracs: props.views.map((v) => v.frac),
      usable: usableWidth(el.clientWidth, props.views.length),
    };
    setDragging(leftIndex);
    const move = (m: globalThis.MouseEvent) => {
      if (drag.current) latest.current.onFracs(dragFracs(drag.current, m.clientX));
    };
    const end = () => {
      drag.current = null;
      setDragging(null);
      document.removeEventListener('mousemove', move, true);
      document.removeEventListener('mouseup', end, true);
      window.removeEventListener('blur', end);
    };
    document.addEventListener('mousemove', move, true);
    document.addEventListener('mouseup', end, true);
    window.addEventListener('blur', end);
  };

  return (
    <div ref={row} data-view-row="" className="flex min-h-0 min-w-0 flex-1 pl-1">
      {props.views.map((v, i) => (
        <Fragment key={v.id}>
          {i > 0 ? (
            <div
              data-view-divider=""
              data-active={dragging === i - 1 ? '' : undefined}
              className="shrink-0"
              style={{ width: DIVIDER_PX }}
              onMouseDown={(e) => down(e, i - 1)}
            />
          ) : null}
          {props.renderView(v, i)}
        </Fragment>
      ))}
    </div>
  );
}

export interface ViewColumnProps {
  view: View;
  /** Scroll tops by document path, shared by the window's views. */
  scrollPos: Map<string, number>;
  dragTab: string[] | null;
  setDragTab: (paths: string[] | null) => void;
  onFocus: (viewId: number) => void;
  onActivate: (viewId: number, path: string) => void;
  onClose: (viewId: number, paths: string[]) => void;
  onNewTab: (viewId: number) => void;
  onMoveWithin: (viewId: number, path: string, index: number) => void;
  onDropIn: (paths: string[], viewId: number, index: number) => void;
  onTabMenu: (viewId: number, path: string, group: string[], x: number, y: number) => void;
  /** What the view shows without an active document (its empty page with the open and close-view buttons). */
  empty: ReactNode;
  /** Wraps the rendered document, e.g. in the providers the document's components read. */
  wrapDocument?: (path: string, document: ReactNode, diff: DiffView | null) => ReactNode;
  /** The active document's zoom (1 when unset). */
  zoom: number;
  onZoom: (viewId: number, direction: 1 | -1) => void;
  onCtxMenu: (viewId: number, x: number, y: number, hasSelection: boolean) => void;
  /** Double click on a locked document: the lock refusal. */
  onLockedOp?: (viewId: number) => void;
  /** The version shown in place of the active document (read-only), or null. */
  diff?: DiffView | null;
  /** Double click on a shown version: the history item's refusal. */
  onDiffOp?: (viewId: number) => void;
  /** The window's notice bar, in the rightmost view only. */
  noticeBar?: ReactNode;
  /** Whether a rail panel is open in this view (widens the horizontal spacer). */
  railPanelOpen?: boolean;
  /** Stores a change of a document's table view (filters, sort, widths, highlighted row). */
  onTableView?: (path: string, change: TableViewChange) => void;
  /** The document rail over the panel, given the column's scroll area. */
  rail?: (scrollRef: RefObject<HTMLElement | null>) => ReactNode;
}

/**
 * The tab as a view shows it. The whole of a document opened by its top replaces the top as a transition: React
 * builds it in slices while the tab as it showed the top stays (`settling`: still waiting for its whole, so the
 * document takes no input). Built in one go, it held the page 100-140 ms at 1 MB. Every other change shows at once.
 */
function useShownTab(tab: Tab | null): { tab: Tab | null; settling: boolean } {
  const top = useRef<Tab | null>(null);
  if (tab?.pending?.top && renderPending(tab)) top.current = tab;
  // Only while a top shows: any other change of content would cost the view a render more in the background.
  const deferred = useDeferredValue(top.current ? tab?.content : null);
  const shown = top.current;
  // Only the whole of the text the top was cut from: a reload meanwhile shows at once, in its own new article (the
  // reload's flash marks the article shown when it starts).
  const whole = !!tab && !tab.pending && shown?.path === tab.path && shown.source === tab.source && shown.loads === tab.loads;
  const settling = whole && deferred === shown.content && deferred !== tab.content;
  // The top is let go once the whole shows (or anything else does); on commit, as a background render that got as
  // far as the whole may be dropped.
  const done = !settling && !tab?.pending?.top;
  useLayoutEffect(() => {
    if (done) top.current = null;
  });
  return { tab: settling ? shown : tab, settling };
}

/** Whether the page selection is non-empty with both ends inside an element. */
function selectionInside(el: Element): boolean {
  const sel = window.getSelection();
  if (!sel || sel.isCollapsed || !sel.anchorNode || !sel.focusNode) return false;
  return el.contains(sel.anchorNode) && el.contains(sel.focusNode);
}

/** One view column: tab bar, then the document panel with its scroll area. */
export function ViewColumn(props: ViewColumnProps) {
  const { view, scrollPos } = props;
  const { tab, settling } = useShownTab(activeTabOf(view));
  const scroller = useRef<HTMLDivElement>(null);
  const article = useRef<HTMLElement>(null);
  const spacer = useRef<HTMLDivElement>(null);
  const latest = useRef(props);
  latest.current = props;
  const diff = props.diff ?? null;
  const diffKey = diff ? `diff-${diff.index}-${diff.ver.t}` : null;
  const tables = useDocTables({ viewId: view.id, tab, article, onTableView: props.onTableView, diffShown: diff !== null });
  // The scroll position the area last reported: a version shown, switched or left keeps the reader's place.
  const lastScroll = useRef(0);
  const shownDiff = useRef<string | null>(null);
  useLayoutEffect(() => {
    if (shownDiff.current === diffKey) return;
    shownDiff.current = diffKey;
    if (scroller.current) scroller.current.scrollTop = lastScroll.current;
  }, [diffKey]);
  // The version's marks, drawn again whenever a long document mounts other parts of itself.
  useLayoutEffect(() => {
    const doc = article.current;
    if (!diff || !doc) return;
    let undo = showVersionDiff(doc, diff);
    const again = (e: Event) => {
      if (!doc.contains(e.target as Node)) return;
      undo();
      undo = showVersionDiff(doc, diff);
    };
    doc.addEventListener(LAZY_RUN_EVENT, again);
    return () => {
      doc.removeEventListener(LAZY_RUN_EVENT, again);
      undo();
    };
  }, [diff]);

  // Parts of the page that read the document's elements (tables, contents, marks) redo their work once the whole
  // replaced the top: they did it on the top when the tab changed.
  const wasSettling = useRef(false);
  useEffect(() => {
    if (wasSettling.current && !settling) article.current?.dispatchEvent(new Event(LAZY_RUN_EVENT, { bubbles: true }));
    wasSettling.current = settling;
  }, [settling]);

  // Room kept below one document is not another's.
  useLayoutEffect(() => {
    if (spacer.current) spacer.current.style.height = '0px';
  }, [tab?.path]);

  // Each activation, opening or move shows the document at its remembered position.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (el) el.scrollTop = view.activePath ? (scrollPos.get(view.activePath) ?? 0) : 0;
  }, [view.epoch]);

  // A commit or a table-view change keeps the block it noted where it showed.
  useLayoutEffect(() => {
    if (scroller.current && spacer.current) restorePlace(scroller.current, spacer.current);
  }, [tab?.content]);

  useEffect(() => {
    if (tab?.anim !== undefined) wipeIn(article.current, tab.anim);
  }, [tab?.path, tab?.anim]);

  // Ctrl+wheel zooms the document instead of the page; needs a non-passive listener.
  useEffect(() => {
    const el = scroller.current;
    if (!el) return;
    const wheel = (e: WheelEvent) => {
      if (!e.ctrlKey) return;
      e.preventDefault();
      if (e.deltaY !== 0) latest.current.onZoom(latest.current.view.id, e.deltaY < 0 ? 1 : -1);
    };
    el.addEventListener('wheel', wheel, { passive: false });
    return () => el.removeEventListener('wheel', wheel);
  }, []);

  // The horizontal spacer keeps the document's right margin after wide content.
  useLayoutEffect(() => {
    const el = scroller.current;
    const sp = spacer.current;
    const doc = article.current;
    if (!el || !sp || !doc) return;
    const fit = () => {
      const left = el.scrollLeft;
      sp.style.width = '0px';
      const c = el.clientWidth;
      const w = el.scrollWidth;
      const padR = Number.parseFloat(getComputedStyle(doc).paddingRight) || 0;
      let want = w + (w > c + 0.5 ? padR * docZoomFactor(doc) : 0);
      if (latest.current.railPanelOpen) want += RAIL_PANEL_W;
      sp.style.width = want > c + 0.5 ? `${want}px` : '0px';
      if (el.scrollLeft !== left) el.scrollLeft = left;
    };
    // The document growing taller (a long document mounting in batches) fits again at most twice a second:
    // each fit lays out the whole document.
    // The document's content width as the observer last reported it (none yet: the first report fits, once the
    // page is laid out: fitting now would lay out a document still being mounted).
    let width = -1;
    let later = 0;
    const ro = watchSizes((entries) => {
      const taller = entries.every((e) => e.target === doc && e.contentRect.width === width);
      width = entries.find((e) => e.target === doc)?.contentRect.width ?? width;
      if (!taller) {
        clearTimeout(later);
        later = 0;
        fit();
      } else if (!later) {
        later = window.setTimeout(() => {
          later = 0;
          fit();
        }, 500);
      }
    });
    if (!ro) {
      fit();
      return;
    }
    ro.observe(doc);
    for (const part of doc.querySelectorAll('table, pre, .chart-view')) ro.observe(part);
    return () => {
      ro.disconnect();
      clearTimeout(later);
    };
  }, [tab?.path, tab?.seq, props.railPanelOpen, diffKey]);

  const overDoc = (e: DragEvent) => {
    if (!isTabDrag(e, props.dragTab)) return;
    if (props.dragTab && view.tabs.some((t) => props.dragTab!.includes(t.path))) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'move';
  };
  const dropDoc = (e: DragEvent) => {
    if (!isTabDrag(e, props.dragTab)) return;
    if (props.dragTab && view.tabs.some((t) => props.dragTab!.includes(t.path))) return;
    e.preventDefault();
    const paths = draggedPaths(e, props.dragTab);
    if (paths.length) props.onDropIn(paths, view.id, view.tabs.length);
    props.setDragTab(null);
  };

  const locked = !!tab?.locked && !diff;
  // A long document rendering anew after a change: the previous rendering shows, dimmed, and takes no input. A
  // document opening by its top shows that top as it is.
  const busy = renderPending(tab);
  const dimmed = busy && !tab?.pending?.top;
  return (
    <section
      data-view-col=""
      data-view-id={view.id}
      className="flex min-h-0 flex-col"
      style={{ flex: `${view.frac} 1 0px`, minWidth: MIN_PANE_PX }}
      onMouseDownCapture={() => props.onFocus(view.id)}
    >
      <TabBar
        tabs={view.tabs}
        activePath={view.activePath}
        dragTab={props.dragTab}
        setDragTab={props.setDragTab}
        onActivate={(p) => props.onActivate(view.id, p)}
        onClose={(paths) => props.onClose(view.id, paths)}
        onNewTab={() => props.onNewTab(view.id)}
        onMove={(p, i) => props.onMoveWithin(view.id, p, i)}
        onDropIn={(paths, i) => props.onDropIn(paths, view.id, i)}
        onTabMenu={(p, g, x, y) => props.onTabMenu(view.id, p, g, x, y)}
      />
      <div
        data-doc-panel=""
        className="relative flex min-h-0 flex-1 flex-col overflow-hidden rounded-t-(--radius-card) bg-(--doc-bg) text-(--doc-text)"
      >
        {props.noticeBar ? (
          <div
            data-nbar-slot=""
            className="absolute z-30"
            style={{ top: 52, right: 14, '--pane-w': `${RAIL_PANEL_W}px` } as CSSProperties}
          >
            {props.noticeBar}
          </div>
        ) : null}
        <div
          ref={scroller}
          className="doc-scroll relative min-h-0 flex-1 overflow-auto"
          data-empty={tab ? undefined : ''}
          data-locked={locked ? '' : undefined}
          data-busy={dimmed ? '' : undefined}
          aria-busy={busy || undefined}
          style={{ '--sb-w': `${SCROLLBAR_W}px` } as CSSProperties}
          onScroll={(e) => {
            lastScroll.current = e.currentTarget.scrollTop;
            if (view.activePath) scrollPos.set(view.activePath, e.currentTarget.scrollTop);
          }}
          onDragOver={overDoc}
          onDrop={dropDoc}
          onDoubleClick={() => {
            if (diff) props.onDiffOp?.(view.id);
            else if (locked) props.onLockedOp?.(view.id);
          }}
          onContextMenu={(e) => {
            if ((e.target as Element).closest?.('.editing')) return;
            e.preventDefault();
            props.onCtxMenu(view.id, e.clientX, e.clientY, selectionInside(e.currentTarget));
          }}
        >
          {tab ? (
            <>
              {(props.wrapDocument ?? ((_p: string, d: ReactNode) => d))(
                tab.path,
                <article
                  key={diffKey ?? `${tab.path}\0${tab.loads ?? 0}`}
                  ref={article}
                  className="doc"
                  inert={busy}
                  style={{ zoom: props.zoom }}
                  onClick={tables.onClick}
                  onMouseDownCapture={tables.onMouseDownCapture}
                >
                  {diff ? (
                    diff.content
                  ) : (
                    // A long document, a huge table or list mounts in stages while the document opens at its top.
                    <StagingScope
                      allow={!((scrollPos.get(tab.path) ?? 0) > 0)}
                      settled={tab.content != null && !tab.pending}
                      size={tab.source?.length ?? 0}
                      root={article}
                    >
                      {tab.content}
                    </StagingScope>
                  )}
                </article>,
                diff,
              )}
              <div ref={spacer} data-hspace="" className="h-0" />
              {tables.popup}
            </>
          ) : (
            props.empty
          )}
        </div>
        {diff ? (
          <div
            data-status-bar=""
            className="pointer-events-none absolute top-0 left-0 z-10 px-3 py-1 text-xs tabular-nums text-(--doc-text) opacity-70"
          >
            {`#${diff.index} ${versionTime(diff.ver.t)}`}
            {originLabel(diff.ver.origin) ? ` (${originLabel(diff.ver.origin)})` : ''}
          </div>
        ) : null}
        {props.rail?.(scroller)}
      </div>
    </section>
  );
}
