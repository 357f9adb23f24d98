/**
 * The main page's root: one instance per main window. It builds the window (store, editing controller), runs the
 * start-up steps in their fixed order and lays out the page. State and actions live in the window store; the parts
 * of the page read it themselves.
 */
import { useCallback, useEffect, useMemo, useRef, useState, type CSSProperties } from 'react';
import { bridge, emit } from '../common/bridge';
import { applySettings } from '../common/apply';
import { useLanguage } from '../common/i18n';
import { useSettingsStore } from '../common/useSettingsStore';
import { setNoticeReceiver, useEngine } from '../render';
import { tableViewOf } from '../render/table';
import { BlockMenu } from './edit/BlockMenu';
import { DocTips } from './edit/DocTips';
import { EditOverlaysView } from './edit/EditOverlaysView';
import { useCopyAsMarkdown } from './edit/selection';
import { useEditingListeners } from './edit/useEditingListeners';
import { useContextMenu, useWebviewMenuGuard } from './frame/ContextMenu';
import { openSettings, TitleBar, type TitleBarActions } from './frame/TitleBar';
import { windowShortcuts } from './frame/windowShortcuts';
import { HostEvents } from './HostEvents';
import { useImages } from './images/useImages';
import { useKeyPath } from './keyPath';
import { moveDocRecord } from './live/docs';
import { useFlashPlayback, useLive } from './live/useLive';
import { createMainWindow } from './mainWindow';
import { useWindowMoves } from './moves/useWindowMoves';
import { insertDroppedImages } from './drops/droppedImages';
import { activeTabOf, renderPending, rerenderAll, viewById } from './model';
import { chooseNoticeBar } from './notices/barChoice';
import { HintBubble } from './notices/hint';
import { withMissingNotices } from './notices/missingNotices';
import { NoticeBar, NoticeStack, showNotice, useNotices } from './notices/notices';
import { useSkillNotices } from './notices/useSkillNotices';
import { useOpenFilesSync } from './open/openSync';
import { PrivacyAsk } from '../telemetry/privacy';
import { useTelemetry, usageHit } from '../telemetry/usage';
import { ErrorReportDialog } from '../telemetry/ErrorReportDialog';
import { FeedbackDialog } from '../telemetry/FeedbackDialog';
import { useErrorReports } from '../telemetry/useErrorReports';
import { useRail } from './rail/useRail';
import { useVersionView, VersionContext } from './history/useVersionView';
import { useUpdateState } from '../update/useUpdateState';
import { CellTips } from './table/CellTips';
import { TableToolbar } from './table/TableToolbar';
import { TooltipProvider } from './ui/Tooltip';
import { ViewsArea } from './views/ViewsArea';
import { useWindowState } from './windowStore';

export function App() {
  const engine = useEngine();
  const [{ store, edit, moves, overlays, assist }] = useState(() => createMainWindow(engine));
  const { views, editing, rendering, settingsShade, hint } = useWindowState(store, (s) => s);

  // Start-up steps, in order. 1: preferences; a renamed document takes its record along.
  const prefs = useSettingsStore({ modalRef: store.modalFlag });
  // Documents are rendered once the stored language is in force, not once more after it.
  store.settingsLoaded = prefs.loaded;
  useEffect(() => {
    store.moveDocRecord = (from, to) => moveDocRecord(prefs, from, to);
  }, [store, prefs]);
  useEffect(() => {
    assist.enabled = () => prefs.settingsRef.current.inputAssist;
  }, [assist, prefs]);
  // 2: usage counting and feedback; error reports. 3: updates (their dialog over the page). Both bars go into the
  // rightmost view's one choice below.
  const [osStr, setOsStr] = useState('');
  const telemetry = useTelemetry({ settings: prefs.settings, modalRef: store.modalFlag, setOsStr });
  const errors = useErrorReports({ ...prefs, modalRef: store.modalFlag, setOsStr });
  const updates = useUpdateState({ modalRef: store.modalFlag });
  // 4: notices; the engine's own notices (copied code, ...) go to the same stack.
  const { notices, holdNotice, releaseNotice } = useNotices();
  useEffect(() => {
    setNoticeReceiver(showNotice);
    return () => setNoticeReceiver(null);
  }, []);
  // The agent skill: the start-up refresh, the settings window's results as notices, the skill bar.
  const [appVersion] = useState(() => {
    try {
      return bridge().appVersion() ?? '';
    } catch {
      return '';
    }
  });
  const skillBar = useSkillNotices({ settings: prefs.settings, setSettings: prefs.setSettings, settingsFile: prefs.settingsFile, appVersion });

  // 5: block editing: the window's one edit session, its commit into the source, undo and redo.
  useEditingListeners(edit);
  useCopyAsMarkdown((id) => {
    const tab = activeTabOf(viewById(store.views(), id));
    // A shown version copies from its own text.
    const diff = store.get().diff;
    if (tab && diff?.path === tab.path) return diff.ver.source;
    // While a long document renders anew its view shows the previous source: the webview copies the text shown.
    return tab && !renderPending(tab) ? tab.source : null;
  });

  // 6: live documents: the file poll, renames, saving, the close request, the session and the change flash. The
  // session is restored and the window shows itself, then takes the launch files.
  const live = useLive(store);
  useFlashPlayback(views, live.flash);
  // Tabs and files from other windows and programs; this window then reports itself ready.
  useWindowMoves(store, moves, (viewId, paths) => insertDroppedImages(edit, viewId, paths, store.get().diff?.path ?? null));

  // 7: documents hold translated labels: a language change renders every loaded tab again.
  const lang = useLanguage();
  const renderedLang = useRef(lang);
  useEffect(() => {
    if (renderedLang.current === lang) return;
    renderedLang.current = lang;
    store.setViews((list) => rerenderAll(list, (source, tv) => store.renderNow(source, tableViewOf({ tableView: tv })), store.renderLater));
  }, [lang, store]);

  // 8: the open-file report; the host's and the settings window's events are in `HostEvents`.
  useOpenFilesSync(views);

  // 9: the preferences apply to the page once read, again after every change. Not the defaults before: the host
  // put the stored theme on the page, and the dark defaults painted a light window dark for a frame or more.
  const settings = prefs.settings;
  const [settingsRead, setSettingsRead] = useState(false);
  useEffect(() => void prefs.loaded.then(() => setSettingsRead(true)), [prefs.loaded]);
  useEffect(() => {
    if (settingsRead) applySettings(settings);
  }, [settings, settingsRead]);

  // 10: the document rails, the webview's own menu, and the page's keys in the order they decide: the edit session
  // or the document selection, then the rail panel's Escape, then the window shortcuts.
  const rail = useRail(store, prefs);
  const images = useImages(edit, prefs);
  const versionView = useVersionView(store, rail.rail);
  useWebviewMenuGuard();
  const { openMenu, element: menuElement } = useContextMenu();
  const countedSettings = useCallback(() => openSettings(() => usageHit('settings')), []);
  const shortcuts = useMemo(
    () => windowShortcuts(store, edit, { save: () => void live.save(), openSettings: countedSettings, zoom: rail.zoomDocument, newWindow: moves.newWindow }),
    [store, edit, moves, live, countedSettings, rail.zoomDocument],
  );
  useKeyPath([edit.onKey, rail.onKey, versionView.onKey, shortcuts]);

  const messages = useMemo(() => withMissingNotices(views, notices), [views, notices]);
  const noticeBar = chooseNoticeBar({ error: errors.errorBar, update: updates.updateBar, skill: skillBar });

  // Saving and undo and redo work on the active document.
  const undoable = edit.undoState(activeTabOf(viewById(views, store.activeViewId())), editing);
  const actions: TitleBarActions = {
    canSave: live.canSave(),
    canUndo: undoable.canUndo,
    canRedo: undoable.canRedo,
    onSave: () => void live.save(),
    onUndo: () => edit.undoRedo(false),
    onRedo: () => edit.undoRedo(true),
    onOpenSettings: countedSettings,
    onOpenFeedback: telemetry.openFeedback,
  };
  const firstReport = errors.errOpen ? errors.errPending[0] : undefined;

  return (
    <div
      className="flex h-svh flex-col overflow-clip bg-sidebar"
      style={{ '--header-height': '34px' } as CSSProperties}
    >
      <HostEvents store={store} prefs={prefs} />
      <TooltipProvider>
        <VersionContext.Provider value={versionView}>
        <TitleBar actions={actions} />
        {rendering > 0 ? <div data-load-bar="" aria-hidden="true" className="load-bar" /> : null}
        <ViewsArea
          store={store}
          edit={edit}
          moves={moves}
          rail={rail}
          prefs={prefs}
          openMenu={openMenu}
          noticeBar={noticeBar ? <NoticeBar {...noticeBar} /> : undefined}
        />
        </VersionContext.Provider>
        <TableToolbar edit={edit} />
        <BlockMenu edit={edit} />
        <EditOverlaysView overlays={overlays} />
      </TooltipProvider>
      <NoticeStack messages={messages} onHold={holdNotice} onRelease={releaseNotice} />
      {settingsShade ? (
        <div
          className="set-shade fixed inset-0 z-[60] bg-black/50"
          data-settings-shade=""
          onClick={() => void emit('settings-close-request').catch(() => undefined)}
        />
      ) : null}
      {prefs.privacyAsk ? <PrivacyAsk onDecide={prefs.decidePrivacy} /> : null}
      {menuElement}
      {live.element}
      {updates.dialog}
      {firstReport ? (
        <ErrorReportDialog report={firstReport} appVersion={appVersion} os={osStr} onDecide={errors.decideError} />
      ) : null}
      {telemetry.fbOpen ? (
        <FeedbackDialog appVersion={appVersion} os={osStr} onSend={telemetry.sendFeedback} onClose={telemetry.closeFeedback} />
      ) : null}
      {images.dialog}
      <HintBubble hint={hint} />
      <DocTips />
      <CellTips />
    </div>
  );
}
