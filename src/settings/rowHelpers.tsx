/** Row shapes several pages share: choice, switch, colour and action rows. */
import { ExternalLink } from 'lucide-react';
import { effectiveColor } from '../common/apply';
import type { I18nKey, TextRef } from '../common/i18n';
import type { ColorKey, Settings } from '../common/settings';
import { ColorField } from './controls/ColorField';
import { SegmentedChoice, type ChoiceOption } from './controls/SegmentedChoice';
import { SwitchControl } from './controls/SwitchControl';
import { stepChoice } from './numbers';
import { differs, type RowContext } from './rowContext';
import type { SettingRow } from './rowModel';

/** A row choosing one of a few values; ArrowLeft and ArrowRight step without wrapping. */
export function choiceRow<T extends string>(
  id: string,
  label: I18nKey,
  kind: string,
  options: readonly ChoiceOption<T>[],
  value: string,
  savedValue: string,
  set: (v: T) => void,
  extra: Partial<SettingRow> = {},
): SettingRow {
  const values = options.map((o) => o[0]);
  const step = (d: -1 | 1) => {
    const next = stepChoice(values, value as T, d);
    if (next !== value) set(next);
  };
  return {
    id,
    label,
    control: <SegmentedChoice options={options} value={value} onChange={set} kind={kind} />,
    dirty: value !== savedValue,
    left: () => step(-1),
    right: () => step(1),
    ...extra,
  };
}

/** A row with an on/off switch; the arrow keys turn it off and on unless it is disabled. */
export function switchRow(
  id: string,
  label: I18nKey,
  checked: boolean,
  dirty: boolean,
  set: (on: boolean) => void,
  extra: Partial<SettingRow> & { disabled?: boolean } = {},
): SettingRow {
  const { disabled = false, ...rest } = extra;
  return {
    id,
    label,
    control: <SwitchControl checked={checked} onChange={set} label={label} disabled={disabled} />,
    dirty,
    off: disabled || undefined,
    left: () => {
      if (!disabled && checked) set(false);
    },
    right: () => {
      if (!disabled && !checked) set(true);
    },
    ...rest,
  };
}

/** A colour of the current theme: stored under that theme only; the other theme keeps its colours. */
export function colorRow(ctx: RowContext, key: ColorKey, label: I18nKey, desc?: TextRef): SettingRow {
  const s = ctx.settings;
  const value = effectiveColor(s, key);
  const set = (v: string) =>
    ctx.setSettings((cur: Settings) => ({
      ...cur,
      colors: { ...cur.colors, [cur.theme]: { ...cur.colors[cur.theme], [key]: v } },
    }));
  return {
    id: key,
    label,
    desc,
    control: <ColorField value={value} onChange={set} />,
    dirty: differs(s.colors[s.theme]?.[key], ctx.saved.colors[s.theme]?.[key]),
    sample: desc ? (
      <div>
        <div className="set-swatch-big" style={{ background: value }} />
        <div className="set-mono">{value}</div>
      </div>
    ) : undefined,
  };
}

/** A row that opens something outside the window; failures are ignored. */
export function actionRow(id: string, label: I18nKey, act: () => Promise<unknown>, desc?: TextRef): SettingRow {
  return {
    id,
    label,
    desc,
    action: true,
    control: <ExternalLink className="set-ico-glyph" aria-hidden="true" />,
    run: () => void act().catch(() => undefined),
  };
}
