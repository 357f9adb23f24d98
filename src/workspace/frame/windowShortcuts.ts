/**
 * The window shortcuts' step of the key path, run against this window's store and editing controller.
 */
import type { EditController } from '../edit/controller';
import { copyAs } from '../edit/selection';
import type { KeyStep } from '../keyPath';
import { closeTabs } from '../live/close';
import { viewById } from '../model';
import { activateTab, openMarkdownDialog, openPath } from '../open/open';
import type { WindowStore } from '../windowStore';
import { createWindowKeyHandler, type WindowKeyOps } from './windowKeys';

/** Copies the selection as text when it lies in a document; answers whether it did. */
function copyText(): boolean {
  const sel = window.getSelection();
  const anchor = sel?.anchorNode;
  const el = anchor instanceof Element ? anchor : anchor?.parentElement;
  if (!sel || sel.isCollapsed || !el?.closest('.doc')) return false;
  copyAs(false);
  return true;
}

export function windowShortcuts(
  store: WindowStore,
  edit: EditController,
  ops: Pick<WindowKeyOps, 'save' | 'openSettings' | 'zoom' | 'newWindow'>,
): KeyStep {
  return createWindowKeyHandler({
    ...ops,
    blocked: store.blocked,
    undoRedo: (redo) => edit.undoRedo(redo),
    commitEdit: () => void edit.commitEdit(),
    open: () => void openMarkdownDialog((path) => openPath(store, path)),
    activeView: () => {
      const view = viewById(store.views(), store.activeViewId());
      return view ? { id: view.id, paths: view.tabs.map((t) => t.path), activePath: view.activePath } : null;
    },
    activateTab: (viewId, path) => activateTab(store, viewId, path),
    closeTab: (viewId, path) => void closeTabs(store, viewId, [path]),
    copyText,
    selectDocument: () => edit.selectDocument(),
  });
}
