import { Clipboard, ClipboardCheck } from 'lucide-react';
import type { ReactNode } from 'react';
import type { Element } from 'hast';
import { translate } from '../../common/i18n';
import { safeHref } from '../safeHref';
import { useCopy } from './BlockCopy';

type Props = { node?: Element; href?: string; children?: ReactNode; [key: string]: unknown };

const webLink = /^https?:\/\//i;

/** A link; a web link is followed by a copy-URL button. A link with an unsafe target renders without one. */
export function MdLink({ node: _node, href, children, ...props }: Props) {
  const [copied, copy] = useCopy();
  const target = safeHref(href) ? href : undefined;
  const link = (
    <a {...props} href={target}>
      {children}
    </a>
  );
  if (!target || !webLink.test(target)) return link;
  return (
    <>
      {link}
      <button
        type="button"
        data-ui=""
        contentEditable={false} suppressContentEditableWarning
        aria-label={translate('doc.copyUrl')}
        className={`ml-1.5 mr-0.5 inline-flex select-none align-[-2px] ${copied ? 'text-foreground' : 'text-muted-foreground hover:text-foreground'}`}
        onClick={(event) => {
          event.stopPropagation();
          copy(target);
        }}
      >
        {copied ? <ClipboardCheck className="size-3.5" /> : <Clipboard className="size-3.5" />}
      </button>
    </>
  );
}
