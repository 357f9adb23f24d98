/**
 * The settings window's page model: the categories, the keys that mark each one changed, and the groups and rows
 * a category page is built from.
 */
import type { ReactNode } from 'react';
import type { I18nKey, TextRef } from '../common/i18n';
import type { Settings } from '../common/settings';

export type CategoryId = 'general' | 'doc' | 'font' | 'image' | 'skill' | 'info';

/** The categories in pane order: id, label (a key, or a text shown as is) and the keys whose change marks it. */
export const SETTING_CATEGORIES: readonly { id: CategoryId; label: I18nKey | string; keys: readonly string[] }[] = [
  { id: 'general', label: 'set.general', keys: ['lang', 'theme', 'colors', 'privacy'] },
  { id: 'doc', label: 'set.body', keys: ['doc', 'headingStyles', 'indentHeading', 'indentContent'] },
  { id: 'font', label: 'set.fonts', keys: ['fonts'] },
  { id: 'image', label: 'common.image', keys: ['imageDir', 'imageRules', 'imageMaxWidth'] },
  { id: 'skill', label: 'Skill', keys: ['skill'] },
  { id: 'info', label: 'set.info', keys: [] },
];

/** The category a URL fragment names; anything else opens General. */
export function categoryFromFragment(fragment: string): CategoryId {
  const id = fragment.replace(/^#/, '');
  return SETTING_CATEGORIES.some((c) => c.id === id) ? (id as CategoryId) : 'general';
}

const same = (a: unknown, b: unknown): boolean => JSON.stringify(a) === JSON.stringify(b);

/** Whether one of the category's keys differs between draft and saved preferences. */
export function isCategoryDirty(id: CategoryId, draft: Settings | null, saved: Settings): boolean {
  if (!draft) return false;
  const keys = SETTING_CATEGORIES.find((c) => c.id === id)?.keys ?? [];
  return keys.some((k) => !same(draft[k], saved[k]));
}

/** Whether a draft differs from the saved preferences (key order counts). */
export const isDirty = (draft: Settings | null, saved: Settings): boolean => draft !== null && !same(draft, saved);

/** One row of a category page. */
export interface SettingRow {
  id: string;
  /** Key of the label; the literal text when `path` is set or for texts that are no key. */
  label?: I18nKey | string;
  hint?: I18nKey;
  desc?: TextRef;
  icon?: ReactNode;
  control?: ReactNode;
  dirty?: boolean;
  off?: boolean;
  action?: boolean;
  run?: () => void;
  left?: () => void;
  right?: () => void;
  enter?: () => void;
  inline?: ReactNode;
  sample?: ReactNode;
  note?: ReactNode;
  lv?: string;
  hp?: boolean;
  path?: boolean;
  sub?: boolean;
  cap?: boolean;
  gap?: boolean;
  block?: ReactNode;
  title?: I18nKey;
  /** Set by `flattenRows` on rows of a named sub-group. */
  gname?: TextRef;
  /** Extra attributes of the row element. */
  attrs?: Record<`data-${string}`, string>;
}

export interface SettingGroup {
  intro?: I18nKey;
  title?: I18nKey;
  table?: { columns: I18nKey[]; rows: SettingRow[] };
  groups?: { name: TextRef; rows: SettingRow[] }[];
  rows?: SettingRow[];
  wide?: boolean;
}

/** A page's rows in display order: per group its table rows, its sub-groups' rows (with `gname`), its rows. */
export function flattenRows(groups: readonly SettingGroup[]): SettingRow[] {
  const out: SettingRow[] = [];
  for (const g of groups) {
    out.push(...(g.table?.rows ?? []));
    for (const sub of g.groups ?? []) out.push(...sub.rows.map((r) => ({ ...r, gname: sub.name })));
    out.push(...(g.rows ?? []));
  }
  return out;
}
