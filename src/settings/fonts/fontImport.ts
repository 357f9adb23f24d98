/**
 * Adding and removing font files: the host copies or deletes the files in the configuration folder's `fonts`
 * folder, the page records them in `fonts.json`. Both take effect at once, outside the draft.
 */
import { assetUrl, invoke } from '../../common/bridge';
import { configFiles, parseJsonArray, readConfigFile, type FontEntry } from '../../common/config';
import { updateFontRegistry, validFontEntries } from '../../common/fonts';
import { pickFiles } from '../controls/pickers';
import { readFontInfo } from './fontInfo';

/** The font file types the add dialog offers. */
export const FONT_EXTENSIONS = ['ttf', 'otf', 'woff', 'woff2'] as const;

/**
 * Asks for font files.
 * @param filterName the translated name of the dialog's filter
 * @returns the chosen paths; empty when cancelled
 */
export const pickFontFiles = (filterName: string): Promise<string[]> =>
  pickFiles([{ name: filterName, extensions: [...FONT_EXTENSIONS] }]);

/** Copies one file into the fonts folder; null when the host refuses it. */
async function storeFont(src: string): Promise<FontEntry | null> {
  let stored: unknown;
  try {
    stored = await invoke<unknown>('font_add', { src });
  } catch {
    return null;
  }
  if (!Array.isArray(stored) || typeof stored[0] !== 'string' || typeof stored[1] !== 'string') return null;
  const [file, path] = stored as [string, string];
  const info = await readFontInfo(assetUrl(path), file);
  return { file, family: info.family, weight: info.weight, style: info.style, variable: info.variable };
}

/**
 * Adds font files one after the other; files the host refuses are skipped. A re-added file name replaces its entry,
 * which moves to the end. Never fails.
 * @returns the entries written, or null when nothing was written
 */
export async function addFonts(paths: readonly string[]): Promise<FontEntry[] | null> {
  const added: FontEntry[] = [];
  for (const path of paths) {
    const entry = await storeFont(path);
    if (entry) added.push(entry);
  }
  if (added.length === 0) return null;
  const files = new Set(added.map((e) => e.file));
  try {
    return await updateFontRegistry((list) => [...list.filter((e) => !files.has(e.file)), ...added]);
  } catch {
    return null;
  }
}

/** Deletes a family's files and entries; failures to delete a file are ignored. Never fails. */
export async function removeFontFamily(family: string): Promise<void> {
  let text = '';
  try {
    text = await readConfigFile(configFiles.fonts);
  } catch {
    text = '';
  }
  const entries = validFontEntries(parseJsonArray(typeof text === 'string' ? text : ''));
  for (const entry of entries) {
    if (entry.family !== family) continue;
    await invoke('font_remove', { file: entry.file }).catch(() => undefined);
  }
  try {
    await updateFontRegistry((list) => list.filter((e) => e.family !== family));
  } catch {
    // The list stays as it was.
  }
}

const familyOrder = new Intl.Collator('en', { sensitivity: 'base' });

/** The families installed on this computer, sorted ignoring case and accents; empty on any failure. */
export async function installedFonts(): Promise<string[]> {
  try {
    const list = await invoke<unknown>('fonts_installed');
    if (!Array.isArray(list)) return [];
    return list.filter((f): f is string => typeof f === 'string').sort(familyOrder.compare);
  } catch {
    return [];
  }
}
