/**
 * Keys of top-level blocks. Each block of a rendering is keyed by its source text (and which occurrence of that text
 * it is), so that a new rendering of an edited text lets React keep the elements of every block whose text did not
 * change and build only the changed ones. A kept block that moved gets its new source ranges as changed attributes.
 *
 * An element edited in place (the editor types into the page's elements) no longer shows what React last rendered:
 * `renewBlock` makes the next rendering build the block holding it anew, whatever its text is then.
 */
import { cloneElement, createElement, Fragment, isValidElement, type ReactElement, type ReactNode } from 'react';
import { lazyRunOf } from './lazyRuns';
import type { HNode } from './tree';

/** Field of a top-level block's `data` holding its key. */
const KEY = 'blockKey';

// Renewals by block text (its hash), and of the blocks that carry no source range.
const renewals = new Map<string, number>();
let unplacedRenewal = 0;

/** A short digest of a text (two 32-bit FNV-1a sums and the length): keys must not pin old sources in memory. */
function digest(text: string): string {
  let a = 0x811c9dc5;
  let b = 0x01000193;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    a = Math.imul(a ^ c, 0x01000193);
    b = Math.imul(b ^ c, 0x5bd1e995) ^ (b >>> 15);
  }
  return `${text.length.toString(36)}.${(a >>> 0).toString(36)}.${(b >>> 0).toString(36)}`;
}

/**
 * Makes the next rendering build anew every block with this source text (null: the blocks that have no source
 * range, such as the footnotes).
 */
export function renewBlock(text: string | null): void {
  if (text === null) {
    unplacedRenewal++;
    return;
  }
  const hash = digest(text);
  renewals.set(hash, (renewals.get(hash) ?? 0) + 1);
}

/**
 * Pipeline stage over the document's HTML tree, before the sections: keys every top-level block by its source text.
 * Equal texts count their occurrences, so that equal blocks stay distinct.
 */
export function rehypeBlockKeys() {
  return (tree: HNode, file: { value?: unknown }): void => {
    const value = String(file.value ?? '');
    const seen = new Map<string, number>();
    for (const block of tree.children ?? []) {
      if (block.type !== 'element') continue;
      const start = block.data?.start as number | undefined;
      const end = block.data?.end as number | undefined;
      let id: string;
      if (start === undefined || end === undefined) id = `${block.tagName}~${unplacedRenewal}`;
      else {
        const hash = digest(value.slice(start, end));
        const renewed = renewals.get(hash);
        id = renewed ? `${hash}~${renewed}` : hash;
      }
      const n = seen.get(id) ?? 0;
      seen.set(id, n + 1);
      block.data = { ...block.data, [KEY]: n ? `${id}#${n}` : id };
    }
  };
}

/**
 * A compile step that keeps the blocks' keys: a root (the document, or a part of a lazy run) compiles into a
 * fragment whose top-level blocks, and the blocks of its heading sections, carry their keys.
 * @param compile the plain compile step, for everything below the top level
 */
export function keyedCompiler(compile: (tree: HNode) => ReactNode): (tree: HNode) => ReactNode {
  const level = (nodes: readonly HNode[]): ReactNode[] => {
    const out: ReactNode[] = [];
    const sections = new Map<string, number>();
    for (const node of nodes) {
      if (node.type === 'text') {
        out.push(node.value ?? '');
        continue;
      }
      let key = node.data?.[KEY] as string | undefined;
      if (key === undefined) {
        // Sections and lazy runs are keyed by kind and order: a section whose heading changes keeps its blocks.
        const run = lazyRunOf(node);
        const kind = run ? `run:${run.key}` : (node.tagName ?? node.type);
        const n = sections.get(kind) ?? 0;
        sections.set(kind, n + 1);
        key = `${kind}-${n}`;
      }
      if (node.tagName === 'section' && !lazyRunOf(node)) {
        const shell = compile({ ...node, children: [] });
        out.push(isValidElement(shell) ? cloneElement(shell as ReactElement<Record<string, unknown>>, withNode(shell, node, key, level(node.children ?? []))) : shell);
        continue;
      }
      const element = compile(node);
      out.push(isValidElement(element) ? cloneElement(element, { key }) : element);
    }
    return out;
  };
  return (tree) => (tree.type === 'root' ? createElement(Fragment, null, level(tree.children ?? [])) : compile(tree));
}

/** The props that give a compiled shell its real node (when it takes one), its key and its keyed children. */
function withNode(shell: ReactElement, node: HNode, key: string, children: ReactNode[]): Record<string, unknown> {
  const props: Record<string, unknown> = { key, children };
  if ('node' in (shell.props as object)) props.node = node;
  return props;
}
