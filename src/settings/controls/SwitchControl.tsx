import type { I18nKey } from '../../common/i18n';
import { useTranslate } from '../translator';

export interface SwitchControlProps {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label: I18nKey;
  disabled?: boolean;
}

/** The On/Off text and a switch button; a click reports the opposite state. */
export function SwitchControl({ checked, onChange, label, disabled = false }: SwitchControlProps) {
  const t = useTranslate();
  return (
    <>
      <span className="set-val">{t(checked ? 'set.on' : 'set.off')}</span>
      <button
        type="button"
        role="switch"
        className="set-toggle"
        aria-checked={checked}
        aria-label={t(label)}
        disabled={disabled}
        onClick={() => onChange(!checked)}
      />
    </>
  );
}
