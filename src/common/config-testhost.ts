/**
 * Test double of the host for the configuration client and the settings store: configuration files with the
 * host's `expect` check, files that `stat_mtime` finds, the two folder commands, and events to this page.
 * Only unit tests import it.
 */
import type { Bridge, CurrentWindow, UnlistenFn } from './bridge';

type Handler = (payload: unknown) => void;

export class FakeHost {
  /** Configuration files by name; a missing name is a missing file. */
  readonly files = new Map<string, string>();
  /** Paths `stat_mtime` answers for. */
  readonly existing = new Set<string>();
  /** Every command call, in order. */
  readonly calls: { command: string; args: Record<string, unknown> }[] = [];
  /** Failures to answer, per command, taken one by one before the command runs. */
  readonly failures = new Map<string, string[]>();
  /** Runs inside `config_write` before the `expect` test: lets a test play another window writing first. */
  beforeWrite: ((name: string) => void) | null = null;
  /** Answers of the folder commands (a non-text value plays a broken host). */
  fontsDir: unknown = '/cfg/fonts';
  pictDir: unknown = '/home/u/Lorvex/pict';
  /** Calls of `stat_mtime` running at once, and the highest such number seen. */
  statRunning = 0;
  statPeak = 0;
  private listeners = new Map<string, Set<Handler>>();

  readonly bridge: Bridge;

  constructor(readonly label = 'main') {
    this.bridge = this.makeBridge();
  }

  fail(command: string, ...errors: string[]): void {
    this.failures.set(command, [...(this.failures.get(command) ?? []), ...errors]);
  }

  /** Delivers an event to this page's listeners, as the host does. */
  dispatch(event: string, payload?: unknown): void {
    for (const h of [...(this.listeners.get(event) ?? [])]) h(payload);
  }

  listenerCount(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  writes(name?: string): { name: string; content: string; expect?: string }[] {
    return this.calls
      .filter((c) => c.command === 'config_write' && (name === undefined || c.args.name === name))
      .map((c) => c.args as { name: string; content: string; expect?: string });
  }

  private async run(command: string, args: Record<string, unknown>): Promise<unknown> {
    this.calls.push({ command, args });
    await Promise.resolve();
    const queued = this.failures.get(command);
    if (queued && queued.length > 0) throw queued.shift();
    switch (command) {
      case 'config_read':
        return this.files.get(args.name as string) ?? '';
      case 'config_write': {
        const name = args.name as string;
        this.beforeWrite?.(name);
        if (args.expect !== undefined && (this.files.get(name) ?? '') !== args.expect) throw 'conflict';
        this.files.set(name, args.content as string);
        return null;
      }
      case 'stat_mtime': {
        this.statRunning++;
        this.statPeak = Math.max(this.statPeak, this.statRunning);
        await new Promise((r) => setTimeout(r, 0));
        this.statRunning--;
        if (!this.existing.has(args.path as string)) throw 'No such file or directory (os error 2)';
        return 1_700_000_000_000;
      }
      case 'fonts_dir':
        return this.fontsDir;
      case 'default_pict_dir':
        return this.pictDir;
      default:
        throw `unknown command ${command}`;
    }
  }

  private makeBridge(): Bridge {
    return {
    invoke: <T,>(command: string, args: Record<string, unknown> = {}) => this.run(command, args) as Promise<T>,
    invokeRaw: () => Promise.reject('not supported'),
    listen: async <T,>(event: string, handler: (payload: T) => void): Promise<UnlistenFn> => {
      const set = this.listeners.get(event) ?? new Set<Handler>();
      this.listeners.set(event, set);
      const h = handler as Handler;
      set.add(h);
      return () => set.delete(h);
    },
    emit: async () => {},
    emitTo: async () => {},
    assetUrl: (path: string) => 'asset://localhost/' + encodeURIComponent(path),
    appVersion: () => '1.0.0',
    currentWindow: { label: this.label } as CurrentWindow,
    openUrl: async () => {},
    message: async () => {},
    ask: async () => false,
    openDialog: async () => null,
    saveDialog: async () => null,
    };
  }
}
