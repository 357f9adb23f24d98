import { Children, cloneElement, isValidElement, useContext, useMemo, type ReactElement, type ReactNode } from 'react';
import type { Element } from 'hast';
import { CollapsedContext } from '../contexts';
import { useProgressive } from './progressive';

type Props = { node?: Element; className?: string; children?: ReactNode; [key: string]: unknown };

/** A heading section: folded when its id is collapsed in the view; its heading carries the hidden-element count. */
export function MdSection({ node, className, children, ...props }: Props) {
  const collapsed = useContext(CollapsedContext);
  const id = node?.properties?.dataSecid;
  const folded = id !== undefined && collapsed.has(String(id));
  // The same elements from render to render: a long section mounting in batches re-renders only what is new.
  const items = useMemo(() => {
    const elements = node ? node.children.filter((child) => child.type === 'element').length : 0;
    const list = Children.toArray(children);
    const head = list[0];
    if (isValidElement(head)) {
      list[0] = cloneElement(head as ReactElement<Record<string, unknown>>, { 'data-hidden-count': String(Math.max(0, elements - 1)) });
    }
    return list;
  }, [node, children]);
  const classes = folded ? `${className ?? ''} collapsed`.trim() : className;
  const shown = useProgressive(items);
  return (
    <section {...props} className={classes}>
      {shown}
    </section>
  );
}
