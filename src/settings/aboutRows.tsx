/** The About page: product and version, the update check, and the two legal texts. */
import { ChevronRight } from 'lucide-react';
import { APP_TITLE } from '../common/constants';
import type { RowContext } from './rowContext';
import type { SettingGroup } from './rowModel';

/** "Lorvex 1.0.12 Beta"; an unknown version leaves no gap ("Lorvex Beta"). */
export const versionLine = (version: string): string => [APP_TITLE, version, 'Beta'].filter((p) => p !== '').join(' ');

export function aboutRows(ctx: RowContext): SettingGroup[] {
  const chevron = <ChevronRight className="set-ico-glyph" aria-hidden="true" />;
  return [
    {
      rows: [
        { id: 'version', label: 'set.version', control: <span data-version="">{versionLine(ctx.version)}</span> },
        {
          id: 'updateCheck',
          label: '',
          gap: true,
          control: (
            <>
              <span className="set-val" data-update-state="">
                {ctx.updateText ? ctx.tr(ctx.updateText) : ''}
              </span>
              <button type="button" className="set-btn" data-update-check="" disabled={ctx.updateBusy}>
                {ctx.tr('update.check')}
              </button>
            </>
          ),
          // The button has no handler of its own: its click reaches the row.
          run: () => {
            if (!ctx.updateBusy) ctx.onUpdateCheck();
          },
        },
      ],
    },
    {
      wide: true,
      rows: [
        { id: 'license', label: 'set.license', action: true, control: chevron, run: () => ctx.openView('license') },
        {
          id: 'thirdParty',
          label: 'set.thirdParty',
          action: true,
          gap: true,
          control: chevron,
          run: () => ctx.openView('thirdParty'),
        },
      ],
    },
  ];
}
