/**
 * Source offsets and editability.
 *
 * Every block is stamped with the source range it came from (UTF-16 code units, "start:end"), so the editor can
 * write an edited block back in place; blocks it cannot write back are marked `data-noedit` with the reason, and a
 * few spellings (underscore emphasis, setext underlines, references) are recorded so edits keep them.
 */
import type { VFile } from 'vfile';
import { endOf, propsOf, rangeOf, setProp, sourceOf, startOf, type MdNode } from './tree';

/** Inline kinds that in-place editing can write back. */
export const editableInlineTypes: ReadonlySet<string> = new Set([
  'text',
  'strong',
  'emphasis',
  'link',
  'linkReference',
  'inlineCode',
  'break',
  'delete',
  'image',
  'rawElement',
  'htmlText',
  'footnoteReference',
]);

const inlineContainerTypes: ReadonlySet<string> = new Set(['paragraph', 'heading', 'tableCell']);
const blockHtmlParents: ReadonlySet<string> = new Set(['root', 'blockquote', 'listItem', 'footnoteDefinition', 'rawElement']);

const reasonByType: Readonly<Record<string, string>> = {
  imageReference: 'image-ref',
  html: 'html',
  footnoteReference: 'footnote-ref',
};

function blockingReason(node: MdNode, footnoteRefsBlock: boolean): string | null {
  if (node.type === 'image') return node.data?.hProperties?.dataImgFixed === 'html' ? 'image-html' : null;
  if (node.type === 'footnoteReference') return footnoteRefsBlock ? 'footnote-ref' : null;
  if (editableInlineTypes.has(node.type)) return null;
  return reasonByType[node.type] ?? 'unsupported';
}

/**
 * Why a list of nodes cannot be edited in place, or null when it can: the first blocking node, depth first in
 * document order, gives the reason.
 * @param nodes the content to judge
 * @param footnoteRefsBlock whether footnote references block (inside a footnote)
 */
export function contentReason(nodes: readonly MdNode[], footnoteRefsBlock = false): string | null {
  const pending: MdNode[] = [];
  for (let i = nodes.length - 1; i >= 0; i--) pending.push(nodes[i]);
  while (pending.length) {
    const node = pending.pop()!;
    const reason = blockingReason(node, footnoteRefsBlock);
    if (reason) return reason;
    const children = node.children;
    if (children) for (let i = children.length - 1; i >= 0; i--) pending.push(children[i]);
  }
  return null;
}

const atxStart = /^#{1,6}(?:[ \t]|$)/;
const setextLine = /\n[ \t>]*([=-]+)[ \t]*$/;

/**
 * The underline of a setext heading's source ("===" or "---" run), or null for any other heading source.
 * @param source the heading's source text
 */
export function setextUnderline(source: string): string | null {
  if (atxStart.test(source)) return null;
  return setextLine.exec(source)?.[1] ?? null;
}

const taskOnlyItem = /^(?:[-*+]|\d{1,9}[.)])[ \t]+\[([ xX])\][ \t]*$/;
const parenListStart = /^\d{1,9}\)/;

interface Flags {
  footnote: boolean;
  inline: boolean;
  quote: boolean;
}

function stamp(node: MdNode, name: string): void {
  const range = rangeOf(node);
  if (range !== undefined) setProp(node, name, range);
}

function markEditable(node: MdNode, reason: string | null): void {
  if (reason === null) stamp(node, 'dataPos');
  else setProp(node, 'dataNoedit', reason);
}

/** A refused raw HTML node becomes a paragraph showing its text (a piece between images without its line breaks). */
function htmlBlockParagraph(node: MdNode): MdNode {
  const value = node.value ?? '';
  return {
    type: 'paragraph',
    children: [{ type: 'text', value: node.data?.imageBlock ? value.trim() : value, position: node.position }],
    position: node.position,
    data: { hProperties: { className: ['html-block'] } },
  };
}

/** Refused HTML inside a kept raw element is shown as text too; nothing in there is stamped. */
function showRefusedInside(element: MdNode): void {
  const pending: MdNode[] = [element];
  while (pending.length) {
    const parent = pending.pop()!;
    const children = parent.children!;
    for (let i = 0; i < children.length; i++) {
      const child = children[i];
      if (child.type === 'html' && blockHtmlParents.has(parent.type)) children[i] = htmlBlockParagraph(child);
      else if (child.children) pending.push(child);
    }
  }
}

function stampList(list: MdNode, flags: Flags, source: string): void {
  const items = list.children ?? [];
  const loose = list.spread === true || items.some((item) => item.spread === true);
  for (const item of items) {
    if (item.checked === null || item.checked === undefined) {
      const m = taskOnlyItem.exec(sourceOf(item, source) ?? '');
      if (m) {
        item.checked = m[1] !== ' ';
        item.children = [];
      }
    }
    if (!flags.footnote && !flags.quote) stamp(item, 'dataBlockpos');
    stamp(item, 'dataDiffpos');
    const children = item.children ?? [];
    const only = children.length === 1 && children[0].type === 'paragraph' ? children[0] : null;
    const simple = children.length === 0 || (only !== null && contentReason(only.children ?? []) === null);
    if (simple && !loose && !flags.footnote) {
      stamp(item, 'dataPos');
      continue;
    }
    let reason: string | null;
    if (flags.footnote) reason = 'footnote';
    else if (!simple && children.length > 1) reason = 'nested-list';
    else if (loose) reason = 'loose-list';
    else reason = only ? contentReason(only.children ?? []) : contentReason(children);
    setProp(item, 'dataNoedit', reason ?? '');
  }
}

/** An empty cell's content offset: after its pipe and one blank, or where the table dialect says it starts. */
function emptyCellOffset(cell: MdNode, source: string): number | undefined {
  const recorded = (cell.data as { cellStart?: number } | undefined)?.cellStart;
  if (typeof recorded === 'number') return recorded;
  let n = startOf(cell);
  if (n === undefined) return undefined;
  if (source[n] === '|') {
    n++;
    if (source[n] === ' ') n++;
  }
  return n;
}

function stampTable(table: MdNode, source: string): void {
  for (const row of table.children ?? []) {
    for (const cell of row.children ?? []) {
      const content = cell.children ?? [];
      const reason = contentReason(content);
      if (reason !== null) {
        setProp(cell, 'dataNoedit', reason);
      } else if (content.length > 0) {
        const start = startOf(content[0]);
        const end = endOf(content[content.length - 1]);
        if (start !== undefined && end !== undefined) setProp(cell, 'dataCellpos', `${start}:${end}`);
      } else {
        const n = emptyCellOffset(cell, source);
        if (n !== undefined) setProp(cell, 'dataCellpos', `${n}:${n}`);
      }
    }
  }
}

/** `data-delim` ")" on ordered lists whose first marker is written with a parenthesis. */
function stampDelimiters(tree: MdNode, source: string): void {
  const pending: MdNode[] = [tree];
  while (pending.length) {
    const node = pending.pop()!;
    if (node.type === 'list' && node.ordered) {
      const start = startOf(node);
      if (start !== undefined && parenListStart.test(source.slice(start, start + 10))) setProp(node, 'dataDelim', ')');
    }
    if (node.children) for (const child of node.children) if (child.children) pending.push(child);
  }
}

/** Pipeline stage: stamps source ranges, editability and written forms on the Markdown tree. */
export function remarkSourcePos() {
  return (tree: MdNode, file: VFile): void => {
    const source = String(file.value ?? '');
    stampDelimiters(tree, source);
    // Explicit stack: documents may nest deeper than the call stack allows.
    const pending: { parent: MdNode; flags: Flags }[] = [{ parent: tree, flags: { footnote: false, inline: false, quote: false } }];
    while (pending.length) {
      const { parent, flags } = pending.pop()!;
      const children = parent.children!;
      const isRoot = parent.type === 'root';
      const visits: { parent: MdNode; flags: Flags }[] = [];
      for (let i = 0; i < children.length; i++) {
        let child = children[i];
        switch (child.type) {
          case 'footnoteReference': {
            const text = sourceOf(child, source);
            if (text !== undefined) setProp(child, 'dataFnref', text);
            continue;
          }
          case 'linkReference': {
            const text = sourceOf(child, source);
            if (text !== undefined) setProp(child, 'dataRefSrc', text);
            break;
          }
          case 'emphasis':
            if (source[startOf(child) ?? -1] === '_') setProp(child, 'dataEm', '_');
            break;
          case 'strong':
            if (source[startOf(child) ?? -1] === '_') setProp(child, 'dataStrong', '__');
            break;
          case 'heading':
            if ((child.depth as number) <= 2) {
              const underline = setextUnderline(sourceOf(child, source) ?? '');
              if (underline) setProp(child, 'dataSetext', underline[0]);
            }
            break;
        }

        let shownAsText = false;
        // Raw HTML of a block that holds images is not editable in place.
        const imageBlock = Boolean(child.data?.imageBlock);
        if (child.type === 'html' && blockHtmlParents.has(parent.type)) {
          child = children[i] = htmlBlockParagraph(child);
          shownAsText = true;
        } else if (child.type === 'definition' && isRoot && startOf(child) !== undefined) {
          const data = (child.data ??= {});
          data.hName = 'p';
          propsOf(child).className = ['md-def'];
          child.children = [{ type: 'text', value: sourceOf(child, source) ?? '', position: child.position }];
          shownAsText = true;
        }

        if (isRoot && child.type !== 'footnoteDefinition') stamp(child, 'dataBlockpos');
        if (isRoot) stamp(child, 'dataDiffpos');

        if (shownAsText) {
          if (flags.footnote) setProp(child, 'dataNoedit', 'footnote');
          else if (imageBlock) setProp(child, 'dataNoedit', 'image-html');
          else stamp(child, 'dataHtmlpos');
          continue;
        }

        switch (child.type) {
          case 'heading':
          case 'paragraph':
            if (!flags.footnote) markEditable(child, contentReason(child.children ?? []));
            else if (child.type === 'paragraph' && parent.type === 'footnoteDefinition')
              markEditable(child, contentReason(child.children ?? [], true));
            else setProp(child, 'dataNoedit', 'footnote');
            break;
          case 'list':
            stampList(child, flags, source);
            break;
          case 'table':
            if (flags.footnote) break;
            stampTable(child, source);
            if (isRoot || parent.type === 'blockquote') stamp(child, 'dataTablepos');
            break;
          case 'code':
            if (flags.footnote) setProp(child, 'dataNoedit', 'footnote');
            else stamp(child, 'dataCodepos');
            break;
          case 'thematicBreak':
            setProp(child, 'dataNoedit', flags.footnote ? 'footnote' : 'hr');
            break;
          case 'rawElement':
            if (flags.inline) break;
            if (flags.footnote) setProp(child, 'dataNoedit', 'footnote');
            else if (imageBlock) setProp(child, 'dataNoedit', 'image-html');
            else stamp(child, 'dataHtmlpos');
            showRefusedInside(child);
            continue;
        }

        if (child.children && child.children.length > 0) {
          visits.push({
            parent: child,
            flags: {
              footnote: flags.footnote || child.type === 'footnoteDefinition',
              quote: flags.quote || child.type === 'blockquote',
              inline: flags.inline || inlineContainerTypes.has(child.type),
            },
          });
        }
      }
      for (let i = visits.length - 1; i >= 0; i--) pending.push(visits[i]);
    }
  };
}
