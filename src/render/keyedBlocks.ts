/**
 * Keys of top-level blocks. Each block of a rendering is keyed by what it shows (and which occurrence of that it
 * is), so that a new rendering of an edited text lets React keep the elements of every block that shows the same and
 * build only the changed ones. A kept block that moved gets its new source ranges as changed attributes.
 *
 * An element edited in place (the editor types into the page's elements) no longer shows what React last rendered:
 * `renewBlock` makes the next rendering build the block holding it anew, whatever its text is then.
 */
import { cloneElement, createElement, Fragment, isValidElement, type ReactElement, type ReactNode } from 'react';
import { currentLanguage } from '../common/i18n';
import { lazyRunOf } from './lazyRuns';
import type { HNode } from './tree';

/** Field of a top-level block's `data` holding its key. */
const KEY = 'blockKey';

// Renewals by block text (its hash), and of the blocks that carry no source range.
const renewals = new Map<string, number>();
let unplacedRenewal = 0;

/** Two 32-bit FNV-1a sums: short keys that do not pin old texts in memory. */
class Digest {
  private a = 0x811c9dc5;
  private b = 0x01000193;
  private n = 0;

  add(text: string): this {
    let { a, b } = this;
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      a = Math.imul(a ^ c, 0x01000193);
      b = Math.imul(b ^ c, 0x5bd1e995) ^ (b >>> 15);
    }
    // A separator, so that "ab" + "c" differs from "a" + "bc".
    this.a = Math.imul(a ^ 0xffff, 0x01000193);
    this.b = b;
    this.n += text.length + 1;
    return this;
  }

  toString(): string {
    return `${this.n.toString(36)}.${(this.a >>> 0).toString(36)}.${(this.b >>> 0).toString(36)}`;
  }
}

const digest = (text: string): string => new Digest().add(text).toString();

/** A short digest of a text (a key that does not pin the text in memory). */
export const textDigest = digest;

/** A source range as the blocks carry it in attributes. */
const RANGE = /^\d+:\d+$/;

type Shown = { id: string; images: boolean };

// What each converted block shows: kept blocks (and their moved copies) are digested once.
const shownOf = new WeakMap<HNode, Shown>();

/** Gives a moved copy of a block what the block shows (the same: only its ranges differ). */
export function carryShown(from: HNode, to: HNode): void {
  const shown = shownOf.get(from);
  if (shown) shownOf.set(to, shown);
}

/**
 * What a block shows, apart from its source ranges: an element kept under the same key only ever changes ranges,
 * never loses an attribute or a style (React's updates there would not give the markup of a fresh element).
 */
function shownDigest(block: HNode): Shown {
  let shown = shownOf.get(block);
  if (!shown) shownOf.set(block, (shown = digestShown(block)));
  return shown;
}

function digestShown(block: HNode): Shown {
  const out = new Digest();
  let images = false;
  const pending: HNode[] = [block];
  while (pending.length) {
    const node = pending.pop()!;
    out.add(node.type);
    if (node.tagName) out.add(node.tagName);
    if (node.tagName === 'img') images = true;
    if (node.value !== undefined) out.add(node.value);
    for (const name in node.properties) {
      const value = node.properties[name];
      if (value === undefined || value === null || (typeof value === 'string' && RANGE.test(value))) continue;
      out.add(name).add(Array.isArray(value) ? value.join(' ') : String(value));
    }
    if (node !== block) {
      for (const name in node.data) {
        const value = node.data[name];
        if (typeof value === 'string') out.add(name).add(value);
      }
    }
    const children = node.children ?? [];
    out.add(String(children.length));
    for (let i = children.length - 1; i >= 0; i--) pending.push(children[i]);
  }
  return { id: out.toString(), images };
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
 * Pipeline stage over the document's HTML tree, before the sections: keys every top-level block by what it shows
 * (its source ranges aside). Equal blocks count their occurrences, so that they stay distinct.
 */
export function rehypeBlockKeys() {
  return (tree: HNode, file: { value?: unknown }): void => {
    renderings++;
    const value = String(file.value ?? '');
    const seen = new Map<string, number>();
    for (const block of tree.children ?? []) {
      if (block.type !== 'element') continue;
      const start = block.data?.start as number | undefined;
      const end = block.data?.end as number | undefined;
      const shown = shownDigest(block);
      let id = shown.id;
      // Same text at the same place: the same ranges inside, so the same elements serve. Not for images: they read
      // the page's memory of failed and loaded images whenever they render.
      let reuse: string | undefined;
      if (start === undefined || end === undefined) id += `~${unplacedRenewal}`;
      else {
        const text = digest(value.slice(start, end));
        const renewed = renewals.get(text);
        if (renewed) id += `~${renewed}`;
        if (!shown.images) reuse = `${text}@${start}`;
      }
      const n = seen.get(id) ?? 0;
      seen.set(id, n + 1);
      const key = n ? `${id}#${n}` : id;
      block.data = { ...block.data, [KEY]: key, [REUSE]: reuse === undefined ? undefined : `${key}|${reuse}` };
    }
  };
}

/** Field of a top-level block's `data` naming its elements for reuse: its key, text and place. */
const REUSE = 'blockReuse';

/** Document renderings so far: compiled blocks unused for a few of them are let go. */
let renderings = 0;

/**
 * Renderings a compiled block is kept for unused: the blocks of the last two renderings (a commit that moves every
 * block after it leaves the old ones unused, and a long document's elements are many).
 */
const KEEP_RENDERINGS = 1;

/**
 * A compile step that keeps the blocks' keys: a root (the document, or a part of a lazy run) compiles into a
 * fragment whose top-level blocks, and the blocks of its heading sections, carry their keys. A block shown before
 * at the same place from the same text gets the same elements again, which React then skips.
 * @param compile the plain compile step, for everything below the top level
 */
export function keyedCompiler(compile: (tree: HNode) => ReactNode): (tree: HNode) => ReactNode {
  const compiled = new Map<string, { element: ReactNode; used: number }>();
  // Elements hold translated labels: a change of language builds them anew.
  let language = currentLanguage();
  let swept = 0;
  const reused = (name: string | undefined, build: () => ReactNode): ReactNode => {
    if (name === undefined) return build();
    let entry = compiled.get(name);
    if (!entry) {
      entry = { element: build(), used: renderings };
      compiled.set(name, entry);
    }
    entry.used = renderings;
    return entry.element;
  };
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
      const blockKey = key;
      out.push(
        reused(node.data?.[REUSE] as string | undefined, () => {
          const element = compile(node);
          return isValidElement(element) ? cloneElement(element, { key: blockKey }) : element;
        }),
      );
    }
    return out;
  };
  return (tree) => {
    if (tree.type !== 'root') return compile(tree);
    if (language !== currentLanguage()) {
      language = currentLanguage();
      compiled.clear();
    }
    if (swept !== renderings) {
      swept = renderings;
      for (const [name, entry] of compiled) if (entry.used < renderings - KEEP_RENDERINGS) compiled.delete(name);
    }
    return createElement(Fragment, null, level(tree.children ?? []));
  };
}

/** The props that give a compiled shell its real node (when it takes one), its key and its keyed children. */
function withNode(shell: ReactElement, node: HNode, key: string, children: ReactNode[]): Record<string, unknown> {
  const props: Record<string, unknown> = { key, children };
  if ('node' in (shell.props as object)) props.node = node;
  return props;
}
