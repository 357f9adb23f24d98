/**
 * The report dialog: shows every field of the first waiting error report and asks whether to send it. "Always send
 * without confirmation" counts only together with Send.
 */
import { useRef, useState } from 'react';
import { APP_TITLE } from '../common/constants';
import { currentLanguage, languageMeta, translate, useLanguage, type I18nKey } from '../common/i18n';
import { Button } from '../workspace/ui/Button';
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../workspace/ui/Dialog';
import { PrivacyOption } from './privacy';
import { formatReportTime, type ErrorReport } from './reports';

export interface ErrorReportDialogProps {
  report: ErrorReport;
  appVersion: string;
  /** The operating-system text. */
  os: string;
  /** Called once: whether to send, and whether to send future reports without asking. */
  onDecide: (send: boolean, always: boolean) => void;
}

export function ErrorReportDialog({ report, appVersion, os, onDecide }: ErrorReportDialogProps) {
  useLanguage();
  const [always, setAlways] = useState(false);
  const decided = useRef(false);
  const sendButton = useRef<HTMLButtonElement>(null);
  const decide = (send: boolean) => {
    if (decided.current) return;
    decided.current = true;
    onDecide(send, always);
  };
  const rows: [I18nKey, string, string][] = [
    ['common.kind', 'kind', report.name],
    ['privacy.errMessage', 'message', report.message],
    ['privacy.errLocation', 'location', report.location],
    ['privacy.errApp', 'app', `${APP_TITLE} ${appVersion}`],
    ['privacy.errOs', 'os', os],
    ['privacy.errLang', 'lang', languageMeta(currentLanguage()).name],
    ['privacy.errTime', 'time', formatReportTime(report.occurredAt)],
  ];

  return (
    <Dialog open onOpenChange={(open) => (open ? undefined : decide(false))}>
      <DialogContent
        data-error-report=""
        showCloseButton={false}
        className="sm:max-w-[520px]"
        onOpenAutoFocus={(event) => {
          event.preventDefault();
          sendButton.current?.focus();
        }}
      >
        <DialogHeader className="text-left">
          <DialogTitle className="text-base">{translate(report.crash ? 'privacy.errorPrev' : 'privacy.errorNow')}</DialogTitle>
          <DialogDescription>{translate('privacy.errorAsk')}</DialogDescription>
        </DialogHeader>
        <div
          className="pv-box grid max-h-[40vh] grid-cols-[6em_minmax(0,1fr)] gap-x-[8px] gap-y-[2px] overflow-y-auto rounded-[var(--radius)] border border-[var(--app-line)] bg-[var(--app-bg)] px-[12px] py-[8px] text-[13px] leading-[1.6] text-[var(--app-text-2)] [&_b]:font-normal [&_b]:text-[var(--app-text-3)] [&_span]:font-[family-name:var(--font-code)] [&_span]:[overflow-wrap:anywhere] [&_span]:whitespace-pre-wrap [&_span]:text-[var(--app-text)] [&_span]:select-text"
          data-error-table=""
        >
          {rows.map(([label, name, value]) => (
            <div key={name} className="contents">
              <b>{translate(label)}</b>
              <span data-error-field={name}>{value}</span>
            </div>
          ))}
        </div>
        <PrivacyOption checked={always} onChange={setAlways} label={translate('privacy.autoSend')} data-error-auto="">
          {translate('privacy.autoSend')}
        </PrivacyOption>
        <DialogFooter>
          <Button variant="outline" size="sm" data-error-skip="" onClick={() => decide(false)}>
            {translate('privacy.dontSend')}
          </Button>
          <Button ref={sendButton} size="sm" data-error-send="" onClick={() => decide(true)}>
            {translate('common.send')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
