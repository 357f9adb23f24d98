/**
 * The window shortcuts: keys with Ctrl (or Cmd) that act on the window rather than on edited text, and the zoom
 * steps of a document. `windowKeyAction` decides from the key alone; `createWindowKeyHandler` runs the decision
 * against the window's operations.
 */

/** What a key press of the window does. */
export type WindowKeyAction =
  | 'open'
  | 'save'
  | 'undo'
  | 'redo'
  | 'nextTab'
  | 'prevTab'
  | 'closeTab'
  | 'settings'
  | 'newWindow'
  | 'zoomIn'
  | 'zoomOut'
  | 'zoomReset'
  | 'copyText'
  | 'selectAll';

/** The parts of a keydown event the decision reads. */
export interface KeyLike {
  key: string;
  /** The physical key; read only where the engine gives no key name. */
  code?: string;
  ctrlKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  altKey?: boolean;
  repeat?: boolean;
  isComposing?: boolean;
  /** Tag name of the event's target element, upper case. */
  targetTag?: string;
}

/**
 * The decision for one key press.
 * - `prevent`: the webview's default is cancelled (also while the shortcuts are blocked);
 * - `action`: what runs when not blocked, or null;
 * - `repeatable`: whether an auto-repeat runs it again.
 * Null: not a key of the window (left to the webview and to the editing keys).
 */
export function windowKeyAction(e: KeyLike): { action: WindowKeyAction | null; prevent: boolean; repeatable: boolean } | null {
  if (!e.ctrlKey && !e.metaKey) return null;
  // WebKitGTK names Shift+Tab (ISO_Left_Tab) "Unidentified"; its code still says Tab.
  const key = e.key === 'Unidentified' && e.code === 'Tab' ? 'tab' : e.key.toLowerCase();
  const field = e.targetTag === 'INPUT' || e.targetTag === 'TEXTAREA';
  switch (key) {
    case 'c':
      // Whether the webview's own copy is cancelled depends on the selection (see the handler).
      return e.shiftKey ? { action: 'copyText', prevent: false, repeatable: true } : null;
    case 'a':
      if (e.shiftKey || e.altKey || field) return null; // a field's own select-all
      return { action: 'selectAll', prevent: false, repeatable: true };
    case 'o':
      return { action: 'open', prevent: true, repeatable: true };
    case 's':
      return { action: 'save', prevent: true, repeatable: true };
    case 'z':
    case 'y':
      if (field) return null; // the field's own undo
      return { action: key === 'y' || e.shiftKey ? 'redo' : 'undo', prevent: true, repeatable: true };
    case 'tab':
      return { action: e.shiftKey ? 'prevTab' : 'nextTab', prevent: true, repeatable: true };
    case 'w':
      return { action: 'closeTab', prevent: true, repeatable: false };
    case ',':
      return { action: 'settings', prevent: true, repeatable: false };
    case 'n':
      return e.shiftKey ? { action: 'newWindow', prevent: true, repeatable: false } : null;
    case '=':
    case '+':
      return { action: 'zoomIn', prevent: true, repeatable: true };
    case '-':
    case '_':
      return { action: 'zoomOut', prevent: true, repeatable: true };
    case '0':
      return { action: 'zoomReset', prevent: true, repeatable: true };
    default:
      return null;
  }
}

/** Actions that an input method's composition suspends. */
const COMPOSITION_SENSITIVE = new Set<WindowKeyAction>([
  'nextTab',
  'prevTab',
  'closeTab',
  'settings',
  'newWindow',
  'zoomIn',
  'zoomOut',
  'zoomReset',
]);

/** The window operations the shortcuts run. Missing ones make their keys do nothing (still cancelled). */
export interface WindowKeyOps {
  /** True while the settings shade or a modal dialog is shown. */
  blocked: () => boolean;
  open?: () => void;
  save?: () => void;
  undoRedo?: (redo: boolean) => void;
  /** The active view's tab paths and active path; null without views. */
  activeView: () => { id: number; paths: readonly string[]; activePath: string | null } | null;
  /** Commits a running edit before a tab changes. */
  commitEdit?: () => void;
  activateTab: (viewId: number, path: string) => void;
  closeTab: (viewId: number, path: string) => void;
  openSettings: () => void;
  newWindow?: () => void;
  zoom: (path: string, direction: 1 | -1 | 0) => void;
  /** Copies the selection as text when it lies in a document; answers whether it did. Runs also while blocked. */
  copyText?: () => boolean;
  /** Selects the whole document of the edited or active view; answers whether it did. */
  selectDocument?: () => boolean;
}

/** Runs one decided action; answers nothing. */
function run(action: WindowKeyAction, ops: WindowKeyOps): void {
  switch (action) {
    case 'open':
      return ops.open?.();
    case 'save':
      return ops.save?.();
    case 'undo':
    case 'redo':
      return ops.undoRedo?.(action === 'redo');
    case 'settings':
      return ops.openSettings();
    case 'newWindow':
      return ops.newWindow?.();
    default:
  }
  const view = ops.activeView();
  if (!view || view.activePath === null) return;
  const path = view.activePath;
  switch (action) {
    case 'nextTab':
    case 'prevTab': {
      if (view.paths.length < 2) return;
      const at = view.paths.indexOf(path);
      const n = view.paths.length;
      ops.commitEdit?.();
      ops.activateTab(view.id, view.paths[(at + (action === 'nextTab' ? 1 : -1) + n) % n]);
      return;
    }
    case 'closeTab':
      ops.commitEdit?.();
      ops.closeTab(view.id, path);
      return;
    case 'zoomIn':
      return ops.zoom(path, 1);
    case 'zoomOut':
      return ops.zoom(path, -1);
    case 'zoomReset':
      return ops.zoom(path, 0);
    default:
  }
}

/**
 * The window shortcuts' step of the page's key path: true for a key of the window (whether or not it acted).
 * @param ops reads the newest window state on every key
 */
export function createWindowKeyHandler(ops: WindowKeyOps): (event: KeyboardEvent) => boolean {
  return (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const decided = windowKeyAction({
      key: event.key,
      code: event.code,
      ctrlKey: event.ctrlKey,
      metaKey: event.metaKey,
      shiftKey: event.shiftKey,
      altKey: event.altKey,
      repeat: event.repeat,
      isComposing: event.isComposing,
      targetTag: target?.tagName,
    });
    if (!decided) return false;
    if (decided.prevent) event.preventDefault();
    const { action } = decided;
    if (action === 'copyText') {
      if (ops.copyText?.()) event.preventDefault();
      return true;
    }
    if (action === 'selectAll') {
      if (!ops.blocked() && ops.selectDocument?.()) event.preventDefault();
      return true;
    }
    if (!action || ops.blocked()) return true;
    if (event.repeat && !decided.repeatable) return true;
    if (event.isComposing && COMPOSITION_SENSITIVE.has(action)) return true;
    run(action, ops);
    return true;
  };
}

// Zoom stepping and storage live with the rail; the key table re-exports them for its handler.
export { nextZoom, zoomDocument, type ZoomStore } from '../rail/zoom';
