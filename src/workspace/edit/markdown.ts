/**
 * Rendered elements back to Markdown: which blocks are edited as rich text, how a block is prepared for editing,
 * and the DOM-to-Markdown writers of inline content, blocks, table cells and plain-text editors.
 *
 * Text is written as it stands (no escaping): Markdown characters the user types become syntax when the document
 * is rendered again. The spelling of text the user did not change is kept by `spelling.ts`.
 */
import { blankPrefix, headingSource, listMarker } from './source';

const EDITABLE_TAG = /^(P|LI|H[1-6]|TH|TD)$/;

/** Inline elements an editable block may hold. */
export const EDITABLE_INLINE_TAGS: ReadonlySet<string> = new Set([
  'STRONG',
  'B',
  'EM',
  'I',
  'A',
  'CODE',
  'BR',
  'DEL',
  'S',
  'STRIKE',
  'IMG',
]);

const ELEMENT = 1;
const TEXT = 3;

function contentPasses(node: Node): boolean {
  for (const child of Array.from(node.childNodes)) {
    if (child.nodeType !== ELEMENT) continue;
    const el = child as Element;
    if (el.hasAttribute('data-ui') || el.hasAttribute('data-html') || el.hasAttribute('data-fmt')) continue;
    if (el.hasAttribute('data-clamp')) {
      if (!contentPasses(el)) return false;
      continue;
    }
    if (el.hasAttribute('data-fnref')) continue;
    if (!EDITABLE_INLINE_TAGS.has(el.tagName) || !contentPasses(el)) return false;
  }
  return true;
}

/** Whether a rendered element can be edited as rich text: a paragraph, heading, list item or cell of simple inline content. */
export function isEditableBlock(element: Element): boolean {
  return EDITABLE_TAG.test(element.tagName) && contentPasses(element);
}

/**
 * Prepares a block for rich-text editing, in place: formatted values, references and raw inline HTML become the
 * text they were written as; wrappers go.
 */
export function flattenHtml(element: Element): void {
  const doc = element.ownerDocument;
  for (const el of Array.from(element.querySelectorAll('[data-fmt]'))) el.replaceWith(doc.createTextNode(el.getAttribute('data-fmt') ?? ''));
  for (const el of Array.from(element.querySelectorAll('[data-clamp]'))) el.replaceWith(...Array.from(el.childNodes));
  for (const el of Array.from(element.querySelectorAll('[data-ref-src]')))
    el.replaceWith(doc.createTextNode(el.getAttribute('data-ref-src') ?? ''));
  const cell = element.tagName === 'TD' || element.tagName === 'TH';
  const raws = Array.from(element.querySelectorAll('[data-html]')).reverse();
  for (const el of raws) {
    if (cell && el.tagName === 'BR') {
      el.removeAttribute('data-html');
      el.removeAttribute('data-html-open');
      el.removeAttribute('data-html-close');
      continue;
    }
    const open = el.getAttribute('data-html-open') ?? '';
    const close = el.getAttribute('data-html-close') ?? '';
    const parts: Node[] = [];
    if (open) parts.push(doc.createTextNode(open));
    parts.push(...Array.from(el.childNodes));
    if (close) parts.push(doc.createTextNode(close));
    el.replaceWith(...parts);
  }
  element.normalize();
}

/** A code span: a backtick fence longer than any run inside, padded when the text starts or ends with a backtick. */
export function codeSpan(text: string): string {
  const longest = Math.max(0, ...(text.match(/`+/g) ?? []).map((r) => r.length));
  const fence = '`'.repeat(longest + 1);
  const pad = text.startsWith('`') || text.endsWith('`') ? ' ' : '';
  return fence + pad + text + pad + fence;
}

/** A link or image destination, in angle brackets when it holds white space, a parenthesis or an angle bracket. */
export const linkDestination = (dest: string): string => (/[\s()<>]/.test(dest) ? `<${dest}>` : dest);

/** An attribute value for an HTML tag written between double quotes. */
export const escapeAttr = (value: string): string => value.replace(/&/g, '&amp;').replace(/"/g, '&quot;');

const titlePart = (title: string | null): string => (title ? ` "${title.replace(/"/g, '\\"')}"` : '');

/** An image as Markdown, or as an HTML tag when it has a width or height. */
export function imageMarkdown(img: Element): string {
  const source = img.getAttribute('data-md-src') ?? img.getAttribute('src') ?? '';
  const alt = img.getAttribute('alt') ?? '';
  const title = img.getAttribute('title') ?? '';
  const width = img.getAttribute('width');
  const height = img.getAttribute('height');
  if (width === null && height === null) {
    return `![${alt.replace(/([[\]])/g, '\\$1')}](${linkDestination(source)}${titlePart(title)})`;
  }
  let tag = `<img src="${escapeAttr(source)}"`;
  if (alt) tag += ` alt="${escapeAttr(alt)}"`;
  if (title) tag += ` title="${escapeAttr(title)}"`;
  if (width !== null) tag += ` width="${escapeAttr(width)}"`;
  if (height !== null) tag += ` height="${escapeAttr(height)}"`;
  return `${tag}>`;
}

const WORD_CHAR = /[\p{L}\p{N}_]/u;

/**
 * Emphasis markers around an element's Markdown. Spaces at its edges go outside the markers: a marker followed or
 * preceded by a space opens or closes nothing and would stay as a literal "**" (bold turned on at the caret, then
 * " word" typed). Only spaces give no markers at all.
 */
function wrap(el: Element, content: string, underscore: string | null, star: string, before: string): string {
  const [, lead, core, trail] = /^([ \t]*)([^]*?)([ \t]*)$/.exec(content)!;
  if (core === '') return lead + trail;
  let delimiter = underscore ?? star;
  if (underscore) {
    const next = trail ? ' ' : (el.nextSibling?.textContent?.[0] ?? '');
    if ((!lead && WORD_CHAR.test(before.slice(-1))) || WORD_CHAR.test(next)) delimiter = star;
  }
  return lead + delimiter + core + delimiter + trail;
}

/** Brackets in a link's text are escaped: one without its pair would end the text early. */
const escapeBrackets = (text: string): string => text.replace(/(^|[^\\])([[\]])/g, '$1\\$2').replace(/(^|[^\\])([[\]])/g, '$1\\$2');

function elementMarkdown(el: Element, before: string, inLink: boolean): string {
  if (el.hasAttribute('data-fnref')) return el.getAttribute('data-fnref') ?? '';
  if (el.hasAttribute('data-ref-src') && !el.hasAttribute('width')) return el.getAttribute('data-ref-src') ?? '';
  switch (el.tagName) {
    case 'BR':
      return '\0';
    case 'IMG':
      return imageMarkdown(el);
  }
  const content = inlineMarkdown(el, el.tagName === 'CODE' ? false : inLink || el.tagName === 'A');
  switch (el.tagName) {
    case 'STRONG':
    case 'B':
      return wrap(el, content, el.hasAttribute('data-strong') ? '__' : null, '**', before);
    case 'EM':
    case 'I':
      return wrap(el, content, el.hasAttribute('data-em') ? '_' : null, '*', before);
    case 'DEL':
    case 'S':
    case 'STRIKE':
      return wrap(el, content, null, '~~', before);
    case 'CODE':
      return content === '' ? '' : codeSpan(content.replace(/\0/g, ' '));
    case 'A': {
      const href = el.getAttribute('href') ?? '';
      const title = el.getAttribute('data-title');
      if (content === href && title === null) return href;
      return `[${content}](${linkDestination(href)}${titlePart(title)})`;
    }
    default:
      return content;
  }
}

/** Markdown of an element's children; NUL stands for each hard break. */
export function inlineMarkdown(element: Node, inLink = false): string {
  let out = '';
  for (const child of Array.from(element.childNodes)) {
    if (child.nodeType === TEXT) {
      const text = (child.nodeValue ?? '').replace(/\u00a0/g, ' ');
      out += inLink ? escapeBrackets(text) : text;
    } else if (child.nodeType === ELEMENT && !(child as Element).hasAttribute('data-ui')) out += elementMarkdown(child as Element, out, inLink);
  }
  return out;
}

/** One logical line of a block's Markdown (NUL for hard breaks), trimmed; empty for an empty block. */
export function blockToMarkdown(element: Node): string {
  return inlineMarkdown(element)
    .replace(/[\r\n\t]/g, ' ')
    .replace(/ *\0 */g, '\0')
    .replace(/^\0+|\0+$/g, '')
    .trim();
}

/** How a block writes the Markdown the user changed: hard breaks and, in cells, pipes. */
export type NewTextWriter = (markdown: string) => string;

/** The writer of a table cell's new text: "<br>" for hard breaks, "\|" for pipes. */
export const cellWriter: NewTextWriter = (md) => md.replace(/\0/g, '<br>').replace(/\|/g, '\\|');

/** A table cell's Markdown. */
export const cellMarkdown = (cell: Element): string => cellWriter(blockToMarkdown(cell));

/** The writer of a paragraph's or list item's new text: a backslash break indented to the content column. */
export const blockWriter =
  (prefix: string, nl: string, marker = ''): NewTextWriter =>
  (md) =>
    md.replace(/\0/g, `\\${nl}${blankPrefix(prefix)}${' '.repeat(marker.length)}`);

/** Reassembles a block's content from its Markdown; `spelling.ts` passes one that keeps unchanged source text. */
export type ContentWriter = (markdown: string, write: NewTextWriter) => string;

const plainContent: ContentWriter = (md, write) => write(md);

/**
 * A block's new source from its element: headings keep their form, list items their marker and task box.
 * @param content reassembles the content (default: writes it all anew)
 * @returns the source, or null when the block is empty
 */
export function blockSource(
  element: Element,
  old: string,
  prefix: string,
  nl: string,
  content: ContentWriter = plainContent,
): string | null {
  const md = blockToMarkdown(element);
  if (md === '') return null;
  const heading = /^H([1-6])$/.exec(element.tagName);
  if (heading) {
    const text = content(md, (s) => s.replace(/\0/g, ' '));
    return headingSource(text, old, Number(heading[1]), prefix, nl, element.getAttribute('data-setext'));
  }
  const marker = element.tagName === 'LI' ? listMarker(old) : '';
  return marker + content(md, blockWriter(prefix, nl, marker));
}

const BLOCK_CHILD = /^(DIV|P)$/;

/** The text of an element edited as plain text: line feeds for BR and block children, one final line feed dropped. */
export function editText(element: Element): string {
  let out = '';
  const walk = (node: Node) => {
    for (const child of Array.from(node.childNodes)) {
      if (child.nodeType === TEXT) {
        out += (child.nodeValue ?? '').replace(/\u00a0/g, ' ');
        continue;
      }
      if (child.nodeType !== ELEMENT) continue;
      const el = child as Element;
      if (el.hasAttribute('data-ui')) continue;
      if (el.tagName === 'BR') {
        out += '\n';
        continue;
      }
      const block = BLOCK_CHILD.test(el.tagName);
      if (block && out !== '' && !out.endsWith('\n')) out += '\n';
      walk(el);
      if (block && !out.endsWith('\n')) out += '\n';
    }
  };
  walk(element);
  return out.endsWith('\n') ? out.slice(0, -1) : out;
}

/** The text of an element as offsets count it: text nodes outside `data-ui` parts. */
export function visibleText(element: Element): string {
  let out = '';
  for (const node of textNodes(element)) out += node.nodeValue ?? '';
  return out;
}

/** The text nodes of an element outside `data-ui` parts, in document order. */
export function textNodes(element: Element): Text[] {
  const out: Text[] = [];
  const walk = (node: Node) => {
    for (const child of Array.from(node.childNodes)) {
      if (child.nodeType === TEXT) out.push(child as Text);
      else if (child.nodeType === ELEMENT && !(child as Element).hasAttribute('data-ui')) walk(child);
    }
  };
  walk(element);
  return out;
}

/**
 * The DOM point at a text offset of an element (text of `data-ui` parts not counted).
 * @returns the point, or the element's end when the offset lies beyond its text
 */
export function textPoint(element: Element, offset: number): { node: Node; offset: number } {
  let left = Math.max(0, offset);
  for (const node of textNodes(element)) {
    const length = node.nodeValue?.length ?? 0;
    if (left <= length) return { node, offset: left };
    left -= length;
  }
  return { node: element, offset: element.childNodes.length };
}

/** The text offset of a DOM point inside an element (text of `data-ui` parts not counted). */
export function textOffset(element: Element, node: Node, offset: number): number {
  const range = element.ownerDocument.createRange();
  range.selectNodeContents(element);
  try {
    range.setEnd(node, offset);
  } catch {
    return visibleText(element).length;
  }
  let count = 0;
  for (const text of textNodes(element)) {
    if (!range.intersectsNode(text)) continue;
    if (text === range.endContainer) count += range.endOffset;
    else count += text.nodeValue?.length ?? 0;
  }
  return count;
}
