/**
 * HTML tree to React elements, with an engine's own renderers. The pipeline compiles a document with it, and a
 * lazy run of blocks compiles the part it shows.
 */
import { toJsxRuntime, type Components } from 'hast-util-to-jsx-runtime';
import type { Root as HastRoot } from 'hast';
import { Fragment, type ReactNode } from 'react';
import { jsx, jsxs } from 'react/jsx-runtime';
import type { HNode } from './tree';

type Jsx = (type: unknown, props: Record<string, unknown>, key?: string) => unknown;

// The converter names these attributes as the DOM does; React passes them on only under their HTML names.
const reactNames: readonly [string, string][] = [['vAlign', 'valign']];

/** A JSX factory that gives React the names it knows. */
function withReactNames(jsxOf: Jsx): Jsx {
  return (type, props, key) => {
    for (const [from, to] of reactNames) {
      if (!(from in props)) continue;
      const { [from]: value, ...rest } = props;
      props = { ...rest, [to]: value };
    }
    return jsxOf(type, props, key);
  };
}

/**
 * A compile step: React elements for an HTML tree (a root, or an element with its content).
 * @param components renderers by element name
 */
export function hastCompiler(components: Record<string, unknown>): (tree: HNode) => ReactNode {
  const options = {
    Fragment,
    jsx: withReactNames(jsx as Jsx) as never,
    jsxs: withReactNames(jsxs as Jsx) as never,
    passNode: true,
    components: components as unknown as Partial<Components>,
  };
  return (tree) => toJsxRuntime(tree as HastRoot, options);
}
