/** The General page: language, file association (Windows only), theme, colours and privacy. */
import { invoke } from '../common/bridge';
import { languageList, type LanguageCode } from '../common/i18n';
import type { Theme } from '../common/settings';
import { openPrivacyPolicy } from '../telemetry/privacy';
import type { ChoiceOption } from './controls/SegmentedChoice';
import { actionRow, choiceRow, colorRow, switchRow } from './rowHelpers';
import { differs, type RowContext } from './rowContext';
import type { SettingGroup } from './rowModel';

const LANGUAGE_ORDER: readonly LanguageCode[] = ['ja', 'en', 'fr', 'es', 'th'];

/** The five languages, each named in its own script (never translated). */
export const LANGUAGE_CHOICES: readonly ChoiceOption<LanguageCode>[] = LANGUAGE_ORDER.map((code) => {
  const name = languageList.find(([c]) => c === code)?.[1] ?? code;
  return [code, name, <span key={code}>{name}</span>] as const;
});

export const THEME_CHOICES: readonly ChoiceOption<Theme>[] = [
  ['light', 'common.light', null],
  ['dark', 'common.dark', null],
];

export function generalRows(ctx: RowContext): SettingGroup[] {
  const { settings: s, saved, setSettings } = ctx;
  const groups: SettingGroup[] = [
    {
      title: 'set.language',
      rows: [
        choiceRow('lang', 'set.language', 'lang', LANGUAGE_CHOICES, s.lang, saved.lang, (lang) =>
          setSettings((cur) => ({ ...cur, lang })),
          { desc: 'set.languageDesc' },
        ),
      ],
    },
  ];
  if (ctx.isWindows) {
    groups.push({
      title: 'set.fileAssoc',
      rows: [actionRow('defaultApp', 'set.defaultApp', () => invoke('open_default_apps'), 'set.defaultAppDesc')],
    });
  }
  const privacy = (key: 'usage' | 'autoError') => (on: boolean) =>
    setSettings((cur) => ({ ...cur, privacy: { ...cur.privacy, [key]: on } }));
  groups.push(
    {
      title: 'set.theme',
      rows: [
        choiceRow('theme', 'set.theme', 'theme', THEME_CHOICES, s.theme, saved.theme, (theme) =>
          setSettings((cur) => ({ ...cur, theme })),
        ),
      ],
    },
    {
      title: 'set.colors',
      groups: [
        { name: 'set.app', rows: [colorRow(ctx, 'appText', 'set.textColor'), colorRow(ctx, 'appBg', 'set.backgroundColor')] },
        {
          name: 'set.body',
          rows: [colorRow(ctx, 'docText', 'set.textColor'), colorRow(ctx, 'docAccent', 'set.accent', 'set.docAccentDesc')],
        },
        {
          name: 'set.status',
          rows: [
            colorRow(ctx, 'success', 'set.statusSuccess', 'set.statusGoodDesc'),
            colorRow(ctx, 'warn', 'set.statusWarn', 'set.statusMidDesc'),
            colorRow(ctx, 'danger', 'set.statusDanger', 'set.statusBadDesc'),
          ],
        },
      ],
    },
    {
      title: 'privacy.section',
      rows: [
        switchRow('privacyUsage', 'privacy.usage', s.privacy.usage, differs(s.privacy.usage, saved.privacy.usage), privacy('usage'), {
          desc: 'privacy.usageDesc',
        }),
        switchRow(
          'privacyAutoError',
          'privacy.autoError',
          s.privacy.autoError,
          differs(s.privacy.autoError, saved.privacy.autoError),
          privacy('autoError'),
          { desc: 'privacy.autoErrorDesc' },
        ),
        actionRow('privacyPolicy', 'privacy.policy', openPrivacyPolicy),
      ],
    },
  );
  return groups;
}
