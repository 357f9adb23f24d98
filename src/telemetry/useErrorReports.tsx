/**
 * The main page's error reports: its uncaught errors and rejected promises, and in the window `main` the host's
 * crash record of the previous run, become scrubbed reports. Unless the user chose to send them without
 * confirmation, nothing leaves before the user has seen it: the error bar opens the report dialog, which decides
 * the oldest waiting report.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { TriangleAlert } from 'lucide-react';
import { invoke } from '../common/bridge';
import { translate } from '../common/i18n';
import { windowLabel } from '../common/paths';
import type { Settings } from '../common/settings';
import { NOTICE_FADE_MS, type NoticeBarSpec } from '../workspace/notices/notices';
import {
  captureReport,
  decideFirst,
  newReportBook,
  reportFromCrash,
  reportFromError,
  type ErrorReport,
} from './reports';
import { askOsString } from './usage';

export interface ErrorReportsOptions {
  /** Replaces the preferences; the store writes them. */
  setSettings: (next: Settings | ((current: Settings) => Settings)) => void;
  /** The latest preferences (the defaults until `settings.json` has been read). */
  settingsRef: { readonly current: Settings };
  /** `settings.json` as last read; null until the first read succeeded. */
  settingsFile: object | null;
  /** The window's modal flag: set while the report dialog is open. */
  modalRef: { current: boolean };
  setOsStr: (os: string) => void;
}

export interface ErrorReportsApi {
  /** Reports waiting for a decision, oldest first (at most five). */
  errPending: readonly ErrorReport[];
  /** The report dialog is open. */
  errOpen: boolean;
  /** The dialog's answer on the first waiting report. */
  decideError: (send: boolean, always: boolean) => void;
  /** The notice bar while reports wait and the dialog is closed, or while it fades; else null. */
  errorBar: NoticeBarSpec | null;
}

function sendErrorReport(report: ErrorReport): void {
  const { kind, message, location, occurredAt, fingerprint, count } = report;
  invoke('error_send', { kind, message, location, occurredAt, fingerprint, count }).catch(() => undefined);
}

/** The web view's error event for size reports left to the next frame. */
const SIZE_REPORTS_DEFERRED = /^ResizeObserver loop/;

/**
 * The error reports of this main page.
 * @param options see `ErrorReportsOptions`
 */
export function useErrorReports({
  setSettings,
  settingsRef,
  settingsFile,
  modalRef,
  setOsStr,
}: ErrorReportsOptions): ErrorReportsApi {
  const book = useRef(newReportBook());
  // Renders follow the list's membership only: a count that grows changes nothing shown.
  const [errPending, setErrPending] = useState<readonly ErrorReport[]>([]);
  const [errOpen, setErrOpen] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const shownCrash = useRef(false);

  const capture = useCallback(
    (make: () => ErrorReport | null) => {
      try {
        const outcome = captureReport(book.current, make(), settingsRef.current.privacy?.autoError === true);
        if (outcome.kind === 'send') sendErrorReport(outcome.report);
        else if (outcome.kind === 'added') setErrPending(book.current.pending);
      } catch {
        // A fault while reporting is not reported again: that could go on for ever.
      }
    },
    [settingsRef],
  );

  useEffect(() => {
    const onError = (event: ErrorEvent) => {
      // The web view's word that some size reports wait for the next frame (a drawing fitted to its block in the
      // frame it is laid out in): nothing failed.
      if (!event.error && SIZE_REPORTS_DEFERRED.test(event.message ?? '')) return;
      capture(() => reportFromError('webview_unhandled', event.error, event.message));
    };
    const onRejection = (event: PromiseRejectionEvent) => capture(() => reportFromError('webview_unhandled', event.reason));
    window.addEventListener('error', onError);
    window.addEventListener('unhandledrejection', onRejection);
    return () => {
      window.removeEventListener('error', onError);
      window.removeEventListener('unhandledrejection', onRejection);
    };
  }, [capture]);

  // The host hands the crash record out once: only the window `main` asks, once the preferences are known.
  const crashAsked = useRef(false);
  useEffect(() => {
    if (settingsFile === null || crashAsked.current || windowLabel() !== 'main') return;
    crashAsked.current = true;
    invoke<unknown>('crash_take').then(
      (text) => {
        if (typeof text === 'string') capture(() => reportFromCrash(text));
      },
      () => undefined,
    );
  }, [settingsFile, capture]);

  const fadeTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(fadeTimer.current), []);

  const openErrorDialog = useCallback(() => {
    shownCrash.current = book.current.pending[0]?.crash === true;
    setLeaving(true);
    clearTimeout(fadeTimer.current);
    fadeTimer.current = setTimeout(() => setLeaving(false), NOTICE_FADE_MS);
    askOsString(setOsStr);
    modalRef.current = true;
    setErrOpen(true);
  }, [modalRef, setOsStr]);

  const decideError = useCallback(
    (send: boolean, always: boolean) => {
      const hadOne = book.current.pending.length > 0;
      const sent = decideFirst(book.current, send);
      if (sent) {
        sendErrorReport(sent);
        if (always) setSettings((s) => ({ ...s, privacy: { ...s.privacy, autoError: true } }));
      }
      if (hadOne) setErrPending(book.current.pending);
      modalRef.current = false;
      setErrOpen(false);
    },
    [modalRef, setSettings],
  );

  const first = errPending[0];
  let errorBar: NoticeBarSpec | null = null;
  if ((first && !errOpen) || leaving) {
    const crash = leaving ? shownCrash.current : first?.crash === true;
    errorBar = {
      icon: <TriangleAlert className="size-4" strokeWidth={1.75} />,
      text: translate(crash ? 'privacy.errorPrev' : 'privacy.errorNow'),
      onClick: openErrorDialog,
      leaving,
    };
  }
  return { errPending, errOpen, decideError, errorBar };
}
