import type { ReactNode } from 'react';
import type { Settings } from '../common/settings';
import { HeadingPreview } from './HeadingPreview';
import type { SettingRow } from './rowModel';
import { useTranslate } from './translator';

/** The badge and rule that frame a preview. */
function SampleFrame({ children }: { children: ReactNode }) {
  const t = useTranslate();
  return (
    <div className="set-smp">
      <div className="set-smphr" />
      <span className="set-smpbadge">{t('set.sampleBadge')}</span>
      <div className="set-smpbody">{children}</div>
    </div>
  );
}

export interface DetailPaneProps {
  row: SettingRow | null;
  settings: Settings;
  onSelectLevel: (level: string) => void;
}

/** What the selected row is about: heading, description, note and preview. */
export function DetailPane({ row, settings, onSelectLevel }: DetailPaneProps) {
  const t = useTranslate();
  if (!row) return <aside className="set-side" />;
  const label = row.label ? (row.path ? row.label : t(row.label)) : '';
  const heading = row.gname ? `${t(row.gname)} ${label}` : row.title ? t(row.title) : label;
  const sample =
    row.lv || row.hp ? (
      <HeadingPreview level={row.lv} settings={settings} onSelect={onSelectLevel} />
    ) : (
      row.sample
    );
  return (
    <aside className="set-side" data-detail={row.id}>
      {heading ? <h3 className="set-side-h">{heading}</h3> : null}
      {row.desc ? <p className="set-desc">{t(row.desc)}</p> : null}
      {row.note ?? null}
      {sample ? <SampleFrame>{sample}</SampleFrame> : null}
    </aside>
  );
}
