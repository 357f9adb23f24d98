/**
 * Keys of top-level blocks. Each block of a rendering is keyed by what it shows (and which occurrence of that it
 * is), so that a new rendering of an edited text lets React keep the elements of every block that shows the same and
 * build only the changed ones. A kept block that moved keeps its elements too: its source ranges are moved in the
 * page (`Placed`), as an edit moves every block after it and rebuilding them all is most of a commit's work.
 *
 * An element edited in place (the editor types into the page's elements) no longer shows what React last rendered:
 * `renewBlock` makes the next rendering build the block holding it anew, whatever its text is then.
 */
import { cloneElement, createElement, isValidElement, useCallback, useLayoutEffect, useMemo, useRef, type ReactElement, type ReactNode } from 'react';
import { currentLanguage } from '../common/i18n';
import { holdsLazyRun, lazyRunOf, STEP_BLOCKS } from './lazyRuns';
import { stagesOf } from './staging';
import { StagedBlocks } from './components/Staged';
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

// What each converted block shows, and the digest of its source text: kept blocks (and their moved copies) are
// digested once.
const shownOf = new WeakMap<HNode, Shown>();
const textOf = new WeakMap<HNode, string>();

/** Gives a moved copy of a block what the block shows and its text's digest (the same: only its ranges differ). */
export function carryShown(from: HNode, to: HNode): void {
  const shown = shownOf.get(from);
  if (shown) shownOf.set(to, shown);
  const text = textOf.get(from);
  if (text !== undefined) textOf.set(to, text);
}

/** The digest of a block's source text, `start` to `end` of `value`; a block keeps its text (a kept one is moved). */
function textDigestOf(block: HNode, value: string, start: number, end: number): string {
  let text = textOf.get(block);
  if (text === undefined) textOf.set(block, (text = digest(value.slice(start, end))));
  return text;
}

/**
 * Digests a converted block for its rendering's keys (`blockKeySteps`) ahead of them: a long document's blocks are
 * converted in parts, the page answering between them, while the keys are taken over all of them at the end.
 * @param value the document's text
 */
export function digestBlock(block: HNode, value: string): void {
  if (block.type !== 'element') return;
  shownDigest(block);
  const start = block.data?.start;
  const end = block.data?.end;
  if (typeof start === 'number' && typeof end === 'number') textDigestOf(block, value, start, end);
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
 * Stage over the document's HTML tree, before the sections, in steps of `STEP_BLOCKS` blocks: keys every top-level
 * block by what it shows (its source ranges aside). Equal blocks count their occurrences, so that they stay distinct.
 */
export function* blockKeySteps(tree: HNode, file: { value?: unknown }): Generator<void, void> {
  renderings++;
  const value = String(file.value ?? '');
  const seen = new Map<string, number>();
  const blocks = tree.children ?? [];
  for (let i = 0; i < blocks.length; i++) {
    if (i && i % STEP_BLOCKS === 0) yield;
    const block = blocks[i];
    if (block.type !== 'element') continue;
    const start = block.data?.start as number | undefined;
    const end = block.data?.end as number | undefined;
    const shown = shownDigest(block);
    let id = shown.id;
    // Same text: the same elements serve, their ranges moved where the block moved. Not for images: they read the
    // page's memory of failed and loaded images whenever they render. A block mounted in stages, or holding a lazy
    // run, mounts more elements later from what it was built with: it is kept only at the same place.
    let reuse: string | undefined;
    if (start === undefined || end === undefined) id += `~${unplacedRenewal}`;
    else {
      const text = textDigestOf(block, value, start, end);
      const renewed = renewals.get(text);
      if (renewed) id += `~${renewed}`;
      if (!shown.images) reuse = stagesOf(block) || holdsLazyRun(block) ? `${text}@${start}` : text;
    }
    const n = seen.get(id) ?? 0;
    seen.set(id, n + 1);
    const key = n ? `${id}#${n}` : id;
    block.data = { ...block.data, [KEY]: key, [REUSE]: reuse === undefined ? undefined : `${key}|${reuse}` };
  }
}

/** Field of a top-level block's `data` naming its elements for reuse: its key, text and place. */
const REUSE = 'blockReuse';

/** Document renderings so far: compiled blocks unused for a few of them are let go. */
let renderings = 0;

/**
 * Renderings a compiled block is kept for unused: the blocks of the last two renderings (a long document's elements
 * are many).
 */
const KEEP_RENDERINGS = 1;

/**
 * A compile step that keeps the blocks' keys: a root (the document, or a part of a lazy run) compiles into a
 * fragment whose top-level blocks, and the blocks of its heading sections, carry their keys. A block shown before
 * from the same text gets the same elements again, which React then skips (moved, `Placed` moves their ranges).
 * @param compile the plain compile step, for everything below the top level
 */
export function keyedCompiler(compile: (tree: HNode) => ReactNode): (tree: HNode) => ReactNode {
  const compiled = new Map<string, Built>();
  // Elements hold translated labels: a change of language builds them anew.
  let language = currentLanguage();
  let swept = 0;
  let serial = 0;
  const reused = (name: string | undefined, key: string, at: number | undefined, build: () => ReactNode): ReactNode => {
    const element = (): ReactNode => {
      const built = build();
      return isValidElement(built) ? cloneElement(built, { key }) : built;
    };
    if (name === undefined || at === undefined) return element();
    let entry = compiled.get(name);
    // A block whose ranges cannot be moved in the page is built again wherever it moves.
    if (entry && entry.at !== at && entry.fixed) entry = undefined;
    if (!entry) {
      const built = build();
      if (!isValidElement(built)) return built;
      entry = { element: built, at, serial: String(++serial), used: renderings, fixed: false, placed: null };
      compiled.set(name, entry);
    }
    entry.used = renderings;
    // The same element while the block stays where it is: React then skips it whole.
    if (entry.placed?.props.to !== at) entry.placed = createElement(Placed, { key, built: entry, to: at, fresh: element });
    return entry.placed;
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
      out.push(reused(node.data?.[REUSE] as string | undefined, key, node.data?.start as number | undefined, () => compile(node)));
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
    const nodes = tree.children ?? [];
    return createElement(StagedBlocks, { nodes, children: level(nodes) });
  };
}

/** The props that give a compiled shell its real node (when it takes one), its key and its keyed children. */
function withNode(shell: ReactElement, node: HNode, key: string, children: ReactNode[]): Record<string, unknown> {
  const props: Record<string, unknown> = { key, children };
  if ('node' in (shell.props as object)) props.node = node;
  return props;
}

/** The HTML properties that hold source ranges ("start:end"). */
export const RANGE_PROPS = ['dataPos', 'dataBlockpos', 'dataDiffpos', 'dataCellpos', 'dataHtmlpos', 'dataCodepos', 'dataTablepos'];

/** The same as the page's attributes. */
const RANGE_ATTRIBUTES = RANGE_PROPS.map((name) => name.replace(/[A-Z]/g, (c) => `-${c.toLowerCase()}`));
const RANGED = RANGE_ATTRIBUTES.map((name) => `[${name}]`).join(',');

/** A source range ("start:end") moved by `delta`. */
export function movedRange(range: string, delta: number): string {
  const colon = range.indexOf(':');
  return `${Number(range.slice(0, colon)) + delta}:${Number(range.slice(colon + 1)) + delta}`;
}

/** Moves the source ranges of an element and of everything in it by `delta`. */
export function moveRanges(top: Element, delta: number): void {
  const move = (el: Element) => {
    for (const name of RANGE_ATTRIBUTES) {
      const range = el.getAttribute(name);
      if (range !== null) el.setAttribute(name, movedRange(range, delta));
    }
  };
  move(top);
  for (const el of top.querySelectorAll(RANGED)) move(el);
}

/** A top-level block's elements kept between renderings. */
interface Built {
  element: ReactElement;
  /** The block's start when it was built: its elements were built with the ranges of that place. */
  at: number;
  /** Names this build: a new build of a block mounts anew, so React never writes ranges that the page moved. */
  serial: string;
  used: number;
  /** Its element took no ref (a renderer that does not pass one on): its ranges cannot be moved in the page. */
  fixed: boolean;
  /** The block as last placed. */
  placed: ReactElement<PlacedProps> | null;
}

interface PlacedProps {
  built: Built;
  /** The block's start in this rendering. */
  to: number;
  /** Builds the block at this rendering's place, for a mount at another place than the build's. */
  fresh: () => ReactNode;
}

/** What a placed block shows: the element, its key, and the place its ranges are of. */
interface PlacedView {
  built: Built;
  element: ReactNode;
  key: string;
  at: number;
}

/**
 * A kept block at its place of this rendering. Mounted, it shows its build where it was built, else a build of this
 * place; once mounted, it keeps its elements wherever the block moves and moves their source ranges in the page,
 * before the page paints. A new build of the block mounts anew (its key), so React never writes ranges of an
 * element whose ranges the page moved.
 */
function Placed({ built, to, fresh, ...given }: PlacedProps & Record<string, unknown>): ReactNode {
  const node = useRef<Element | null>(null);
  const shown = useRef<PlacedView | null>(null);
  const ref = useCallback((el: Element | null) => {
    node.current = el;
  }, []);
  let view = shown.current;
  // A build whose ranges cannot be moved is replaced where it moves (`keyedCompiler`): it never gets here moved.
  if (!view || view.built !== built) {
    view = to === built.at ? { built, element: built.element, key: built.serial, at: to } : { built, element: fresh(), key: `~${to}`, at: to };
  }
  const next = view;
  useLayoutEffect(() => {
    shown.current = next;
    // A renderer that passes no ref on: its block is built again wherever it moves.
    if (!node.current) built.fixed = true;
    else if (next.at !== to) {
      moveRanges(node.current, to - next.at);
      next.at = to;
    }
  });
  // Props given to the block by its container (a section marks its heading). The same element while they and the
  // build stay: React then skips the block whole, its ranges moved by the effect.
  const givenKey = Object.entries(given).join(';');
  return useMemo(
    () => (isValidElement(next.element) ? cloneElement(next.element, { ...given, key: next.key, ref } as never) : next.element),
    // The given props count by their values.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [next.element, next.key, ref, givenKey],
  );
}
