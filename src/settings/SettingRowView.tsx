import type { TextRef } from '../common/i18n';
import { DirtyDot } from './controls/DirtyDot';
import { PathText } from './imageRows';
import type { SettingRow } from './rowModel';
import { useTranslate } from './translator';

export interface SettingRowViewProps {
  row: SettingRow;
  selected: boolean;
  onSelect: (row: SettingRow) => void;
}

/** One row: its block, or label, dot and hint followed by its control; inline content below while selected. */
export function SettingRowView({ row, selected, onSelect }: SettingRowViewProps) {
  const t = useTranslate();
  const cls = ['set-row'];
  if (row.action) cls.push('set-row-action');
  if (row.block) cls.push('set-row-block');
  if (row.sub) cls.push('set-row-sub');
  if (row.cap) cls.push('set-row-cap');
  if (row.gap) cls.push('set-row-gap');
  return (
    <>
      <div
        className={cls.join(' ')}
        data-set-row={row.id}
        data-on={selected ? '' : undefined}
        data-off={row.off ? '' : undefined}
        {...row.attrs}
        onClick={() => {
          onSelect(row);
          row.run?.();
        }}
      >
        {row.block ?? (
          <>
            <span className="set-label">
              {row.icon ? <span className="set-licon">{row.icon}</span> : null}
              {row.path ? <PathText path={row.label ?? ''} /> : <span className="set-ltext">{row.label ? t(row.label as TextRef) : ''}</span>}
              {row.dirty ? <DirtyDot /> : null}
              {row.hint ? <span className="set-hint">{t(row.hint)}</span> : null}
            </span>
            {row.control !== undefined ? <span className="set-ctl">{row.control}</span> : null}
          </>
        )}
      </div>
      {selected && row.inline ? <div className="set-inline">{row.inline}</div> : null}
    </>
  );
}
