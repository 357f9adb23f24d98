/**
 * The tab bar at the top of a view column: one tab per open document, multi-selection, the tab list when the tabs
 * overflow, the new-tab button, and tab drags (live reorder inside the bar, drops from other views).
 */
import { useCallback, useEffect, useRef, useState, type DragEvent, type MouseEvent } from 'react';
import { ChevronDown, Plus, X } from 'lucide-react';
import { TAB_DRAG_TYPE } from '../../common/constants';
import { translate, useLanguage } from '../../common/i18n';
import { useFrameEffect } from '../../common/useFrameEffect';
import type { Tab } from '../model';
import { gapIndex, pruneSelection, reorderIndex, tabClick, tabGroup } from './tabBarModel';
import { TOOLTIP_DELAY_MS } from '../ui/classes';
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '../ui/DropdownMenu';
import { Tooltip, TooltipContent, TooltipTrigger } from '../ui/Tooltip';
import { watchSizes } from '../../common/sizeWatch';

export interface TabBarProps {
  tabs: readonly Tab[];
  activePath: string | null;
  onActivate: (path: string) => void;
  onClose: (paths: string[]) => void;
  onNewTab: () => void;
  /** Live reorder of one tab inside this bar. */
  onMove: (path: string, index: number) => void;
  /** Tabs dropped on this bar before an index. */
  onDropIn: (paths: string[], index: number) => void;
  onTabMenu: (path: string, group: string[], x: number, y: number) => void;
  dragTab: string[] | null;
  setDragTab: (paths: string[] | null) => void;
}

/** Whether a drag carries tabs: this window's tab drag, or the tab data type of another window's. */
export const isTabDrag = (e: DragEvent, dragTab: readonly string[] | null): boolean =>
  dragTab !== null || Array.from(e.dataTransfer?.types ?? []).includes(TAB_DRAG_TYPE);

/** The dragged paths: this window's list first, else the drag data. */
export const draggedPaths = (e: DragEvent, dragTab: readonly string[] | null): string[] =>
  dragTab ? [...dragTab] : (e.dataTransfer?.getData(TAB_DRAG_TYPE) ?? '').split('\n').filter(Boolean);

const EDGE_PX = 10;

export function TabBar(props: TabBarProps) {
  const { tabs, activePath, dragTab, setDragTab } = props;
  useLanguage();
  const strip = useRef<HTMLDivElement>(null);
  const [selection, setSelection] = useState<ReadonlySet<string>>(() => new Set());
  const [gap, setGap] = useState<number | null>(null);
  const [overflow, setOverflow] = useState(false);

  useEffect(() => setSelection((s) => pruneSelection(s, tabs)), [tabs]);

  // One tab of this bar dragged alone reorders live; every other tab drag shows a gap and drops.
  const soleOwnDrag = dragTab !== null && dragTab.length === 1 && tabs.some((t) => t.path === dragTab[0]);

  const measure = useCallback(() => {
    const el = strip.current;
    if (!el) return;
    setOverflow(el.scrollWidth - el.clientWidth > 1);
    if (dragTab) return;
    const active = el.querySelector<HTMLElement>('[role="tab"][aria-selected="true"]');
    if (!active) return;
    const box = el.getBoundingClientRect();
    const r = active.getBoundingClientRect();
    if (r.left < box.left + EDGE_PX) el.scrollLeft -= box.left + EDGE_PX - r.left;
    else if (r.right > box.right - EDGE_PX) el.scrollLeft += r.right - (box.right - EDGE_PX);
  }, [dragTab]);

  useFrameEffect(measure, [tabs, activePath, dragTab, gap, measure]);
  useEffect(() => {
    const el = strip.current;
    const ro = el ? watchSizes(measure) : null;
    if (!el || !ro) return;
    ro.observe(el);
    return () => ro.disconnect();
  }, [measure]);
  useEffect(() => {
    if (!dragTab) setGap(null);
  }, [dragTab]);

  const click = (e: MouseEvent, path: string) => {
    if (e.button !== 0) return;
    const r = tabClick(tabs, activePath, selection, path, { ctrl: e.ctrlKey || e.metaKey, shift: e.shiftKey });
    setSelection(r.selection);
    if (r.activate) props.onActivate(path);
  };

  const overTab = (e: DragEvent<HTMLElement>, index: number) => {
    if (!isTabDrag(e, dragTab)) return;
    e.preventDefault();
    e.stopPropagation();
    e.dataTransfer.dropEffect = 'move';
    const r = e.currentTarget.getBoundingClientRect();
    const right = e.clientX >= r.left + r.width / 2;
    if (soleOwnDrag) {
      const from = tabs.findIndex((t) => t.path === dragTab![0]);
      const to = reorderIndex(from, index, right);
      if (to !== null) props.onMove(dragTab![0], to);
      return;
    }
    setGap(gapIndex(index, right));
  };

  const overStrip = (e: DragEvent<HTMLElement>) => {
    if (!isTabDrag(e, dragTab)) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'move';
    if (!soleOwnDrag) setGap(tabs.length);
  };

  const drop = (e: DragEvent<HTMLElement>) => {
    if (!isTabDrag(e, dragTab)) return;
    e.preventDefault();
    e.stopPropagation();
    if (!soleOwnDrag) {
      const paths = draggedPaths(e, dragTab);
      if (paths.length) props.onDropIn(paths, gap ?? tabs.length);
    }
    setGap(null);
    setDragTab(null);
  };

  const leave = (e: DragEvent<HTMLElement>) => {
    const to = e.relatedTarget as Node | null;
    if (!to || !e.currentTarget.contains(to)) setGap(null);
  };

  const gapEl = <div key="gap" data-tab-gap="" aria-hidden className="h-8 w-7 shrink-0" />;

  return (
    <div data-slot="tab-bar" className="flex h-8 shrink-0 items-end">
      {overflow ? (
        <DropdownMenu modal={false}>
          <Tooltip delayDuration={TOOLTIP_DELAY_MS} disableHoverableContent>
            <TooltipTrigger asChild>
              <DropdownMenuTrigger
                data-tab-list=""
                aria-label={translate('shell.tabList')}
                className="mb-1 ml-1 inline-flex size-6 shrink-0 items-center justify-center rounded-full text-muted-foreground outline-none hover:bg-accent hover:text-foreground [&_svg]:size-4"
              >
                <ChevronDown />
              </DropdownMenuTrigger>
            </TooltipTrigger>
            <TooltipContent side="bottom">{translate('shell.tabList')}</TooltipContent>
          </Tooltip>
          <DropdownMenuContent align="start">
            {tabs.map((t) => (
              <Tooltip key={t.path} delayDuration={TOOLTIP_DELAY_MS} disableHoverableContent>
                <TooltipTrigger asChild>
                  <DropdownMenuItem on={t.path === activePath} onSelect={() => props.onActivate(t.path)}>
                    <span className="max-w-[240px] truncate">{t.name}</span>
                  </DropdownMenuItem>
                </TooltipTrigger>
                <TooltipContent side="right" kind="path">
                  {t.path}
                </TooltipContent>
              </Tooltip>
            ))}
          </DropdownMenuContent>
        </DropdownMenu>
      ) : null}
      <div
        ref={strip}
        data-tab-strip=""
        role="tablist"
        className="flex h-full min-w-0 flex-1 items-end gap-1 overflow-x-auto overflow-y-hidden px-2.5"
        onDragOver={overStrip}
        onDrop={drop}
        onDragLeave={leave}
      >
        {tabs.flatMap((t, i) => {
          const active = t.path === activePath;
          const group = () => tabGroup(tabs, selection, t.path);
          const el = (
            <Tooltip key={t.path} delayDuration={0} disableHoverableContent>
              <TooltipTrigger asChild>
                <div
                  role="tab"
                  data-tab=""
                  aria-label={t.path}
                  aria-selected={active}
                  data-multiselected={selection.has(t.path) ? '' : undefined}
                  data-dragging={dragTab?.includes(t.path) ? '' : undefined}
                  draggable
                  className="relative flex h-8 max-w-[200px] shrink-0 items-center gap-1 pr-2 pl-3 text-sm select-none"
                  onClick={(e) => click(e, t.path)}
                  onContextMenu={(e) => {
                    e.preventDefault();
                    props.onTabMenu(t.path, group(), e.clientX, e.clientY);
                  }}
                  onDragStart={(e) => {
                    const paths = group();
                    e.dataTransfer.effectAllowed = 'move';
                    e.dataTransfer.setData(TAB_DRAG_TYPE, paths.join('\n'));
                    setDragTab(paths);
                  }}
                  onDragEnd={() => setDragTab(null)}
                  onDragOver={(e) => overTab(e, i)}
                  onDrop={drop}
                >
                  <span className="min-w-0 truncate">{t.name}</span>
                  {t.dirty ? (
                    <span data-tab-dirty="" aria-label={translate('shell.unsaved')} className="shrink-0">
                      *
                    </span>
                  ) : null}
                  <button
                    type="button"
                    data-tab-close=""
                    aria-label={translate('common.close')}
                    className="ml-0.5 inline-flex shrink-0 items-center justify-center rounded-sm p-1 outline-none [&_svg]:size-3"
                    onClick={(e) => {
                      e.stopPropagation();
                      props.onClose(group());
                    }}
                  >
                    <X />
                  </button>
                </div>
              </TooltipTrigger>
              <TooltipContent side="bottom" kind="path">
                {t.path}
              </TooltipContent>
            </Tooltip>
          );
          return gap === i ? [gapEl, el] : [el];
        })}
        {gap !== null && gap >= tabs.length ? gapEl : null}
      </div>
      {tabs.length > 0 ? (
        <Tooltip delayDuration={TOOLTIP_DELAY_MS} disableHoverableContent>
          <TooltipTrigger asChild>
            <button
              type="button"
              data-new-tab=""
              aria-label={translate('shell.newTab')}
              onClick={props.onNewTab}
              className="mr-2.5 mb-1 inline-flex size-6 shrink-0 items-center justify-center rounded-full text-muted-foreground outline-none hover:bg-accent hover:text-foreground [&_svg]:size-4"
            >
              <Plus />
            </button>
          </TooltipTrigger>
          <TooltipContent side="bottom">{translate('shell.newTab')}</TooltipContent>
        </Tooltip>
      ) : null}
    </div>
  );
}
