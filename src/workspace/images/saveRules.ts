/**
 * Where a pasted image is stored and how the document links it: the document's choice (`imageSave` of its record),
 * the preferences' rules and common folder, the default picture folder, the stored file's base name and the link
 * text. Pure functions over path texts; nothing here calls the host.
 */
import type { DocRecord } from '../../common/config';
import { baseName, caseFolded, dirName, normalizePath, relativePath, volumeKey } from '../../common/paths';
import type { ImageRule, Settings } from '../../common/settings';
import type { I18nKey } from '../../common/i18n';

export type ImageSaveMode = 'rule' | 'same' | 'custom';

/** A document's choice: the mode and, for "custom", the chosen folder (else the empty text). */
export interface ImageSaveChoice {
  mode: ImageSaveMode;
  dir: string;
}

/** The modes in the order the dialog lists them, with their labels. */
export const imageSaveModes: readonly { mode: ImageSaveMode; label: I18nKey }[] = [
  { mode: 'rule', label: 'img.modeRule' },
  { mode: 'same', label: 'img.modeSame' },
  { mode: 'custom', label: 'img.modeCustom' },
];

/** Where images of one document go. */
export interface ImageSaveTarget {
  /** The normalised folder; empty when there is none. */
  dir: string;
  /** Links to images in it are written relative to the document. */
  rel: boolean;
  why: 'same' | 'custom' | 'rule' | 'common';
}

const MODES: readonly string[] = imageSaveModes.map((m) => m.mode);

/**
 * The document's stored choice, or null when its record has none or one this version cannot read (the first paste
 * then asks again and the answer replaces it).
 */
export function imageSaveOf(record: DocRecord | null | undefined): ImageSaveChoice | null {
  const stored: unknown = record?.imageSave;
  if (!stored || typeof stored !== 'object') return null;
  const { mode, dir } = stored as Record<string, unknown>;
  if (typeof mode !== 'string' || !MODES.includes(mode)) return null;
  return { mode: mode as ImageSaveMode, dir: mode === 'custom' && typeof dir === 'string' ? dir : '' };
}

const pad = (n: number): string => String(n).padStart(2, '0');

/** The base name of a stored image: the local time as YYYYMMDD-HHMMSS. */
export function imageBaseName(time: Date = new Date()): string {
  const date = `${time.getFullYear()}${pad(time.getMonth() + 1)}${pad(time.getDate())}`;
  return `${date}-${pad(time.getHours())}${pad(time.getMinutes())}${pad(time.getSeconds())}`;
}

/** Whether two paths lie on the same drive, network share, or both under "/". */
export const sameVolume = (a: string, b: string): boolean => volumeKey(a) === volumeKey(b);

const withoutTrailing = (path: string): string => path.replace(/\/+$/, '');

/** A normalised folder without a trailing "/" (the root stays "/"). */
const folderOf = (path: string): string => withoutTrailing(normalizePath(path)) || normalizePath(path);

/** The path of a file in a folder. */
export const filePath = (folder: string, name: string): string => withoutTrailing(folder) + '/' + name;

/**
 * The folder of the rule whose prefix holds the document with the most characters (the earlier rule at a tie).
 * A prefix matches whole folder names; on a drive or share without regard to case, under "/" exactly.
 * @returns the rule's normalised folder, or null when no rule matches
 */
export function matchImageRule(docPath: string, rules: readonly ImageRule[]): string | null {
  const key = caseFolded(docPath) ? (p: string) => p.toLowerCase() : (p: string) => p;
  const folder = key(dirName(docPath)) + '/';
  let best: { prefix: string; dir: string } | null = null;
  for (const rule of rules) {
    const prefix = typeof rule.prefix === 'string' ? key(withoutTrailing(normalizePath(rule.prefix))) : '';
    const dir = typeof rule.dir === 'string' ? rule.dir : '';
    if (prefix === '' || dir === '' || !folder.startsWith(prefix + '/')) continue;
    if (!best || prefix.length > best.prefix.length) best = { prefix, dir };
  }
  return best ? folderOf(best.dir) : null;
}

/**
 * Where images of a document go for a mode.
 * @param mode the document's mode; anything else than "same" and "custom" counts as "rule"
 * @param docPath the document's path
 * @param prefs the preferences' `imageRules` and `imageDir`
 * @param defaultDir the default picture folder (empty when unknown)
 * @param chosen the folder chosen for "custom" (empty when none)
 * @returns the folder normalised, without a trailing "/"
 */
export function imageSaveTarget(
  mode: string,
  docPath: string,
  prefs: Pick<Settings, 'imageRules' | 'imageDir'>,
  defaultDir: string,
  chosen: string,
): ImageSaveTarget {
  if (mode === 'same') return { dir: dirName(docPath) + '/pict', rel: true, why: 'same' };
  if (mode === 'custom') {
    if (!chosen) return { dir: '', rel: false, why: 'custom' };
    const dir = folderOf(chosen);
    return { dir, rel: sameVolume(dir, docPath), why: 'custom' };
  }
  const ruled = matchImageRule(docPath, prefs.imageRules);
  if (ruled !== null) return { dir: ruled, rel: sameVolume(ruled, docPath), why: 'rule' };
  // The common folder is linked absolutely even on the document's volume.
  const common = prefs.imageDir || defaultDir;
  return { dir: common ? folderOf(common) : '', rel: false, why: 'common' };
}

/**
 * The link text of a file in a folder, "/"-separated, relative to the document's folder when `rel`. A "%" is
 * written as "%25": links are read percent-decoded, so a folder named "a%20b" must not come back as "a b".
 */
export function imageLinkText(docPath: string, folder: string, name: string, rel: boolean): string {
  const full = filePath(normalizePath(folder), name);
  const link = rel ? relativePath(dirName(docPath), full) : full;
  return link.replace(/%/g, '%25');
}

/** The link text of a file linked where it is (a chosen or dropped image). */
export const imageLinkForFile = (docPath: string, file: string): string =>
  imageLinkText(docPath, dirName(file), baseName(file), sameVolume(file, docPath));
