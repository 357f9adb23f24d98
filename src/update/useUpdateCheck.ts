/**
 * The settings page's update check: its outcome as a short text, and a guard against a second check while one
 * runs. The page does not listen to update events: a check that finds an update makes the host tell the main
 * windows.
 */
import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../common/bridge';
import type { TextRef } from '../common/i18n';

/** "Restart to update to version {v}" when the host's status is ready; null otherwise. */
export function pendingRestartText(answer: unknown): TextRef | null {
  if (!answer || typeof answer !== 'object') return null;
  const { phase, version } = answer as Record<string, unknown>;
  return phase === 'ready' && typeof version === 'string' ? ['update.pendingRestart', { v: version }] : null;
}

const status = () => invoke<unknown>('update_status').catch(() => null);

/**
 * The check behind the About page's row.
 * @returns `updateText` (null: no text), `updateBusy`, and `onUpdateCheck`
 */
export function useUpdateCheck() {
  const [updateText, setUpdateText] = useState<TextRef | null>(null);
  const [updateBusy, setUpdateBusy] = useState(false);
  const busy = useRef(false);

  useEffect(() => {
    let live = true;
    void status().then((answer) => {
      const pending = pendingRestartText(answer);
      if (live && pending && !busy.current) setUpdateText(pending);
    });
    return () => {
      live = false;
    };
  }, []);

  const onUpdateCheck = useCallback(async () => {
    if (busy.current) return;
    busy.current = true;
    setUpdateBusy(true);
    setUpdateText('update.checking');
    const answer = await invoke<unknown>('update_check').catch(() => 'failed');
    const st = answer === 'available' || answer === 'ready' ? await status() : null;
    const version = st && typeof st === 'object' ? (st as Record<string, unknown>).version : undefined;
    let next: TextRef = 'update.checkFailed';
    if (answer === 'latest') next = 'update.latest';
    else if (answer === 'available') next = ['update.available', { v: typeof version === 'string' ? version : '' }];
    else if (answer === 'ready') next = pendingRestartText(st) ?? 'update.checkFailed';
    setUpdateText(next);
    busy.current = false;
    setUpdateBusy(false);
  }, []);

  return { updateText, updateBusy, onUpdateCheck };
}
