/** The Fonts page: the family of each font slot, the added families with their styles, and the add row. */
import { Plus } from 'lucide-react';
import type { FontEntry } from '../../common/config';
import type { FontSlot } from '../../common/settings';
import type { RowContext } from '../rowContext';
import type { SettingGroup, SettingRow } from '../rowModel';
import { useTranslate } from '../translator';
import { FontDropdown } from './FontDropdown';
import type { I18nKey } from '../../common/i18n';

export const WEIGHT_NAMES: Readonly<Record<number, string>> = {
  100: 'Thin',
  200: 'ExtraLight',
  300: 'Light',
  400: 'Regular',
  500: 'Medium',
  600: 'SemiBold',
  700: 'Bold',
  800: 'ExtraBold',
  900: 'Black',
};

const weightOf = (e: FontEntry): number => e.weight || 400;

/** The style label of one added file: "Variable", a weight name, "Italic" or a weight name and " Italic". */
export function styleLabel(e: FontEntry): string {
  if (e.variable === true) return 'Variable';
  const w = weightOf(e);
  const name = WEIGHT_NAMES[w] ?? String(w);
  if (e.style !== 'italic') return name;
  return w === 400 ? 'Italic' : `${name} Italic`;
}

/** A family's style labels: by weight, upright before italic, each label once. */
export function familyStyles(entries: readonly FontEntry[], family: string): string[] {
  const own = entries.filter((e) => e.family === family);
  const sorted = [...own].sort((a, b) => weightOf(a) - weightOf(b) || Number(a.style === 'italic') - Number(b.style === 'italic'));
  return [...new Set(sorted.map(styleLabel))];
}

/** The note about missing upright faces of an added family, or null. */
export function uprightFaceNote(entries: readonly FontEntry[], family: string): I18nKey | null {
  const own = entries.filter((e) => e.family === family);
  if (own.length === 0 || own.some((e) => e.variable === true)) return null;
  const upright = own.filter((e) => e.style !== 'italic');
  if (!upright.some((e) => weightOf(e) <= 500)) return 'set.noRegularNote';
  if (!upright.some((e) => weightOf(e) >= 600)) return 'set.noBoldNote';
  return null;
}

/** The added families, in the order of their first entry. */
export const addedFamilies = (entries: readonly FontEntry[]): string[] => [...new Set(entries.map((e) => e.family))];

/**
 * The next choice for Left and Right: the system default, then the added families, wrapping; a value outside the
 * list counts as position -1.
 */
export function cycleChoice(list: readonly string[], value: string, step: -1 | 1): string {
  const at = list.indexOf(value);
  return list[(((at + step) % list.length) + list.length) % list.length];
}

export const OS_FONT_STACKS = {
  sans: { windows: 'Segoe UI Variable, Segoe UI, Yu Gothic UI, Leelawadee UI', mac: 'Hiragino Sans, Thonburi' },
  mono: { windows: 'Consolas, Cascadia Mono', mac: 'Menlo' },
} as const;

export const SAMPLE_LINES = {
  text: [
    'The quick brown fox jumps over the lazy dog.',
    "Voix ambiguë d'un cœur qui, au zéphyr, préfère les jattes de kiwis.",
    '漢字とひらがなとカタカナの見本',
    'เป็นมนุษย์สุดประเสริฐเลิศคุณค่า',
    '0123456789 !?&%',
  ],
  bold: 'Bold: The quick brown fox jumps over the lazy dog.',
  code: ['const text = "Hello, World!";', '0123456789 O0 Il1 {}[]()', '// comment', '// commentaire', '// コメント', '// ความเห็น'],
} as const;

/** What "System default" means on each platform. */
export function OsFontNote({ mono }: { mono: boolean }) {
  const t = useTranslate();
  const stack = mono ? OS_FONT_STACKS.mono : OS_FONT_STACKS.sans;
  const mac = mono ? stack.mac : `${t('set.sysFont')}, ${stack.mac}`;
  return (
    <p className="set-osnote">
      <span className="set-osnote-h">{t('set.osDefaultAbout')}</span>
      <br />
      {t('set.osFontNote')}
      <br />
      {`Windows: ${stack.windows}`}
      <br />
      {`Mac: ${mac}`}
    </p>
  );
}

export function FontStyleNote({ entries, family }: { entries: readonly FontEntry[]; family: string }) {
  const t = useTranslate();
  const note = uprightFaceNote(entries, family);
  return note ? <p className="set-fnote">{t(note)}</p> : null;
}

/** Sample lines in a family, falling back to the interface or code font. */
export function FontSample({ family, mono }: { family: string; mono: boolean }) {
  const fallback = mono ? 'var(--font-mono)' : 'var(--font-sans)';
  const fontFamily = family ? `${JSON.stringify(family)}, ${fallback}` : fallback;
  return (
    <div className="set-fsmp" data-font-sample="" style={{ fontFamily }}>
      {mono ? (
        SAMPLE_LINES.code.map((line) => <div key={line}>{line}</div>)
      ) : (
        <>
          {SAMPLE_LINES.text.map((line) => (
            <div key={line}>{line}</div>
          ))}
          <div style={{ fontWeight: 700 }}>{SAMPLE_LINES.bold}</div>
        </>
      )}
    </div>
  );
}

const SLOTS: readonly { slot: FontSlot; id: string; label: I18nKey; desc?: I18nKey }[] = [
  { slot: 'ui', id: 'font-ui', label: 'set.app', desc: 'set.fontAppDesc' },
  { slot: 'doc', id: 'font-doc', label: 'set.body' },
  { slot: 'code', id: 'font-code', label: 'set.fontCode', desc: 'set.fontCodeDesc' },
];

const SYSTEM_DEFAULT = [['', 'set.osDefault']] as const;

export function fontRows(ctx: RowContext): SettingGroup[] {
  const { settings: s, saved, setSettings, tr, fonts, installed, adding, dropdown, setDropdown } = ctx;
  const families = addedFamilies(fonts);
  const installedGroup = installed.filter((f) => !families.includes(f));
  const groups = [
    { title: 'set.addedFonts' as const, options: families },
    { title: 'set.pcFonts' as const, options: installedGroup },
  ];
  const cycle = ['', ...families];

  const slotRows: SettingRow[] = SLOTS.map(({ slot, id, label, desc }) => {
    const value = s.fonts[slot];
    const mono = slot === 'code';
    const set = (v: string) => setSettings((cur) => ({ ...cur, fonts: { ...cur.fonts, [slot]: v } }));
    return {
      id,
      label,
      desc,
      dirty: value !== saved.fonts[slot],
      control: (
        <FontDropdown
          fixed={SYSTEM_DEFAULT}
          groups={groups}
          value={value}
          onChange={set}
          title={tr('set.fontDropdownTitle', { name: tr(label) })}
          free
          open={dropdown === id}
          onOpenChange={(open) => setDropdown(open ? id : null)}
          data-font={slot}
        />
      ),
      enter: () => setDropdown(id),
      left: () => set(cycleChoice(cycle, value, -1)),
      right: () => set(cycleChoice(cycle, value, 1)),
      note: (
        <>
          <OsFontNote mono={mono} />
          <FontStyleNote entries={fonts} family={value} />
        </>
      ),
      sample: <FontSample family={value} mono={mono} />,
    };
  });

  const familyRows: SettingRow[] = families.map((family, i) => ({
    id: `fam${i}`,
    label: family as I18nKey,
    desc: 'set.addedFontsDesc',
    control: (
      <>
        <span className="set-mono">{familyStyles(fonts, family).join(' \u00b7 ')}</span>
        <button
          type="button"
          className="set-x"
          aria-label={tr('set.removeFont')}
          data-remove-font={family}
          onClick={(e) => {
            e.stopPropagation();
            ctx.removeFamily(family);
          }}
        >
          ×
        </button>
      </>
    ),
    note: <FontStyleNote entries={fonts} family={family} />,
    sample: <FontSample family={family} mono={false} />,
  }));

  familyRows.push({
    id: 'fontAdd',
    icon: <Plus aria-hidden="true" />,
    label: adding ? 'set.adding' : 'set.addFont',
    desc: 'set.addFontDesc',
    action: true,
    run: adding ? undefined : ctx.addFonts,
  });

  return [
    { title: 'set.fontApplyTo', rows: slotRows },
    { title: 'set.addedFonts', table: { columns: [], rows: familyRows } },
  ];
}
