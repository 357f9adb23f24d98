/**
 * Feature-use counting of the main page. Counting reaches the host only while this page's switch is on; the switch
 * follows the user's consent (`privacy.usage`) through `useTelemetry`. Nothing ever waits for a count, and a failed
 * count changes nothing.
 */
import { useEffect, useRef } from 'react';
import { invoke } from '../../common/bridge';
import { windowLabel } from '../../common/paths';
import { defaultSettings, type Settings } from '../../common/settings';

/** The use names the main page counts. */
export type UsageName =
  | 'open_file'
  | 'new_tab'
  | 'close_tab'
  | 'save'
  | 'undo'
  | 'redo'
  | 'toc'
  | 'history'
  | 'lock_toggle'
  | 'tts'
  | 'doc_settings'
  | 'rail_fold'
  | 'zoom'
  | 'edit_start'
  | 'insert_block'
  | 'edit_commit'
  | 'task_toggle'
  | 'settings'
  | 'split_view'
  | 'collapse_section'
  | 'new_window'
  | 'copy_file_path'
  | 'open_drop'
  | 'select_all'
  | 'copy_markdown'
  | 'copy_text'
  | 'feedback_open';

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
 * The page's telemetry hook, usage half: in the window `main` alone, sends the default preferences once at mount;
 * then the usage switch follows `privacy.usage`, and the host is told to forget its counts when consent is withdrawn
 * while the page is open (never at start, once per withdrawal).
 * @param options.settings the window's current preferences
 */
export function useTelemetry({ settings }: { settings: Settings }): void {
  const remembered = useRef(false);
  const on = settings.privacy?.usage === true;

  useEffect(() => {
    if (windowLabel() !== 'main') return;
    invoke('usage_defaults', { defaults: defaultSettings() }).catch(() => undefined);
  }, []);

  useEffect(() => {
    setUsageEnabled(on);
    if (remembered.current && !on) invoke('usage_clear').catch(() => undefined);
    remembered.current = on;
  }, [on]);
}
