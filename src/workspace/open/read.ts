/**
 * Reading a document's time and text from the host, and reading the launch files ahead of the window: this module
 * needs only the bridge, so the page can start it before the rest of its code has loaded.
 */
import { invoke } from '../../common/bridge';

/** A file's time and text, or the failure when it cannot be read. */
export type DocumentRead = { source: string; mtime: number | null } | { failure: unknown };

/** A file's time, in ms; null when the host cannot tell it (no such file, not a regular one). */
export async function fileTime(path: string): Promise<number | null> {
  try {
    const t = await invoke<number>('stat_mtime', { path });
    return typeof t === 'number' && Number.isFinite(t) ? t : null;
  } catch {
    return null;
  }
}

/**
 * A file's time and text; the failure when it cannot be read. The time is taken before the text: a change written
 * in between leaves the tab with an older time than the file's, so the next poll sees it. The text is asked for
 * once the time is in: it comes in a request of its own, read as it comes.
 */
export async function readDocument(path: string): Promise<DocumentRead> {
  // Unknown time: the tab is not watched and a save does not compare times.
  const mtime = await fileTime(path);
  try {
    const source = await invoke<string>('read_text_file', { path });
    if (typeof source !== 'string') throw new Error('read_text_file answered no text');
    return { source, mtime };
  } catch (failure) {
    return { failure };
  }
}

/** Which window has the path open: a label, or null (also when the host cannot tell). */
export async function ownerOf(path: string): Promise<string | null> {
  try {
    const owner = await invoke<string | null>('file_owner', { path });
    return typeof owner === 'string' && owner !== '' ? owner : null;
  } catch {
    return null;
  }
}

/** The launch files as the host handed them out, each with its read and the ask for its owner under way. */
export interface EarlyLaunchFiles {
  paths: unknown;
  reads: ReadonlyMap<string, Promise<DocumentRead>>;
  owners: ReadonlyMap<string, Promise<string | null>>;
}

let early: Promise<EarlyLaunchFiles> | null = null;

/**
 * Asks for this process's launch files and starts reading them at once, and asks which window has each open, so
 * the answers travel while the page builds its engine and window. The window's start-up takes them
 * (`takeEarlyLaunchFiles`); a failure reaches it then.
 */
export function readLaunchFilesEarly(): void {
  early = invoke<unknown>('take_launch_files').then((paths) => {
    const list = Array.isArray(paths) ? paths.filter((p): p is string => typeof p === 'string' && p !== '') : [];
    return { paths, reads: new Map(list.map((p) => [p, readDocument(p)])), owners: new Map(list.map((p) => [p, ownerOf(p)])) };
  });
  // Not unhandled while it waits to be taken.
  early.catch(() => undefined);
}

/**
 * Settles once the launch files asked for ahead are read (or failed) and `alsoFor` settled, or after `capMs`: the
 * main page's first render waits for it while its window is still hidden, since each answer otherwise waits behind
 * that render for the page's thread. Settles at once when nothing was asked for.
 */
export function earlyReadsSettled(capMs: number, alsoFor: Promise<unknown> = Promise.resolve()): Promise<void> {
  const reads = early ? early.then((taken) => Promise.all(taken.reads.values())) : null;
  const all = Promise.all([reads, alsoFor]).then(
    () => undefined,
    () => undefined,
  );
  return Promise.race([all, new Promise<void>((resolve) => setTimeout(resolve, capMs))]);
}

/** The launch files asked for by `readLaunchFilesEarly`, once; null when they were not asked for or are taken. */
export function takeEarlyLaunchFiles(): Promise<EarlyLaunchFiles> | null {
  const taken = early;
  early = null;
  return taken;
}
