import { ClipboardCheck } from 'lucide-react';
import { useCallback, useEffect, useRef, useState, type MouseEvent } from 'react';
import { translate } from '../../common/i18n';
import { showNotice } from '../notice';

/**
 * Clipboard copy with a short "copied" state.
 * @returns whether a copy just succeeded (for 1 s), and the copy function; failures are silent
 */
export function useCopy(): [boolean, (text: string) => void] {
  const [copied, setCopied] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = useCallback((text: string) => {
    navigator.clipboard
      ?.writeText(text)
      .then(() => {
        showNotice(translate('doc.copiedClipboard'), undefined, 'done');
        setCopied(true);
        clearTimeout(timer.current);
        timer.current = setTimeout(() => setCopied(false), 1000);
      })
      .catch(() => {});
  }, []);
  return [copied, copy];
}

/**
 * The text of the code element of the pre that holds an element, without one final line feed.
 * @param element any element inside the pre (the copy button)
 */
export function codeTextOf(element: Element): string {
  const text = element.closest('pre')?.querySelector('code')?.textContent ?? '';
  return text.endsWith('\n') ? text.slice(0, -1) : text;
}

/**
 * The language typed into a code block's header while it is edited: the trimmed value of the `data-code-lang` field
 * in the header strip of the element's parent, or undefined when there is no such field.
 */
export function editedCodeLanguage(element: Element): string | undefined {
  const input = element.parentElement?.querySelector<HTMLInputElement>('.blk-hd [data-code-lang]');
  return input ? input.value.trim() : undefined;
}

/**
 * The copy control of a block: copies a text, or what a function returns for the button. Until a copy is done its
 * icon is painted by the style sheet, as a web link's copy button's is: a long document holds hundreds of them.
 */
export function BlockCopy({ text }: { text: string | ((button: HTMLButtonElement) => string) }) {
  const [copied, copy] = useCopy();
  const onClick = (event: MouseEvent<HTMLButtonElement>) => {
    copy(typeof text === 'function' ? text(event.currentTarget) : text);
  };
  return (
    <div className="blk-ctl" data-ui="" onClick={(event) => event.stopPropagation()}>
      <button type="button" data-copy="" aria-label={translate('doc.copy')} onClick={onClick}>
        {copied ? <ClipboardCheck className="size-3.5" /> : null}
      </button>
    </div>
  );
}
