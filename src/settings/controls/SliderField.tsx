import type { CSSProperties, InputHTMLAttributes } from 'react';
import type { I18nKey } from '../../common/i18n';
import { roundToStep, splitUnit } from '../numbers';
import { useTranslate } from '../translator';
import { NumberField } from './NumberField';

export interface SliderFieldProps {
  value: number;
  min: number;
  max: number;
  /** (default: `1`) */
  step?: number;
  unit: I18nKey;
  onChange: (value: number) => void;
  /** Further attributes of the range input (`data-doc`, `data-indent`). */
  rangeProps?: InputHTMLAttributes<HTMLInputElement> & Record<`data-${string}`, string>;
}

/** A number field with its unit, then a range whose track is filled up to the value. */
export function SliderField({ value, min, max, step = 1, unit, onChange, rangeProps }: SliderFieldProps) {
  const t = useTranslate();
  const [before, after] = splitUnit(t(unit));
  const fill = Math.min(100, Math.max(0, ((value - min) / (max - min)) * 100));
  const track: CSSProperties = {
    background: `linear-gradient(to right, var(--set-fill) 0%, var(--set-fill) ${fill}%, var(--set-track) ${fill}%, var(--set-track) 100%)`,
  };
  return (
    <>
      {before ? <span className="set-unit set-unit-pre">{before}</span> : null}
      <NumberField
        className="set-numin-s"
        value={value}
        min={min}
        max={max}
        step={step}
        noArrows
        aria-label={t('set.numberInput')}
        onChange={onChange}
      />
      {after ? <span className="set-unit">{after}</span> : null}
      <input
        type="range"
        className="set-range"
        min={min}
        max={max}
        step={step}
        value={value}
        style={track}
        {...rangeProps}
        onChange={(e) => onChange(roundToStep(Number(e.currentTarget.value), step))}
      />
    </>
  );
}
