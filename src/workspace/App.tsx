/**
 * The main page's root: one instance per main window. It owns the window's views and tabs, the per-document side
 * tables and the window-wide interface state, runs the start-up steps in their fixed order, listens to the host's and
 * the settings window's events, and lays out the page.
 */
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties, type ReactNode } from 'react';
import { emit, listen, type UnlistenFn } from '../common/bridge';
import { applySettings } from '../common/apply';
import { MAX_VIEWS } from '../common/constants';
import { translate, useLanguage } from '../common/i18n';
import { parseSettings } from '../common/settings';
import { useSettingsStore } from '../common/useSettingsStore';
import {
  CollapsedContext,
  moveImageCaches,
  DocPathContext,
  htmlAsTextNotice,
  setNoticeReceiver,
  useEngine,
  LazyRunMemoryContext,
  type Engine,
  type TableViewInput,
  type LazyRunMemory,
} from '../render';
import { ChartFramesProvider, chartSizeWriter } from '../render/mermaid';
import { DocBudget } from './history/budget';
import { DocTips } from './edit/DocTips';
import { AddBlockButton } from './edit/AddBlockButton';
import { createKeyHandler } from './edit/blockKeys';
import { copyAs, useCopyAsMarkdown } from './edit/selection';
import { sessionOf } from './edit/editSession';
import { createTaskClick } from './edit/tasks';
import { useEditing } from './edit/useEditing';
import { closeTabs } from './live/close';
import { moveDocRecord } from './live/docs';
import { useFlashPlayback, useLive, type Live } from './live/useLive';
import { docMenuItems, useContextMenu, useWebviewMenuGuard, type MenuItem } from './frame/ContextMenu';
import { EmptyView } from './views/EmptyView';
import { createWindowKeyHandler } from './frame/windowKeys';
import { toggleCollapsed } from './rail/state';
import { useRail } from './rail/useRail';
import { ViewRail } from './rail/ViewRail';
import { activeTabOf, findTab, finishRender, initialViews, RENDER_LATER_CHARS, renderPending, rerenderAll, updateTableView, validActiveViewId, viewById, type RenderLater, type View } from './model';
import { tableViewOf } from '../render/table';
import { CellTips } from './table/CellTips';
import { NoticeBar, NoticeStack, showNotice, useNotices, type Notice } from './notices/notices';
import { useUpdateState } from '../update/useUpdateState';
import { HintBubble, useHint } from './notices/hint';
import {
  activateFile,
  activateTab,
  newTab,
  openFiles,
  openIntoView,
  openMarkdownDialog,
  openPath,
  type Workspace,
} from './open/open';
import { useOpenFilesSync } from './open/openSync';
import { PrivacyAsk } from './privacy/privacy';
import { dropTabs, moveWithin } from './views/tabBarModel';
import { openSettings, TitleBar, type TitleBarActions } from './frame/TitleBar';
import { TooltipProvider } from './ui/Tooltip';
import { useTelemetry, usageHit } from './privacy/usage';
import { VersionStore } from './history/versions';
import { ViewColumn, ViewRow } from './views/Views';
import { closeViewIn, splitViews, withFracs } from './views/viewSplit';

/**
 * The engine call of the workspace for opening and reloading: the element tree and the notice about raw HTML shown
 * as text. A long document is parsed in slices of time, so the window stays responsive meanwhile.
 */
const renderDocument = async (engine: Engine, source: string, tableView?: TableViewInput) => {
  const { content, data } = await engine.renderMarkdownAsync(source, tableView);
  return { content, notice: htmlAsTextNotice(data) };
};

const EMPTY_SET: ReadonlySet<string> = new Set();

/**
 * State whose newest value is readable at once through a getter, for operations that resume after waiting on the
 * host: a change is applied to the newest value immediately, then rendered.
 */
function useLatest<T>(initial: () => T): [T, () => T, (change: (value: T) => T) => void] {
  const [state, setState] = useState(initial);
  const ref = useRef(state);
  const get = useCallback(() => ref.current, []);
  const set = useCallback((change: (value: T) => T) => {
    const next = change(ref.current);
    if (next === ref.current) return;
    ref.current = next;
    setState(next);
  }, []);
  return [state, get, set];
}

/** Registers a listener for the life of the component; the newest handler always runs. */
function useListen<T>(event: string, handler: (payload: T) => void): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    let off: UnlistenFn | null = null;
    let live = true;
    listen<T>(event, (payload) => latest.current(payload)).then(
      (un) => (live ? (off = un) : un()),
      () => undefined,
    );
    return () => {
      live = false;
      off?.();
    };
  }, [event]);
}

export function App() {
  const engine = useEngine();
  const renderMarkdown = (source: string, tableView?: TableViewInput) => engine.renderMarkdown(source, tableView).content;
  const modalRef = useRef(false);
  const [views, getViews, setViews] = useLatest<View[]>(initialViews);
  const [activeViewIdState, getActiveViewId, setActiveViewIdState] = useLatest(() => views[0].id);
  const viewIdSeq = useRef(views[0].id);
  const [settingsShade, setSettingsShade] = useState(false);
  const settingsShadeRef = useRef(false);
  settingsShadeRef.current = settingsShade;
  const [dragTab, setDragTab] = useState<string[] | null>(null);

  // Per-path side tables: plain maps changed in place. The change history re-renders through its tick.
  const scrollPos = useRef(new Map<string, number>());
  const [budget] = useState(() => new DocBudget());
  const [versions] = useState(() => new VersionStore(budget));
  const [, setVersionsTick] = useState(0);
  useEffect(() => versions.subscribe(() => setVersionsTick(versions.tick)), [versions]);
  const [collapsedByPath, getCollapsed, setCollapsedByPath] = useLatest<ReadonlyMap<string, ReadonlySet<string>>>(
    () => new Map(),
  );
  const animSerial = useRef(0);
  // A long document renders anew in the background after a change (seconds per megabyte); its view waits for it.
  const renderSerial = useRef(0);
  // Renderings under way (opening, reloading, long documents after a change): the window shows a busy bar.
  const [rendering, setRendering] = useState(0);
  const whileRendering = async <T,>(work: () => Promise<T>): Promise<T> => {
    setRendering((n) => n + 1);
    try {
      return await work();
    } finally {
      setRendering((n) => n - 1);
    }
  };
  const renderLater: RenderLater = (source, tv) => {
    if (source.length < RENDER_LATER_CHARS) return null;
    const serial = ++renderSerial.current;
    void whileRendering(() => engine.renderMarkdownAsync(source, tv)).then(({ content }) =>
      setViews((list) => finishRender(list, serial, content)),
    );
    return serial;
  };
  // What the lazy runs of each document measured: a re-render or a return to the tab keeps its place.
  const lazyRunMemories = useRef(new Map<string, Map<string, LazyRunMemory>>());
  const lazyRunMemory = (path: string) => {
    let memory = lazyRunMemories.current.get(path);
    if (!memory) lazyRunMemories.current.set(path, (memory = new Map()));
    return memory;
  };

  // Start-up steps, in order. 1: preferences.
  const store = useSettingsStore({ modalRef });
  // 2: usage counting.
  useTelemetry({ settings: store.settings });
  // 3-6: the application version, the agent skill, error reports and updates hook in here.
  const updates = useUpdateState({ modalRef });
  // 7: notices; the engine's own notices (copied code, ...) go to the same stack.
  const { notices, holdNotice, releaseNotice } = useNotices();
  useEffect(() => {
    setNoticeReceiver(showNotice);
    return () => setNoticeReceiver(null);
  }, []);
  const { hint, showHint } = useHint();

  // Block editing: the window's one edit session, its commit into the source, undo and redo.
  // A refused change of a locked document flashes the rail, which is set up below.
  const lockedOpRef = useRef<(path: string) => void>(() => undefined);
  const blockKeysRef = useRef<ReturnType<typeof createKeyHandler> | null>(null);
  const taskClickRef = useRef<ReturnType<typeof createTaskClick> | null>(null);
  const edit = useEditing({
    getViews,
    setViews,
    activeViewId: () => validActiveViewId(getViews(), getActiveViewId()),
    render: (source, tab) => renderMarkdown(source, tableViewOf(tab)),
    renderLater,
    showHint,
    onLockedOp: (path) => lockedOpRef.current(path),
    toggleSection: (viewId, secid) => {
      const path = viewById(getViews(), viewId)?.activePath;
      if (path) toggleSection(path, secid);
    },
    modalOpen: () => modalRef.current || settingsShadeRef.current,
    budget,
    onSessionOpen: () => liveRef.current?.ctx.flash.set(null),
    keyExtra: (e, session, element) => blockKeysRef.current?.(e, session, element) ?? false,
    clickExtra: (viewId, target, e) => taskClickRef.current?.(viewId, target, e) ?? false,
  });
  blockKeysRef.current = createKeyHandler({ ...edit, getViews });
  taskClickRef.current = createTaskClick({ ...edit, getViews }, (id) => activeTabOf(viewById(getViews(), id))?.path ?? null);
  useCopyAsMarkdown((id) => {
    const tab = activeTabOf(viewById(getViews(), id));
    // While a long document renders anew its view shows the previous source: the webview copies the text shown.
    return tab && !renderPending(tab) ? tab.source : null;
  });
  const commitEditRef = useRef(edit.commitEdit);
  commitEditRef.current = edit.commitEdit;

  const workspace = useMemo<Workspace>(
    () => ({
      views: getViews,
      setViews,
      activeViewId: () => validActiveViewId(getViews(), getActiveViewId()),
      setActiveViewId: (id) => setActiveViewIdState(() => id),
      // A reload keeps the tab's filters and sorts.
      render: (source, path) => whileRendering(() => renderDocument(engine, source, tableViewOf(findTab(getViews(), path)?.tab))),
      commitEdit: async () => {
        const result = commitEditRef.current();
        return result.path ? { path: result.path, changed: result.changed } : null;
      },
      clearUndo: (path) => edit.undo.clear(path),
      forgetScroll: (path) => void scrollPos.current.delete(path),
      hasVersions: (path) => versions.versions(path).length > 0,
      recordVersion: (path, source, origin) => void versions.recordVersion(path, source, origin),
      resetFolded: (path) =>
        setCollapsedByPath((map) => {
          if (!map.has(path)) return map;
          const next = new Map(map);
          next.delete(path);
          return next;
        }),
      clearImageCaches: engine.clearDocumentCaches,
      nextAnim: () => ++animSerial.current,
    }),
    [engine, getViews, setViews, getActiveViewId, setActiveViewIdState, versions, edit.undo, setCollapsedByPath],
  );

  // Live documents: the file poll, renames, saving, the close request, the session and the change flash.
  const liveRef = useRef<Live | null>(null);
  const live = useLive({
    ws: workspace,
    versions,
    undo: edit.undo,
    scrollPos: scrollPos.current,
    collapsed: { get: getCollapsed, set: setCollapsedByPath },
    edit: {
      commit: () => edit.commitEdit(),
      cancel: () => edit.cancelEdit(),
      editedPath: () => sessionOf(edit.editingRef.current)?.path ?? null,
    },
    moveDocRecord: (from, to) => moveDocRecord(store, from, to),
    moveImageCaches,
    modalRef,
    setViewIdSeq: (id) => (viewIdSeq.current = id),
  });
  liveRef.current = live;
  useFlashPlayback(views, live.flash);

  // Active view guard: a closed active view hands the focus to the first view.
  const activeViewId = validActiveViewId(views, activeViewIdState);
  useEffect(() => {
    if (activeViewId !== activeViewIdState) setActiveViewIdState(() => activeViewId);
  }, [activeViewId, activeViewIdState, setActiveViewIdState]);

  // 8: documents hold translated labels: a language change renders every loaded tab again.
  const lang = useLanguage();
  const renderedLang = useRef(lang);
  useEffect(() => {
    if (renderedLang.current === lang) return;
    renderedLang.current = lang;
    setViews((list) => rerenderAll(list, (source, tv) => renderMarkdown(source, tableViewOf({ tv })), renderLater));
  }, [lang, setViews]);

  // 9-10: the rename listener and the file poll run in the live hook. 11: the open-file report and the host's `activate-file`.
  useOpenFilesSync(views);
  useListen<unknown>('activate-file', (path) => activateFile(workspace, path));

  // 12: the session is restored and the window shows itself, then takes the launch files (in the live hook).

  // 16: the preferences apply to the page, again after every change.
  const settings = store.settings;
  useEffect(() => applySettings(settings), [settings]);

  // 17: the settings window's events.
  const settingsRef = store.settingsRef;
  useListen('settings-opened', () => setSettingsShade(true));
  useListen('settings-closed', () => {
    setSettingsShade(false);
    applySettings(settingsRef.current);
  });
  useListen<unknown>('settings-preview', (draft) => applySettings(parseSettings(JSON.stringify(draft ?? {}))));
  useListen('settings-restore', () => applySettings(settingsRef.current));

  // 18: file drops through the overlay hook in here. 19: files of a second start.
  useListen<unknown>('open-files', (paths) => {
    if (Array.isArray(paths)) void openFiles(workspace, paths.filter((p): p is string => typeof p === 'string'));
  });

  // 20: the tab-drag marker ends with every drag; the webview's own menu and the window keys.
  useEffect(() => {
    const clear = () => setDragTab(null);
    document.addEventListener('dragend', clear);
    document.addEventListener('drop', clear);
    return () => {
      document.removeEventListener('dragend', clear);
      document.removeEventListener('drop', clear);
    };
  }, []);
  useWebviewMenuGuard();
  const { openMenu, element: menuElement } = useContextMenu();

  const countedSettings = useCallback(() => openSettings(() => usageHit('settings')), []);
  // The document rails: lock, zoom, fold, peek, refusal flash and the table of contents.
  const rail = useRail(
    {
      getViews,
      setViews,
      setActiveViewId: (id) => setActiveViewIdState(() => id),
      store,
      isBlocked: () => settingsShadeRef.current || modalRef.current,
      commitEditOn: (path) => {
        const state = edit.editingRef.current;
        if (state && 'path' in state && state.path === path) edit.commitEdit();
      },
    },
    views,
    activeViewId,
  );
  lockedOpRef.current = rail.onLockedOp;
  const zoom = rail.zoomDocument;
  const toggleSection = useCallback((path: string, id: string) => {
    usageHit('collapse_section');
    setCollapsedByPath((map) => toggleCollapsed(map, path, id, EMPTY_SET));
  }, []);

  useEffect(() => {
    const onKey = createWindowKeyHandler({
      blocked: () => settingsShadeRef.current || modalRef.current,
      undoRedo: (redo) => edit.undoRedo(redo),
      commitEdit: () => void edit.commitEdit(),
      open: () => void openMarkdownDialog((path) => openPath(workspace, path)),
      activeView: () => {
        const view = viewById(getViews(), workspace.activeViewId());
        return view ? { id: view.id, paths: view.tabs.map((t) => t.path), activePath: view.activePath } : null;
      },
      activateTab: (viewId, path) => activateTab(workspace, viewId, path),
      closeTab: (viewId, path) => void closeTabs(live.ctx, viewId, [path]),
      save: () => void live.save(),
      openSettings: countedSettings,
      copyText: () => {
        const sel = window.getSelection();
        const anchor = sel?.anchorNode;
        const el = anchor instanceof Element ? anchor : anchor?.parentElement;
        if (!sel || sel.isCollapsed || !el?.closest('.doc')) return false;
        copyAs(false);
        return true;
      },
      selectDocument: () => edit.selectDocument(),
      zoom,
    });
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, [workspace, getViews, countedSettings, zoom, edit, live]);

  // View operations.
  const splitWithTabs = (group: string[]) => {
    usageHit('split_view');
    const split = splitViews(getViews(), viewIdSeq.current);
    if (!split) return;
    viewIdSeq.current = split.id;
    setViews(() => split.views);
    setActiveViewIdState(() => split.id);
    const moved = dropTabs(getViews(), group, split.id, 0);
    if (moved) {
      setViews(() => moved.views);
      setActiveViewIdState(() => moved.activeViewId);
    }
  };

  const tabMenu = (viewId: number, path: string, group: string[], x: number, y: number) => {
    const items: MenuItem[] = [
      { label: translate('menu.closeTab'), run: () => void closeTabs(live.ctx, viewId, group) },
      {
        label: translate('menu.closeAllTabs'),
        run: () => void closeTabs(live.ctx, viewId, viewById(getViews(), viewId)?.tabs.map((t) => t.path) ?? []),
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
      { label: translate('shell.splitView'), disabled: getViews().length >= MAX_VIEWS, run: () => splitWithTabs(group) },
    ];
    openMenu({ x, y, items });
  };

  // The urgent notices of missing documents come first, one per path, then the timed ones.
  const messages = useMemo<Notice[]>(() => {
    const seen = new Set<string>();
    const missing: Notice[] = [];
    for (const view of views) {
      const tab = activeTabOf(view);
      if (!tab?.missing) continue;
      const key = `${tab.path}\0missing`;
      if (seen.has(key)) continue;
      seen.add(key);
      missing.push({ key, text: translate('file.notFound', { name: tab.name }), temp: false, urgent: true });
    }
    return [...missing, ...notices];
  }, [views, notices]);

  // Saving and undo and redo work on the active document.
  const undoable = edit.undoState(activeTabOf(viewById(views, activeViewId)), edit.editing);
  const actions: TitleBarActions = {
    canSave: live.canSave(),
    canUndo: undoable.canUndo,
    canRedo: undoable.canRedo,
    onSave: () => void live.save(),
    onUndo: () => edit.undoRedo(false),
    onRedo: () => edit.undoRedo(true),
    onOpenSettings: countedSettings,
  };

  // Diagram frame sizes are stored per document (`chartSizes`, written by `onChartSize`).
  const onChartSize = useMemo(
    () => chartSizeWriter({ docsRef: store.docsRef, setDocRecord: store.setDocRecord }),
    [store.docsRef, store.setDocRecord],
  );
  // The add-block button shows only while nothing is edited in an unlocked, loaded document.
  const addBlockEnabled = (path: string): boolean => {
    const tab = findTab(views, path)?.tab;
    return edit.editing === null && !!tab && tab.source !== null && !tab.locked;
  };
  const wrapDocument = (path: string, document: ReactNode) => (
    <DocPathContext.Provider value={path}>
      <CollapsedContext.Provider value={collapsedByPath.get(path) ?? EMPTY_SET}>
        <LazyRunMemoryContext.Provider value={lazyRunMemory(path)}>
        <ChartFramesProvider
          path={path}
          source={views.flatMap((v) => v.tabs).find((t) => t.path === path)?.source ?? null}
          chartSizes={store.docsRef.current[path]?.charts}
          onChartSize={onChartSize}
        >
          {document}
        </ChartFramesProvider>
        </LazyRunMemoryContext.Provider>
      </CollapsedContext.Provider>
      <AddBlockButton enabled={addBlockEnabled(path)} onInsert={(viewId, key) => edit.startInsert(viewId, path, key)} />
    </DocPathContext.Provider>
  );

  return (
    <div
      className="flex h-svh flex-col overflow-clip bg-sidebar"
      style={{ '--header-height': '34px' } as CSSProperties}
    >
      <TooltipProvider>
        <TitleBar actions={actions} />
        {rendering > 0 ? <div data-load-bar="" aria-hidden="true" className="load-bar" /> : null}
        <ViewRow
          views={views}
          onFracs={(fracs) => setViews((list) => withFracs(list, fracs))}
          renderView={(view) => {
            const shown = view.activePath;
            const canCloseView = views.length > 1 && view.tabs.length === 0;
            return (
              <ViewColumn
                key={view.id}
                view={view}
                scrollPos={scrollPos.current}
                dragTab={dragTab}
                setDragTab={setDragTab}
                onFocus={(id) => setActiveViewIdState(() => id)}
                onActivate={(id, path) => activateTab(workspace, id, path)}
                onClose={(id, paths) => void closeTabs(live.ctx, id, paths)}
                onNewTab={(id) => void newTab(workspace, id)}
                onMoveWithin={(id, path, index) => setViews((list) => moveWithin(list, id, path, index))}
                onDropIn={(paths, id, index) => {
                  // Tabs of another window are not taken: only moves inside this window.
                  const moved = dropTabs(getViews(), paths, id, index);
                  if (!moved) return;
                  setViews(() => moved.views);
                  setActiveViewIdState(() => moved.activeViewId);
                }}
                onTabMenu={tabMenu}
                empty={
                  <EmptyView
                    onOpenFile={() => void openIntoView(workspace, view.id)}
                    onCloseView={canCloseView ? () => setViews((list) => closeViewIn(list, view.id)) : undefined}
                  />
                }
                wrapDocument={wrapDocument}
                onTableView={(path, change) =>
                  setViews((list) => updateTableView(list, path, change, (source, tv) => renderMarkdown(source, tv), renderLater))
                }
                zoom={shown ? store.docZoom(shown) : 1}
                onZoom={(id, direction) => zoom(viewById(getViews(), id)?.activePath, direction)}
                onLockedOp={(id) => {
                  const path = viewById(getViews(), id)?.activePath;
                  if (path) rail.onLockedOp(path);
                }}
                railPanelOpen={rail.rail?.viewId === view.id}
                noticeBar={
                  updates.updateBar && view.id === views[views.length - 1]?.id ? (
                    <NoticeBar {...updates.updateBar} />
                  ) : undefined
                }
                rail={(scrollRef) => (
                  <ViewRail
                    api={rail}
                    view={view}
                    scrollRef={scrollRef}
                    settings={store.settings}
                    zoom={shown ? store.docZoom(shown) : 1}
                    collapsedSet={(shown && collapsedByPath.get(shown)) || EMPTY_SET}
                    onToggleSection={toggleSection}
                  />
                )}
                onCtxMenu={(id, x, y, hasSelection) =>
                  openMenu({
                    x,
                    y,
                    items: docMenuItems(id, hasSelection, {
                      copyAs,
                      selectDocument: edit.selectDocument,
                      hasActiveTab: !!activeTabOf(viewById(getViews(), id)),
                      undoRedo: edit.undoRedo,
                      ...edit.undoState(activeTabOf(viewById(getViews(), id)), edit.editingRef.current),
                    }),
                  })
                }
              />
            );
          }}
        />
      </TooltipProvider>
      <NoticeStack messages={messages} onHold={holdNotice} onRelease={releaseNotice} />
      {settingsShade ? (
        <div
          className="set-shade fixed inset-0 z-[60] bg-black/50"
          data-settings-shade=""
          onClick={() => void emit('settings-close-request').catch(() => undefined)}
        />
      ) : null}
      {store.privacyAsk ? <PrivacyAsk onDecide={store.decidePrivacy} /> : null}
      {menuElement}
      {live.element}
      {updates.dialog}
      <HintBubble hint={hint} />
      <DocTips />
      <CellTips />
    </div>
  );
}
