import { useEffect, useState, type InputHTMLAttributes, type KeyboardEvent } from 'react';
import { formatValue, readField } from '../numbers';

export interface NumberFieldProps extends Omit<InputHTMLAttributes<HTMLInputElement>, 'value' | 'onChange' | 'step'> {
  value: number;
  min: number;
  max: number;
  /** (default: `1`) */
  step?: number;
  onChange: (value: number) => void;
  /** ArrowUp and ArrowDown do nothing in the field (default: `false`) */
  noArrows?: boolean;
}

/**
 * A number input whose text is a buffer: typing changes only the buffer; leaving the field or Enter commits a
 * value within range on the step's grid, anything else shows the stored value again.
 */
export function NumberField({ value, min, max, step = 1, onChange, noArrows = false, className, ...rest }: NumberFieldProps) {
  const [buffer, setBuffer] = useState(() => formatValue(value, step));
  useEffect(() => setBuffer(formatValue(value, step)), [value, step]);

  const commit = (input: HTMLInputElement) => {
    // A text the engine cannot read as a number reaches us as "", which would read as 0.
    const d = input.validity?.badInput ? null : readField(input.value, min, max, step);
    if (d === null) setBuffer(formatValue(value, step));
    else {
      setBuffer(formatValue(d, step));
      if (d !== value) onChange(d);
    }
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === 'Enter') commit(e.currentTarget);
    else if (noArrows && (e.key === 'ArrowUp' || e.key === 'ArrowDown')) e.preventDefault();
  };
  return (
    <input
      type="number"
      className={className ? `set-numin ${className}` : 'set-numin'}
      min={min}
      max={max}
      step={step}
      {...rest}
      value={buffer}
      onChange={(e) => setBuffer(e.currentTarget.value)}
      onBlur={(e) => commit(e.currentTarget)}
      onKeyDown={onKeyDown}
    />
  );
}
