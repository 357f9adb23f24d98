/**
 * The bridge over the host's transport, installed once at page start by each page's entry script.
 *
 * Requests (page to host), all `POST`, answered 200 with the JSON result or an error status whose body is the
 * error text as a JSON string (a body that is no JSON string is taken as the text itself):
 * - command: `ipc://localhost/<command>`, body the JSON object of arguments (`{}` without arguments), sent as a
 *   plain string so the request stays CORS-simple (content type `text/plain;charset=UTF-8`);
 * - raw command (`invokeRaw`, for `save_image`): same address, body the raw bytes, content type
 *   `application/octet-stream` plus the caller's headers (`dir`, `base`). The host takes a call as raw exactly
 *   when its content type is `application/octet-stream`; the custom headers make the browser send a CORS
 *   preflight (`OPTIONS`) first, which the host answers;
 * - long text (`read_text_file`): a command of its own whose JSON string answer the page reads as it comes;
 * - batch: `ipc://localhost/batch`, body `{calls: [{name, args}]}`: the calls of a few quick commands made in one
 *   turn of the page travel together (`GATHERED`); the host runs them in order and answers 200 with one
 *   `{ok: true, value}` or `{ok: false, status, error}` per call;
 * - shell operation: `ipc://localhost/shell/<group>.<op>`, body a JSON object, same answers. The operation acts on
 *   the calling window; the host checks it against that window's capabilities.
 *
 * Shell operations (`?` marks a field that may be absent; the host then takes its default):
 *
 * | op                      | body                                                    | answer                          |
 * |-------------------------|---------------------------------------------------------|---------------------------------|
 * | `event.listen`          | {event}                                                 | null                            |
 * | `event.unlisten`        | {event}                                                 | null                            |
 * | `event.emit`            | {event, payload}                                        | null                            |
 * | `event.emit_to`         | {target, event, payload}                                | null                            |
 * | `window.show`           | {}                                                      | null                            |
 * | `window.set_focus`      | {}                                                      | null                            |
 * | `window.minimize`       | {}                                                      | null                            |
 * | `window.maximize`       | {}                                                      | null                            |
 * | `window.toggle_maximize`| {}                                                      | null                            |
 * | `window.is_maximized`   | {}                                                      | boolean                         |
 * | `window.is_minimized`   | {}                                                      | boolean                         |
 * | `window.is_focused`     | {}                                                      | boolean                         |
 * | `window.is_visible`     | {}                                                      | boolean                         |
 * | `window.close`          | {}                                                      | null (then `window:close-requested`) |
 * | `window.destroy`        | {}                                                      | null                            |
 * | `window.start_dragging` | {}                                                      | null                            |
 * | `window.inner_rect`     | {}                                                      | {x, y, width, height} physical  |
 * | `window.outer_rect`     | {}                                                      | {x, y, width, height} physical  |
 * | `window.scale_factor`   | {}                                                      | number                          |
 * | `window.set_size`       | {width, height} inner, physical px                      | null                            |
 * | `window.set_position`   | {x, y} outer, physical px                               | null                            |
 * | `dialog.message`        | {text, title?, kind?, okLabel?}                         | null                            |
 * | `dialog.ask`            | {text, title?, kind?, okLabel?, cancelLabel?}           | boolean (true: confirming button) |
 * | `dialog.open`           | {title?, multiple?, directory?, defaultPath?, filters?} | [path, ...] or null (cancelled) |
 * | `dialog.save`           | {title?, defaultPath?, filters?}                        | path or null (cancelled)        |
 * | `opener.open_url`       | {url}                                                   | null                            |
 * | `app.version`           | {}                                                      | text                            |
 * | `path.home_dir`         | {}                                                      | text (the user's home folder)   |
 *
 * `kind` is "info", "warning" or "error"; `filters` is [{name, extensions: [text]}]; a missing `payload` is null.
 *
 * Host to page: the host calls `window.__lorvex.dispatch(event, payload)` with the payload as an argument. The
 * page tells the host which events it listens to: `event.listen` when an event gets its first handler,
 * `event.unlisten` when its last handler goes (the host holds back `open-files` until the page listens to it,
 * and destroys a window itself on a close request while its page does not listen to `window:close-requested`).
 * Window events: `window:close-requested`, `window:focus`, `window:blur`, `window:resized`, `window:moved`
 * (payload null). An event without handlers is dropped.
 *
 * The host injects `window.__LORVEX_INIT__ = {label, version}` before any page script runs.
 */
import {
  setBridge,
  type AskOptions,
  type Bridge,
  type CurrentWindow,
  type MessageOptions,
  type OpenDialogOptions,
  type PhysicalRect,
  type SaveDialogOptions,
  type UnlistenFn,
} from './bridge';
import { slicePause } from './slices';

/** What the host injects before the page's scripts run. */
export interface HostInit {
  label: string;
  version: string;
}

/** The page's entry point for host-to-page events. */
export interface HostEntry {
  dispatch(event: string, payload: unknown): void;
}

declare global {
  interface Window {
    __LORVEX_INIT__?: HostInit;
    __lorvex?: HostEntry;
  }
}

const IPC = 'ipc://localhost/';
const ASSET = 'asset://localhost/';

// Lone surrogates cannot be UTF-8 encoded; the host sends paths as valid UTF-8, so they only come from page code.
const LONE_SURROGATE = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/g;

/**
 * The asset URL of a local file: the whole path as one percent-encoded segment, so the host gets the exact path
 * back by percent-decoding everything after `asset://localhost/`.
 * @param path absolute path of the file
 * @returns the URL; also safe inside CSS `url()` and HTML attributes (`'()*!` are encoded too)
 */
export function hostAssetUrl(path: string): string {
  const encoded = encodeURIComponent(path.replace(LONE_SURROGATE, '\uFFFD')).replace(
    /[!'()*]/g,
    (c) => '%' + c.charCodeAt(0).toString(16).toUpperCase(),
  );
  return ASSET + encoded;
}

/** Turns anything a failed call produced into the error text the bridge rejects with. */
function errorText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

async function send(path: string, body: string | Uint8Array, headers?: Record<string, string>): Promise<Response> {
  try {
    return await fetch(IPC + path, { method: 'POST', body: body as BodyInit, headers });
  } catch (err) {
    throw errorText(err);
  }
}

/** The error a failed call rejects with: the host's error text (a JSON string), else the body as it is. */
function failureOf(path: string, response: Response, text: string): string {
  let message: unknown = text;
  try {
    message = JSON.parse(text);
  } catch {
    // not JSON: the body is the text
  }
  return typeof message === 'string' && message !== '' ? message : text || `${path}: status ${response.status}`;
}

async function post<T>(path: string, body: string | Uint8Array, headers?: Record<string, string>): Promise<T> {
  const response = await send(path, body, headers);
  const text = await response.text().catch(() => '');
  if (!response.ok) throw failureOf(path, response, text);
  if (text === '') return null as T;
  try {
    return JSON.parse(text) as T;
  } catch {
    throw `${path}: reply is not JSON`;
  }
}

/**
 * Bytes of a long text's JSON decoded and unescaped in one slice (some 10-40 ms at 20 MB): the transport hands the
 * reply in pieces of up to 8 MB, whose decode alone held the page 73-78 ms.
 */
const TEXT_SLICE_BYTES = 1 << 20;

/**
 * A command whose answer is a long text (a document's): its JSON string is decoded and unescaped as it comes, a
 * slice at a time, the page drawing between slices (tasks alone let it draw no frame: a 20 MB text held it 276 ms).
 * A 20 MB text read whole and then parsed held the page for some 450 ms. A failure comes as for any command.
 */
async function postForText(name: string, args: Record<string, unknown>): Promise<string> {
  const path = encodeURIComponent(name);
  const response = await send(path, JSON.stringify(args));
  if (!response.ok) throw failureOf(path, response, await response.text().catch(() => ''));
  if (!response.body) throw `${name}: reply is not JSON`;
  const decoder = new TextDecoder('utf-8', { ignoreBOM: true });
  const text = new JsonTextReader();
  const reader = response.body.getReader();
  const pause = slicePause();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      for (let at = 0; at < value.length; at += TEXT_SLICE_BYTES) {
        await pause();
        text.add(decoder.decode(value.subarray(at, at + TEXT_SLICE_BYTES), { stream: true }));
      }
    }
    text.add(decoder.decode());
    // The joining of megabytes is a stop of its own.
    if (text.pieces > 2) await pause();
    return text.end();
  } catch {
    throw `${name}: reply is not JSON`;
  }
}

/**
 * Reads a JSON string given in pieces of its text: each piece is unescaped by the JSON parser, cut where no escape
 * runs across (an escape is at most six characters, and a run of backslashes starts at an escape's start).
 */
export class JsonTextReader {
  private held = '';
  private started = false;
  private readonly parts: string[] = [];

  /** How many pieces were unescaped so far. */
  get pieces(): number {
    return this.parts.length;
  }

  add(piece: string): void {
    let text = this.held + piece;
    if (!this.started) {
      if (text === '') return;
      if (text[0] !== '"') throw new SyntaxError('not a JSON string');
      text = text.slice(1);
      this.started = true;
    }
    // The closing quote and a possibly cut escape stay for the next piece.
    let cut = text.length - 6;
    if (cut <= 0) {
      this.held = text;
      return;
    }
    const slash = text.lastIndexOf('\\', cut - 1);
    if (slash >= 0 && slash >= cut - 6) {
      cut = slash;
      while (cut > 0 && text[cut - 1] === '\\') cut--;
    }
    if (cut > 0) this.parts.push(JSON.parse(`"${text.slice(0, cut)}"`) as string);
    this.held = text.slice(cut);
  }

  /** The whole string, once its last piece is in. */
  end(): string {
    if (!this.started || !this.held.endsWith('"')) throw new SyntaxError('not a JSON string');
    this.parts.push(JSON.parse(`"${this.held.slice(0, -1)}"`) as string);
    this.held = '';
    return this.parts.join('');
  }
}

/** Runs one shell operation of the calling window. */
function shellOp<T>(op: string, args: object = {}): Promise<T> {
  return post<T>('shell/' + op, JSON.stringify(args));
}

/** Runs a shell operation that answers nothing. */
async function act(op: string, args: object = {}): Promise<void> {
  await shellOp<null>(op, args);
}

/** Per event: the page's handlers and whether the host has been told that the page listens. */
interface EventEntry {
  handlers: Set<(payload: unknown) => void>;
  hostListening: boolean;
  /** Tells the host one change at a time, so a quick unlisten/listen pair cannot arrive swapped. */
  chain: Promise<void>;
}

/** Reports a failing event handler the way an uncaught error would be, without stopping the other handlers. */
function reportHandlerError(err: unknown): void {
  if (typeof globalThis.reportError === 'function') globalThis.reportError(err);
  else console.error(err);
}

/** The event table of one page: handlers by event name, kept in step with what the host believes. */
class Events {
  private readonly entries = new Map<string, EventEntry>();

  /** Brings the host's knowledge of `event` in line with whether it has handlers now. */
  private sync(event: string, entry: EventEntry): Promise<void> {
    const step = entry.chain.then(async () => {
      const want = entry.handlers.size > 0;
      if (want === entry.hostListening) return;
      await act(want ? 'event.listen' : 'event.unlisten', { event });
      entry.hostListening = want;
    });
    entry.chain = step.catch(() => undefined);
    return step;
  }

  async listen<T>(event: string, handler: (payload: T) => void): Promise<UnlistenFn> {
    let entry = this.entries.get(event);
    if (!entry) {
      entry = { handlers: new Set(), hostListening: false, chain: Promise.resolve() };
      this.entries.set(event, entry);
    }
    const own = entry;
    // A wrapper of its own, so the same function listened twice is two handlers with two unlisteners.
    const wrapped = (payload: unknown) => handler(payload as T);
    own.handlers.add(wrapped);
    try {
      await this.sync(event, own);
    } catch (err) {
      own.handlers.delete(wrapped);
      throw errorText(err);
    }
    let active = true;
    return () => {
      if (!active) return;
      active = false;
      own.handlers.delete(wrapped);
      this.sync(event, own).catch(() => undefined);
    };
  }

  dispatch(event: string, payload: unknown): void {
    const entry = this.entries.get(event);
    if (!entry) return;
    for (const handler of [...entry.handlers]) {
      try {
        handler(payload);
      } catch (err) {
        reportHandlerError(err);
      }
    }
  }
}

function hostWindow(label: string, events: Events): CurrentWindow {
  return {
    label,
    show: () => act('window.show'),
    setFocus: () => act('window.set_focus'),
    minimize: () => act('window.minimize'),
    maximize: () => act('window.maximize'),
    toggleMaximize: () => act('window.toggle_maximize'),
    isMaximized: () => shellOp<boolean>('window.is_maximized'),
    isMinimized: () => shellOp<boolean>('window.is_minimized'),
    isFocused: () => shellOp<boolean>('window.is_focused'),
    isVisible: () => shellOp<boolean>('window.is_visible'),
    close: () => act('window.close'),
    destroy: () => act('window.destroy'),
    startDragging: () => act('window.start_dragging'),
    innerRect: () => shellOp<PhysicalRect>('window.inner_rect'),
    outerRect: () => shellOp<PhysicalRect>('window.outer_rect'),
    scaleFactor: () => shellOp<number>('window.scale_factor'),
    setSize: (width, height) => act('window.set_size', { width, height }),
    setPosition: (x, y) => act('window.set_position', { x, y }),
    onCloseRequested: (handler) => events.listen('window:close-requested', () => handler()),
    onFocusChanged: async (handler) => {
      const offFocus = await events.listen('window:focus', () => handler(true));
      let offBlur: UnlistenFn;
      try {
        offBlur = await events.listen('window:blur', () => handler(false));
      } catch (err) {
        offFocus();
        throw err;
      }
      return () => {
        offFocus();
        offBlur();
      };
    },
    onResized: (handler) => events.listen('window:resized', () => handler()),
    onMoved: (handler) => events.listen('window:moved', () => handler()),
  };
}

/** One command alone at its own address. */
const postCommand = <T>(name: string, args: Record<string, unknown>): Promise<T> =>
  post<T>(encodeURIComponent(name), JSON.stringify(args));

/**
 * Commands the host answers at once, which travel together when asked for in the same turn: the once-a-second
 * file poll asks a file time per open file, and opening a document asks its owner and its time. A batch is answered
 * in order.
 */
const GATHERED = new Set(['stat_mtime', 'file_owner']);

/** Commands answered with a long text, asked for as text (see `postForText`). */
const AS_TEXT = new Set(['read_text_file']);

interface Waiting {
  name: string;
  args: Record<string, unknown>;
  resolve: (value: unknown) => void;
  reject: (reason: unknown) => void;
}

type BatchAnswer = { ok: true; value: unknown } | { ok: false; status: number; error: string };

/**
 * Sends the gathered calls made in one turn of the page as one batch, or alone when there is only one: each request
 * costs both processes far more than the command it carries.
 */
function createGatherer() {
  let waiting: Waiting[] = [];
  const flush = async () => {
    const calls = waiting;
    waiting = [];
    if (calls.length === 1) {
      const [one] = calls;
      postCommand(one.name, one.args).then(one.resolve, one.reject);
      return;
    }
    let answers: BatchAnswer[];
    try {
      const body = JSON.stringify({ calls: calls.map(({ name, args }) => ({ name, args })) });
      answers = await post<BatchAnswer[]>('batch', body);
      if (!Array.isArray(answers) || answers.length !== calls.length) throw 'batch: reply does not match its calls';
    } catch (err) {
      for (const call of calls) call.reject(err);
      return;
    }
    for (const [i, call] of calls.entries()) {
      const answer = answers[i];
      if (answer?.ok === true) call.resolve(answer.value);
      else if (typeof answer?.error === 'string' && answer.error !== '') call.reject(answer.error);
      else call.reject(`${call.name}: failed`);
    }
  };
  return <T>(name: string, args: Record<string, unknown>): Promise<T> =>
    new Promise<T>((resolve, reject) => {
      if (waiting.length === 0) queueMicrotask(() => void flush());
      waiting.push({ name, args, resolve: resolve as (value: unknown) => void, reject });
    });
}

/**
 * Builds the bridge over the host's transport without installing it.
 * @param init the window's label and the application version (default: `window.__LORVEX_INIT__`)
 * @returns the bridge and the event entry point the host calls
 */
export function createHostBridge(init: HostInit | undefined = window.__LORVEX_INIT__): {
  bridge: Bridge;
  entry: HostEntry;
} {
  if (!init || typeof init.label !== 'string') {
    throw new Error('window.__LORVEX_INIT__ is missing: the page must be loaded by the Lorvex host');
  }
  const events = new Events();
  const gather = createGatherer();
  const bridge: Bridge = {
    invoke: <T>(command: string, args?: Record<string, unknown>) =>
      AS_TEXT.has(command)
        ? (postForText(command, args ?? {}) as Promise<T>)
        : GATHERED.has(command)
          ? gather<T>(command, args ?? {})
          : postCommand<T>(command, args ?? {}),
    invokeRaw: <T>(command: string, body: Uint8Array, headers: Record<string, string>) =>
      post<T>(encodeURIComponent(command), body, { ...headers, 'Content-Type': 'application/octet-stream' }),
    listen: (event, handler) => events.listen(event, handler),
    emit: (event, payload) => act('event.emit', { event, payload: payload ?? null }),
    emitTo: (target, event, payload) => act('event.emit_to', { target, event, payload: payload ?? null }),
    assetUrl: hostAssetUrl,
    appVersion: () => init.version,
    homeDir: () => shellOp<string>('path.home_dir'),
    currentWindow: hostWindow(init.label, events),
    openUrl: (url) => act('opener.open_url', { url }),
    message: (text: string, options: MessageOptions = {}) => act('dialog.message', { text, ...options }),
    ask: async (text: string, options: AskOptions = {}) =>
      (await shellOp<boolean>('dialog.ask', { text, ...options })) === true,
    openDialog: async (options: OpenDialogOptions = {}) => {
      const chosen = await shellOp<string[] | string | null>('dialog.open', options);
      if (chosen === null || chosen === undefined) return null;
      const paths = Array.isArray(chosen) ? chosen : [chosen];
      return paths.length > 0 ? paths : null;
    },
    saveDialog: async (options: SaveDialogOptions = {}) => {
      const chosen = await shellOp<string | null>('dialog.save', options);
      return typeof chosen === 'string' && chosen !== '' ? chosen : null;
    },
  };
  return { bridge, entry: { dispatch: (event, payload) => events.dispatch(event, payload) } };
}

/**
 * Installs the host bridge for this page: the bridge module's functions go through it and the host's events
 * arrive through `window.__lorvex.dispatch`. Call once, first thing in the page's entry script.
 * @returns the installed bridge
 */
export function installHostBridge(): Bridge {
  const { bridge, entry } = createHostBridge();
  window.__lorvex = entry;
  setBridge(bridge);
  return bridge;
}
