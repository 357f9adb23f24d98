/** Diagrams kept in files of their own, named by `file=` in the fence's info text and read through the host. */
import { invoke } from '../../common/bridge';
import { resolveLink } from '../../common/paths';

const fileAttr = /(?:^|\s)file=(?:"([^"]*)"|'([^']*)'|(\S+))/;

/** The `file=` value of a fence's info text (quotes allow blanks), or null. */
export function chartFileAttr(info: string | null | undefined): string | null {
  const m = info ? fileAttr.exec(info) : null;
  return m ? (m[1] ?? m[2] ?? m[3]) : null;
}

export type ChartFileResult = { code: string } | { error: true };

const cache = new Map<string, Promise<ChartFileResult>>();

/**
 * The text of a diagram file, read once per document and value until the cache is cleared.
 * @param file the `file=` value, resolved against the document
 * @param docPath the document's path
 * @returns {code}, or {error: true} for a file that is not local, not `.mmd`/`.mermaid`, or cannot be read
 */
export function loadChartFile(file: string, docPath: string | null): Promise<ChartFileResult> {
  const key = `${docPath ?? ''}\0${file}`;
  let pending = cache.get(key);
  if (!pending) {
    pending = read(file, docPath);
    cache.set(key, pending);
  }
  return pending;
}

async function read(file: string, docPath: string | null): Promise<ChartFileResult> {
  const target = resolveLink(file, docPath);
  if (target.kind !== 'local' || !/\.(mmd|mermaid)$/i.test(target.value)) return { error: true };
  try {
    const text = await invoke<string>('read_text_file', { path: target.value });
    return typeof text === 'string' ? { code: text } : { error: true };
  } catch {
    return { error: true };
  }
}

/** Forgets every diagram file read so far (after a document was loaded or reloaded). */
export function clearChartFileCache(): void {
  cache.clear();
}
