/**
 * The block source model: pure functions over a document's Markdown text and UTF-16 offsets that rewrite, insert
 * and remove one block while keeping the text around it valid Markdown (quote and list prefixes, list markers,
 * blank-line separation, setext underlines, code fences, the file's line breaks).
 *
 * Every function that writes line breaks takes the document's line break `nl` ("\r\n" when the text holds one,
 * else "\n"); patterns that read the text accept both. A hard break inside a block's Markdown is carried as NUL
 * and each writer turns it into the form its block needs.
 */
import { setextUnderline } from '../../render/sourcePos';

/** A written or removed block: the new text and the block's range (for a removal, the removed range of the old text). */
export interface SpliceResult {
  src: string;
  start: number;
  end: number;
}

/** The list kinds that join the lists around a rewritten item. */
export type ListKind = 'li' | 'task' | 'ol';

/** The line break a document uses. */
export const lineBreakOf = (source: string): string => (source.includes('\r\n') ? '\r\n' : '\n');

/** Index after the last line feed before the offset (0 when none). */
export function lineStart(source: string, offset: number): number {
  return source.lastIndexOf('\n', offset - 1) + 1;
}

/** The text from the start of the offset's line to the offset: quote markers and indentation of a nested block. */
export function linePrefix(source: string, offset: number): string {
  return source.slice(lineStart(source, offset), offset);
}

/** The prefix of a block's continuation lines: every character but white space and ">" becomes a space. */
export const blankPrefix = (prefix: string): string => prefix.replace(/[^\s>]/g, ' ');

const trimEnd = (text: string): string => text.replace(/[ \t]+$/, '');

/** Whether a text is empty or ends with a blank line before its final line break. */
export const endsWithBlankLine = (text: string): boolean => text === '' || /(?:^|\n)[ \t]*\r?\n$/.test(text);

/**
 * Inserts a block at an offset, separated by a blank line from both neighbours; a block added at the end of the
 * text is followed by one line break.
 */
export function insertBlockAt(source: string, offset: number, block: string, nl: string): SpliceResult {
  let before = source.slice(0, offset);
  const after = source.slice(offset);
  if (!endsWithBlankLine(before)) before += /\n$/.test(before) ? nl : nl + nl;
  const trailer = offset >= source.length ? nl : nl + nl;
  return { src: before + block + trailer + after, start: before.length, end: before.length + block.length };
}

/**
 * Inserts a block that continues a list or a quote.
 * @param at before: the start of the anchor's line; after: the end of the anchor's content
 * @param prefix the new block's line prefix
 * @param isItem a list item (items stay tight) rather than a quote paragraph
 * @param before the block goes in front of the anchor
 */
export function insertContinuation(
  source: string,
  at: number,
  prefix: string,
  block: string,
  isItem: boolean,
  nl: string,
  before = false,
): SpliceResult {
  const head = source.slice(0, at);
  const tail = source.slice(at);
  const bare = trimEnd(prefix);
  const quoteBlank = nl + bare + nl;
  if (before) {
    const lead = head !== '' && !/(?:^|\n)[ \t>]*\r?\n$/.test(head) ? bare + nl : '';
    const start = head.length + lead.length + prefix.length;
    const sep = isItem ? nl : quoteBlank;
    return { src: head + lead + prefix + block + sep + tail, start, end: start + block.length };
  }
  const sep = isItem ? nl : quoteBlank;
  const start = head.length + sep.length + prefix.length;
  const close = !isItem && /^\r?\n[ \t>]*[^\s>]/.test(tail) ? nl + bare : '';
  return { src: head + sep + prefix + block + close + tail, start, end: start + block.length };
}

const itemPattern: Record<ListKind, string> = {
  li: '[ \\t]*[-*+][ \\t]',
  task: '[ \\t]*[-*+][ \\t]',
  ol: '[ \\t]*\\d{1,9}[.)][ \\t]',
};

/**
 * Replaces a block. A list item joins the lists of its kind right above and below it (the blank line between them
 * goes); any other block is separated from its neighbours by blank lines.
 * @param list the new block's list kind, or false for other blocks
 */
export function spliceBlock(source: string, start: number, end: number, block: string, list: ListKind | false, nl: string): SpliceResult {
  let before = source.slice(0, start);
  let after = source.slice(end);
  if (list) {
    const item = itemPattern[list];
    before = before.replace(new RegExp(`((?:^|\\n)${item}[^\\n]*?)(\\r?\\n)[ \\t]*\\r?\\n([ \\t]*)$`), '$1$2$3');
    after = after.replace(new RegExp(`^(\\r?\\n)[ \\t]*\\r?\\n(?=${item})`), '$1');
  } else {
    if (!endsWithBlankLine(before)) {
      const blanks = /[ \t]*$/.exec(before)![0];
      before = before.slice(0, before.length - blanks.length) + nl + blanks;
    }
    if (/^\r?\n[ \t]*\S/.test(after)) after = nl + after;
  }
  return { src: before + block + after, start: before.length, end: before.length + block.length };
}

/**
 * Removes a block with the rest of its last line and the blank lines after it, keeping the neighbours apart and
 * leaving no dangling empty quote line.
 * @returns the new text and the removed range of the old one
 */
export function removeBlock(source: string, start: number, end: number, nl: string): SpliceResult {
  const a = lineStart(source, start);
  const prefix = source.slice(a, start);
  const quoted = prefix.includes('>');
  const rest = source.slice(end);
  const lineRest = /^[^\n]*(?:\n|$)/.exec(rest)![0];
  const blanks = (quoted ? /^(?:[ \t>]*\r?\n)+/ : /^(?:[ \t]*\r?\n)+/).exec(rest.slice(lineRest.length))?.[0] ?? '';
  const o = end + lineRest.length + blanks.length;
  let before = source.slice(0, a);
  const following = source.slice(o);
  const quoteGoesOn = quoted && /^[ \t]*>/.test(following);
  if (quoted && !quoteGoesOn) before = before.replace(/(^|\n)(?:[ \t]*>[ \t>]*\r?\n)+$/, '$1');
  let sep = '';
  if (blanks !== '' && following !== '') {
    if (quoteGoesOn) {
      const quoteBlankLine = /(?:^|\n)[ \t>]*\r?\n$/;
      if (before !== '' && !quoteBlankLine.test(before)) sep = trimEnd(blankPrefix(prefix)) + nl;
    } else if (!endsWithBlankLine(before)) sep = nl;
  }
  let src = before + sep + following;
  if (o >= source.length) {
    if (/^\s*$/.test(src)) src = '';
    else src = src.replace(/(?:[ \t]*\r?\n)+[ \t]*$/, nl);
  }
  return { src, start: a, end: o };
}

/** Starts that would make a setext heading's text read as another block. */
const otherBlockStart =
  /^(?:#{1,6}(?:[ \t]|$)|>|(?:[-*+]|\d{1,9}[.)])(?:[ \t]|$)|```|~~~|<[A-Za-z/!?]|(?:[-*_][ \t]*){3,}$|\[[^\]]*\]:)/;

/** Whether a setext heading of this text is safe (it cannot be read as another block). */
export const canBeSetext = (text: string): boolean => text !== '' && !otherBlockStart.test(text);

/** The underline run of a setext heading's source (the engine's reading of it). */
export { setextUnderline };

/**
 * A heading's source: the setext form when the heading was written so and the text allows it (the old underline
 * length kept), else the old `#` run (or `#` × level) and the text. Hard breaks become spaces.
 * @param setext the underline character of a setext heading, or null
 */
export function headingSource(
  markdown: string,
  old: string,
  level: number,
  prefix: string,
  nl: string,
  setext: string | null,
): string {
  const text = markdown.replace(/\0/g, ' ');
  if (setext && canBeSetext(text)) {
    const underline = setextUnderline(old);
    const length = underline ? underline.length : Math.max(3, text.length);
    return text + nl + blankPrefix(prefix) + setext.repeat(length);
  }
  const run = /^#{1,6}[ \t]+/.exec(old)?.[0] ?? `${'#'.repeat(level)} `;
  return run + text;
}

const markerPattern = /^(?:[-*+]|\d{1,9}[.)])[ \t]+\[[ xX]\][ \t]+|^(?:[-*+]|\d{1,9}[.)])[ \t]*/;

/** The raw marker run at the start of a list item's source (marker, task box, blanks), or the empty text. */
export const markerRun = (source: string): string => markerPattern.exec(source)?.[0] ?? '';

/** A list item's marker with its task box and trailing blank ("- " when it has none). */
export function listMarker(source: string): string {
  const run = markerRun(source);
  if (run.trim() === '') return '- ';
  return /[ \t]$/.test(run) ? run : `${run} `;
}

/** The marker with its number increased (at most 999999999); bullets, task box and spacing stay. */
export const nextListMarker = (marker: string): string =>
  marker.replace(/^(\d{1,9})([.)])/, (_, n: string, d: string) => `${Math.min(Number(n) + 1, 999_999_999)}${d}`);

/**
 * The marker of a new ordered item at an offset: the next number after the single-line ordered item just above
 * (same prefix), else 1; then `add` more.
 */
export function nextOrderedNumber(source: string, offset: number, add = 0): string {
  const m = /(?:^|\n)([ \t>]*)(\d{1,9})([.)])[ \t][^\n]*\r?\n(?:[ \t>]*\r?\n)?([ \t>]*)$/.exec(source.slice(0, offset));
  if (m && m[4] === m[1]) return `${Number(m[2]) + 1 + add}${m[3]}`;
  return `${1 + add}.`;
}

/**
 * A code block's source from its edited text: the indented form keeps its indentation; the fenced form keeps its
 * fence (made longer than any fence-like run inside) and info string, with the language replaced when given.
 * @param language the language input's value, or undefined when it was not shown
 * @returns the source, or null when the text is blank
 */
export function codeBlockSource(text: string, old: string, prefix: string, nl: string, language?: string): string | null {
  if (text.trim() === '') return null;
  const lines = text.split('\n');
  const p = blankPrefix(prefix);
  const bare = trimEnd(p);
  const open = /^(`{3,}|~{3,})([^\r\n]*)/.exec(old);
  if (!open) {
    const indent = /^[ \t]*/.exec(old)![0] || '    ';
    return lines.map((l, i) => (l === '' ? (i === 0 ? '' : bare) : (i === 0 ? '' : p) + indent + l)).join(nl);
  }
  const ch = open[1][0];
  let length = open[1].length;
  const run = ch === '`' ? /^ {0,3}(`+)/ : /^ {0,3}(~+)/;
  for (const line of lines) {
    const m = run.exec(line);
    if (m && m[1].length >= length) length = m[1].length + 1;
  }
  const fence = ch.repeat(length);
  let info = open[2];
  if (language !== undefined) {
    const [, blanks, word, rest] = /^([ \t]*)(\S*)([\s\S]*)$/.exec(info)!;
    if (language !== word) info = language ? blanks + language + rest : rest.trim() ? ` ${rest.trim()}` : '';
  }
  return fence + info + nl + lines.map((l) => (l === '' ? bare : p + l)).join(nl) + nl + p + fence;
}

/**
 * The front matter's source: its own delimiter lines around the edited text.
 * @returns null when the text is blank; false (refused) when a line starts with a code fence
 */
export function frontmatterSource(text: string, old: string, nl: string): string | null | false {
  if (text.trim() === '') return null;
  const lines = text.split('\n');
  if (lines.some((l) => /^ {0,3}```/.test(l))) return false;
  const first = old.slice(0, old.indexOf('\n') < 0 ? old.length : old.indexOf('\n')).replace(/\r$/, '');
  const last = old.slice(old.lastIndexOf('\n') + 1);
  return first + nl + lines.join(nl) + nl + last;
}

/** The kinds of new blocks. */
export type BlockKind = 'p' | 'li' | 'task' | 'ol' | 'quote' | 'code' | 'h1' | 'h2' | 'h3' | 'h4' | 'h5' | 'h6';

/**
 * A new block's source from its Markdown (NUL for hard breaks).
 * @param setext the old setext underline, kept for a level 1 or 2 heading that allows it (default: none)
 * @param ordered the marker of an ordered item (default: "1.")
 */
export function newBlockSource(
  kind: BlockKind | string,
  markdown: string,
  prefix: string,
  nl: string,
  setext: string | null = null,
  ordered: string | null = null,
): string {
  const p = blankPrefix(prefix);
  const breaks = (marker: string, cont: string) => marker + markdown.replace(/\0/g, `\\${nl}${p}${cont}`);
  switch (kind) {
    case 'li':
      return breaks('- ', '  ');
    case 'task':
      return breaks('- [ ] ', '      ');
    case 'ol': {
      const m = `${ordered ?? '1.'} `;
      return breaks(m, ' '.repeat(m.length));
    }
    case 'quote':
      return breaks('> ', '> ');
    case 'code':
      return codeBlockSource(markdown.replace(/\0/g, '\n'), '```', prefix, nl) ?? '```' + nl + p + '```';
    case 'h1':
    case 'h2':
    case 'h3':
    case 'h4':
    case 'h5':
    case 'h6': {
      const level = Number(kind[1]);
      const text = markdown.replace(/\0/g, ' ');
      if (setext && level <= 2 && canBeSetext(text)) return text + nl + p + (level === 1 ? '=' : '-').repeat(setext.length);
      return `${'#'.repeat(level)} ${text}`;
    }
    default:
      return breaks('', '');
  }
}

/** An empty table: header row, delimiter row and `rows - 1` empty body rows. */
export function tableSkeleton(nl: string, rows = 2, columns = 2): string {
  const row = `| ${Array.from({ length: columns }, () => '').join(' | ')} |`;
  const delimiter = `| ${Array.from({ length: columns }, () => '---').join(' | ')} |`;
  return [row, delimiter, ...Array.from({ length: Math.max(0, rows - 1) }, () => row)].join(nl);
}

/** nl when a lone image tag would otherwise run into the next line, else the empty text. */
export function htmlBlockGuard(source: string, end: number, text: string, nl: string): string {
  if (!/^<img\b[^<>]*>$/i.test(text)) return '';
  const after = source.slice(end);
  if (after === '' || /^\r?\n[ \t]*\r?\n/.test(after) || /^(?:\r?\n)?$/.test(after)) return '';
  return nl;
}
