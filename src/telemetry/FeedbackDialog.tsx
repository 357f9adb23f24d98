/**
 * The feedback dialog: a kind and a short text, refused while the text holds a web address, warned about file
 * paths, and sent at most once a minute per page. It keeps nothing after it closes.
 */
import { useEffect, useRef, useState } from 'react';
import { APP_TITLE } from '../common/constants';
import { currentLanguage, languageMeta, translate, useLanguage } from '../common/i18n';
import { Button } from '../workspace/ui/Button';
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from '../workspace/ui/Dialog';
import {
  cleanFeedback,
  FEEDBACK_KINDS,
  FEEDBACK_MAX,
  feedbackWaitMs,
  hasPath,
  hasUrl,
  limitFeedback,
  markFeedbackSent,
  type FeedbackKind,
} from './feedback';
import { PrivacyPolicyLink } from './privacy';

export interface FeedbackDialogProps {
  appVersion: string;
  /** The operating-system text. */
  os: string;
  /** Sends the cleaned text; the dialog closes once it settles. */
  onSend: (kind: FeedbackKind, body: string) => Promise<void>;
  onClose: () => void;
}

export function FeedbackDialog({ appVersion, os, onSend, onClose }: FeedbackDialogProps) {
  useLanguage();
  const [kind, setKind] = useState<FeedbackKind>('bug');
  const [text, setText] = useState('');
  const [sending, setSending] = useState(false);
  const [wait, setWait] = useState(feedbackWaitMs);
  const field = useRef<HTMLTextAreaElement>(null);

  // The minute runs across openings: the button comes back by itself when it is over.
  useEffect(() => {
    if (wait <= 0) return;
    const timer = setTimeout(() => setWait(feedbackWaitMs()), wait);
    return () => clearTimeout(timer);
  }, [wait]);

  const body = cleanFeedback(text);
  const urlFound = hasUrl(text);
  const canSend = body !== '' && !urlFound && !sending && wait <= 0;

  const send = async () => {
    if (!canSend) return;
    setSending(true);
    markFeedbackSent();
    try {
      await onSend(kind, body);
    } finally {
      onClose();
    }
  };

  return (
    <Dialog open onOpenChange={(open) => (open || sending ? undefined : onClose())}>
      <DialogContent
        data-feedback=""
        aria-describedby={undefined}
        showCloseButton={false}
        className="sm:max-w-[520px]"
        onOpenAutoFocus={(event) => {
          event.preventDefault();
          field.current?.focus();
        }}
      >
        <DialogHeader className="text-left">
          <DialogTitle className="text-base">{translate('feedback.title')}</DialogTitle>
        </DialogHeader>
        <div className="fb-fld flex flex-col gap-[5px]">
          <span className="fb-lab text-[13px] text-[var(--app-text-2)]">{translate('common.kind')}</span>
          <div className="set-glyphs fb-seg self-start [&_.set-g]:h-[26px] [&_.set-g]:px-[14px]" data-feedback-kind="">
            {FEEDBACK_KINDS.map((k) => (
              <button
                key={k.kind}
                type="button"
                className="set-g"
                data-v={k.kind}
                data-on={k.kind === kind ? '' : undefined}
                aria-pressed={k.kind === kind}
                onClick={() => setKind(k.kind)}
              >
                {translate(k.label)}
              </button>
            ))}
          </div>
        </div>
        <div className="fb-fld flex flex-col gap-[5px]">
          <label htmlFor="fb-body" className="fb-lab text-[13px] text-[var(--app-text-2)]">
            {translate('feedback.body')}
          </label>
          <textarea
            ref={field}
            id="fb-body"
            className="fb-in fb-ta h-[118px] w-full resize-none rounded-[var(--radius)] border border-[var(--app-line)] bg-[var(--app-bg)] px-[10px] py-[5px] text-[14px] leading-[1.5] text-[var(--app-text)] outline-none placeholder:text-[var(--app-text-3)] focus:border-[var(--app-text-3)] aria-invalid:border-[var(--set-dirty)]"
            data-feedback-body=""
            maxLength={FEEDBACK_MAX}
            placeholder={translate('feedback.bodyPlaceholder')}
            aria-invalid={urlFound || undefined}
            value={text}
            onChange={(event) => setText(limitFeedback(event.target.value))}
          />
          <div className="fb-cnt flex justify-between gap-[12px] text-[12px] text-[var(--app-text-3)]">
            <span className="fb-err text-[var(--set-dirty)]" data-feedback-error="">
              {urlFound ? translate('feedback.urlNotAllowed') : ''}
            </span>
            <span data-feedback-count="">{translate('feedback.counter', { n: text.length, max: FEEDBACK_MAX })}</span>
          </div>
        </div>
        {hasPath(text) ? (
          <p className="fb-warn m-0 text-[13px] text-[var(--status-warn)]" data-feedback-path="">
            {translate('feedback.hasPath')}
          </p>
        ) : null}
        <div className="fb-meta flex flex-wrap items-center justify-between gap-[12px] text-[13px] text-[var(--app-text-2)]">
          <span data-feedback-info="">
            {translate('feedback.withInfo', {
              app: `${APP_TITLE} ${appVersion}`,
              os,
              lang: languageMeta(currentLanguage()).name,
            })}
          </span>
          <PrivacyPolicyLink />
        </div>
        <DialogFooter>
          <Button variant="outline" size="sm" disabled={sending} onClick={onClose}>
            {translate('common.cancel')}
          </Button>
          <Button size="sm" data-feedback-send="" disabled={!canSend} onClick={() => void send()}>
            {translate('common.send')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
