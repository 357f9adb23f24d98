import type { ReactNode } from 'react';
import { useTranslate } from '../translator';
import type { I18nKey } from '../../common/i18n';

/** One option: its value, the key of its label, and its glyph (none: the label is shown). */
export type ChoiceOption<T extends string> = readonly [value: T, label: I18nKey | string, glyph: ReactNode | null];

export interface SegmentedChoiceProps<T extends string> {
  options: readonly ChoiceOption<T>[];
  value: string;
  onChange: (value: T) => void;
  kind: string;
}

/** A strip of buttons, one per option; the current one is pressed. A click always reports its value. */
export function SegmentedChoice<T extends string>({ options, value, onChange, kind }: SegmentedChoiceProps<T>) {
  const t = useTranslate();
  return (
    <div className="set-glyphs" data-kind={kind}>
      {options.map(([v, label, glyph]) => (
        <button
          key={v}
          type="button"
          className={glyph ? 'set-g' : 'set-g set-g-none'}
          data-v={v}
          data-on={v === value ? '' : undefined}
          aria-pressed={v === value}
          aria-label={t(label)}
          onClick={() => onChange(v)}
        >
          {glyph ?? t(label)}
        </button>
      ))}
    </div>
  );
}
