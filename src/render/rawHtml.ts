/**
 * The raw-HTML whitelist.
 *
 * Raw HTML never reaches the page as markup: allowed tags are rebuilt as `rawElement` nodes (which can wrap ordinary
 * Markdown blocks), everything else is shown as its text and reported, so the workspace can tell the user.
 */
import type { VFile } from 'vfile';
import { runSteps } from './pieces';
import { safeHref, scriptUrlPattern } from './safeHref';
import { decodeNamedCharacterReference } from 'decode-named-character-reference';
import { decodeNumericCharacterReference } from 'micromark-util-decode-numeric-character-reference';
import type { Point } from 'unist';
import { countAtMost, inlineParentTypes, sourcePoints, type ImageBlockPiece, type MdNode, type Props } from './tree';

/** Tags that raw HTML may use. */
export const allowedHtmlTags: ReadonlySet<string> = new Set(
  (
    'b i em strong u s del ins sub sup kbd mark code small br p div span blockquote hr h1 h2 h3 h4 h5 h6 ul ol li ' +
    'dl dt dd table thead tbody tfoot tr th td caption details summary figure figcaption a'
  ).split(' '),
);

/**
 * Deepest nesting of kept raw HTML elements in one run of siblings; deeper tags show as text. Each level costs every
 * later stage a level of recursion and the page a level of layout (100,000 nested div tags held it for a minute).
 */
export const MAX_HTML_DEPTH = 64;

/** Tags that never have a close tag. */
export const voidHtmlTags: ReadonlySet<string> = new Set(['br', 'hr']);

/** Attributes allowed on every allowed tag (href is allowed on a alone, when safe). */
export const allowedHtmlAttributes: ReadonlySet<string> = new Set(
  'align width height colspan rowspan border valign open start dir lang'.split(' '),
);

export type HtmlToken =
  | { kind: 'text'; value: string }
  | { kind: 'comment'; raw: string }
  | { kind: 'close'; name: string; raw: string; at: number }
  | { kind: 'open'; name: string; attrs: Record<string, string | true>; raw: string; at: number; void: boolean };

export type OpenTag = Extract<HtmlToken, { kind: 'open' }>;

/** A tag shown as text: its 1-based source line and raw text. */
export interface HtmlReport {
  line: number;
  tag: string;
}

const attrSource = String.raw`[^\s"'<>/=]+(?:\s*=\s*(?:"[^"]*"|'[^']*'|[^\s"'=<>\x60]+))?`;
const openTagPattern = new RegExp(String.raw`<([A-Za-z][A-Za-z0-9-]*)((?:\s+${attrSource})*)\s*(\/?)>`, 'y');
const closeTagPattern = /<\/([A-Za-z][A-Za-z0-9-]*)\s*>/y;
const htmlAttrPattern = /([^\s"'<>/=]+)(?:\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`]+)))?/g;

/**
 * Splits raw HTML into text, comments and tags. A "<" that starts no tag stays in the text; no entity is decoded.
 * @param text the raw HTML of one node
 * @returns the tokens in text order
 */
export function tokenizeHtml(text: string): HtmlToken[] {
  const tokens: HtmlToken[] = [];
  let textStart = 0;
  let pos = text.indexOf('<');
  // Once no "-->" follows some point, none follows any later point: remember that instead of searching again.
  let commentsClosable = true;
  const flushText = (end: number) => {
    if (end > textStart) tokens.push({ kind: 'text', value: text.slice(textStart, end) });
  };
  while (pos !== -1) {
    let end = -1;
    let token: HtmlToken | null = null;
    if (text.startsWith('<!--', pos)) {
      const close = commentsClosable ? text.indexOf('-->', pos + 4) : -1;
      if (close === -1) commentsClosable = false;
      else {
        end = close + 3;
        token = { kind: 'comment', raw: text.slice(pos, end) };
      }
    } else if (text.charCodeAt(pos + 1) === 47 /* / */) {
      closeTagPattern.lastIndex = pos;
      const m = closeTagPattern.exec(text);
      if (m) {
        end = closeTagPattern.lastIndex;
        token = { kind: 'close', name: m[1].toLowerCase(), raw: m[0], at: pos };
      }
    } else {
      openTagPattern.lastIndex = pos;
      const m = openTagPattern.exec(text);
      if (m) {
        end = openTagPattern.lastIndex;
        const name = m[1].toLowerCase();
        token = { kind: 'open', name, attrs: parseAttrs(m[2]), raw: m[0], at: pos, void: voidHtmlTags.has(name) || m[3] === '/' };
      }
    }
    if (token) {
      flushText(pos);
      tokens.push(token);
      textStart = end;
      pos = text.indexOf('<', end);
    } else {
      pos = text.indexOf('<', pos + 1);
    }
  }
  flushText(text.length);
  return tokens;
}

function parseAttrs(source: string): Record<string, string | true> {
  const attrs: Record<string, string | true> = {};
  if (!source) return attrs;
  for (const m of source.matchAll(htmlAttrPattern)) {
    attrs[m[1].toLowerCase()] = m[2] ?? m[3] ?? m[4] ?? true;
  }
  return attrs;
}

const characterReference = /&(?:#(\d{1,7})|#[xX]([\da-fA-F]{1,6})|([A-Za-z][A-Za-z\d]{0,31}));/g;

/** An attribute value as the page takes it: character references decoded, unknown names kept as written. */
export function decodeAttribute(value: string): string {
  if (!value.includes('&')) return value;
  return value.replace(characterReference, (all, decimal?: string, hex?: string, name?: string) => {
    if (decimal) return decodeNumericCharacterReference(decimal, 10);
    if (hex) return decodeNumericCharacterReference(hex, 16);
    return decodeNamedCharacterReference(name!) || all;
  });
}

/** Whether an open tag may be rebuilt: a listed tag whose every attribute is allowed for it. */
export function htmlTagAllowed(tag: OpenTag): boolean {
  if (!allowedHtmlTags.has(tag.name)) return false;
  for (const [name, value] of Object.entries(tag.attrs)) {
    if (allowedHtmlAttributes.has(name)) continue;
    // The page gets the value decoded: a reference can spell a scheme.
    const href = value === true ? '' : value;
    if (tag.name === 'a' && name === 'href' && safeHref(href) && safeHref(decodeAttribute(href))) continue;
    return false;
  }
  return true;
}

const imageAttributes: ReadonlySet<string> = new Set(['src', 'alt', 'title', 'width', 'height']);

/** Whether an edit may bring in this img tag: plain image attributes only, and no script URL as source. */
export function editImageAllowed(tag: OpenTag): boolean {
  for (const [name, value] of Object.entries(tag.attrs)) {
    if (!imageAttributes.has(name)) return false;
    if (name === 'src' && value !== true && scriptUrlPattern.test(value)) return false;
  }
  return true;
}

// React wants the DOM's boolean for boolean attributes; the other allowed names are understood as written.
const booleanAttributes: ReadonlySet<string> = new Set(['open']);

function elementProps(tag: OpenTag): Props {
  const props: Props = {};
  for (const [name, value] of Object.entries(tag.attrs)) {
    props[name] = booleanAttributes.has(name) ? true : value === true ? '' : decodeAttribute(value);
  }
  props.dataHtml = '';
  props.dataHtmlOpen = tag.raw;
  return props;
}

type Item = { node: MdNode; token?: undefined } | { node: MdNode; token: HtmlToken };

interface Container {
  element: MdNode | null;
  children: MdNode[];
}

export interface FilterResult {
  out: MdNode[];
  refused: MdNode[];
  reports: HtmlReport[];
}

/** Tokens of a raw HTML node, cached for the run because refusals make the filter run again over the same nodes. */
export type TokenCache = Map<MdNode, HtmlToken[]>;

/** The source point of an offset into a raw HTML node's text, when it can be told. */
export type PointOf = (node: MdNode, at: number) => Point | undefined;

/** Where the tags of a source's raw HTML nodes lie in it (each node's lines are looked up once). */
export function pointsIn(source: string): PointOf {
  const byNode = new Map<MdNode, (at: number) => Point | undefined>();
  const pointOf: PointOf = (node, at) => {
    // A piece of a block cut at its images is placed through the block.
    const cut = node.data?.imageBlock as ImageBlockPiece | undefined;
    if (cut) return pointOf(cut.block, cut.from + at);
    let points = byNode.get(node);
    if (!points) byNode.set(node, (points = sourcePoints(node, source)));
    return points(at);
  };
  return pointOf;
}

function tokensOf(node: MdNode, cache: TokenCache): HtmlToken[] {
  let tokens = cache.get(node);
  if (!tokens) {
    tokens = tokenizeHtml(node.value ?? '');
    cache.set(node, tokens);
  }
  return tokens;
}

// Where each line of a raw HTML node's text starts after its first, per node: a node of many tags is read once.
const lineStarts = new WeakMap<MdNode, number[]>();

/** 1-based line of a token: the node's start line plus the line endings (LF, CRLF or CR) before it. */
function lineOf(node: MdNode, at: number): number {
  let starts = lineStarts.get(node);
  if (!starts) {
    const text = node.value ?? '';
    starts = [];
    for (let i = 0; i < text.length; i++) {
      const c = text.charCodeAt(i);
      if (c === 10 || (c === 13 && text.charCodeAt(i + 1) !== 10)) starts.push(i + 1);
    }
    lineStarts.set(node, starts);
  }
  return (node.position?.start.line ?? 1) + countAtMost(starts, at);
}

/** A run's nodes in order, each raw HTML node (not refused) as its tokens. */
function itemsOf(children: readonly MdNode[], refused: ReadonlySet<MdNode>, cache: TokenCache): Item[] {
  const items: Item[] = [];
  for (const node of children) {
    if (node.type !== 'html' || refused.has(node)) items.push({ node });
    else for (const token of tokensOf(node, cache)) items.push({ node, token });
  }
  return items;
}

/**
 * Pairs open and close tags: for each item, the index of the item it pairs with, or -1. A close tag ends the latest
 * open tag of its name and every one opened after it. Per-name lists of stack slots keep a close tag's search
 * constant-time.
 */
function pairItems(items: readonly Item[]): Int32Array {
  const pairOf = new Int32Array(items.length).fill(-1);
  const stack: { index: number; name: string }[] = [];
  const slotsByName = new Map<string, number[]>();
  for (let index = 0; index < items.length; index++) {
    const token = items[index].token;
    if (!token) continue;
    if (token.kind === 'open' && !token.void) {
      stack.push({ index, name: token.name });
      let slots = slotsByName.get(token.name);
      if (!slots) slotsByName.set(token.name, (slots = []));
      slots.push(stack.length - 1);
    } else if (token.kind === 'close') {
      const slots = slotsByName.get(token.name);
      if (!slots || slots.length === 0) continue;
      const slot = slots[slots.length - 1];
      pairOf[stack[slot].index] = index;
      pairOf[index] = stack[slot].index;
      while (stack.length > slot) {
        const top = stack.pop()!;
        slotsByName.get(top.name)!.pop();
      }
    }
  }
  return pairOf;
}

// Stands in for an element while a walk only decides what it refuses.
const UNBUILT: Container = { element: { type: 'rawElement' }, children: [] };

/**
 * Walks a run's items, building its elements and texts (`build`) or only finding the nodes it refuses. A walk that
 * refuses a node stops building there: its run is walked again without that node, and only a walk that refuses
 * nothing is kept. Both ways take the same decisions: an element's place counts, not its content.
 */
function walkRun(items: readonly Item[], pairOf: Int32Array, inline: boolean, pointOf: PointOf, build: boolean): FilterResult {
  const out: MdNode[] = [];
  const containers: Container[] = [{ element: null, children: out }];
  const kept = new Uint8Array(items.length);
  const newlyRefused = new Set<MdNode>();
  const reports: HtmlReport[] = [];
  const top = () => containers[containers.length - 1];
  const showAsText = (node: MdNode, token: HtmlToken, text: string, report: boolean) => {
    const container = top();
    if (container.element || inline) {
      if (build) container.children.push({ type: 'htmlText', value: text, position: node.position });
    } else if (text.trim() === '') {
      return;
    } else {
      newlyRefused.add(node);
      build = false;
    }
    if (report && build) reports.push({ line: lineOf(node, (token as { at: number }).at), tag: text });
  };

  for (let index = 0; index < items.length; index++) {
    const item = items[index];
    const node = item.node;
    if (!item.token) {
      if (!build) continue;
      const container = top();
      // Images cut out of a block go inside the element around them as they are, without their paragraph.
      if (container.element && node.data?.imageRun) container.children.push(...node.children!);
      else container.children.push(node);
      continue;
    }
    const token = item.token;
    switch (token.kind) {
      case 'comment':
        continue;
      case 'text':
        showAsText(node, token, token.value, false);
        continue;
      case 'open': {
        const allowed = htmlTagAllowed(token) && (token.void || containers.length <= MAX_HTML_DEPTH);
        if (allowed && (token.void || pairOf[index] >= 0)) {
          if (!build) {
            if (!token.void) {
              kept[index] = 1;
              containers.push(UNBUILT);
            }
            continue;
          }
          // Each element covers its own tags, not the whole node: one block may hold several elements.
          const element: MdNode = {
            type: 'rawElement',
            children: [],
            position: node.position && {
              start: pointOf(node, token.at) ?? node.position.start,
              end: (token.void && pointOf(node, token.at + token.raw.length)) || node.position.end,
            },
            data: { hName: token.name, hProperties: elementProps(token) },
          };
          // Built from a block that holds images: not editable in place.
          if (node.data?.imageBlock) element.data!.imageBlock = true;
          top().children.push(element);
          if (!token.void) {
            kept[index] = 1;
            containers.push({ element, children: element.children! });
          }
          continue;
        }
        showAsText(node, token, token.raw, true);
        continue;
      }
      case 'close': {
        const open = pairOf[index];
        if (open >= 0 && kept[open]) {
          const { element } = containers.pop()!;
          if (!build) continue;
          if (element!.position && node.position) element!.position.end = pointOf(node, token.at + token.raw.length) ?? node.position.end;
          element!.data!.hProperties!.dataHtmlClose = token.raw;
          if (token.name === 'table') wrapTableRows(element!);
          element!.children = joinTexts(element!.children!);
          continue;
        }
        showAsText(node, token, token.raw, open < 0);
        continue;
      }
    }
  }
  if (newlyRefused.size) return { out: [], refused: [...newlyRefused], reports: [] };
  return { out: joinTexts(out), refused: [], reports };
}

/**
 * Rebuilds the allowed raw HTML among the children of one parent.
 * @param children the parent's children
 * @param inline whether the parent holds phrasing (nothing is refused there)
 * @param refused raw HTML nodes already refused: kept whole as they stand
 * @param cache tokens per raw HTML node
 * @param pointOf where a tag lies in the source (default: unknown, elements take their nodes' positions)
 * @returns the nodes newly refused; when there are none, the new children and the tags shown as text
 */
export function filterHtmlRun(
  children: MdNode[],
  inline: boolean,
  refused: ReadonlySet<MdNode>,
  cache: TokenCache = new Map(),
  pointOf: PointOf = () => undefined,
): FilterResult {
  const items = itemsOf(children, refused, cache);
  return walkRun(items, pairItems(items), inline, pointOf, true);
}

/**
 * One pass of `filterHtmlRun` over a block-level run, building nothing: the nodes it refuses, and the nodes of each
 * open tag and of the close tag paired with it (allowed or not).
 */
export function htmlRunPairs(children: MdNode[], refused: ReadonlySet<MdNode>, cache: TokenCache): { refused: MdNode[]; pairs: [MdNode, MdNode][] } {
  const items = itemsOf(children, refused, cache);
  const pairOf = pairItems(items);
  const pairs: [MdNode, MdNode][] = [];
  for (let i = 0; i < items.length; i++) {
    const j = pairOf[i];
    if (j > i) pairs.push([items[i].node, items[j].node]);
  }
  return { refused: walkRun(items, pairOf, false, () => undefined, false).refused, pairs };
}

/**
 * Joins each run of tags and text shown as text into one text: the page lays out a run of separate text nodes in time
 * that grows with the square of their number (10,000 nested div tags past the depth limit held it for seconds).
 */
function joinTexts(children: MdNode[]): MdNode[] {
  const joined: MdNode[] = [];
  for (let i = 0; i < children.length; ) {
    let j = i + 1;
    if (children[i].type === 'htmlText') while (j < children.length && children[j].type === 'htmlText') j++;
    if (j - i === 1) {
      joined.push(children[i++]);
      continue;
    }
    const run = children.slice(i, j);
    const first = run[0].position;
    const last = run[run.length - 1].position;
    joined.push({
      type: 'htmlText',
      value: run.map((node) => node.value ?? '').join(''),
      position: first && last ? { start: first.start, end: last.end } : undefined,
    });
    i = j;
  }
  return joined;
}

/**
 * Wraps each run of rows of a kept table in one tbody, as the HTML parser would; blank text between rows goes.
 * @param table a kept table `rawElement`, changed in place
 */
export function wrapTableRows(table: MdNode): void {
  const next: MdNode[] = [];
  let body: MdNode | null = null;
  for (const child of table.children ?? []) {
    if (child.type === 'htmlText' && (child.value ?? '').trim() === '') continue;
    if (child.type === 'rawElement' && child.data?.hName === 'tr') {
      if (!body) {
        body = {
          type: 'rawElement',
          children: [],
          position: child.position,
          data: { hName: 'tbody', hProperties: { dataHtml: '', dataHtmlOpen: '' } },
        };
        next.push(body);
      }
      body.children!.push(child);
      continue;
    }
    body = null;
    next.push(child);
  }
  table.children = next;
}

/** Run data that the whitelist writes. */
export interface RawHtmlRunData {
  htmlText?: HtmlReport[];
}

/**
 * Pipeline stage: rebuilds allowed raw HTML everywhere in the tree and records the tags shown as text in the run
 * data's `htmlText`, sorted by line.
 */
export function remarkRawHtml() {
  return (tree: MdNode, file: VFile): void => runSteps(rawHtmlSteps(tree, file));
}

/** Parents walked between two pauses of `rawHtmlSteps`. */
const WALK_STEP = 5_000;

/**
 * `remarkRawHtml`'s work in steps: it pauses after each pass over a run of siblings, as raw HTML can hold a whole
 * document's blocks in one run, which each pass walks (a pass refuses tags, and the run is walked again without them).
 */
export function* rawHtmlSteps(tree: MdNode, file: VFile): Generator<void, void> {
  const cache: TokenCache = new Map();
  const pointOf = pointsIn(String(file.value ?? ''));
  const refusedEver = new Set<MdNode>();
  const reports: HtmlReport[] = [];
  // Explicit stack: documents may nest deeper than the call stack allows.
  const pending: MdNode[] = [tree];
  for (let walked = 1; pending.length; walked++) {
    if (walked % WALK_STEP === 0) yield;
    const parent = pending.pop()!;
    const children = parent.children;
    if (!children) continue;
    if (children.some((c) => c.type === 'html' && !refusedEver.has(c))) {
      const inline = inlineParentTypes.has(parent.type);
      const refused = new Set<MdNode>();
      for (const node of children) if (refusedEver.has(node)) refused.add(node);
      for (;;) {
        const result = filterHtmlRun(children, inline, refused, cache, pointOf);
        if (result.refused.length === 0) {
          parent.children = result.out;
          reports.push(...result.reports);
          break;
        }
        for (const node of result.refused) refused.add(node);
        yield;
      }
      yield;
      for (const node of refused) {
        if (refusedEver.has(node)) continue;
        refusedEver.add(node);
        for (const token of tokensOf(node, cache)) {
          if (token.kind === 'open') reports.push({ line: lineOf(node, token.at), tag: token.raw });
        }
      }
    }
    const next = parent.children!;
    for (let i = next.length - 1; i >= 0; i--) if (next[i].children) pending.push(next[i]);
  }
  // Array sort is stable, so tags of one line keep their order.
  reports.sort((a, b) => a.line - b.line);
  (file.data as RawHtmlRunData).htmlText = reports;
}

/**
 * Raw texts of the open tags, in document order, of every raw HTML node of a parse tree that are not allowed; an img
 * tag is judged as an edit may write it.
 */
export function disallowedOpenTags(tree: MdNode): string[] {
  const found: string[] = [];
  const pending: MdNode[] = [tree];
  while (pending.length) {
    const node = pending.pop()!;
    if (node.type === 'html') {
      for (const token of tokenizeHtml(node.value ?? '')) {
        if (token.kind !== 'open') continue;
        const allowed = token.name === 'img' ? editImageAllowed(token) : htmlTagAllowed(token);
        if (!allowed) found.push(token.raw);
      }
    }
    const children = node.children;
    if (children) for (let i = children.length - 1; i >= 0; i--) pending.push(children[i]);
  }
  return found;
}

/**
 * The first open tag that an edit would bring in without being allowed, or null.
 * @param parse the engine's parse step (`parseMarkdown`)
 * @param newText the block's new text
 * @param oldText the block's text before the edit (default: empty)
 * @returns the raw text of the first disallowed tag of newText that oldText did not already hold, or null
 */
export function findNewDisallowedTag(parse: (source: string) => unknown, newText: string, oldText = ''): string | null {
  const before = disallowedOpenTags(parse(oldText) as MdNode);
  for (const tag of disallowedOpenTags(parse(newText) as MdNode)) {
    const at = before.indexOf(tag);
    if (at === -1) return tag;
    before.splice(at, 1);
  }
  return null;
}
