import { Clipboard, ClipboardCheck, type LucideIcon } from 'lucide-react';
import { createElement, useLayoutEffect, useRef, useState, type ReactNode, type SyntheticEvent } from 'react';
import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import type { Element } from 'hast';
import { translate } from '../../common/i18n';
import { safeHref } from '../safeHref';
import { useCopy } from './BlockCopy';

type Props = { node?: Element; href?: string; children?: ReactNode; [key: string]: unknown };

const webLink = /^https?:\/\//i;

/** Custom property holding the copy icon as a mask image: what a copy button shows before it is first used. */
export const COPY_ICON_VAR = '--md-url-copy-icon';

/** An icon's markup as a data URL, drawn once by the icon library itself. */
function iconUrl(icon: LucideIcon): string {
  const box = document.createElement('div');
  const root = createRoot(box);
  flushSync(() => root.render(createElement(icon)));
  const markup = box.innerHTML;
  root.unmount();
  return `url("data:image/svg+xml,${encodeURIComponent(markup)}")`;
}

if (typeof document !== 'undefined') document.documentElement.style.setProperty(COPY_ICON_VAR, iconUrl(Clipboard));

/** What both forms of the copy button carry. */
const buttonProps = (copied: boolean) => ({
  type: 'button' as const,
  'data-ui': '',
  contentEditable: false,
  suppressContentEditableWarning: true,
  'aria-label': translate('doc.copyUrl'),
  className: `md-url-copy ml-1.5 mr-0.5 inline-flex select-none align-[-2px] ${copied ? 'text-foreground' : 'text-muted-foreground hover:text-foreground'}`,
});

/** An element the user edits in place. */
const EDITABLE = '[contenteditable]:not([contenteditable="false"])';

/** What woke the copy button: the pointer or the focus near it, the focus on it, or a click that came first. */
type Wake = 'near' | 'focus' | 'click';

/** The working copy button: it holds the copied state and its icon element. */
function CopyUrlButton({ url, wake }: { url: string; wake: Wake }) {
  const [copied, copy] = useCopy();
  const self = useRef<HTMLButtonElement>(null);
  // It replaces the light button in place: it takes over that one's focus, or the click that woke it.
  useLayoutEffect(() => {
    if (wake === 'focus') self.current?.focus();
    if (wake === 'click') copy(url);
    // Only what woke it, once.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  return (
    <button
      {...buttonProps(copied)}
      ref={self}
      onClick={(event) => {
        event.stopPropagation();
        copy(url);
      }}
    >
      {copied ? <ClipboardCheck className="size-3.5" /> : <Clipboard className="size-3.5" />}
    </button>
  );
}

/**
 * A web link and its copy-URL button. Long documents hold thousands of links, so until the pointer comes near or the
 * focus arrives the button is one plain element whose icon the style sheet paints, and the link keeps only whether
 * it woke.
 */
function WebLink({ href, children, ...props }: { href: string; children?: ReactNode; [key: string]: unknown }) {
  const [wake, setWake] = useState<Wake | null>(null);
  const wakeBy = (how: Wake) => (event: SyntheticEvent<HTMLElement>) => {
    // Inside a block being edited the editor owns the elements: passing over them changes nothing there.
    if (event.currentTarget.parentElement?.closest(EDITABLE)) return;
    setWake((now) => now ?? how);
  };
  return (
    <>
      <a {...props} href={href} onPointerEnter={wakeBy('near')} onFocus={wakeBy('near')}>
        {children}
      </a>
      {wake ? (
        <CopyUrlButton url={href} wake={wake} />
      ) : (
        <button
          {...buttonProps(false)}
          onPointerEnter={wakeBy('near')}
          onFocus={wakeBy('focus')}
          onClick={(event) => {
            event.stopPropagation();
            setWake('click');
          }}
        />
      )}
    </>
  );
}

/** A link; a web link is followed by a copy-URL button. A link with an unsafe target renders without one. */
export function MdLink({ node: _node, href, children, ...props }: Props) {
  const target = safeHref(href) ? href : undefined;
  if (target && webLink.test(target)) {
    return (
      <WebLink {...props} href={target}>
        {children}
      </WebLink>
    );
  }
  return (
    <a {...props} href={target}>
      {children}
    </a>
  );
}
