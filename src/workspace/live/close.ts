/**
 * Closing tabs and the window: unsaved changes (an open edit counts) are never dropped without a question.
 */
import { bridge, currentWindow, invoke } from '../../common/bridge';
import { APP_TITLE } from '../../common/constants';
import { translate } from '../../common/i18n';
import { viewById } from '../model';
import { removeTab } from '../open/open';
import { usageHit } from '../../telemetry/usage';
import type { WindowStore } from '../windowStore';

const ask = (text: string): Promise<boolean> =>
  bridge()
    .ask(text, { title: APP_TITLE, kind: 'warning' })
    .catch(() => false);

/**
 * Closes these tabs of the view, asking once first when some of them hold unsaved changes.
 * @returns true when they were closed
 */
export async function closeTabs(store: WindowStore, viewId: number, paths: readonly string[]): Promise<boolean> {
  usageHit('close_tab');
  const view = viewById(store.views(), viewId);
  if (!view) return false;
  const dirty = view.tabs.filter((t) => paths.includes(t.path) && t.dirty);
  if (dirty.length === 1 && !(await ask(translate('file.unsavedClose', { name: dirty[0].name })))) return false;
  if (dirty.length > 1) {
    const list = dirty.map((t) => `• ${t.name}`).join('\n');
    if (!(await ask(translate('file.unsavedCloseList', { list })))) return false;
  }
  for (const path of paths) removeTab(store, viewId, path);
  return true;
}

/** The number of tabs with unsaved changes, counting a document with an open edit that could not be committed. */
export function unsavedCount(store: WindowStore): number {
  store.edit.commit();
  const edited = store.edit.editedPath();
  let n = 0;
  for (const v of store.views()) for (const t of v.tabs) if (t.dirty || t.path === edited) n++;
  return n;
}

/**
 * The window's close request: asks when tabs hold unsaved changes; otherwise, or on "Yes", saves the session and
 * destroys the window. "No" keeps the window and withdraws a pending update restart.
 * @returns the handler; a request arriving while one is being handled is ignored
 */
export function createCloseHandler(store: WindowStore, saveSession: () => Promise<void>): () => Promise<void> {
  let busy = false;
  return async () => {
    if (busy) return;
    busy = true;
    try {
      const n = unsavedCount(store);
      if (n > 0 && !(await ask(translate('file.unsavedQuit', { n })))) {
        await invoke('update_restart', { restart: false }).catch(() => undefined);
        return;
      }
      await saveSession().catch(() => undefined);
      await currentWindow()
        .destroy()
        .catch(() => undefined);
    } finally {
      busy = false;
    }
  };
}
