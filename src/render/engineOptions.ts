/**
 * What a page chooses when it builds its engine (`createEngine`): the table dialect's two tree transforms, renderers
 * of code blocks by language (diagrams), and further document caches to empty with the image caches.
 */
import type { Element } from 'hast';
import type { ComponentType, Ref } from 'react';
import type { VFile } from 'vfile';
import type { HNode, MdNode } from './tree';

/** The table dialect: settings comments, colours, formats, merging, filter and sort. */
export interface TableDialect {
  /** Runs over the Markdown tree before the raw-HTML whitelist (it reads the settings comments). */
  remark(tree: MdNode, file: VFile): void;
  /** Runs over the HTML tree after the conversion. */
  rehype(tree: HNode, file: VFile): void;
}

/** Props of a code-block renderer: the code element's HTML node and the props the pre received. */
export interface CodeRendererProps {
  /** The code element inside the pre; it carries the block's source attributes. */
  code: Element;
  /** The pre's own node. */
  node: Element | undefined;
  /** Takes the renderer's outer element: the page moves its source ranges when the block moves. */
  ref?: Ref<HTMLElement>;
}

/** Renderers of fenced blocks by language (the name after "language-"). */
export type CodeRenderers = Readonly<Record<string, ComponentType<CodeRendererProps>>>;

export interface EngineOptions {
  /** Runs over every document's tables (none: tables render as plain HTML tables). */
  tableDialect?: TableDialect | null;
  /** Fenced blocks of these languages are drawn by their renderer instead of shown as code. */
  codeRenderers?: CodeRenderers;
  /** Caches emptied together with the image caches (after every open or reload of a document). */
  cacheClearers?: readonly (() => void)[];
}
