/**
 * Path text helpers, window labels and host error messages shared by the workspace and the renderer.
 *
 * Paths stay plain text as the host or the user gave them; `normalizePath` is only for link resolution and
 * image folders. Nothing here keeps state; `fileExists` is the only call into the host.
 */
import { assetUrl, currentWindow, invoke } from './bridge';
import { translate, type I18nKey } from './i18n';

/** Result of resolving a link or image reference. */
export interface LinkTarget {
  /** "asis": show as written; "url": has a scheme, used as written; "local": a local file path. */
  kind: 'asis' | 'url' | 'local';
  /** For "local" the normalised path; otherwise the reference exactly as given. */
  value: string;
}

const SEPARATORS = /[\\/]+/;
const DRIVE = /^[A-Za-z]:$/;

/**
 * Normalises a path: "/" separators, "." dropped, ".." resolved but never above a drive or the root, a leading
 * "//" (UNC) kept. A trailing separator stays; case is kept.
 */
export function normalizePath(path: string): string {
  const unc = /^[\\/]{2}/.test(path);
  const kept: string[] = [];
  let rootKept = false; // kept[0] is the root (empty segment before a leading separator, or a drive)
  path.split(SEPARATORS).forEach((seg, i) => {
    if (seg === '.') return;
    if (seg === '..') {
      if (kept.length > (rootKept ? 1 : 0)) kept.pop();
      return;
    }
    if (i === 0 && (seg === '' || DRIVE.test(seg))) rootKept = true;
    kept.push(seg);
  });
  const joined = kept.join('/');
  return unc ? '/' + joined : joined;
}

/** The normalised path without its last segment; a path without any separator comes back normalised. */
export function dirName(path: string): string {
  const norm = normalizePath(path);
  const cut = norm.lastIndexOf('/');
  return cut < 0 ? norm : norm.slice(0, cut);
}

/** The last segment; the whole path when it ends with a separator. */
export function baseName(path: string): string {
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
  const base = path.slice(cut + 1);
  return base === '' ? path : base;
}

export { isImagePath, isMarkdownPath } from './fileKinds';

const SCHEME = /^[a-zA-Z][a-zA-Z0-9+.-]+:/;
const DRIVE_PREFIX = /^[A-Za-z]:/;

function decodeOrKeep(text: string): string {
  try {
    return decodeURIComponent(text);
  } catch {
    return text;
  }
}

/**
 * Resolves an image or file reference written in a document.
 * @param ref the reference as written (may be empty)
 * @param docPath the document's path (may be empty: relative references then stay as written)
 */
export function resolveLink(ref: string | null | undefined, docPath?: string | null): LinkTarget {
  if (!ref) return { kind: 'asis', value: ref ?? '' };
  const text = ref.trim();
  if (/^file:/i.test(text)) {
    try {
      const path = decodeURIComponent(new URL(text).pathname).replace(/^\/(?=[A-Za-z]:)/, '');
      return { kind: 'local', value: normalizePath(path) };
    } catch {
      return { kind: 'asis', value: ref };
    }
  }
  if (SCHEME.test(text)) return { kind: 'url', value: ref };
  let path = decodeOrKeep(text);
  if (/^[A-Za-z]:[\\/]/.test(path) || /^[\\/]/.test(path)) {
    // "/x" in a document on a drive means that drive's root; "//server" stays a network path.
    if (/^[\\/](?![\\/])/.test(path) && docPath && DRIVE_PREFIX.test(docPath)) path = docPath.slice(0, 2) + path;
  } else {
    if (!docPath) return { kind: 'asis', value: ref };
    path = dirName(docPath) + '/' + path;
  }
  return { kind: 'local', value: normalizePath(path) };
}

/**
 * The targets to try for a link: the parsed destination first, then the raw text when it holds backslashes that
 * Markdown parsing may have eaten as escapes.
 */
export function resolveLinkCandidates(
  dest: string,
  raw: string | null | undefined,
  docPath?: string | null,
): LinkTarget[] {
  const first = resolveLink(dest, docPath);
  if (raw == null || raw === dest || !raw.includes('\\')) return [first];
  const second = resolveLink(raw, docPath);
  return second.value === first.value ? [first] : [first, second];
}

/**
 * The volume a path lies on: "c:" for a drive letter, "//server/share" (lower case) for a network path, else "/".
 * Names on a drive or share compare without case; "/"-rooted names are case-sensitive.
 */
export function volumeKey(path: string): string {
  const norm = normalizePath(path);
  if (/^[A-Za-z]:/.test(norm)) return norm.slice(0, 2).toLowerCase();
  if (norm.startsWith('//')) return norm.split('/').slice(0, 4).join('/').toLowerCase();
  return '/';
}

/** Whether folder names under the path's root compare without regard to case (drives and network shares). */
export const caseFolded = (path: string): boolean => volumeKey(path) !== '/';

/**
 * The path of `file` relative to `folder`, with "/". Segments compare without case on a drive or share, exactly on
 * a "/"-rooted path, where "Pict" and "pict" are two folders.
 */
export function relativePath(folder: string, file: string): string {
  const from = normalizePath(folder).split('/');
  if (from.length > 1 && from[from.length - 1] === '') from.pop(); // a folder's trailing separator is no segment
  const to = normalizePath(file).split('/');
  const key = caseFolded(folder) ? (seg: string) => seg.toLowerCase() : (seg: string) => seg;
  let common = 0;
  while (common < from.length && common < to.length && key(from[common]) === key(to[common])) common++;
  return [...from.slice(common).map(() => '..'), ...to.slice(common)].join('/');
}

/** A text usable as an image source: the asset URL for local files, else the value itself. */
export const imageUrl = (target: LinkTarget): string =>
  target.kind === 'local' ? assetUrl(target.value) : target.value;

/** This page's window label: `main`, "main-N", `settings` or "overlay-N". */
export const windowLabel = (): string => currentWindow().label;

/** The label of a main window's drop overlay: the leading "main" replaced by "overlay". */
export const overlayLabel = (label: string = windowLabel()): string => label.replace(/^main/, 'overlay');

const ERROR_KEYS: Readonly<Record<string, I18nKey>> = {
  unsupported_type: 'err.unsupportedType',
  invalid_path: 'err.invalidPath',
  invalid_name: 'err.invalidName',
  no_image_data: 'err.noImageData',
  not_png: 'err.notPng',
  png_header: 'err.pngHeader',
  seq_limit: 'err.seqLimit',
};

/** The text of a failure: a host error code becomes its translated message, anything else is shown as it is. */
export function errorMessage(failure: unknown): string {
  const text = failure instanceof Error ? failure.message : String(failure);
  return Object.hasOwn(ERROR_KEYS, text) ? translate(ERROR_KEYS[text]) : text;
}

/** Whether the host can examine the file (`stat_mtime` answers); every failure counts as absent. */
export function fileExists(path: string): Promise<boolean> {
  return invoke('stat_mtime', { path }).then(
    () => true,
    () => false,
  );
}
