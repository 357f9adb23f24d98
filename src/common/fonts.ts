/**
 * The added-font registry: the fonts listed in `fonts.json`, made available to the page as font-face rules that
 * load the files from the configuration folder through asset URLs. Entries are validated before any of their
 * values reaches CSS.
 */
import { useSyncExternalStore } from 'react';
import { assetUrl, invoke } from './bridge';
import { configFiles, parseJsonArray, readConfigFile, updateConfigFile, type FontEntry } from './config';

let fonts: readonly FontEntry[] = [];
const subscribers = new Set<() => void>();
let folder: Promise<string> | null = null;
/** Raised by every load and registry write, so a slow read never replaces a newer list. */
let generation = 0;

/** A plain final path component: the font file must lie directly in the fonts folder. */
const isPlainName = (name: string): boolean =>
  name !== '' && name !== '.' && name !== '..' && !/[/\\\u0000-\u001f\u007f]/.test(name);

/** Longest family name an entry may hold (UTF-16 units); the font import cuts names to it. */
export const FAMILY_NAME_MAX = 256;

/**
 * Whether a `fonts.json` element may be used: an object with a text `family` of at most `FAMILY_NAME_MAX` units
 * and a plain file name, a weight that
 * is absent, 0 or a number from 1 to 1000 (the CSS range), a style that is absent, "normal" or "italic", and a
 * boolean `variable` when present. Anything else is dropped by every reader.
 */
export function isFontEntry(value: unknown): value is FontEntry {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) return false;
  const e = value as Record<string, unknown>;
  if (typeof e.file !== 'string' || !isPlainName(e.file) || typeof e.family !== 'string') return false;
  if (e.family.length > FAMILY_NAME_MAX) return false;
  const w = e.weight;
  const weightOk = w === undefined || w === null || (typeof w === 'number' && (w === 0 || (w >= 1 && w <= 1000)));
  const styleOk = e.style === undefined || e.style === null || e.style === 'normal' || e.style === 'italic';
  const variableOk = e.variable === undefined || e.variable === null || typeof e.variable === 'boolean';
  return weightOk && styleOk && variableOk;
}

/** The valid entries of a list, in order. */
export const validFontEntries = (list: readonly unknown[]): FontEntry[] => list.filter(isFontEntry);

/** The `fonts` folder of the configuration folder, asked once per page; the empty text when the host fails. */
export function fontsDirectory(): Promise<string> {
  folder ??= invoke<unknown>('fonts_dir').then(
    (dir) => (typeof dir === 'string' ? dir : ''),
    () => '',
  );
  return folder;
}

/** One font-face rule, on one line. */
function fontFaceRule(entry: FontEntry, dir: string): string {
  const weight = entry.variable === true ? '100 900' : String(entry.weight || 400);
  const style = entry.style === 'italic' ? 'italic' : 'normal';
  const src = JSON.stringify(assetUrl(dir + '/' + entry.file));
  return (
    `@font-face { font-family: ${JSON.stringify(entry.family)}; src: url(${src}); ` +
    `font-weight: ${weight}; font-style: ${style}; font-display: swap; }`
  );
}

/**
 * Replaces the page's font-face rules (the style element `user-fonts`) with one rule per valid entry.
 * @param list the added fonts
 */
export async function installFontFaces(list: readonly FontEntry[]): Promise<void> {
  const dir = await fontsDirectory();
  const css = validFontEntries(list)
    .map((e) => fontFaceRule(e, dir))
    .join('\n');
  let style = document.getElementById('user-fonts');
  if (!style) {
    style = document.createElement('style');
    style.id = 'user-fonts';
    document.head.appendChild(style);
  }
  style.textContent = css;
}

function publish(list: readonly FontEntry[]): void {
  fonts = list;
  for (const notify of [...subscribers]) notify();
}

/** The page's current added-font list. */
export const addedFonts = (): readonly FontEntry[] => fonts;

/** Subscribes to replacements of the added-font list; returns the unsubscribe function. */
export function subscribeAddedFonts(listener: () => void): () => void {
  subscribers.add(listener);
  return () => {
    subscribers.delete(listener);
  };
}

/** Hook: the added-font list; the component renders again whenever the list is replaced. */
export function useAddedFonts(): readonly FontEntry[] {
  return useSyncExternalStore(subscribeAddedFonts, addedFonts, addedFonts);
}

/**
 * Reads `fonts.json`, makes its valid entries the page's list and installs their faces (a failed read
 * is an empty list).
 */
export async function loadUserFonts(): Promise<void> {
  const gen = ++generation;
  let text = '';
  try {
    text = await readConfigFile(configFiles.fonts);
  } catch {
    text = '';
  }
  if (gen !== generation) return;
  const list = validFontEntries(parseJsonArray(typeof text === 'string' ? text : ''));
  publish(list);
  await installFontFaces(list);
}

/**
 * Changes `fonts.json` (the change sees only valid entries). On success the written list becomes the page's list
 * and its faces are installed; when the write gives up, nothing changes.
 * @returns the written list, or null
 */
export async function updateFontRegistry(
  change: (list: FontEntry[]) => FontEntry[],
): Promise<FontEntry[] | null> {
  const written = await updateConfigFile<unknown[]>(
    configFiles.fonts,
    (current) => change(validFontEntries(current)),
    true,
  );
  if (written === null) return null;
  generation++;
  const list = validFontEntries(written);
  publish(list);
  await installFontFaces(list);
  return written as FontEntry[];
}

/** Forgets the page state (list, subscribers stay, cached folder); for unit tests. */
export function resetFontRegistryForTests(): void {
  fonts = [];
  folder = null;
}
