/**
 * HTML tree to React elements, with the document's own renderers. The pipeline compiles a document with it, and a
 * windowed run of blocks compiles the part it shows.
 */
import { toJsxRuntime, type Components } from 'hast-util-to-jsx-runtime';
import type { Root as HastRoot } from 'hast';
import { Fragment, type ReactNode } from 'react';
import { jsx, jsxs } from 'react/jsx-runtime';
import { documentComponents } from './components';
import type { HNode } from './tree';

/** React elements for an HTML tree (a root, or an element with its content). */
export function compileHast(tree: HNode): ReactNode {
  return toJsxRuntime(tree as HastRoot, {
    Fragment,
    jsx: jsx as never,
    jsxs: jsxs as never,
    passNode: true,
    components: documentComponents as unknown as Partial<Components>,
  });
}
