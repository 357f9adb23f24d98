import { headingLevels, type Settings } from '../common/settings';
import { useTranslate } from './translator';

export interface HeadingPreviewProps {
  /** The level marked (`h1`..`h6`), or none. */
  level?: string;
  settings: Settings;
  onSelect: (level: string) => void;
}

/** The six heading levels as the document draws them, each with a body line and a list item under it. */
export function HeadingPreview({ level, settings, onSelect }: HeadingPreviewProps) {
  const t = useTranslate();
  return (
    <div className="set-hl" data-none={level ? undefined : ''}>
      {headingLevels.map((h, i) => {
        const indent = i * settings.indentHeading;
        const on = h === level ? '' : undefined;
        return (
          <div key={h}>
            <div className="set-hp" data-on={on} style={{ marginLeft: indent }} onClick={() => onSelect(h)}>
              <span className="set-sample" data-lv={h} data-on={on}>
                {t('set.headingN', { n: i + 1 })}
              </span>
            </div>
            <div className="set-hb" style={{ marginLeft: indent + settings.indentContent }}>
              {t('set.body')}
            </div>
            <ul className="set-hu" style={{ marginLeft: indent + settings.indentContent }}>
              <li>{t('common.list')}</li>
            </ul>
          </div>
        );
      })}
    </div>
  );
}
