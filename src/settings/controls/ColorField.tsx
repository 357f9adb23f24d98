import { useTranslate } from '../translator';

export interface ColorFieldProps {
  value: string;
  onChange: (value: string) => void;
}

/** The hex text and a swatch over an invisible colour input: every input event previews. */
export function ColorField({ value, onChange }: ColorFieldProps) {
  const t = useTranslate();
  return (
    <>
      <span className="set-hex">{value}</span>
      <span className="set-swatch" style={{ background: value }}>
        <input
          type="color"
          aria-label={t('set.chooseColor')}
          value={/^#[0-9a-f]{6}$/.test(value) ? value : '#000000'}
          onInput={(e) => onChange(e.currentTarget.value.toLowerCase())}
          onChange={() => undefined}
        />
      </span>
    </>
  );
}
