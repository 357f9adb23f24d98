/**
 * The views of a main window wired to the window: each column's tabs, document, rail, menus and table views.
 */
import { useEffect, useMemo, type ReactNode } from 'react';
import { MAX_VIEWS } from '../../common/constants';
import { translate } from '../../common/i18n';
import type { SettingsStore } from '../../common/useSettingsStore';
import { CollapsedContext, DocPathContext, LazyRunMemoryContext } from '../../render';
import { ChartFramesProvider, chartSizeWriter } from '../../render/mermaid';
import { AddBlockButton } from '../edit/AddBlockButton';
import type { EditController } from '../edit/controller';
import { copyAs } from '../edit/selection';
import { docMenuItems, type MenuItem, type MenuRecord } from '../frame/ContextMenu';
import { closeTabs } from '../live/close';
import { activeTabOf, findTab, updateTableView, viewById } from '../model';
import { showNotice } from '../notices/notices';
import { activateTab, newTab, openIntoView } from '../open/open';
import { usageHit } from '../../telemetry/usage';
import type { RailApi } from '../rail/useRail';
import { ViewRail } from '../rail/ViewRail';
import { useWindowState, type WindowStore } from '../windowStore';
import type { DiffView } from '../history/versionView';
import type { LazyRunMemory } from '../../render';
import { EmptyView } from './EmptyView';
import type { TabMoves } from '../moves/tabMoves';
import { dropTabs, moveWithin } from './tabBarModel';
import { ViewColumn, ViewRow } from './Views';
import { closeViewIn, splitViews, withFracs } from './viewSplit';

const EMPTY_SET: ReadonlySet<string> = new Set();

/** A shown version measures its long parts apart from its document. */
const versionRunMemories = new WeakMap<DiffView, Map<string, LazyRunMemory>>();
const runMemoryOf = (diff: DiffView) => {
  let memory = versionRunMemories.get(diff);
  if (!memory) versionRunMemories.set(diff, (memory = new Map()));
  return memory;
};

export interface ViewsAreaProps {
  store: WindowStore;
  edit: EditController;
  /** Tabs that change window (absent: moves stay inside this window). */
  moves?: TabMoves;
  rail: RailApi;
  prefs: SettingsStore;
  openMenu: (menu: MenuRecord) => void;
  /** The window's notice bar, shown in the rightmost view. */
  noticeBar?: ReactNode;
}

export function ViewsArea({ store, edit, moves, rail, prefs, openMenu, noticeBar }: ViewsAreaProps) {
  const views = useWindowState(store, (s) => s.views);
  const opening = useWindowState(store, (s) => s.opening);
  const collapsed = useWindowState(store, (s) => s.collapsed);
  const dragTab = useWindowState(store, (s) => s.dragTab);
  const editing = useWindowState(store, (s) => s.editing);
  const diff = useWindowState(store, (s) => s.diff);
  const setDragTab = (paths: string[] | null) => store.update(() => ({ dragTab: paths }));
  // The tab-drag marker ends with every drag.
  useEffect(() => {
    const clear = () => store.update(() => ({ dragTab: null }));
    document.addEventListener('dragend', clear);
    document.addEventListener('drop', clear);
    return () => {
      document.removeEventListener('dragend', clear);
      document.removeEventListener('drop', clear);
    };
  }, [store]);
  const close = (viewId: number, paths: readonly string[]) => void closeTabs(store, viewId, paths);

  /** Tabs of this window move between its views; tabs of another window are asked of their owner. */
  const dropIn = (paths: string[], viewId: number, index: number) => {
    if (paths.length > 0 && !findTab(store.views(), paths[0])) {
      void moves?.askOwner(paths, viewId, index);
      return;
    }
    const moved = dropTabs(store.views(), paths, viewId, index);
    if (!moved) return;
    store.setViews(() => moved.views);
    store.setActiveViewId(moved.activeViewId);
  };

  const splitWithTabs = (group: string[]) => {
    usageHit('split_view');
    const split = splitViews(store.views(), store.viewIdSeq);
    if (!split) return;
    store.viewIdSeq = split.id;
    store.setViews(() => split.views);
    store.setActiveViewId(split.id);
    dropIn(group, split.id, 0);
  };

  const tabMenu = (viewId: number, path: string, group: string[], x: number, y: number) => {
    const items: MenuItem[] = [
      { label: translate('menu.closeTab'), run: () => close(viewId, group) },
      {
        label: translate('menu.closeAllTabs'),
        run: () => close(viewId, viewById(store.views(), viewId)?.tabs.map((t) => t.path) ?? []),
      },
      {
        label: translate('menu.copyFilePath'),
        run: () => {
          usageHit('copy_file_path');
          navigator.clipboard
            ?.writeText(path)
            .then(() => showNotice(translate('doc.copiedClipboard'), null, 'done'))
            .catch(() => undefined);
        },
      },
      { sep: true },
      { label: translate('shell.splitView'), disabled: store.views().length >= MAX_VIEWS, run: () => splitWithTabs(group) },
      ...(moves ? [{ label: translate('shell.newWindow'), run: () => void moves.openWindowWithTabs(group) }] : []),
    ];
    openMenu({ x, y, items });
  };

  // Diagram frame sizes are stored per document (`chartSizes`, written by `onChartSize`).
  const { docsRef, setDocRecord } = prefs;
  const onChartSize = useMemo(() => chartSizeWriter({ docsRef, setDocRecord }), [docsRef, setDocRecord]);
  // The add-block button shows only while nothing is edited in an unlocked, loaded document.
  const addBlockEnabled = (path: string): boolean => {
    const tab = findTab(views, path)?.tab;
    return editing === null && !!tab && tab.source !== null && !tab.locked;
  };
  const wrapDocument = (path: string, document: ReactNode, shown: DiffView | null) => (
    <DocPathContext.Provider value={path}>
      <CollapsedContext.Provider value={shown ? shown.collapsed : (collapsed.get(path) ?? EMPTY_SET)}>
        <LazyRunMemoryContext.Provider value={shown ? runMemoryOf(shown) : store.lazyRunMemory(path)}>
          <ChartFramesProvider
            path={path}
            source={views.flatMap((v) => v.tabs).find((t) => t.path === path)?.source ?? null}
            chartSizes={prefs.docsRef.current[path]?.charts}
            onChartSize={onChartSize}
          >
            {document}
          </ChartFramesProvider>
        </LazyRunMemoryContext.Provider>
      </CollapsedContext.Provider>
      <AddBlockButton enabled={!shown && addBlockEnabled(path)} onInsert={(viewId, key) => edit.startInsert(viewId, path, key)} />
    </DocPathContext.Provider>
  );

  return (
    <ViewRow
      views={views}
      onFracs={(fracs) => store.setViews((list) => withFracs(list, fracs))}
      renderView={(view) => {
        const shown = view.activePath;
        const canCloseView = views.length > 1 && view.tabs.length === 0;
        return (
          <ViewColumn
            key={view.id}
            view={view}
            scrollPos={store.scrollPos}
            dragTab={dragTab}
            setDragTab={setDragTab}
            onFocus={(id) => store.setActiveViewId(id)}
            onActivate={(id, path) => activateTab(store, id, path)}
            onClose={close}
            onNewTab={(id) => void newTab(store, id)}
            onMoveWithin={(id, path, index) => store.setViews((list) => moveWithin(list, id, path, index))}
            onDropIn={dropIn}
            onTabMenu={tabMenu}
            empty={
              // While the session and the launch files open, the invitation to open a file would mislead.
              opening ? null : (
                <EmptyView
                  onOpenFile={() => void openIntoView(store, view.id)}
                  onCloseView={canCloseView ? () => store.setViews((list) => closeViewIn(list, view.id)) : undefined}
                />
              )
            }
            wrapDocument={wrapDocument}
            onTableView={(path, change) =>
              store.setViews((list) => updateTableView(list, path, change, (source, tv) => store.renderNow(source, tv), store.renderLater))
            }
            zoom={shown ? prefs.docZoom(shown) : 1}
            onZoom={(id, direction) => rail.zoomDocument(viewById(store.views(), id)?.activePath, direction)}
            onLockedOp={(id) => {
              const path = viewById(store.views(), id)?.activePath;
              if (path) store.onLockedOp(path);
            }}
            railPanelOpen={rail.rail?.viewId === view.id}
            diff={diff && shown && diff.path === shown ? diff : null}
            onDiffOp={(id) => {
              const path = viewById(store.views(), id)?.activePath;
              if (path) rail.signal(path, 'his');
            }}
            noticeBar={view.id === views[views.length - 1]?.id ? noticeBar : undefined}
            rail={(scrollRef) => (
              <ViewRail
                api={rail}
                view={view}
                scrollRef={scrollRef}
                settings={prefs.settings}
                zoom={shown ? prefs.docZoom(shown) : 1}
                collapsedSet={(shown && collapsed.get(shown)) || EMPTY_SET}
                onToggleSection={store.toggleSection}
              />
            )}
            onCtxMenu={(id, x, y, hasSelection) =>
              openMenu({
                x,
                y,
                items: docMenuItems(id, hasSelection, {
                  copyAs,
                  selectDocument: edit.selectDocument,
                  hasActiveTab: !!activeTabOf(viewById(store.views(), id)),
                  undoRedo: edit.undoRedo,
                  ...edit.undoState(activeTabOf(viewById(store.views(), id))),
                }),
              })
            }
          />
        );
      }}
    />
  );
}
