/**
 * The rails of one main window: the open panel, the fold of each view's rail, the peek and the refusal flash, the
 * edit lock, the document zoom and the table-of-contents depth. The window's root owns one of these and hands its
 * values and actions to every view's `DocRail`; the key handler and other editing code call its actions too.
 */
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { RAIL_ITEMS } from '../../common/constants';
import type { SettingsStore } from '../../common/useSettingsStore';
import { activeTabOf, viewById, type View } from '../model';
import { usageHit, type UsageName } from '../privacy/usage';
import { RailSignals, type FlashKey, type RailFlash, type RailPeek } from './signals';
import { foldViews, isDetail, railStays, toggleLocked, type RailState } from './state';
import { zoomDocument as storeZoom, type ZoomDirection } from './zoom';

export type RailAction = 'decide' | 'close';

/** What the rails need of the window. */
export interface RailDeps {
  getViews: () => readonly View[];
  setViews: (change: (views: View[]) => View[]) => void;
  setActiveViewId: (id: number) => void;
  store: Pick<SettingsStore, 'settingsRef' | 'setSettings' | 'docsRef' | 'docZoom' | 'setDocRecord'>;
  /** Commits the window's open edit when it is on this path (before the lock closes). */
  commitEditOn?: (path: string) => void;
  /** Drops the image selection and its resize handles. */
  dropImageSelection?: () => void;
  /** Whether the settings shade or a modal dialog is up (Escape then leaves the panel alone). */
  isBlocked?: () => boolean;
}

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
}

const isEditable = (target: EventTarget | null): boolean =>
  target instanceof HTMLElement &&
  (target.isContentEditable || ['INPUT', 'TEXTAREA', 'SELECT'].includes(target.tagName));

/**
 * The rails' state and actions of a window.
 * @param deps the window's views, settings store and editing hooks
 * @param views the views as rendered (the open panel closes when its view stops qualifying)
 * @param activeViewId the active view as rendered
 */
export function useRail(deps: RailDeps, views: readonly View[], activeViewId: number): RailApi {
  const [rail, setRail] = useState<RailState | null>(null);
  const railRef = useRef(rail);
  railRef.current = rail;
  const latest = useRef(deps);
  latest.current = deps;

  const [signals] = useState(() => new RailSignals());
  useEffect(() => () => signals.dispose(), [signals]);
  const { peek, flash } = useSyncExternalStore(signals.subscribe, signals.snapshot);

  // A panel belongs to the active view's loaded document.
  useEffect(() => {
    if (rail && !railStays(rail, views, activeViewId)) setRail(null);
  }, [rail, views, activeViewId]);

  const toggleLock = useCallback((path: string) => {
    const d = latest.current;
    d.commitEditOn?.(path);
    d.dropImageSelection?.();
    d.setViews((list) => toggleLocked(list, path));
  }, []);

  const onRail = useCallback(
    (viewId: number, action: RailAction, index?: number) => {
      if (action === 'close') {
        setRail(null);
        return;
      }
      const item = index === undefined ? undefined : RAIL_ITEMS[index];
      const d = latest.current;
      const view = viewById(d.getViews(), viewId);
      if (!item || !view) return;
      usageHit(item.usage as UsageName);
      if (isDetail(item.id)) {
        d.setActiveViewId(viewId);
        setRail({ viewId, sel: index!, detail: item.id });
      } else if (item.id === 'lock') {
        const tab = activeTabOf(view);
        if (tab) toggleLock(tab.path);
      } else {
        // The document settings dialog comes with its own feature; choosing the item closes any panel.
        setRail(null);
      }
    },
    [toggleLock],
  );

  const onFold = useCallback(
    (viewId: number) => {
      const d = latest.current;
      const pref = d.store.settingsRef.current.railFolded;
      const next = foldViews(d.getViews(), viewId, pref);
      usageHit('rail_fold');
      setRail(null);
      signals.clearPeek();
      if (!next) return;
      d.setViews((list) => foldViews(list, viewId, pref)?.views ?? list);
      if (next.folded !== pref) d.store.setSettings((s) => ({ ...s, railFolded: next.folded }));
    },
    [signals],
  );

  const onTocDepth = useCallback((depth: number) => {
    const { store } = latest.current;
    if (store.settingsRef.current.tocDepth !== depth) store.setSettings((s) => ({ ...s, tocDepth: depth }));
  }, []);

  const zoomDocument = useCallback(
    (path: string | null | undefined, direction: ZoomDirection) =>
      storeZoom(latest.current.store, path, direction, () => {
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

  // Escape closes the open panel, unless it belongs to a field, a composition or a dialog.
  useEffect(() => {
    if (!rail) return;
    const key = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || e.repeat || e.isComposing || e.ctrlKey || e.metaKey || e.altKey) return;
      if (isEditable(e.target) || latest.current.isBlocked?.()) return;
      setRail(null);
    };
    document.addEventListener('keydown', key);
    return () => document.removeEventListener('keydown', key);
  }, [rail]);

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
    }),
    [rail, peek, flash, onRail, onFold, signals, toggleLock, zoomDocument, onTocDepth],
  );
}
