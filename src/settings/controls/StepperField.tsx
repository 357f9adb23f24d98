import type { I18nKey } from '../../common/i18n';
import { splitUnit } from '../numbers';
import { useTranslate } from '../translator';
import { NumberField } from './NumberField';

export interface StepperFieldProps {
  value: number;
  min: number;
  max: number;
  step: number;
  unit: I18nKey;
  onChange: (value: number) => void;
  fieldProps?: Record<`data-${string}`, string>;
}

/** The next value of a step button, kept in range; the same value when nothing changes. */
export const stepValue = (value: number, delta: number, min: number, max: number): number =>
  Math.min(max, Math.max(min, value + delta));

/** A whole-number field with its unit and two step buttons. */
export function StepperField({ value, min, max, step, unit, onChange, fieldProps }: StepperFieldProps) {
  const t = useTranslate();
  const [before, after] = splitUnit(t(unit));
  const press = (delta: number) => {
    const next = stepValue(value, delta, min, max);
    if (next !== value) onChange(next);
  };
  return (
    <>
      {before ? <span className="set-unit set-unit-pre">{before}</span> : null}
      <NumberField value={value} min={min} max={max} onChange={onChange} {...fieldProps} />
      {after ? <span className="set-unit">{after}</span> : null}
      <span className="set-stepper">
        <button type="button" aria-label={t('set.increase')} onClick={() => press(step)}>
          ▲
        </button>
        <button type="button" aria-label={t('set.decrease')} onClick={() => press(-step)}>
          ▼
        </button>
      </span>
    </>
  );
}
