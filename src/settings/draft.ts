/** The pure half of the settings draft: reset, and what a save writes. */
import { changedKeys } from '../common/config';
import { defaultSettings, setMember, type Settings } from '../common/settings';

/** The keys Reset to defaults keeps from the effective preferences. */
export const RESET_KEEPS = ['lang', 'imageDir', 'imageRules', 'imageMaxWidth', 'skill', 'skillBarSeen', 'privacy'] as const;

/** The defaults with the language, image, skill and privacy choices taken over. */
export function resetSettings(s: Settings): Settings {
  const out = defaultSettings();
  for (const key of RESET_KEEPS) setMember(out, key, structuredClone(s[key]));
  return out;
}

/**
 * The keys a save merges into `settings.json`: every key of the draft whose value differs from the file image
 * (a key the file lacks counts), `skillBarSeen` only when the skill targets changed.
 * @param file the file's top-level object as last read or written
 * @param saved the saved preferences the draft started from
 * @param version the application version ("" when unknown)
 */
export function keysToSave(
  file: Record<string, unknown>,
  saved: Settings,
  draft: Settings,
  version: string,
): Record<string, unknown> {
  const changed = changedKeys(file, draft, ['skillBarSeen']);
  if (JSON.stringify(draft.skill) !== JSON.stringify(saved.skill)) {
    const kept = typeof file.skillBarSeen === 'string' ? file.skillBarSeen : '';
    setMember(changed, 'skillBarSeen', version || kept);
  }
  return changed;
}

/** The current object with the changed keys replaced or added, the others untouched. */
export function mergeKeys(current: Record<string, unknown>, changed: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const key of Object.keys(current)) setMember(out, key, current[key]);
  for (const key of Object.keys(changed)) setMember(out, key, changed[key]);
  return out;
}
