/**
 * Extension points of the engine that other modules fill: the table dialect's two tree transforms, renderers of
 * code blocks by language (diagrams), and further document caches to empty with the image caches.
 *
 * The processor is built once, so its stages look these up on every run instead of capturing them.
 */
import type { Element } from 'hast';
import type { ComponentType } from 'react';
import type { VFile } from 'vfile';
import type { HNode, MdNode } from './tree';

/** The table dialect: settings comments, colours, formats, merging, filter and sort. */
export interface TableDialect {
  /** Runs over the Markdown tree before the raw-HTML whitelist (it reads the settings comments). */
  remark(tree: MdNode, file: VFile): void;
  /** Runs over the HTML tree after the conversion. */
  rehype(tree: HNode, file: VFile): void;
}

let tableDialect: TableDialect | null = null;

/** Installs the table dialect (null removes it). */
export function setTableDialect(dialect: TableDialect | null): void {
  tableDialect = dialect;
}

/** Pipeline stage: the table dialect's Markdown-tree transform, when one is installed. */
export function remarkTableExt() {
  return (tree: MdNode, file: VFile): void => tableDialect?.remark(tree, file);
}

/** Pipeline stage: the table dialect's HTML-tree transform, when one is installed. */
export function rehypeTableExt() {
  return (tree: HNode, file: VFile): void => tableDialect?.rehype(tree, file);
}

/** Props of a code-block renderer: the code element's HTML node and the props the pre received. */
export interface CodeRendererProps {
  /** The code element inside the pre; it carries the block's source attributes. */
  code: Element;
  /** The pre's own node. */
  node: Element | undefined;
}

const codeRenderers = new Map<string, ComponentType<CodeRendererProps>>();

/** Renders fenced blocks of a language (the name after "language-") with a component of their own. */
export function registerCodeRenderer(language: string, component: ComponentType<CodeRendererProps>): void {
  codeRenderers.set(language, component);
}

/** The renderer registered for a language, if any. */
export function codeRendererFor(language: string): ComponentType<CodeRendererProps> | undefined {
  return codeRenderers.get(language);
}

const cacheClearers = new Set<() => void>();

/** Adds a cache to empty together with the image caches (after every open or reload of a document). */
export function registerCacheClearer(clear: () => void): () => void {
  cacheClearers.add(clear);
  return () => cacheClearers.delete(clear);
}

/** Empties every registered cache. */
export function runCacheClearers(): void {
  for (const clear of cacheClearers) clear();
}
