/**
 * The first-run privacy question and its small parts, shared with the report and feedback dialogs: one tickable
 * option row and the link to the privacy page. The question is asked once per configuration folder, in the window
 * `main` only; the settings store decides when (`privacyAsk`) and stores the answer (`decidePrivacy`).
 */
import { useRef, useState, type ButtonHTMLAttributes, type ReactNode } from 'react';
import { Check, ExternalLink } from 'lucide-react';
import { bridge, invoke } from '../common/bridge';
import { translate, useLanguage } from '../common/i18n';
import { Button } from '../workspace/ui/Button';
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from '../workspace/ui/Dialog';

/**
 * Opens an address with the desktop's URL opener; failures are ignored.
 * @param url the address (the host opens only http and https)
 */
export function openUrl(url: string): Promise<void> {
  return bridge()
    .openUrl(url)
    .catch(() => undefined);
}

/** Asks the host for the privacy page's address and opens it; an empty answer or any failure opens nothing. */
export async function openPrivacyPolicy(): Promise<void> {
  try {
    const url = await invoke<string>('privacy_url');
    if (typeof url === 'string' && url !== '') await openUrl(url);
  } catch {
    // The page works without it.
  }
}

export interface PrivacyOptionProps extends Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'onChange'> {
  checked: boolean;
  onChange: (checked: boolean) => void;
  /** Accessible name of the box. */
  label: string;
  children?: ReactNode;
}

/** One option row: a check box button and its text; clicking the text clicks the box. */
export function PrivacyOption({ checked, onChange, label, children, ...rest }: PrivacyOptionProps) {
  return (
    <label className="pv-opt flex cursor-pointer items-start gap-[10px] text-[14px] leading-[1.5] text-[var(--app-text)] [&_small]:mt-[2px] [&_small]:block [&_small]:text-[12px] [&_small]:leading-[1.5] [&_small]:text-[var(--app-text-3)]">
      <button
        type="button"
        role="checkbox"
        aria-checked={checked}
        aria-label={label}
        className="pv-ck mt-[5px] grid size-3 shrink-0 place-items-center border border-[var(--app-text-3)] bg-transparent p-0"
        {...rest}
        onClick={() => onChange(!checked)}
      >
        {checked ? <Check className="size-[10px] text-[var(--app-text)]" strokeWidth={3} /> : null}
      </button>
      <span>{children}</span>
    </label>
  );
}

/** The link button to the privacy page. */
export function PrivacyPolicyLink() {
  useLanguage();
  return (
    <button type="button" className="pv-lnk inline-flex items-center gap-[5px] text-[13px] text-[var(--app-text-2)] underline underline-offset-3 hover:text-[var(--app-text)]" data-privacy-policy="" onClick={() => void openPrivacyPolicy()}>
      {translate('privacy.policy')}
      <ExternalLink className="size-[13px]" strokeWidth={1.75} />
    </button>
  );
}

/**
 * The first-run question: modal, no close mark. OK answers the box's state (unticked at first); any other way of
 * closing it (Escape, a click outside) answers no.
 * @param props.onDecide receives the answer once
 */
export function PrivacyAsk({ onDecide }: { onDecide: (usage: boolean) => void }) {
  useLanguage();
  const [ticked, setTicked] = useState(false);
  const decided = useRef(false);
  const ok = useRef<HTMLButtonElement>(null);
  const decide = (usage: boolean) => {
    if (decided.current) return;
    decided.current = true;
    onDecide(usage);
  };

  return (
    <Dialog open onOpenChange={(open) => (open ? undefined : decide(false))}>
      <DialogContent
        data-privacy-ask=""
        aria-describedby={undefined}
        showCloseButton={false}
        className="sm:max-w-[520px]"
        onOpenAutoFocus={(event) => {
          event.preventDefault();
          ok.current?.focus();
        }}
      >
        <DialogHeader>
          <DialogTitle className="text-sm leading-relaxed font-normal">{translate('privacy.intro')}</DialogTitle>
        </DialogHeader>
        <PrivacyOption checked={ticked} onChange={setTicked} label={translate('privacy.usageAsk')} data-privacy-usage="">
          {translate('privacy.usageAsk')}
          <small>{translate('privacy.note1')}</small>
          <small>{translate('privacy.note2')}</small>
          <small>{translate('privacy.note3')}</small>
        </PrivacyOption>
        <div>
          <PrivacyPolicyLink />
        </div>
        <DialogFooter>
          <Button ref={ok} size="sm" data-privacy-ok="" onClick={() => decide(ticked)}>
            {translate('privacy.ok')}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
