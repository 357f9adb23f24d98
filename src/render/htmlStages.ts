/**
 * Transforms of the HTML tree that belong to no other concern: footnote links and heading sections.
 */
import type { VFile } from 'vfile';
import type { RunData } from './frontmatter';
import type { HNode } from './tree';
import { blockElements, elementsIn, endOf, holdLazyRun, lazyRunNode, startOf, STEP_BLOCKS, topWindowOf, windowOf } from './lazyRuns';
import { markStages } from './staging';
import { carryShown } from './keyedBlocks';

/** Raw HTML elements whose content may be blocks: a run of them inside may be windowed as a section's is. */
const FLOW_HTML: ReadonlySet<string> = new Set(['p', 'div', 'a', 'blockquote', 'details', 'figure', 'dd', 'li']);

const isRawHtml = (node: HNode): boolean => node.properties?.dataHtml !== undefined && node.properties?.dataHtml !== null;

const isFlowHtml = (node: HNode): boolean => node.type === 'element' && FLOW_HTML.has(node.tagName ?? '') && isRawHtml(node);

/** Blocks of a run: the line breaks between them show nothing. */
const blocksOf = (nodes: readonly HNode[]): HNode[] => nodes.filter((child) => child.type !== 'text' || child.value?.trim());

/**
 * Footnote back-links become interface pieces (and the blank before one goes, so the footnote's text equals its
 * source); link titles move to `data-title`, which the editor writes back.
 */
export function rehypeFootnoteLinks() {
  return (tree: HNode): void => {
    const pending: HNode[] = [tree];
    while (pending.length) {
      const parent = pending.pop()!;
      const children = parent.children!;
      for (let i = 0; i < children.length; i++) {
        const node = children[i];
        if (node.type !== 'element') continue;
        if (node.tagName === 'a') {
          const props = (node.properties ??= {});
          if (props.dataFootnoteBackref !== undefined && props.dataFootnoteBackref !== null) {
            props.dataUi = '';
            const before = children[i - 1];
            if (before?.type === 'text' && before.value?.endsWith(' ')) {
              before.value = before.value.slice(0, -1);
              if (before.value === '') {
                children.splice(i - 1, 1);
                i--;
              }
            }
          }
          if (props.title !== undefined && props.title !== null) {
            props.dataTitle = props.title;
            delete props.title;
          }
        }
        if (node.children?.length) pending.push(node);
      }
    }
  };
}

const headingLevel = /^h([1-6])$/;

/**
 * Groups the top-level content into nested heading sections. Section ids count the top-level Markdown headings
 * from "0"; raw HTML headings neither open sections nor take ids.
 */
export function rehypeSections() {
  return (tree: HNode): void => {
    const top: HNode[] = [];
    const stack: { children: HNode[]; level: number }[] = [{ children: top, level: 0 }];
    let counter = 0;
    for (const node of tree.children ?? []) {
      const m = node.type === 'element' ? headingLevel.exec(node.tagName ?? '') : null;
      if (!m || isRawHtml(node)) {
        stack[stack.length - 1].children.push(node);
        continue;
      }
      const level = Number(m[1]);
      while (stack[stack.length - 1].level >= level) stack.pop();
      const section: HNode = {
        type: 'element',
        tagName: 'section',
        properties: { className: ['md-section'], dataLevel: String(level), dataSecid: String(counter++) },
        children: [node],
      };
      stack[stack.length - 1].children.push(section);
      stack.push({ children: section.children!, level });
    }
    tree.children = top;
  };
}

/**
 * Pipeline stage, the last on the blocks' HTML tree: drops its source positions. The renderers keep their nodes
 * alive as long as the document shows, and nothing reads the positions any more (the blocks carry their ranges as
 * attributes); on a long document they are a good part of its memory. Top-level blocks keep their start and end
 * offsets in their data.
 */
export function rehypeDropPositions() {
  return (tree: HNode): void => {
    // The blocks keep where they start and end: a lazy run sizes its groups by them. So do the blocks inside raw HTML
    // (`htmlRunSteps` may make them a lazy run).
    const placed: HNode[] = [tree];
    while (placed.length) {
      const parent = placed.pop()!;
      for (const block of parent.children ?? []) {
        const at = block.position;
        if (at?.start.offset !== undefined && at.end.offset !== undefined) block.data = { ...block.data, start: at.start.offset, end: at.end.offset };
        if (isFlowHtml(block)) placed.push(block);
      }
    }
    const pending: HNode[] = [tree];
    while (pending.length) {
      const node = pending.pop()!;
      delete node.position;
      if (node.children) for (const child of node.children) pending.push(child);
    }
  };
}

/**
 * Stage over the document's blocks, before their keys, in steps of about `STEP_BLOCKS` blocks: a raw HTML element
 * holding a run of blocks too long to mount whole (`windowOf`; a `<p>` closed thousands of blocks later) holds them in
 * a lazy run instead, as a long section does. The element is a copy: converted blocks are kept between renderings as
 * they are.
 */
export function* htmlRunSteps(tree: HNode): Generator<void, void> {
  let runs = 0;
  function* windowed(element: HNode): Generator<void, HNode> {
    let inner = false;
    const children: HNode[] = [];
    for (const child of element.children ?? []) {
      const out = isFlowHtml(child) ? yield* windowed(child) : child;
      inner ||= out !== child;
      children.push(out);
    }
    const blocks = blocksOf(children);
    const counts = new Map<HNode, number>();
    const sizes: number[] = [];
    for (let i = 0; i < blocks.length; i++) {
      if (i && i % STEP_BLOCKS === 0) yield;
      sizes.push(blocks[i].type === 'element' ? blockElements(blocks[i], counts) : 0);
    }
    const chars = blocks.map((block) => Math.max(0, endOf(block) - startOf(block)));
    const starts = windowOf(sizes, endOf(blocks.at(-1)) - startOf(blocks[0]), chars);
    if (!starts && !inner) return element;
    const copy: HNode = { ...element, children: starts ? [lazyRunNode(`html-${runs++}`, blocks, starts)] : children };
    carryShown(element, copy);
    holdLazyRun(copy);
    return copy;
  }
  const children = tree.children ?? [];
  for (let i = 0; i < children.length; i++) {
    if (i && i % STEP_BLOCKS === 0) yield;
    if (isFlowHtml(children[i])) children[i] = yield* windowed(children[i]);
  }
}

/**
 * Stage after the sections, in steps of about `STEP_BLOCKS` blocks: a top level or a section too long to mount whole
 * (`windowOf`: its blocks after its heading, their characters and elements) becomes one lazy-run element holding them,
 * in groups of about equal weight. A huge table or list among the blocks is marked to mount in stages (`markStages`).
 */
export function* lazyRunSteps(tree: HNode, file?: VFile): Generator<void, void> {
  const whole = (file?.data as RunData | undefined)?.wholeChars;
  // Every run first, outer before inner; counted inner first, so that each element is walked once.
  const runs: { parent: HNode; head: number; blocks: HNode[] }[] = [];
  const pending: HNode[] = [tree];
  while (pending.length) {
    const parent = pending.pop()!;
    const children = parent.children ?? [];
    for (const child of children) if (child.type === 'element' && child.tagName === 'section') pending.push(child);
    const head = parent === tree ? 0 : 1;
    runs.push({ parent, head, blocks: blocksOf(children.slice(head)) });
  }
  const counts = new Map<HNode, number>();
  const sizes = runs.map(() => [] as number[]);
  // A section is made anew each rendering; the blocks are kept ones or converted ones, counted once.
  const count = (block: HNode) => (block.type === 'element' && block.tagName !== 'section' ? blockElements(block, counts) : elementsIn(block, counts));
  let taken = 0;
  for (let r = runs.length - 1; r >= 0; r--) {
    for (const block of runs[r].blocks) {
      if (++taken % STEP_BLOCKS === 0) yield;
      sizes[r].push(count(block));
    }
  }
  for (let r = 0; r < runs.length; r++) {
    const { parent, head, blocks } = runs[r];
    for (let i = 0; i < blocks.length; i++) {
      if (++taken % STEP_BLOCKS === 0) yield;
      markStages(blocks[i], sizes[r][i], counts);
    }
    const chars = endOf(blocks.at(-1)) - startOf(blocks[0]);
    let starts = windowOf(sizes[r], chars, blocks.map((block) => Math.max(0, endOf(block) - startOf(block))));
    // The top of a text whose whole will be windowed: its blocks stay where the whole puts its first group.
    if (!starts && !head && typeof whole === 'number') starts = topWindowOf(sizes[r], chars, whole);
    if (starts) parent.children = [...parent.children!.slice(0, head), lazyRunNode(head ? String(parent.properties?.dataSecid) : 'root', blocks, starts)];
  }
}
