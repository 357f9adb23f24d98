/**
 * The window's views with everything around them that only rearranges this window: splitting and closing views,
 * divider drags, tab drags between views, the tab menu, the document menu, the window shortcuts and the zoom.
 * The workspace root gives it the window's state and the opening and closing operations.
 */
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { invoke } from '../common/bridge';
import { MAX_VIEWS } from '../common/constants';
import { translate } from '../common/i18n';
import { type View } from './model';
import { showNotice } from './notices';
import { activateTab, closeTabs, newTab, openIntoView, type Workspace } from './open';
import { usageHit } from './usage';
import { docMenuItems, useContextMenu, useWebviewMenuGuard, type MenuItem } from './ContextMenu';
import { createWindowKeyHandler, zoomDocument, type ZoomStore } from './keys';
import { dropTabs, moveWithin } from './TabBarModel';
import { openSettings } from './TitleBar';
import { ViewColumn, ViewRow } from './Views';
import { closeViewIn, splitViews, withFracs } from './ViewSplit';

export interface WindowViewsProps {
  /** The window's state accessors and operations. */
  workspace: Workspace;
  /** The views and the active view id as rendered now. */
  views: readonly View[];
  activeViewId: number;
  /** Scroll tops by document path. */
  scrollPos: Map<string, number>;
  /** The per-document records (zoom). */
  store: ZoomStore;
  /** True while the window shortcuts are off: the settings shade or a modal dialog is shown. */
  blocked: () => boolean;
  /** The empty page of a view, with its close-view action when the view may be closed. */
  empty: (viewId: number, onCloseView?: () => void) => ReactNode;
  wrapDocument?: (path: string, document: ReactNode) => ReactNode;
  /** The window's notice bar, shown in the rightmost view. */
  noticeBar?: ReactNode;
  /** Called after the rail should show its zoom controls (a zoom change). */
  onZoomPeek?: () => void;
}

/** Hands a tab's path to the clipboard and confirms it; a failure shows nothing. */
function copyFilePath(path: string): void {
  usageHit('copy_file_path');
  navigator.clipboard
    ?.writeText(path)
    .then(() => showNotice(translate('doc.copiedClipboard'), null, 'done'))
    .catch(() => undefined);
}

export function WindowViews(props: WindowViewsProps) {
  const { workspace: ws, views } = props;
  const [dragTab, setDragTab] = useState<string[] | null>(null);
  const { element: menuElement, openMenu } = useContextMenu();
  // The highest view id issued; ids are never reused while the page lives (restored views raise it too).
  const seq = useRef(0);
  seq.current = Math.max(seq.current, ...views.map((v) => v.id));
  const latest = useRef(props);
  latest.current = props;

  useWebviewMenuGuard();

  // A tab drag ends with any drop or drag end anywhere in the page.
  useEffect(() => {
    const clear = () => setDragTab(null);
    document.addEventListener('drop', clear);
    document.addEventListener('dragend', clear);
    return () => {
      document.removeEventListener('drop', clear);
      document.removeEventListener('dragend', clear);
    };
  }, []);

  const splitView = useCallback((): number | null => {
    usageHit('split_view');
    const r = splitViews(ws.views(), seq.current);
    if (!r) return null;
    seq.current = r.id;
    ws.setViews(() => r.views);
    ws.setActiveViewId(r.id);
    return r.id;
  }, [ws]);

  const closeView = useCallback(
    (id: number) => {
      ws.setViews((list) => closeViewIn(list, id));
      const list = ws.views();
      if (!list.some((v) => v.id === ws.activeViewId())) ws.setActiveViewId(list[0].id);
    },
    [ws],
  );

  const drop = useCallback(
    (paths: string[], viewId: number, index: number) => {
      // Tabs of another window are not taken in: dropTabs answers null for them.
      const r = dropTabs(ws.views(), paths, viewId, index);
      if (!r) return;
      ws.setViews(() => r.views);
      ws.setActiveViewId(r.activeViewId);
    },
    [ws],
  );

  const zoom = useCallback(
    (path: string | null, direction: 1 | -1 | 0) =>
      zoomDocument(latest.current.store, path, direction, () => {
        usageHit('zoom');
        latest.current.onZoomPeek?.();
      }),
    [],
  );

  const tabMenu = (viewId: number, path: string, group: string[], x: number, y: number) => {
    const items: MenuItem[] = [
      { label: translate('menu.closeTab'), run: () => closeTabs(ws, viewId, group) },
      {
        label: translate('menu.closeAllTabs'),
        run: () => {
          const view = ws.views().find((v) => v.id === viewId);
          if (view) closeTabs(ws, viewId, view.tabs.map((t) => t.path));
        },
      },
      { label: translate('menu.copyFilePath'), run: () => copyFilePath(path) },
      { sep: true },
      {
        label: translate('shell.splitView'),
        disabled: ws.views().length >= MAX_VIEWS,
        run: () => {
          const id = splitView();
          if (id !== null) drop(group, id, 0);
        },
      },
      // "New window" (moving tabs to another window) is not offered yet.
    ];
    openMenu({ x, y, items });
  };

  const docMenu = (viewId: number, x: number, y: number, hasSelection: boolean) => {
    const view = ws.views().find((v) => v.id === viewId);
    openMenu({
      x,
      y,
      items: docMenuItems(viewId, hasSelection, {
        hasActiveTab: !!view?.activePath,
        // Undo, redo, copying and selecting come with block editing.
        canUndo: false,
        canRedo: false,
      }),
    });
  };

  // The window shortcuts read the newest state on every key.
  useEffect(() => {
    const handler = createWindowKeyHandler({
      blocked: () => latest.current.blocked(),
      open: () => void openIntoView(ws, ws.activeViewId()),
      activeView: () => {
        const list = ws.views();
        const view = list.find((v) => v.id === ws.activeViewId()) ?? list[0];
        return view ? { id: view.id, paths: view.tabs.map((t) => t.path), activePath: view.activePath } : null;
      },
      activateTab: (viewId, path) => activateTab(ws, viewId, path),
      closeTab: (viewId, path) => closeTabs(ws, viewId, [path]),
      openSettings: () => openSettings(() => usageHit('settings')),
      newWindow: () => {
        usageHit('new_window');
        invoke('open_new_window').catch(() => undefined);
      },
      zoom: (path, direction) => zoom(path, direction),
    });
    document.addEventListener('keydown', handler);
    return () => document.removeEventListener('keydown', handler);
  }, [ws, zoom]);

  const last = views.length - 1;
  return (
    <>
      <ViewRow
        views={views}
        onFracs={(fracs) => ws.setViews((list) => withFracs(list, fracs))}
        renderView={(view, i) => {
          const closable = views.length > 1 && view.tabs.length === 0;
          return (
            <ViewColumn
              key={view.id}
              view={view}
              scrollPos={props.scrollPos}
              dragTab={dragTab}
              setDragTab={setDragTab}
              onFocus={(id) => {
                if (id !== ws.activeViewId()) ws.setActiveViewId(id);
              }}
              onActivate={(id, path) => activateTab(ws, id, path)}
              onClose={(id, paths) => closeTabs(ws, id, paths)}
              onNewTab={(id) => void newTab(ws, id)}
              onMoveWithin={(id, path, index) => ws.setViews((list) => moveWithin(list, id, path, index))}
              onDropIn={drop}
              onTabMenu={tabMenu}
              empty={props.empty(view.id, closable ? () => closeView(view.id) : undefined)}
              wrapDocument={props.wrapDocument}
              zoom={view.activePath ? props.store.docZoom(view.activePath) : 1}
              onZoom={(id, direction) => zoom(ws.views().find((v) => v.id === id)?.activePath ?? null, direction)}
              onCtxMenu={docMenu}
              noticeBar={i === last ? props.noticeBar : undefined}
            />
          );
        }}
      />
      {menuElement}
    </>
  );
}
