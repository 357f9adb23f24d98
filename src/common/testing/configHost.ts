/**
 * Host double for the configuration client and the settings store, on top of the fake bridge: configuration
 * files with the host's `expect` test, the files `stat_mtime` finds, and the two folder commands. Only unit tests
 * import it.
 */
import { createFakeBridge, type FakeBridge } from './fakeBridge';

export class FakeHost {
  /** Configuration files by name; a missing name is a missing file. */
  readonly files = new Map<string, string>();
  /** Paths `stat_mtime` answers for. */
  readonly existing = new Set<string>();
  /** Failures to answer, per command, taken one by one before the command runs. */
  readonly failures = new Map<string, string[]>();
  /** Runs inside `config_write` before the `expect` test: lets a test play another window writing first. */
  beforeWrite: ((name: string) => void) | null = null;
  /** While set, `config_read` answers only after this promise settles. */
  readGate: Promise<void> | null = null;
  /** Answers of the folder commands (a non-text value plays a broken host). */
  fontsDir: unknown = '/cfg/fonts';
  pictDir: unknown = '/home/u/Lorvex/pict';
  /** `stat_mtime` calls running at once, and the highest such number seen. */
  statRunning = 0;
  statPeak = 0;
  readonly bridge: FakeBridge;

  constructor(label = 'main') {
    const fake = createFakeBridge({ label });
    this.bridge = fake;
    const failing =
      (command: string, body: (args: Record<string, unknown>) => unknown) => (args: Record<string, unknown>) => {
        const queued = this.failures.get(command);
        if (queued && queued.length > 0) throw queued.shift();
        return body(args);
      };
    fake.handle(
      'config_read',
      failing('config_read', async ({ name }) => {
        if (this.readGate) await this.readGate;
        return this.files.get(name as string) ?? '';
      }),
    );
    fake.handle(
      'config_write',
      failing('config_write', ({ name, content, expect }) => {
        this.beforeWrite?.(name as string);
        if (expect !== undefined && (this.files.get(name as string) ?? '') !== expect) throw 'conflict';
        this.files.set(name as string, content as string);
        return null;
      }),
    );
    fake.handle(
      'stat_mtime',
      failing('stat_mtime', async ({ path }) => {
        this.statRunning++;
        this.statPeak = Math.max(this.statPeak, this.statRunning);
        await new Promise((r) => setTimeout(r, 0));
        this.statRunning--;
        if (!this.existing.has(path as string)) throw 'No such file or directory (os error 2)';
        return 1_700_000_000_000;
      }),
    );
    fake.handle('fonts_dir', failing('fonts_dir', () => this.fontsDir));
    fake.handle('default_pict_dir', failing('default_pict_dir', () => this.pictDir));
  }

  get calls() {
    return this.bridge.invokes;
  }

  fail(command: string, ...errors: string[]): void {
    this.failures.set(command, [...(this.failures.get(command) ?? []), ...errors]);
  }

  /** Delivers an event to this page's listeners, as the host does. */
  dispatch(event: string, payload?: unknown): void {
    this.bridge.fire(event, payload);
  }

  writes(name?: string): { name: string; content: string; expect?: string }[] {
    return this.calls
      .filter((c) => c.command === 'config_write' && (name === undefined || c.args.name === name))
      .map((c) => c.args as { name: string; content: string; expect?: string });
  }
}
