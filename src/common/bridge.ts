/**
 * The pages' only road to the host. Everything else in the pages calls these functions and knows nothing of the
 * transport, so unit tests swap the whole bridge for a fake (`setBridge`).
 *
 * Transport (see host/src/main/ipc.cc):
 * - commands: POST `ipc://localhost/<command>` with a JSON object body (or raw bytes plus headers for
 *   `save_image`); 200 answers the JSON result, any other status a JSON string with the error text;
 * - shell operations: POST `ipc://localhost/shell/<group>.<op>` with a JSON object body, checked against the
 *   window kind's capabilities by the host;
 * - host to page: the host calls `window.__lorvex.dispatch(event, payload)`; window events arrive as the events
 *   `window:close-requested`, `window:focus`, `window:blur`, `window:resized`, `window:moved`;
 * - the host injects `window.__LORVEX_INIT__ = {label, version}` before any page script runs.
 */

export type UnlistenFn = () => void;

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  multiple?: boolean;
  directory?: boolean;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

export interface MessageOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
  okLabel?: string;
}

export interface AskOptions {
  title?: string;
  kind?: 'info' | 'warning' | 'error';
  okLabel?: string;
  cancelLabel?: string;
}

/** Geometry in physical pixels. */
export interface PhysicalRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

/** The current window's operations. Which of them a window may call is decided by the host. */
export interface CurrentWindow {
  readonly label: string;
  show(): Promise<void>;
  setFocus(): Promise<void>;
  minimize(): Promise<void>;
  maximize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  isMaximized(): Promise<boolean>;
  isMinimized(): Promise<boolean>;
  isFocused(): Promise<boolean>;
  isVisible(): Promise<boolean>;
  /** Asks to close: the page's own close-request handlers run first. */
  close(): Promise<void>;
  destroy(): Promise<void>;
  startDragging(): Promise<void>;
  /** Inner position and size, physical pixels. */
  innerRect(): Promise<PhysicalRect>;
  /** Outer position and size, physical pixels. */
  outerRect(): Promise<PhysicalRect>;
  scaleFactor(): Promise<number>;
  /** Inner size, physical pixels. */
  setSize(width: number, height: number): Promise<void>;
  /** Outer position, physical pixels. */
  setPosition(x: number, y: number): Promise<void>;
  /** The handler decides: the window closes only when the page destroys it. */
  onCloseRequested(handler: () => void): Promise<UnlistenFn>;
  onFocusChanged(handler: (focused: boolean) => void): Promise<UnlistenFn>;
  onResized(handler: () => void): Promise<UnlistenFn>;
  onMoved(handler: () => void): Promise<UnlistenFn>;
}

export interface Bridge {
  /** Calls a host command with a JSON object of arguments; rejects with the host's error text. */
  invoke<T = unknown>(command: string, args?: Record<string, unknown>): Promise<T>;
  /** Calls a host command with a raw body and request headers (`save_image`). */
  invokeRaw<T = unknown>(command: string, body: Uint8Array, headers: Record<string, string>): Promise<T>;
  /** Listens to an event addressed to this window or to all windows. */
  listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<UnlistenFn>;
  /** Sends an event to every window. */
  emit(event: string, payload?: unknown): Promise<void>;
  /** Sends an event to the window with the given label. */
  emitTo(target: string, event: string, payload?: unknown): Promise<void>;
  /** The URL under which the host serves a local file to the pages. */
  assetUrl(path: string): string;
  /** The application version of the manifest. */
  appVersion(): string;
  /** The user's home folder; rejects when the platform does not know it. */
  homeDir(): Promise<string>;
  readonly currentWindow: CurrentWindow;
  openUrl(url: string): Promise<void>;
  message(text: string, options?: MessageOptions): Promise<void>;
  /** Two-button question; true for the confirming button. */
  ask(text: string, options?: AskOptions): Promise<boolean>;
  /** Open chooser: chosen paths, or null when cancelled. */
  openDialog(options?: OpenDialogOptions): Promise<string[] | null>;
  /** Save chooser: the chosen path, or null when cancelled. */
  saveDialog(options?: SaveDialogOptions): Promise<string | null>;
}

let current: Bridge | null = null;

/** Replaces the bridge (unit tests install a fake; the pages install the host bridge at start). */
export function setBridge(bridge: Bridge | null): void {
  current = bridge;
}

/** The installed bridge. Throws when none is installed: call `installHostBridge()` or `setBridge()` first. */
export function bridge(): Bridge {
  if (!current) throw new Error('No bridge installed: call installHostBridge() at page start or setBridge() in tests');
  return current;
}

export const invoke = <T = unknown>(command: string, args?: Record<string, unknown>): Promise<T> =>
  bridge().invoke<T>(command, args);
export const invokeRaw = <T = unknown>(command: string, body: Uint8Array, headers: Record<string, string>): Promise<T> =>
  bridge().invokeRaw<T>(command, body, headers);
export const listen = <T = unknown>(event: string, handler: (payload: T) => void): Promise<UnlistenFn> =>
  bridge().listen<T>(event, handler);
export const emit = (event: string, payload?: unknown): Promise<void> => bridge().emit(event, payload);
export const emitTo = (target: string, event: string, payload?: unknown): Promise<void> =>
  bridge().emitTo(target, event, payload);
export const assetUrl = (path: string): string => bridge().assetUrl(path);
export const currentWindow = (): CurrentWindow => bridge().currentWindow;
