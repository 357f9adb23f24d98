/**
 * Edit sessions: the session record, which element a session edits, and what a commit writes. `planCommit` is the
 * whole decision of a commit over the edited element and the document's text; the window's controller
 * (`EditController`) carries it out (undo step, re-render, refusal).
 */
import { blockSource, cellMarkdown, cellWriter, editText, blockToMarkdown } from './markdown';
import {
  blankPrefix,
  codeBlockSource,
  frontmatterSource,
  insertBlockAt,
  insertContinuation,
  lineBreakOf,
  linePrefix,
  lineStart,
  listMarker,
  nextListMarker,
  removeBlock,
} from './source';
import { contentSource, keepingSpelling, respell, spellingMap, type SpellingMap } from './spelling';

/** What a session edits. */
export type EditKind = 'block' | 'cell' | 'code' | 'html' | 'insert';

/** Where the caret goes when the session's element is ready. */
export type Caret = 'start' | 'end' | { x: number; y: number } | { offset: number };

/** A new block that continues a list or a quote. */
export interface Continuation {
  at: number;
  key: string;
  pre: string;
  marker: string;
  tag: 'LI' | 'P';
  before?: boolean;
}

/** The one open session of a window. */
export interface EditSession {
  viewId: number;
  path: string;
  kind: EditKind;
  /** The element's range as written in its position attribute (not used by inserts). */
  pos?: string;
  caret: Caret;
  /** The element's inner HTML when the session opened, or null. */
  html0: string | null;
  beforeKey?: string | null;
  cont?: Continuation | null;
  clear?: boolean;
  insertText?: string;
  /** The element's content once it is ready (a conversion taken back shows the typed marker again). */
  html?: string;
}

/** A press that ended a session and changed the document: a session opens again at the point after the re-render. */
export interface Retarget {
  fromPoint: { x: number; y: number };
}

export type EditingState = EditSession | Retarget | null;

/** An open session, or null for none and for a re-target. */
export const sessionOf = (state: EditingState): EditSession | null => (state && 'kind' in state ? state : null);

/** What a commit did. */
export interface EditResult {
  changed: boolean;
  path?: string;
  start?: number;
  end?: number;
  delta?: number;
  source?: string;
  cont?: Partial<Continuation>;
  rejected?: true;
  refreshed?: boolean;
}

/** The position attribute of each kind. */
const POS_ATTR: Record<Exclude<EditKind, 'insert'>, string> = {
  block: 'data-pos',
  cell: 'data-cellpos',
  code: 'data-codepos',
  html: 'data-htmlpos',
};

/** The two offsets of a "start:end" range. */
export function parseRange(pos: string | null | undefined): [number, number] | null {
  const m = /^(\d+):(\d+)$/.exec(pos ?? '');
  return m ? [Number(m[1]), Number(m[2])] : null;
}

/**
 * The element a session edits inside its view: the insert phantom; for html sessions (and code sessions while a
 * substitute editor is shown) that editor; otherwise the element whose position attribute equals the session's.
 */
export function editedElementIn(view: Element | null, session: EditSession): HTMLElement | null {
  if (!view) return null;
  if (session.kind === 'insert') return view.querySelector<HTMLElement>('.md-phantom');
  if (session.kind === 'html' || session.kind === 'code') {
    const substitute = view.querySelector<HTMLElement>('pre.html-edit');
    if (substitute) return substitute;
    if (session.kind === 'html') return null;
  }
  const attr = POS_ATTR[session.kind];
  for (const el of Array.from(view.querySelectorAll<HTMLElement>(`[${attr}]`))) {
    if (el.getAttribute(attr) === session.pos) return el;
  }
  return null;
}

/** The view element of a view id. */
export const viewElement = (root: ParentNode, viewId: number): Element | null =>
  root.querySelector(`[data-view-id="${viewId}"]`);

/** What the view prepared for a session, read back at commit. */
export interface Prepared {
  /** The alignment of the element's Markdown with its source, for rich-text sessions. */
  spelling: SpellingMap | null;
  /** The language input's value, when it was shown. */
  language?: string;
}

/** What a commit is to do. */
export type CommitPlan =
  | { type: 'none' }
  | { type: 'refresh' }
  | { type: 'refuseFrontmatter' }
  | {
      type: 'write';
      src: string;
      start: number;
      end: number;
      /** The texts the disallowed-HTML test compares, or null when it does not apply. */
      check: { next: string; old: string } | null;
      cont?: Partial<Continuation>;
    };

/** Whether the element's inner HTML moved away from the session's start (a re-render drops the DOM edits). */
const domChanged = (session: EditSession, element: Element) => session.html0 === null || element.innerHTML !== session.html0;

function replace(source: string, start: number, end: number, text: string, check: boolean): CommitPlan {
  return {
    type: 'write',
    src: source.slice(0, start) + text + source.slice(end),
    start,
    end,
    check: check ? { next: text, old: source.slice(start, end) } : null,
  };
}

function removal(source: string, start: number, end: number, nl: string): CommitPlan {
  const r = removeBlock(source, start, end, nl);
  return { type: 'write', src: r.src, start: r.start, end: r.end, check: null };
}

/** The text of a file diagram's opening line after its attribute text was edited. */
function fileChartSource(text: string, old: string): string | null {
  const meta = text.trim().replace(/[ \t]*\n[ \t]*/g, ' ');
  if (meta === '') return null;
  const eol = old.search(/\r?\n/);
  const first = eol < 0 ? old : old.slice(0, eol);
  const head = /^\s*(`{3,}|~{3,})[ \t]*mermaid/.exec(first)?.[0] ?? first;
  return `${head} ${meta}${eol < 0 ? '' : old.slice(eol)}`;
}

/**
 * The source text the session's element stands for now: what a commit would write in the element's place
 * (without the splice), for the disallowed-HTML test. Null for code sessions.
 */
export function pendingText(session: EditSession, element: HTMLElement, source: string, prepared: Prepared | null): { next: string; old: string } | null {
  const nl = lineBreakOf(source);
  if (session.kind === 'code') return null;
  if (session.kind === 'insert') {
    const c = session.cont;
    return { next: blockSource(element, c?.marker ?? '', c?.pre ?? '', nl) ?? '', old: '' };
  }
  const range = parseRange(session.pos);
  if (!range) return null;
  const old = source.slice(range[0], range[1]);
  if (session.kind === 'html') return { next: htmlText(element, source, range[0], nl), old };
  if (session.kind === 'cell') return { next: cellText(element, old, prepared), old };
  return { next: richBlockText(element, source, range[0], old, prepared) ?? '', old };
}

function htmlText(element: HTMLElement, source: string, start: number, nl: string): string {
  const p = blankPrefix(linePrefix(source, start));
  const quoted = p.trim() !== '';
  const bare = p.replace(/\s+$/, '');
  return editText(element)
    .split('\n')
    .map((line, i) => (i === 0 || !quoted ? line : line === '' ? bare : p + line))
    .join(nl);
}

function cellText(element: HTMLElement, old: string, prepared: Prepared | null): string {
  const map = prepared?.spelling;
  if (!map) return cellMarkdown(element);
  const md = blockToMarkdown(element);
  // Unchanged Markdown writes the cell exactly as it was.
  return md === map.m0 ? old : respell(map, md, cellWriter);
}

function richBlockText(element: HTMLElement, source: string, start: number, old: string, prepared: Prepared | null): string | null {
  const map = prepared?.spelling;
  // Unchanged Markdown (an empty block left empty too) writes the block exactly as it was.
  if (map && blockToMarkdown(element) === map.m0) return old;
  return blockSource(element, old, linePrefix(source, start), lineBreakOf(source), keepingSpelling(prepared?.spelling ?? null));
}

/** Maps a rich-text element's Markdown to its source content, when the session opens. */
export function prepareSpelling(element: Element, old: string): SpellingMap {
  return spellingMap(blockToMarkdown(element), contentSource(element.tagName, old).text);
}

/**
 * What committing the session writes.
 * @param element the edited element (its current content)
 * @param source the document's text
 * @param prepared what the view noted when it prepared the element
 * @param transform applied to the new text of block and insert sessions (multi-line paste)
 */
export function planCommit(
  session: EditSession,
  element: HTMLElement,
  source: string,
  prepared: Prepared | null,
  transform?: (text: string, nl: string) => string,
): CommitPlan {
  const nl = lineBreakOf(source);
  if (session.kind === 'insert') {
    const c = session.cont ?? null;
    let text = blockSource(element, c?.marker ?? '', c?.pre ?? '', nl);
    if (text === null) return { type: 'none' };
    if (transform) text = transform(text, nl);
    if (c) {
      const r = insertContinuation(source, c.at, c.pre, text, c.tag === 'LI', nl, c.before);
      return {
        type: 'write',
        src: r.src,
        start: c.at,
        end: c.at,
        check: { next: text, old: '' },
        cont: { at: r.end, key: `${r.start}:${r.end}`, before: false, marker: nextListMarker(c.marker) },
      };
    }
    const before = parseRange(session.beforeKey);
    const at = before ? lineStart(source, before[0]) : source.length;
    const r = insertBlockAt(source, at, text, nl);
    return { type: 'write', src: r.src, start: r.start, end: r.start, check: { next: text, old: '' } };
  }

  const range = parseRange(session.pos);
  if (!range) return { type: 'none' };
  const [start, end] = range;
  const old = source.slice(start, end);

  switch (session.kind) {
    case 'code': {
      const text = editText(element);
      let next: string | null | false;
      if (element.hasAttribute('data-chart-file')) next = fileChartSource(text, old);
      else if (element.classList.contains('frontmatter')) next = frontmatterSource(text, old, nl);
      else next = codeBlockSource(text, old, linePrefix(source, start), nl, prepared?.language);
      if (next === false) return { type: 'refuseFrontmatter' };
      if (next === null) return removal(source, start, end, nl);
      if (next === old) return session.html0 !== null && element.innerHTML !== session.html0 ? { type: 'refresh' } : { type: 'none' };
      return replace(source, start, end, next, false);
    }
    case 'html': {
      const next = htmlText(element, source, start, nl);
      if (next.trim() === '') return removal(source, start, end, nl);
      if (next === old) return { type: 'none' };
      return replace(source, start, end, next, !element.classList.contains('md-def'));
    }
    case 'cell': {
      const next = cellText(element, old, prepared);
      if (next === old) return domChanged(session, element) ? { type: 'refresh' } : { type: 'none' };
      return replace(source, start, end, next, true);
    }
    case 'block': {
      let next = richBlockText(element, source, start, old, prepared);
      if (next !== null && transform) next = transform(next, nl);
      if (next === null) return element.closest('[data-footnotes]') ? { type: 'refresh' } : removal(source, start, end, nl);
      if (next === old) return domChanged(session, element) ? { type: 'refresh' } : { type: 'none' };
      return replace(source, start, end, next, true);
    }
  }
}

const visible = (el: Element): boolean => {
  const check = (el as Element & { checkVisibility?: () => boolean }).checkVisibility;
  return !el.closest('[hidden]') && (typeof check !== 'function' || check.call(el));
};

/**
 * The list or quote a new block continues: after a list item it becomes the next item of that list; after a
 * paragraph inside a quote, a paragraph of that quote.
 * @param beforeKey the `data-blockpos` of the block the new one goes before, or null for the end
 */
export function findContinuation(doc: Element, source: string, beforeKey: string | null): Continuation | null {
  let anchor: Element | null = null;
  if (beforeKey !== null) {
    anchor = Array.from(doc.querySelectorAll('[data-blockpos]')).find((el) => el.getAttribute('data-blockpos') === beforeKey) ?? null;
    if (!anchor) return null;
  }
  let last: Element | null = null;
  for (const el of Array.from(doc.querySelectorAll('[data-pos],[data-diffpos],[data-codepos],[data-htmlpos],[data-noedit]'))) {
    if (anchor && (el === anchor || el.contains(anchor) || !(anchor.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_PRECEDING))) continue;
    if (visible(el)) last = el;
  }
  if (!last) return null;
  const item = last.closest('li[data-diffpos]');
  const itemRange = parseRange(item?.getAttribute('data-diffpos'));
  if (item && itemRange) {
    const [s, e] = itemRange;
    const marker = nextListMarker(listMarker(source.slice(s, e)).replace(/\[[xX]\]/, '[ ]'));
    return { at: e, key: `${s}:${e}`, pre: linePrefix(source, s), marker, tag: 'LI' };
  }
  const range = parseRange(last.getAttribute('data-pos'));
  if (range && last.closest('blockquote')) {
    return { at: range[1], key: `${range[0]}:${range[1]}`, pre: blankPrefix(linePrefix(source, range[0])), marker: '', tag: 'P' };
  }
  return null;
}

const ITEM_MARKER = /^(?:[-*+]|\d{1,9}[.)])[ \t]+/;

/**
 * The prefix every further line of text put into the session's block needs to stay in it: the quote markers and
 * indentation of the block's line, and for a list item the width of its marker.
 * @param source the document's text (null: no prefix)
 */
export function linePad(session: EditSession, source: string | null): string {
  if (source === null) return '';
  if (session.kind === 'insert') {
    const c = session.cont;
    if (!c) return '';
    return blankPrefix(c.pre) + (c.tag === 'LI' ? ' '.repeat(ITEM_MARKER.exec(c.marker)?.[0].length ?? c.marker.length) : '');
  }
  const range = parseRange(session.pos);
  if (session.kind !== 'block' || !range) return '';
  const marker = ITEM_MARKER.exec(source.slice(range[0], range[1]))?.[0] ?? '';
  return blankPrefix(linePrefix(source, range[0])) + ' '.repeat(marker.length);
}

/** Text whose line breaks become `nl` followed by `pad` (blank lines get the pad without its trailing blanks). */
export function indentLines(text: string, pad: string, nl: string): string {
  const bare = pad.replace(/[ \t]+$/, '');
  return text
    .split(/\r\n?|\n/)
    .map((line, i) => (i === 0 ? line : line.trim() === '' ? bare : pad + line))
    .join(nl);
}
