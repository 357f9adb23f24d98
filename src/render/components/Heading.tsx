import { createElement, type ReactNode } from 'react';
import type { Element } from 'hast';
import { translate } from '../../common/i18n';

type Props = { node?: Element; children?: ReactNode; [key: string]: unknown };

/** A heading with its section fold toggle in front (drawn by the style sheet). */
export function MdHeading({ node, children, ...props }: Props) {
  return createElement(
    node?.tagName ?? 'h2',
    props,
    <span className="md-toggle" data-ui="" contentEditable={false} role="button" aria-label={translate('doc.collapse')} />,
    children,
  );
}
