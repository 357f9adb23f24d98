import { Children, cloneElement, isValidElement, useContext, type ReactElement, type ReactNode } from 'react';
import type { Element } from 'hast';
import { CollapsedContext, StageLimitContext } from '../contexts';
import type { HNode } from '../tree';
import { elementCount } from '../lazyRuns';
import { mountedUpTo } from '../staging';

type Props = { node?: Element; className?: string; children?: ReactNode; [key: string]: unknown };

/** A heading section: folded when its id is collapsed in the view; its heading carries the hidden-element count. */
export function MdSection({ node, className, children, ...props }: Props) {
  const collapsed = useContext(CollapsedContext);
  const id = node?.properties?.dataSecid;
  const folded = id !== undefined && collapsed.has(String(id));
  const stage = useContext(StageLimitContext);
  const elements = node ? elementCount(node.children as HNode[]) : 0;
  // The blocks of a document opening in stages wait for theirs (the keyed blocks come in the nodes' order).
  const aligned = node && Array.isArray(children) && children.length === node.children.length;
  const shown = aligned ? children.slice(0, mountedUpTo(node.children as HNode[], stage)) : children;
  const list = Children.toArray(shown);
  const head = list[0];
  if (isValidElement(head)) {
    list[0] = cloneElement(head as ReactElement<Record<string, unknown>>, { 'data-hidden-count': String(Math.max(0, elements - 1)) });
  }
  const classes = folded ? `${className ?? ''} collapsed`.trim() : className;
  return (
    <section {...props} className={classes}>
      {list}
    </section>
  );
}
