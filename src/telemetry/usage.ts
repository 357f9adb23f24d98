/**
 * Feature-use counting of the main page and the page's telemetry hook. Counting reaches the host only while this
 * page's switch is on; the switch follows the user's consent (`privacy.usage`) through `useTelemetry`. Nothing ever
 * waits for a count, and a failed count changes nothing. The hook also opens the feedback dialog and sends what it
 * gives.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../common/bridge';
import { windowLabel } from '../common/paths';
import { translate } from '../common/i18n';
import { defaultSettings, type Settings } from '../common/settings';
import { showNotice } from '../workspace/notices/notices';
import { feedbackNotice, type FeedbackKind } from './feedback';

/** The use names the main page counts, each once per use of its feature. */
export const USAGE_NAMES = [
  'open_file',
  'new_tab',
  'close_tab',
  'save',
  'undo',
  'redo',
  'toc',
  'history',
  'lock_toggle',
  'tts',
  'doc_settings',
  'rail_fold',
  'zoom',
  'edit_start',
  'insert_block',
  'edit_commit',
  'task_toggle',
  'settings',
  'split_view',
  'collapse_section',
  'new_window',
  'copy_file_path',
  'open_drop',
  'select_all',
  'copy_markdown',
  'copy_text',
  'feedback_open',
] as const;

export type UsageName = (typeof USAGE_NAMES)[number];

let usageEnabled = false;

/** Turns this page's counting on or off (any value, taken as true or false). */
export function setUsageEnabled(on: unknown): void {
  usageEnabled = !!on;
}

/** Whether this page counts now. */
export const isUsageEnabled = (): boolean => usageEnabled;

/** Counts one use of a feature while the switch is on; otherwise nothing. */
export function usageHit(name: UsageName): void {
  if (!usageEnabled) return;
  invoke('usage_hit', { name }).catch(() => undefined);
}

/**
 * Asks the host for the operating-system description and hands it on as text; a failure keeps the text as it was.
 * The report and feedback dialogs show it.
 */
export function askOsString(setOsStr: (os: string) => void): void {
  invoke<unknown>('os_string').then(
    (os) => setOsStr(typeof os === 'string' ? os : String(os ?? '')),
    () => undefined,
  );
}

export interface TelemetryOptions {
  /** The window's current preferences. */
  settings: Settings;
  /** The window's modal flag: set while the feedback dialog is open. */
  modalRef: { current: boolean };
  /** Sets the window's operating-system text. */
  setOsStr: (os: string) => void;
}

export interface TelemetryApi {
  /** The feedback dialog is open. */
  fbOpen: boolean;
  /** Counts the use, asks for the operating-system text and opens the feedback dialog at once. */
  openFeedback: () => void;
  closeFeedback: () => void;
  /** Hands a feedback to the host and posts the notice for its outcome; settles after the notice. */
  sendFeedback: (kind: FeedbackKind, body: string) => Promise<void>;
}

/**
 * Sends a feedback without contact and tells the outcome in a notice: sent, kept for the next start, or lost.
 * @param body the cleaned text
 */
export async function sendFeedback(kind: FeedbackKind, body: string): Promise<void> {
  let notice: ReturnType<typeof feedbackNotice>;
  try {
    notice = feedbackNotice(await invoke<unknown>('feedback_send', { kind, body, contact: null }));
  } catch {
    notice = feedbackNotice(null, true);
  }
  showNotice(translate(notice.text), notice.sub ? translate(notice.sub) : null, notice.kind);
}

/**
 * The page's telemetry hook. In the window `main` alone, sends the default preferences once at mount; the usage
 * switch follows `privacy.usage`, and the host is told to forget its counts when consent is withdrawn while the
 * page is open (never at start, once per withdrawal). It also holds whether the feedback dialog is open.
 */
export function useTelemetry({ settings, modalRef, setOsStr }: TelemetryOptions): TelemetryApi {
  const remembered = useRef(false);
  const on = settings.privacy?.usage === true;
  const [fbOpen, setFbOpen] = useState(false);

  useEffect(() => {
    if (windowLabel() !== 'main') return;
    invoke('usage_defaults', { defaults: defaultSettings() }).catch(() => undefined);
  }, []);

  useEffect(() => {
    setUsageEnabled(on);
    if (remembered.current && !on) invoke('usage_clear').catch(() => undefined);
    remembered.current = on;
  }, [on]);

  const openFeedback = useCallback(() => {
    usageHit('feedback_open');
    askOsString(setOsStr);
    modalRef.current = true;
    setFbOpen(true);
  }, [modalRef, setOsStr]);

  const closeFeedback = useCallback(() => {
    modalRef.current = false;
    setFbOpen(false);
  }, [modalRef]);

  return { fbOpen, openFeedback, closeFeedback, sendFeedback };
}
