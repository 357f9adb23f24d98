/**
 * A main window's update status: read from the host at start, followed through the host's update events, shown as
 * the window's notice bar, and decided in the update dialog. Each window keeps its own status: "Later" hides the
 * bar in this window only.
 */
import { useCallback, useEffect, useRef, useState, type ReactNode } from 'react';
import { CircleArrowUp, Download, TriangleAlert } from 'lucide-react';
import { bridge, invoke, listen, type UnlistenFn } from '../common/bridge';
import { translate } from '../common/i18n';
import { NOTICE_FADE_MS, type NoticeBarSpec } from '../workspace/notices/notices';
import { UpdateDialog } from './UpdateDialog';

export type UpdatePhase = 'available' | 'downloading' | 'ready' | 'failed';

/** What the window knows of the update; "failed" exists only here (after `update-failed`). */
export interface UpdateStatus {
  phase: UpdatePhase;
  version?: string;
  /** The last reported download percentage; 0 in every other phase. */
  percent: number;
}

export interface UseUpdateStateOptions {
  /** The window's flag for an open modal dialog: true while the update dialog is open. */
  modalRef: { current: boolean };
}

export interface UpdateStateApi {
  upd: UpdateStatus | null;
  updOpen: boolean;
  /** The dialog's answer: true for "Update" or "Restart and update", false for any other way of closing it. */
  decideUpd: (accepted: boolean) => void;
  /** The bar for the window's rightmost view, or null. */
  updateBar: NoticeBarSpec | null;
  /** The update dialog while it is open, for the window's root to mount. */
  dialog: ReactNode;
}

const text = (v: unknown): string | undefined => (typeof v === 'string' ? v : undefined);
const field = (payload: unknown, key: string): unknown =>
  payload && typeof payload === 'object' ? (payload as Record<string, unknown>)[key] : undefined;

function percentOf(payload: unknown): number {
  const p = field(payload, 'percent');
  return typeof p === 'number' && Number.isFinite(p) ? Math.min(100, Math.max(0, Math.trunc(p))) : 0;
}

/** The status an `update_status` answer gives; null for "idle" and for anything unknown. */
export function statusFromHost(answer: unknown): UpdateStatus | null {
  const phase = field(answer, 'phase');
  if (phase !== 'available' && phase !== 'downloading' && phase !== 'ready') return null;
  return { phase, version: text(field(answer, 'version')), percent: 0 };
}

/**
 * The bar's content for a status.
 * @param status the status shown (the last one while the bar fades out)
 * @param onClick the click for the clickable phases
 * @param leaving whether the bar is fading out
 */
export function updateBarFor(status: UpdateStatus, onClick: () => void, leaving: boolean): NoticeBarSpec {
  const icon = (Icon: typeof Download) => <Icon className="size-4" strokeWidth={1.75} />;
  switch (status.phase) {
    case 'available':
      return { icon: icon(CircleArrowUp), text: translate('update.available', { v: status.version ?? '' }), onClick, leaving };
    case 'downloading':
      return { icon: icon(Download), text: translate('update.downloading', { p: status.percent }), end: 'none', leaving };
    case 'ready':
      return { icon: icon(CircleArrowUp), text: translate('update.ready'), onClick, leaving };
    case 'failed':
      return { icon: icon(TriangleAlert), text: translate('update.failed'), end: 'close', onClick, leaving };
  }
}

/**
 * The update status of this main window.
 * @param options.modalRef the window's modal-dialog flag
 * @returns the status, the dialog's state and answer, and the bar
 */
export function useUpdateState({ modalRef }: UseUpdateStateOptions): UpdateStateApi {
  // The last non-null status stays while the bar fades out.
  const [{ upd, last }, setStatus] = useState<{ upd: UpdateStatus | null; last: UpdateStatus | null }>({
    upd: null,
    last: null,
  });
  const [updOpen, setUpdOpen] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const set = useCallback(
    (next: (prev: UpdateStatus | null) => UpdateStatus | null) =>
      setStatus((s) => {
        const upd = next(s.upd);
        return { upd, last: upd ?? s.last };
      }),
    [],
  );

  useEffect(() => {
    let live = true;
    // An event that arrives before the host's answer is newer than that answer.
    let heard = false;
    const offs: UnlistenFn[] = [];
    const on = (event: string, next: (payload: unknown, prev: UpdateStatus | null) => UpdateStatus) => {
      listen<unknown>(event, (payload) => {
        heard = true;
        set((prev) => next(payload, prev));
      }).then(
        (off) => (live ? offs.push(off) : off()),
        () => undefined,
      );
    };
    invoke<unknown>('update_status').then(
      (answer) => {
        if (live && !heard) set(() => statusFromHost(answer));
      },
      () => undefined,
    );
    on('update-available', (p) => ({ phase: 'available', version: text(field(p, 'version')), percent: 0 }));
    on('update-progress', (p, prev) => ({ phase: 'downloading', version: prev?.version, percent: percentOf(p) }));
    on('update-ready', (p) => ({ phase: 'ready', version: text(field(p, 'version')), percent: 0 }));
    on('update-failed', () => ({ phase: 'failed', percent: 0 }));
    return () => {
      live = false;
      for (const off of offs) off();
    };
  }, [set]);

  const fadeTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  useEffect(() => () => clearTimeout(fadeTimer.current ?? undefined), []);

  const onBarClick = () => {
    if (!upd) return;
    setLeaving(true);
    clearTimeout(fadeTimer.current ?? undefined);
    fadeTimer.current = setTimeout(() => setLeaving(false), NOTICE_FADE_MS);
    if (upd.phase === 'failed') {
      set(() => null);
      return;
    }
    modalRef.current = true;
    setUpdOpen(true);
  };

  const decideUpd = (accepted: boolean) => {
    modalRef.current = false;
    setUpdOpen(false);
    if (!accepted) {
      set(() => null);
    } else if (upd?.phase === 'ready') {
      invoke('update_restart', { restart: true }).catch(() => undefined);
    } else {
      set((prev) => ({ phase: 'downloading', version: prev?.version, percent: 0 }));
      invoke('update_download').catch(() => undefined);
    }
  };

  const shown = upd ?? (leaving ? last : null);
  const visible = (upd !== null && !updOpen) || leaving;
  const updateBar = visible && shown ? updateBarFor(shown, onBarClick, leaving) : null;
  const dialog =
    updOpen && upd ? (
      <UpdateDialog
        ready={upd.phase === 'ready'}
        version={upd.version}
        current={bridge().appVersion()}
        onDecide={decideUpd}
      />
    ) : null;
  return { upd, updOpen, decideUpd, updateBar, dialog };
}
