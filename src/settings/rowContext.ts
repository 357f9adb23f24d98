/** What the row builders of a category page get from the dialog. */
import type { FontEntry } from '../common/config';
import type { TextRef } from '../common/i18n';
import type { Settings } from '../common/settings';
import type { Translate } from './translator';

export type { LegalKind } from '../legal/legalTexts';
import type { LegalKind } from '../legal/legalTexts';

export interface RuleDraft {
  prefix: string;
  dir: string;
}

export interface RowContext {
  /** The effective preferences. */
  settings: Settings;
  saved: Settings;
  setSettings: (change: (s: Settings) => Settings) => void;
  defaultPictDir: string;
  homeDir: string;
  version: string;
  tr: Translate;
  openView: (kind: LegalKind) => void;
  ruleDraft: RuleDraft;
  setRuleDraft: (draft: RuleDraft) => void;
  /** Selects a heading level's marker row (the heading preview's lines call it). */
  selectHeadingLevel: (level: string) => void;
  /** The About page's update check: its outcome text (none: null), whether it runs, and the check. */
  updateText: TextRef | null;
  updateBusy: boolean;
  onUpdateCheck: () => void;
  /** Whether the page runs on Windows (the file-association row). */
  isWindows: boolean;
  /** The Fonts page: the added fonts, the installed families, whether an add runs, and the open font list. */
  fonts: readonly FontEntry[];
  installed: readonly string[];
  adding: boolean;
  addFonts: () => void;
  removeFamily: (family: string) => void;
  /** The row id of the slot whose font list is open, or null. */
  dropdown: string | null;
  setDropdown: (id: string | null) => void;
}

/** Whether a value differs from the saved one by its JSON text. */
export const differs = (a: unknown, b: unknown): boolean => JSON.stringify(a) !== JSON.stringify(b);
