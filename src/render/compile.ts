/**
 * HTML tree to React elements, with an engine's own renderers. The pipeline compiles a document with it, and a
 * lazy run of blocks compiles the part it shows.
 */
import { toJsxRuntime, type Components } from 'hast-util-to-jsx-runtime';
import type { Root as HastRoot } from 'hast';
import { Fragment, type ReactNode } from 'react';
import { jsx, jsxs } from 'react/jsx-runtime';
import type { HNode } from './tree';

/**
 * A compile step: React elements for an HTML tree (a root, or an element with its content).
 * @param components renderers by element name
 */
export function hastCompiler(components: Record<string, unknown>): (tree: HNode) => ReactNode {
  const options = {
    Fragment,
    jsx: jsx as never,
    jsxs: jsxs as never,
    passNode: true,
    components: components as unknown as Partial<Components>,
  };
  return (tree) => toJsxRuntime(tree as HastRoot, options);
}
