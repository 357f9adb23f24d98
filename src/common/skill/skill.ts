/**
 * The agent skill: the embedded skill file, where it goes, how an installed copy's version is read, and bringing
 * the installed copies in line with the chosen folders. The settings page and the main page use the same module;
 * the host writes and removes the files (`skill_write`, `skill_remove`).
 */
import { invoke } from '../bridge';
import { normalizeFolder, type SkillSettings } from '../settings';
import skillText from './SKILL.md?raw';

export { normalizeFolder, sameFolder } from '../settings';

/** The skill file, as written into every target. */
export const SKILL_TEXT: string = skillText;

/** The standard skill folders under the home folder, in target order. */
export const SKILL_FOLDERS = [
  ['claude', '.claude/skills'],
  ['agents', '.agents/skills'],
] as const;

/** The skill file inside a skills folder. */
export const SKILL_FILE = 'lorvex-md/SKILL.md';

/** What one synchronisation did; also the payload of the `skill-result` event. */
export interface SkillResult {
  written: string[];
  updated: string[];
  removed: string[];
  failed: { path: string; op: 'write' | 'remove'; error: string }[];
}

const FENCE_OPEN = /^---[ \t]*$/;
const FENCE_CLOSE = /^(?:---|\.\.\.)[ \t]*$/;
const METADATA = /^metadata:[ \t]*$/;
const INDENTED = /^[ \t]/;
const VERSION = /^[ \t]+version:(.*)$/;

/**
 * The version an installed skill file declares in its frontmatter (`metadata:` then an indented `version:`).
 * @param text the file's text (LF or CR LF line breaks); anything else counts as no file
 * @returns the version text, one pair of surrounding quotes removed, or null when the file declares none
 */
export function skillVersion(text: string | null | undefined): string | null {
  if (typeof text !== 'string') return null;
  const lines = text.split(/\r?\n/);
  if (!FENCE_OPEN.test(lines[0])) return null;
  const end = lines.findIndex((line, i) => i > 0 && FENCE_CLOSE.test(line));
  if (end < 0) return null;
  const front = lines.slice(1, end);
  for (let i = 0; i < front.length; i++) {
    if (!METADATA.test(front[i]) || !INDENTED.test(front[i + 1] ?? '')) continue;
    for (let j = i + 1; j < front.length && INDENTED.test(front[j]); j++) {
      const m = VERSION.exec(front[j]);
      if (!m) continue;
      const value = m[1].replace(/^[ \t]+|[ \t]+$/g, '');
      const quoted = /^(["'])(.*)\1$/s.exec(value);
      return quoted ? quoted[2] : value;
    }
    return null;
  }
  return null;
}

/** The version of the embedded skill file. */
export const SKILL_VERSION: string = skillVersion(SKILL_TEXT) ?? '';

/** Whether no skill target is chosen. */
export const skillNone = (s: SkillSettings): boolean => !s.claude && !s.agents && s.dirs.length === 0;

/**
 * The skill file paths of a choice: the standard folders under the home folder (left out without one), then the
 * user's folders, each normalised, duplicates dropped.
 * @param home the home folder ("" when the platform gives none)
 */
export function skillTargets(s: SkillSettings, home: string): string[] {
  const folders: string[] = [];
  if (home !== '') {
    for (const [flag, sub] of SKILL_FOLDERS) if (s[flag]) folders.push(`${normalizeFolder(home)}/${sub}`);
  }
  for (const dir of s.dirs) folders.push(normalizeFolder(dir));
  return [...new Set(folders)].map((folder) => `${folder}/${SKILL_FILE}`);
}

const errorText = (e: unknown): string => (e instanceof Error ? e.message : String(e));

/** The file's text, or null when it cannot be read (missing counts the same). */
async function readText(path: string): Promise<string | null> {
  try {
    const text = await invoke<unknown>('read_text_file', { path });
    return typeof text === 'string' ? text : null;
  } catch {
    return null;
  }
}

/**
 * Brings the installed skill files in line with a new choice: the files of dropped targets go, then every new
 * target gets the current file unless it holds it already. Removing first keeps a folder reached under two
 * spellings (a link, another letter case) from ending without its file. Never fails; the commands run one at a time.
 * @param prev the choice before the save
 * @param next the saved choice
 * @param home the home folder ("" when unknown)
 * @returns what was written, updated and removed; failures list the writes before the removals
 */
export async function syncSkillFiles(prev: SkillSettings, next: SkillSettings, home: string): Promise<SkillResult> {
  const result: SkillResult = { written: [], updated: [], removed: [], failed: [] };
  const targets = skillTargets(next, home);
  const removeFailed: SkillResult['failed'] = [];
  for (const path of skillTargets(prev, home)) {
    if (targets.includes(path)) continue;
    try {
      if ((await invoke<unknown>('skill_remove', { path })) === true) result.removed.push(path);
    } catch (e) {
      removeFailed.push({ path, op: 'remove', error: errorText(e) });
    }
  }
  for (const path of targets) {
    const old = await readText(path);
    if (old !== null && skillVersion(old) === SKILL_VERSION) continue;
    try {
      await invoke('skill_write', { path, content: SKILL_TEXT });
      (old === null ? result.written : result.updated).push(path);
    } catch (e) {
      result.failed.push({ path, op: 'write', error: errorText(e) });
    }
  }
  result.failed.push(...removeFailed);
  return result;
}

/**
 * Rewrites installed skill files of another version (never creates or removes one). Never fails.
 * @returns the paths updated, in target order; empty when automatic updates are off
 */
export async function autoUpdateSkills(s: SkillSettings, home: string): Promise<string[]> {
  if (!s.auto) return [];
  const updated: string[] = [];
  for (const path of skillTargets(s, home)) {
    const old = await readText(path);
    if (old === null || skillVersion(old) === SKILL_VERSION) continue;
    try {
      await invoke('skill_write', { path, content: SKILL_TEXT });
      updated.push(path);
    } catch {
      // Left for the next start.
    }
  }
  return updated;
}

/** Whether a result holds anything to report. */
export const skillResultEmpty = (r: SkillResult): boolean =>
  r.written.length + r.updated.length + r.removed.length + r.failed.length === 0;
