/**
 * Tabs that change window. A tab is handed over whole (text, saved text, flags, history, undo, folds, scroll place)
 * and leaves the sender only once the receiver has answered that it took it; a move that is not taken within
 * `MOVE_ANSWER_MS` leaves the tab where it was, with a notice.
 *
 * Messages: `tab-move-request` (a window asks the owner of a path to send it), `tab-move` (the tab itself),
 * `tab-move-ack` (the receipt, back to the sender) and `win-ready` (a new window listens).
 */
import { createElement } from 'react';
import { currentWindow, emit, emitTo, invoke, listen, type UnlistenFn } from '../../common/bridge';
import { translate } from '../../common/i18n';
import { windowLabel } from '../../common/paths';
import { findTab, rerendered, type Tab, type View } from '../model';
import { removeTab } from '../open/open';
import { usageHit } from '../../telemetry/usage';
import type { WindowStore } from '../windowStore';
import { parseAck, parseTabMove, parseTabMoveRequest, type TabMove } from './payload';

/**
 * How long a sender waits for the receipt of a moved tab, from the moment the host took the message (a large
 * document with its undo texts takes seconds to post).
 */
export const MOVE_ANSWER_MS = 5000;
/** How long "New window" waits for the new window to listen, and how often it looks. */
export const READY_MS = 5000;
export const READY_POLL_MS = 50;

/** Timers and the clock (tests give fake ones through the global timers). */
const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

/** Where a received tab goes: the view with the id, else the active view, else the first; clamped index. */
export function insertReceived(views: readonly View[], activeViewId: number, viewId: number | null, toIndex: number, tab: Tab): { views: View[]; viewId: number } | null {
  const target = views.find((v) => v.id === viewId) ?? views.find((v) => v.id === activeViewId) ?? views[0];
  if (!target) return null;
  const at = Math.max(0, Math.min(toIndex, target.tabs.length));
  const next = views.map((v) =>
    v.id === target.id ? { ...v, tabs: [...v.tabs.slice(0, at), tab, ...v.tabs.slice(at)], activePath: tab.path, epoch: v.epoch + 1 } : v,
  );
  return { views: next, viewId: target.id };
}

export class TabMoves {
  /** Receipts awaited, by path: at most one move of a path is under way. */
  private readonly awaiting = new Map<string, (ok: boolean) => void>();
  /** Moves given up waiting for, by path, with the text sent: a receipt that still comes completes them. */
  private readonly late = new Map<string, string | null>();

  constructor(private readonly store: WindowStore) {}

  /** Whether a move of the path waits for its receipt. */
  moving = (path: string): boolean => this.awaiting.has(path);

  /**
   * Tabs of another window dropped on a view of this one: asks their owner to send them, one request per path in
   * order, each with its own insertion index. A first path that no other window holds ends it quietly.
   */
  askOwner = async (paths: readonly string[], viewId: number, index: number): Promise<void> => {
    if (paths.length === 0) return;
    let owner: unknown;
    try {
      owner = await invoke('file_owner', { path: paths[0] });
    } catch {
      return;
    }
    const self = windowLabel();
    if (typeof owner !== 'string' || owner === '' || owner === self) return;
    for (let i = 0; i < paths.length; i++) {
      try {
        await emitTo(owner, 'tab-move-request', { path: paths[i], to: self, viewId, toIndex: index + i });
      } catch {
        return;
      }
    }
  };

  /** Serves a `tab-move-request`; malformed ones, and those from anything but another main window, are ignored. */
  onRequest = (payload: unknown): void => {
    const request = parseTabMoveRequest(payload, windowLabel());
    if (request) void this.sendTab(request.path, request.to, request.viewId, request.toIndex);
  };

  /**
   * Hands one tab to another window. The open edit is committed first (a refused commit stops the move); the tab
   * leaves this window only on the receiver's receipt.
   * @returns whether the tab moved
   */
  sendTab = async (path: string, to: string, viewId: number | null, toIndex: number): Promise<boolean> => {
    if (this.awaiting.has(path) || !findTab(this.store.views(), path)) return false;
    this.late.delete(path);
    const commit = this.store.edit.commit();
    if (commit.rejected) return false;
    const place = findTab(this.store.views(), path);
    if (!place) return false;
    const { tab } = place;
    const payload: TabMove = {
      from: windowLabel(),
      viewId,
      toIndex,
      tab: {
        path,
        name: tab.name,
        source: tab.source,
        saved: tab.saved,
        dirty: tab.dirty || (commit.changed && commit.path === path),
        mtime: tab.mtime,
        locked: tab.locked,
      },
      versions: [...this.store.versions.versions(path)],
      hist: this.store.undo.size(path) + this.store.undo.size(path, true) > 0 ? this.store.undo.export(path) : null,
      collapsed: [...(this.store.collapsed.get().get(path) ?? [])],
      scroll: this.store.scrollPos.get(path) ?? 0,
    };
    let timer: ReturnType<typeof setTimeout> | undefined;
    let timedOut = false;
    const receipt = new Promise<boolean>((resolve) => {
      this.awaiting.set(path, (ok) => {
        clearTimeout(timer);
        resolve(ok);
      });
    });
    try {
      await emitTo(to, 'tab-move', payload);
    } catch {
      this.settle(path, false);
      await receipt;
      return false;
    }
    if (this.awaiting.has(path)) {
      timer = setTimeout(() => {
        timedOut = true;
        this.settle(path, false);
      }, MOVE_ANSWER_MS);
    }
    if (!(await receipt)) {
      if (timedOut) this.late.set(path, tab.source);
      this.store.showNotice(translate('shell.moveNotTaken'), tab.name, 'info');
      return false;
    }
    this.leave(path);
    return true;
  };

  /** The tab's document leaves this window: its history here and its tab. */
  private leave(path: string): void {
    this.store.versions.deleteVersions(path);
    const now = findTab(this.store.views(), path);
    if (now) removeTab(this.store, now.view.id, path);
  }

  private settle(path: string, ok: boolean): void {
    const done = this.awaiting.get(path);
    this.awaiting.delete(path);
    done?.(ok);
  }

  /**
   * A receipt. One that comes after the sender gave up still completes the move while the tab holds the text sent
   * (the receiver shows it now); once the tab changed here, both windows keep theirs.
   */
  onAck = (payload: unknown): void => {
    const ack = parseAck(payload);
    if (!ack) return;
    if (this.awaiting.has(ack.path)) {
      this.settle(ack.path, ack.ok);
      return;
    }
    if (!this.late.has(ack.path)) return;
    const sent = this.late.get(ack.path);
    this.late.delete(ack.path);
    if (ack.ok && findTab(this.store.views(), ack.path)?.tab.source === sent) this.leave(ack.path);
  };

  /**
   * Takes a tab from another window and answers the sender. Refused: a malformed payload and a path any view of
   * this window holds already.
   */
  receiveTab = (payload: unknown): void => {
    const move = parseTabMove(payload);
    if (!move) {
      const p = payload as { from?: unknown; tab?: { path?: unknown } } | null;
      if (typeof p?.from === 'string' && typeof p.tab?.path === 'string') this.answer(p.from, p.tab.path, false);
      return;
    }
    const { tab, from } = move;
    if (findTab(this.store.views(), tab.path)) {
      this.answer(from, tab.path, false);
      return;
    }
    const store = this.store;
    store.scrollPos.set(tab.path, move.scroll);
    const base: Tab = { ...tab, content: null };
    const record =
      tab.source === null
        ? { ...base, content: createElement('p', { className: 'error' }, translate('shell.loadFailed')) }
        : rerendered(base, tab.source, undefined, () => store.renderNow(tab.source!, undefined), store.renderLater);
    store.versions.adoptVersions(tab.path, move.versions);
    if (move.hist) store.undo.adopt(tab.path, move.hist);
    else store.clearUndo(tab.path);
    store.collapsed.set((map) => {
      const next = new Map(map);
      if (move.collapsed.length > 0) next.set(tab.path, new Set(move.collapsed));
      else next.delete(tab.path);
      return next;
    });
    const placed = insertReceived(store.views(), store.activeViewId(), move.viewId, move.toIndex, record);
    if (!placed) {
      this.answer(from, tab.path, false);
      return;
    }
    store.setViews(() => placed.views);
    store.setActiveViewId(placed.viewId);
    this.answer(from, tab.path, true);
    currentWindow()
      .setFocus()
      .catch(() => undefined);
  };

  private answer(to: string, path: string, ok: boolean): void {
    emitTo(to, 'tab-move-ack', { path, ok }).catch(() => undefined);
  }

  /** A new empty main window (Ctrl+Shift+N). */
  newWindow = (): void => {
    usageHit('new_window');
    invoke('open_new_window').catch(() => undefined);
  };

  /**
   * The tab menu's "New window": opens a main window and, once it listens, moves the tabs there in order. A window
   * that does not report ready within `READY_MS` stays empty and the tabs stay here.
   */
  openWindowWithTabs = async (paths: readonly string[]): Promise<void> => {
    usageHit('new_window');
    const ready = new Set<string>();
    let stopped = false;
    let unlisten: UnlistenFn | null = null;
    // The host must know that this page listens before the new window can announce itself, or the announcement
    // goes nowhere and the tabs stay here.
    await listen<{ label?: unknown }>('win-ready', (p) => {
      if (typeof p?.label === 'string') ready.add(p.label);
    }).then(
      (un) => (stopped ? un() : (unlisten = un)),
      () => undefined,
    );
    const stop = () => {
      stopped = true;
      unlisten?.();
    };
    let label: unknown;
    try {
      label = await invoke('open_new_window');
    } catch {
      stop();
      return;
    }
    if (typeof label !== 'string') {
      stop();
      return;
    }
    for (let waited = 0; !ready.has(label) && waited < READY_MS; waited += READY_POLL_MS) await wait(READY_POLL_MS);
    stop();
    if (!ready.has(label)) return;
    for (let i = 0; i < paths.length; i++) await this.sendTab(paths[i], label, null, i);
  };

  /** Listens to the messages addressed to this window, then tells every window it is ready. */
  async start(): Promise<UnlistenFn> {
    const settled = await Promise.allSettled([
      listen('tab-move', this.receiveTab),
      listen('tab-move-request', this.onRequest),
      listen('tab-move-ack', this.onAck),
    ]);
    const offs = settled.flatMap((r) => (r.status === 'fulfilled' ? [r.value] : []));
    const stop = () => offs.forEach((off) => off());
    if (offs.length < settled.length) {
      // Half a hand-over is worse than none: without every listener this window takes no tabs.
      stop();
      throw new Error('tab move listeners could not be registered');
    }
    emit('win-ready', { label: windowLabel() }).catch(() => undefined);
    return stop;
  }
}
