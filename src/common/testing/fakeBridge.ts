/**
 * A bridge for unit tests: records what the page asks of the host and answers from handlers the test registers.
 *
 *   const fake = installFakeBridge();
 *   fake.handle('config_read', ({ name }) => (name === 'settings.json' ? '{}' : ''));
 *   fake.handle('config_write', () => { throw 'conflict'; });   // rejects with the text, like the host
 *   fake.fire('open-files', ['/a.md']);
 *   fake.answerDialog(true);                                      // the next ask/open/save dialog's answer
 *
 * Arguments, answers and payloads pass through JSON as on the real transport. `emit` and `emitTo` are only
 * recorded (use `fire` to deliver an event to the page).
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
} from '../bridge';
import { hostAssetUrl } from '../bridgeHost';

/** One recorded command call; raw calls have `body` and `headers` instead of `args`. */
export interface FakeCall {
  command: string;
  args: Record<string, unknown>;
  body?: Uint8Array;
  headers?: Record<string, string>;
}

/** A command handler: answers the result (or a promise of it); a thrown or rejected value fails the call. */
export type FakeHandler = (args: Record<string, unknown>, call: FakeCall) => unknown;

export interface FakeEmit {
  event: string;
  payload: unknown;
}

export interface FakeEmitTo extends FakeEmit {
  target: string;
}

/** One recorded dialog: its kind, its text (message boxes and questions) and its options. */
export interface FakeDialog {
  kind: 'message' | 'ask' | 'open' | 'save';
  text?: string;
  options: MessageOptions | AskOptions | OpenDialogOptions | SaveDialogOptions;
}

export interface FakeWindowState {
  visible: boolean;
  focused: boolean;
  maximized: boolean;
  minimized: boolean;
  destroyed: boolean;
  innerRect: PhysicalRect;
  outerRect: PhysicalRect;
  scaleFactor: number;
}

/** One window operation that changes something (queries are not recorded). */
export interface FakeWindowOp {
  op: string;
  args: unknown[];
}

export interface FakeWindow extends CurrentWindow {
  /** The changing operations in call order. */
  readonly ops: FakeWindowOp[];
  /** What the queries answer; the operations keep it up to date and a test may set it. */
  readonly state: FakeWindowState;
}

export interface FakeBridge extends Bridge {
  readonly currentWindow: FakeWindow;
  /** Every command call, in order. */
  readonly invokes: FakeCall[];
  readonly emits: FakeEmit[];
  readonly emitsTo: FakeEmitTo[];
  readonly dialogs: FakeDialog[];
  readonly openedUrls: string[];
  /** Registers (or replaces) the handler of a command. Unhandled commands fail like unknown ones on the host. */
  handle(command: string, handler: FakeHandler): FakeBridge;
  /**
   * Delivers an event to the page's handlers, in registration order. All handlers run; the first error one threw
   * is thrown afterwards.
   * @returns the number of handlers that ran
   */
  fire(event: string, payload?: unknown): number;
  /** The number of handlers listening to an event. */
  listenerCount(event: string): number;
  /** Queues answers for the next ask (boolean), open (paths or null) and save (path or null) dialogs. */
  answerDialog(...answers: unknown[]): FakeBridge;
  /** Commands called so far, by name, in order. */
  commands(): string[];
}

export interface FakeBridgeOptions {
  /** (default: `"main"`) */
  label?: string;
  /** (default: `"1.0.12"`) */
  version?: string;
  /** The home folder `homeDir` answers; null makes it fail (default: `"/home/u"`). */
  homeDir?: string | null;
  window?: Partial<FakeWindowState>;
}

/** The value as it arrives on the other side of the JSON transport (`undefined` becomes null). */
function viaJson<T>(value: T): T {
  return value === undefined ? (null as T) : (JSON.parse(JSON.stringify(value)) as T);
}

function errorText(err: unknown): string {
  if (typeof err === 'string') return err;
  if (err instanceof Error) return err.message;
  return String(err);
}

/**
 * Builds a fake bridge (not installed).
 * @param options the window's label, the version and the window's starting state
 */
export function createFakeBridge(options: FakeBridgeOptions = {}): FakeBridge {
  const handlers = new Map<string, FakeHandler>();
  const listeners = new Map<string, Set<(payload: unknown) => void>>();
  const invokes: FakeCall[] = [];
  const emits: FakeEmit[] = [];
  const emitsTo: FakeEmitTo[] = [];
  const dialogs: FakeDialog[] = [];
  const answers: unknown[] = [];
  const openedUrls: string[] = [];

  async function run<T>(call: FakeCall): Promise<T> {
    invokes.push(call);
    const handler = handlers.get(call.command);
    if (!handler) throw `Command ${call.command} not found`;
    try {
      return viaJson((await handler(call.args, call)) as T);
    } catch (err) {
      throw errorText(err);
    }
  }

  async function listen<T>(event: string, handler: (payload: T) => void): Promise<UnlistenFn> {
    let set = listeners.get(event);
    if (!set) listeners.set(event, (set = new Set()));
    const own = set;
    const wrapped = (payload: unknown) => handler(payload as T);
    own.add(wrapped);
    return () => {
      own.delete(wrapped);
    };
  }

  function fire(event: string, payload?: unknown): number {
    const list = [...(listeners.get(event) ?? [])];
    const errors: unknown[] = [];
    for (const handler of list) {
      try {
        handler(viaJson(payload));
      } catch (err) {
        errors.push(err);
      }
    }
    if (errors.length > 0) throw errors[0];
    return list.length;
  }

  function nextAnswer(dialog: FakeDialog): unknown {
    dialogs.push(dialog);
    if (answers.length === 0) {
      throw new Error(
        `FakeBridge: ${dialog.kind} dialog${dialog.text ? ` "${dialog.text}"` : ''} has no answer; queue one with answerDialog()`,
      );
    }
    return answers.shift();
  }

  const state: FakeWindowState = {
    visible: false,
    focused: false,
    maximized: false,
    minimized: false,
    destroyed: false,
    innerRect: { x: 0, y: 0, width: 1344, height: 972 },
    outerRect: { x: 0, y: 0, width: 1344, height: 972 },
    scaleFactor: 1,
    ...options.window,
  };
  const ops: FakeWindowOp[] = [];
  const act = (op: string, args: unknown[], change: () => void) => async () => {
    ops.push({ op, args });
    change();
  };

  const win: FakeWindow = {
    label: options.label ?? 'main',
    ops,
    state,
    show: act('show', [], () => (state.visible = true)),
    setFocus: act('setFocus', [], () => (state.focused = true)),
    minimize: act('minimize', [], () => (state.minimized = true)),
    maximize: act('maximize', [], () => (state.maximized = true)),
    toggleMaximize: act('toggleMaximize', [], () => (state.maximized = !state.maximized)),
    isMaximized: async () => state.maximized,
    isMinimized: async () => state.minimized,
    isFocused: async () => state.focused,
    isVisible: async () => state.visible,
    // Like the host: a close request goes to the page's handlers, or destroys the window when there are none.
    close: async () => {
      ops.push({ op: 'close', args: [] });
      if (fire('window:close-requested', null) === 0) await win.destroy();
    },
    destroy: act('destroy', [], () => {
      state.destroyed = true;
      state.visible = false;
    }),
    startDragging: act('startDragging', [], () => undefined),
    innerRect: async () => ({ ...state.innerRect }),
    outerRect: async () => ({ ...state.outerRect }),
    scaleFactor: async () => state.scaleFactor,
    setSize: (width, height) =>
      act('setSize', [width, height], () => (state.innerRect = { ...state.innerRect, width, height }))(),
    setPosition: (x, y) => act('setPosition', [x, y], () => (state.outerRect = { ...state.outerRect, x, y }))(),
    onCloseRequested: (handler) => listen('window:close-requested', () => handler()),
    onFocusChanged: async (handler) => {
      const offFocus = await listen('window:focus', () => handler(true));
      const offBlur = await listen('window:blur', () => handler(false));
      return () => {
        offFocus();
        offBlur();
      };
    },
    onResized: (handler) => listen('window:resized', () => handler()),
    onMoved: (handler) => listen('window:moved', () => handler()),
  };

  const fake: FakeBridge = {
    invokes,
    emits,
    emitsTo,
    dialogs,
    openedUrls,
    currentWindow: win,
    invoke: <T>(command: string, args?: Record<string, unknown>) =>
      run<T>({ command, args: viaJson(args ?? {}) }),
    invokeRaw: <T>(command: string, body: Uint8Array, headers: Record<string, string>) =>
      run<T>({ command, args: {}, body: body.slice(), headers: { ...headers } }),
    listen,
    emit: async (event, payload) => {
      emits.push({ event, payload: viaJson(payload) });
    },
    emitTo: async (target, event, payload) => {
      emitsTo.push({ target, event, payload: viaJson(payload) });
    },
    assetUrl: hostAssetUrl,
    appVersion: () => options.version ?? '1.0.12',
    homeDir: async () => {
      const home = options.homeDir === undefined ? '/home/u' : options.homeDir;
      if (home === null) throw 'unknown path';
      return home;
    },
    openUrl: async (url) => {
      openedUrls.push(url);
    },
    message: async (text, opts = {}) => {
      dialogs.push({ kind: 'message', text, options: opts });
    },
    ask: async (text, opts = {}) => nextAnswer({ kind: 'ask', text, options: opts }) === true,
    openDialog: async (opts = {}) => viaJson(nextAnswer({ kind: 'open', options: opts }) as string[] | null),
    saveDialog: async (opts = {}) => viaJson(nextAnswer({ kind: 'save', options: opts }) as string | null),
    handle(command, handler) {
      handlers.set(command, handler);
      return fake;
    },
    fire,
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
    answerDialog(...more) {
      answers.push(...more);
      return fake;
    },
    commands: () => invokes.map((call) => call.command),
  };
  return fake;
}

/** Builds a fake bridge and installs it as the pages' bridge (undo with `setBridge(null)`). */
export function installFakeBridge(options?: FakeBridgeOptions): FakeBridge {
  const fake = createFakeBridge(options);
  setBridge(fake);
  return fake;
}
