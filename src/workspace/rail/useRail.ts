/**
 * The rails of one main window: the open panel, the fold of each view's rail, the peek and the refusal flash, the
 * edit lock, the document zoom and the table-of-contents depth. The window's root owns one of these and hands its
 * values and actions to every view's `DocRail`; the key handler and other editing code call its actions too.
 */
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { RAIL_ITEMS } from '../../common/constants';
import type { TtsSettings } from '../../common/settings';
import type { SettingsStore } from '../../common/useSettingsStore';
import { openDocSettings } from '../images/docSettings';
import { activeTabOf, viewById } from '../model';
import { useWindowState, type WindowStore } from '../windowStore';
import { usageHit, type UsageName } from '../../telemetry/usage';
import type { FlashKey, RailFlash, RailPeek } from './signals';
import { foldViews, isDetail, railStays, toggleLocked, type RailState } from './state';
import { zoomDocument as storeZoom, type ZoomDirection } from './zoom';

export type RailAction = 'decide' | 'close';

/** The preferences the rails read and write: the fold, the table-of-contents depth, read-aloud and each document's zoom. */
export type RailPrefs = Pick<SettingsStore, 'settingsRef' | 'setSettings' | 'docsRef' | 'docZoom' | 'setDocRecord'>;

/** The rails' values and actions. */
export interface RailApi {
  /** The open panel, if any. */
  rail: RailState | null;
  peek: RailPeek | null;
  railFlash: RailFlash | null;
  /** An item chosen ("decide", its index in `RAIL_ITEMS`) or the panel closed ("close"). */
  onRail: (viewId: number, action: RailAction, index?: number) => void;
  /** Folds or unfolds a view's rail; the result becomes the `railFolded` preference. */
  onFold: (viewId: number) => void;
  /** The pointer entered (true) or left (false) a rail. */
  onPeekHover: (over: boolean) => void;
  /** The refusal signal on an item of the document's rails. */
  signal: (path: string, key: FlashKey) => void;
  /** Every operation that would change a locked document calls this instead. */
  onLockedOp: (path: string) => void;
  /** Flips the edit lock of the document (its open edit is committed first). */
  toggleLock: (path: string) => void;
  /** Zooms a document in (+1), out (−1) or back to 1 (0); folded rails show their zoom controls for a moment. */
  zoomDocument: (path: string | null | undefined, direction: ZoomDirection) => void;
  /** Stores the table-of-contents depth when it changed. */
  onTocDepth: (depth: number) => void;
  /** Merges partial read-aloud preferences into `tts` and stores them. */
  onTts: (patch: Partial<TtsSettings>) => void;
  /** The rails' step of the page's key path: Escape closes the open panel, unless a field, a composition or a dialog has it. */
  onKey: (event: KeyboardEvent) => boolean;
}

const isEditable = (target: EventTarget | null): boolean =>
  target instanceof HTMLElement &&
  (target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName));

/**
 * The rails' state and actions of a window.
 * @param store the window: views, edit session, and the rails' signals
 * @param prefs the preferences store
 */
export function useRail(store: WindowStore, prefs: RailPrefs): RailApi {
  const [rail, setRail] = useState<RailState | null>(null);
  const railRef = useRef(rail);
  useEffect(() => {
    railRef.current = rail;
  });
  const latest = useRef(prefs);
  useEffect(() => {
    latest.current = prefs;
  });
  const views = useWindowState(store, (s) => s.views);
  const activeViewId = useWindowState(store, () => store.activeViewId());

  const signals = store.railSignals;
  useEffect(() => () => signals.dispose(), [signals]);
  const { peek, flash } = useSyncExternalStore(signals.subscribe, signals.snapshot);

  // A panel belongs to the active view's loaded document.
  useEffect(() => {
    if (rail && !railStays(rail, views, activeViewId)) setRail(null);
  }, [rail, views, activeViewId]);

  const toggleLock = useCallback(
    (path: string) => {
      // The open edit of the document is committed before the lock closes.
      if (store.edit.editedPath() === path) store.edit.commit();
      store.setViews((list) => toggleLocked(list, path));
    },
    [store],
  );

  const onRail = useCallback(
    (viewId: number, action: RailAction, index?: number) => {
      if (action === 'close') {
        setRail(null);
        return;
      }
      const item = index === undefined ? undefined : RAIL_ITEMS[index];
      const view = viewById(store.views(), viewId);
      if (!item || !view) return;
      usageHit(item.usage as UsageName);
      if (isDetail(item.id)) {
        store.setActiveViewId(viewId);
        setRail({ viewId, sel: index!, detail: item.id });
      } else if (item.id === 'lock') {
        const tab = activeTabOf(view);
        if (tab) toggleLock(tab.path);
      } else {
        setRail(null);
        const tab = activeTabOf(view);
        if (tab) openDocSettings(store, tab.path);
      }
    },
    [store, toggleLock],
  );

  const onFold = useCallback(
    (viewId: number) => {
      const d = latest.current;
      const pref = d.settingsRef.current.railFolded;
      const next = foldViews(store.views(), viewId, pref);
      usageHit('rail_fold');
      setRail(null);
      signals.clearPeek();
      if (!next) return;
      store.setViews((list) => foldViews(list, viewId, pref)?.views ?? list);
      if (next.folded !== pref) d.setSettings((s) => ({ ...s, railFolded: next.folded }));
    },
    [store, signals],
  );

  const onTocDepth = useCallback((depth: number) => {
    const d = latest.current;
    if (d.settingsRef.current.tocDepth !== depth) d.setSettings((s) => ({ ...s, tocDepth: depth }));
  }, []);

  const onTts = useCallback((patch: Partial<TtsSettings>) => {
    latest.current.setSettings((s) => ({ ...s, tts: { ...s.tts, ...patch } }));
  }, []);

  const zoomDocument = useCallback(
    (path: string | null | undefined, direction: ZoomDirection) =>
      storeZoom(latest.current, path, direction, () => {
        usageHit('zoom');
        signals.setPeek('zoom');
      }),
    [signals],
  );

  // A rail part that goes away under the pointer (the fold handle's icon changes) sends no "out": any pointer
  // movement onto something outside every rail counts as leaving.
  useEffect(() => {
    const over = (e: PointerEvent) => {
      if (!(e.target instanceof Element) || !e.target.closest('[data-rail]')) signals.hover(false);
    };
    document.addEventListener('pointerover', over, true);
    return () => document.removeEventListener('pointerover', over, true);
  }, [signals]);

  const onKey = useCallback(
    (e: KeyboardEvent): boolean => {
      if (!railRef.current || e.key !== 'Escape' || e.repeat || e.isComposing || e.ctrlKey || e.metaKey || e.altKey) return false;
      if (isEditable(e.target) || store.blocked()) return false;
      setRail(null);
      return true;
    },
    [store],
  );

  return useMemo(
    () => ({
      rail,
      peek,
      railFlash: flash,
      onRail,
      onFold,
      onPeekHover: (over: boolean) => signals.hover(over),
      signal: (path: string, key: FlashKey) => signals.signal(path, key),
      onLockedOp: (path: string) => signals.signal(path, 'lock'),
      toggleLock,
      zoomDocument,
      onTocDepth,
      onTts,
      onKey,
    }),
    [rail, peek, flash, onRail, onFold, signals, toggleLock, zoomDocument, onTocDepth, onTts, onKey],
  );
}
