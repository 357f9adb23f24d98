/**
 * The main page's root: one instance per main window. It owns the window's views and tabs, the per-document side
 * tables and the window-wide interface state, runs the start-up steps in their fixed order, listens to the host's and
 * the settings window's events, and lays out the page.
 */
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import { emit, listen, type UnlistenFn } from '../common/bridge';
import { applySettings } from '../common/apply';
import { translate, useLanguage } from '../common/i18n';
import { parseSettings } from '../common/settings';
import { useSettingsStore } from '../common/store';
import { clearImageCaches, DocPathContext, htmlAsTextNotice, renderMarkdown, setNoticeReceiver } from '../render';
import { activeTabOf, initialViews, rerenderAll, validActiveViewId, type View } from './model';
import { NoticeStack, showNotice, useNotices, type Notice } from './notices';
import { HintBubble, useHint, type ShowHint } from './notices-hint';
import {
  activateFile,
  activateTab,
  closeTabs,
  newTab,
  openFiles,
  openIntoView,
  type RenderDocument,
  type Workspace,
} from './open';
import { useOpenFilesSync } from './open-sync';
import { PrivacyAsk } from './privacy';
import { startWindow } from './startup';
import { useTelemetry } from './usage';
import { EmptyView } from './EmptyView';

/** The engine call of the workspace: the element tree and the notice about raw HTML shown as text. */
const renderDocument: RenderDocument = (source) => {
  const content = renderMarkdown(source);
  return { content, notice: htmlAsTextNotice() };
};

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
  const modalRef = useRef(false);
  const [views, getViews, setViews] = useLatest<View[]>(initialViews);
  const [activeViewIdState, getActiveViewId, setActiveViewIdState] = useLatest(() => views[0].id);
  const [settingsShade, setSettingsShade] = useState(false);
  const [, setVersionsTick] = useState(0);

  // Per-path side tables: plain maps changed in place.
  const undoStacks = useRef(new Map<string, { undo: string[]; redo: string[] }>());
  const versionsByPath = useRef(new Map<string, { t: number; source: string; origin: string }[]>());
  const scrollPos = useRef(new Map<string, number>());
  const [collapsedByPath, setCollapsedByPath] = useState<ReadonlyMap<string, ReadonlySet<string>>>(new Map());
  const animSerial = useRef(0);

  // Start-up steps, in order. 1: preferences.
  const store = useSettingsStore({ modalRef });
  // 2: usage counting.
  useTelemetry({ settings: store.settings });
  // 3: the application version, for the dialogs of later parts.
  // 4-6: the agent skill, error reports and updates hook in here.
  // 7: notices.
  const { notices, holdNotice, releaseNotice } = useNotices();
  useEffect(() => {
    setNoticeReceiver(showNotice);
    return () => setNoticeReceiver(null);
  }, []);
  const { hint, showHint } = useHint();

  const workspace = useMemo<Workspace>(
    () => ({
      views: getViews,
      setViews,
      activeViewId: () => validActiveViewId(getViews(), getActiveViewId()),
      setActiveViewId: (id) => setActiveViewIdState(() => id),
      render: renderDocument,
      commitEdit: async () => null,
      clearUndo: (path) => void undoStacks.current.delete(path),
      forgetScroll: (path) => void scrollPos.current.delete(path),
      hasVersions: (path) => (versionsByPath.current.get(path)?.length ?? 0) > 0,
      recordVersion: (path, source, origin) => {
        const list = versionsByPath.current.get(path) ?? [];
        if (list.at(-1)?.source === source) return;
        versionsByPath.current.set(path, [...list, { t: Date.now(), source, origin }]);
        setVersionsTick((n) => n + 1);
      },
      resetFolded: (path) =>
        setCollapsedByPath((map) => {
          if (!map.has(path)) return map;
          const next = new Map(map);
          next.delete(path);
          return next;
        }),
      clearImageCaches,
      nextAnim: () => ++animSerial.current,
    }),
    [getViews, setViews, getActiveViewId, setActiveViewIdState],
  );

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
    setViews((list) => rerenderAll(list, (source) => renderMarkdown(source)));
  }, [lang, setViews]);

  // 9-10: the rename listener and the file poll hook in here.
  // 11: the open-file report and the host's `activate-file`.
  useOpenFilesSync(views);
  useListen<unknown>('activate-file', (path) => activateFile(workspace, path));

  // 12: the window shows itself, then takes the launch files.
  useEffect(() => {
    void startWindow(workspace);
  }, [workspace]);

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

  // 19: files of a second start.
  useListen<unknown>('open-files', (paths) => {
    if (Array.isArray(paths)) void openFiles(workspace, paths.filter((p): p is string => typeof p === 'string'));
  });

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

  const collapsedOf = useCallback(
    (path: string | null) => (path === null ? undefined : collapsedByPath.get(path)),
    [collapsedByPath],
  );

  return (
    <div
      className="flex h-svh flex-col overflow-clip bg-sidebar"
      style={{ '--header-height': '34px' } as CSSProperties}
      data-lang={lang}
    >
      <ViewsRow
        views={views}
        activeViewId={activeViewId}
        collapsedOf={collapsedOf}
        onFocus={(id) => setActiveViewIdState(() => id)}
        onActivate={(id, path) => activateTab(workspace, id, path)}
        onClose={(id, paths) => closeTabs(workspace, id, paths)}
        onNewTab={(id) => void newTab(workspace, id)}
        onOpenFile={(id) => void openIntoView(workspace, id)}
        onHint={showHint}
      />
      <NoticeStack messages={messages} onHold={holdNotice} onRelease={releaseNotice} />
      {settingsShade ? (
        <div
          className="set-shade fixed inset-0 z-[60] bg-black/50"
          data-settings-shade=""
          onClick={() => void emit('settings-close-request').catch(() => undefined)}
        />
      ) : null}
      {store.privacyAsk ? <PrivacyAsk onDecide={store.decidePrivacy} /> : null}
      <HintBubble hint={hint} />
    </div>
  );
}

interface ViewsRowProps {
  views: View[];
  activeViewId: number;
  collapsedOf: (path: string | null) => ReadonlySet<string> | undefined;
  onFocus: (viewId: number) => void;
  onActivate: (viewId: number, path: string) => void;
  onClose: (viewId: number, paths: string[]) => void;
  onNewTab: (viewId: number) => void;
  onOpenFile: (viewId: number) => void;
  onHint: ShowHint;
}

/** The row of view columns: each with its tabs and its shown document, or the empty view. */
function ViewsRow({ views, activeViewId, onFocus, onActivate, onClose, onNewTab, onOpenFile }: ViewsRowProps) {
  return (
    <div className="flex min-h-0 min-w-0 flex-1 pl-1">
      {views.map((view) => {
        const shown = activeTabOf(view);
        return (
          <section
            key={view.id}
            data-view-col=""
            data-view-id={view.id}
            data-active={view.id === activeViewId ? '' : undefined}
            className="flex min-h-0 min-w-[160px] flex-col"
            style={{ flex: `${view.frac} 1 0` }}
            onPointerDownCapture={() => onFocus(view.id)}
          >
            <div role="tablist" className="flex h-9 shrink-0 items-end gap-px overflow-hidden text-sm">
              {view.tabs.map((tab) => (
                <div
                  key={tab.path}
                  role="tab"
                  aria-selected={tab.path === view.activePath}
                  data-tab-path={tab.path}
                  title={tab.path}
                  className={
                    tab.path === view.activePath
                      ? 'flex h-8 max-w-56 items-center gap-1 rounded-t-md bg-[var(--app-surface)] px-3 text-[var(--app-text)]'
                      : 'flex h-8 max-w-56 items-center gap-1 rounded-t-md px-3 text-[var(--app-text-2)]'
                  }
                  onClick={() => onActivate(view.id, tab.path)}
                >
                  <span className="truncate">{tab.name}</span>
                  {tab.dirty ? <span>*</span> : null}
                  <button
                    type="button"
                    data-tab-close=""
                    aria-label={translate('common.close')}
                    className="ml-1 opacity-60 hover:opacity-100"
                    onClick={(event) => {
                      event.stopPropagation();
                      onClose(view.id, [tab.path]);
                    }}
                  >
                    ×
                  </button>
                </div>
              ))}
              {view.tabs.length > 0 ? (
                <button
                  type="button"
                  data-new-tab=""
                  aria-label={translate('shell.newTab')}
                  className="h-8 px-2 text-[var(--app-text-2)]"
                  onClick={() => onNewTab(view.id)}
                >
                  +
                </button>
              ) : null}
            </div>
            <div className="doc-scroll relative min-h-0 flex-1 overflow-auto bg-[var(--app-surface)]">
              {shown ? (
                <DocPathContext.Provider value={shown.path}>
                  <article key={`${shown.path}\0${shown.seq ?? 0}`} className="doc">
                    {shown.content}
                  </article>
                </DocPathContext.Provider>
              ) : (
                <EmptyView onOpenFile={() => onOpenFile(view.id)} />
              )}
            </div>
          </section>
        );
      })}
    </div>
  );
}
