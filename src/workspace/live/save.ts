/**
 * Saving the shown document of the active view: only on the user's request (Ctrl+S, the title bar's button). The
 * write never goes over a change made outside without asking, and a vanished file is written where the user says.
 */
import { bridge, invoke } from '../../common/bridge';
import { APP_TITLE, MARKDOWN_EXTENSIONS } from '../../common/constants';
import { translate } from '../../common/i18n';
import { errorMessage, fileExists, isMarkdownPath } from '../../common/paths';
import { activeTabOf, findTab, viewById } from '../model';
import { removeTab } from '../open/open';
import { fileTime, readDocument } from '../open/read';
import { usageHit } from '../../telemetry/usage';
import { askReload, mapTabs } from './reload';
import { followRename } from './rename';
import type { WindowStore } from '../windowStore';

/** A time no file has: the poll takes the file for changed and reloads it (or asks, when the tab is dirty). */
const CHANGED_SINCE = -1;

/**
 * The file time to keep for the text just written. The time alone cannot tell the save's own write from another
 * program's just after it, so the text is read back with it (the time first, in one batch): when the file no longer
 * holds what was written, it changed outside and must not be taken for the save's.
 */
async function savedTime(path: string, text: string): Promise<number | null> {
  const read = await readDocument(path);
  if ('failure' in read) return fileTime(path);
  return read.source === text ? read.mtime : CHANGED_SINCE;
}

/** A stop inside the save that is not a failure (the user cancelled or chose to reload). */
const STOP = Symbol('stop');

/**
 * Another tab of the window holding the "Save as" target is closed first (asking when it holds unsaved changes),
 * so no tab is left showing a text the file no longer has.
 */
async function clearTarget(store: WindowStore, target: string): Promise<void> {
  const other = findTab(store.views(), target);
  if (!other) return;
  if (other.tab.dirty) {
    const ok = await bridge()
      .ask(translate('file.unsavedClose', { name: other.tab.name }), { title: APP_TITLE, kind: 'warning' })
      .catch(() => false);
    if (!ok) throw STOP;
  }
  const again = findTab(store.views(), target);
  if (again) removeTab(store, again.view.id, target);
}

/** Saves the active tab of the active view. Never fails: failures are shown in a message box. */
export async function saveActiveDocument(store: WindowStore): Promise<void> {
  usageHit('save');
  const commit = store.edit.commit();
  const views = store.views();
  const view = viewById(views, store.activeViewId()) ?? views[0];
  const start = activeTabOf(view);
  if (!start) return;
  const path = start.path;
  const tab = findTab(store.views(), path)?.tab ?? start;
  if (tab.source === null) return;
  const text = tab.source;
  const changed = tab.dirty || (commit.changed && commit.path === path);
  const exists = await fileExists(path);
  if (!changed && exists) return;

  store.saving.current = true;
  try {
    let target = path;
    if (!exists) {
      const answer = await store.askMissingFile(tab.name);
      if (answer === 'cancel') return;
      if (answer === 'saveAs') {
        const chosen = await bridge().saveDialog({
          defaultPath: path,
          filters: [{ name: 'Markdown', extensions: [...MARKDOWN_EXTENSIONS] }],
        });
        if (typeof chosen !== 'string' || chosen === '') return;
        if (!isMarkdownPath(chosen)) throw new Error('unsupported_type');
        target = chosen;
      }
    }
    if (target === path) {
      const t = await fileTime(path);
      const held = findTab(store.views(), path)?.tab;
      if (held && t !== null && held.mtime !== null && t !== held.mtime && (await askReload(store, held, t))) return;
    } else {
      await clearTarget(store, target);
    }
    await invoke('write_text_file', { path: target, content: text });
    if (target !== path) followRename(store, path, target, true);
    store.missingSince.delete(target);
    const mtime = await savedTime(target, text);
    store.versions.recordVersion(target, text, 'app');
    // Clean only when the tab still holds what was written: a change made during the write was measured against the
    // text saved before, so an undo back to that text looked clean although the file now holds another.
    store.setViews((list) => mapTabs(list, target, (t) => ({ ...t, saved: text, dirty: t.source !== text, missing: false, mtime })));
  } catch (failure) {
    if (failure === STOP) return;
    await bridge()
      .message(translate('file.saveFailed', { err: errorMessage(failure) }), { title: APP_TITLE, kind: 'error' })
      .catch(() => undefined);
  } finally {
    store.saving.current = false;
  }
}

/** Whether the title bar's save button is on: the active tab has a text and is dirty, or typed into in a session. */
export function canSave(store: Pick<WindowStore, 'views' | 'activeViewId' | 'edit'>): boolean {
  const views = store.views();
  const tab = activeTabOf(viewById(views, store.activeViewId()) ?? views[0]);
  return !!tab && tab.source !== null && (tab.dirty || store.edit.typedPath() === tab.path);
}
