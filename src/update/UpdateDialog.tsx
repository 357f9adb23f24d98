/**
 * The update dialog: offers the download of an available version, or the restart into a downloaded one.
 */
import { useRef } from 'react';
import { translate, useLanguage } from '../common/i18n';
import { Button } from '../workspace/ui/Button';
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from '../workspace/ui/Dialog';

export interface UpdateDialogProps {
  /** The package is downloaded: offer the restart. */
  ready: boolean;
  /** The new version. */
  version?: string;
  /** The running version ("" until the host told it). */
  current: string;
  /** Called once: true for the main button, false for "Later" and any other way of closing. */
  onDecide: (accepted: boolean) => void;
}

export function UpdateDialog({ ready, version = '', current, onDecide }: UpdateDialogProps) {
  useLanguage();
  const go = useRef<HTMLButtonElement>(null);
  const decided = useRef(false);
  const decide = (accepted: boolean) => {
    if (decided.current) return;
    decided.current = true;
    onDecide(accepted);
  };
  return (
    <Dialog open onOpenChange={(open) => (open ? undefined : decide(false))}>
      <DialogContent
        data-update-ready={ready ? '' : undefined}
        data-update-ask={ready ? undefined : ''}
        aria-describedby={undefined}
        showCloseButton={false}
        className="sm:max-w-[520px]"
        onOpenAutoFocus={(event) => {
          event.preventDefault();
          go.current?.focus();
        }}
      >
        <DialogHeader>
          <DialogTitle className="text-left text-base">
            {ready ? translate('update.ready') : translate('update.available', { v: version })}
          </DialogTitle>
        </DialogHeader>
        {ready ? (
          <p className="text-sm leading-relaxed">
            {translate('update.readyText1', { v: version })}
            <br />
            {translate('update.readyText2')}
          </p>
        ) : (
          <div>
            <dl
              className="upd-vers mb-[10px] grid grid-cols-[8em_1fr] gap-x-[12px] gap-y-[2px] text-[13px] text-[var(--app-text-2)] [&_dt]:font-normal [&_dt]:text-[var(--app-text-3)]"
              data-update-versions=""
            >
              <dt>{translate('update.current')}</dt>
              <dd>{current}</dd>
              <dt>{translate('update.new')}</dt>
              <dd>{version}</dd>
            </dl>
            <p className="text-sm leading-relaxed">{translate('update.afterDownload')}</p>
          </div>
        )}
        <DialogFooter>
          <Button variant="outline" size="sm" data-update-later="" onClick={() => decide(false)}>
            {translate('update.later')}
          </Button>
          <Button ref={go} size="sm" data-update-go="" onClick={() => decide(true)}>
            {ready ? translate('update.restart') : translate('update.start')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
