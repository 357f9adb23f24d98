/**
 * Parsing a long text in pieces. The parser's cost grows faster than the text (long documents take seconds per
 * megabyte and long lists far more), so a text is cut at top-level block boundaries where every piece parses alone
 * exactly as it does inside the whole, each piece is parsed on its own (and remembered, so an edit re-parses only
 * the pieces it touched), and the trees are joined back with their positions moved into place.
 *
 * A cut is made only where it is certain to change nothing: before a line that starts at the first column, after
 * a blank line or between two items of one top-level list, outside fenced code and outside HTML blocks that may hold
 * blank lines. Where that cannot be told without parsing (such a block opened inside a list item), no further cut is
 * made. Link and footnote definitions are known to the whole text: the labels every piece defines are collected, and
 * a piece that may use a label defined in another is parsed again with those definitions put before it (see
 * `parseKnowing`).
 * Lines are read as the parser reads them: they end at CRLF, CR or LF, and only spaces and tabs make one blank.
 *
 * A paragraph longer than `LONG_BLOCK_CHARS` is cut too, inside it, and so is an HTML block before its lines that
 * open such a block by themselves: the parser's cost grows faster than one block (a line of one megabyte took
 * seconds, of two a minute), so each part becomes a block of its own.
 */
import type { Root } from 'mdast';
import { slicePause } from '../common/slices';
import type { MdNode } from './tree';

/** A piece of a text: [start, end) and how its first list continues the previous piece's last list. */
export interface Piece {
  start: number;
  end: number;
  /** "loose": the same list goes on after a blank line; "tight": right after the previous item. */
  joinsList: 'loose' | 'tight' | null;
  /**
   * Set when the piece starts with rows of the previous piece's last table: that table's head (its header and
   * delimiter lines), which the piece is parsed after.
   */
  head?: string;
}

/** Pieces grow to about this many characters before the next cut (small pieces parse fastest per character). */
export const PIECE_CHARS = 6_000;

/** A paragraph or an HTML block is cut into parts of about this many characters. */
export const LONG_BLOCK_CHARS = 32_000;

// A definition's label may start lines earlier than its "]:", hold escaped brackets and sit inside quotes or list
// items; the text's first line may start with a byte-order mark, which the parser skips.
const definitionStart = /(?:^\uFEFF?|[\r\n])[ \t>]*(?:(?:[-+*]|\d{1,9}[.)])[ \t]+[ \t>]*)*\[(?:[^\]\\]|\\[^]){0,999}\]:/;
/** Whether a text may hold a link or footnote definition (which the whole text knows of). */
export const mayDefine = (text: string): boolean => definitionStart.test(text);

// The info text may hold any character but a line ending (U+2028 included).
const fenceOpen = /^ {0,3}(`{3,}|~{3,})([^]*)$/;
// Items with text only: an empty one may be a heading's underline.
const bulletMarker = /^([-+*])([ \t]+)[^ \t]/;
const orderedMarker = /^\d{1,9}([.)])([ \t]+)[^ \t]/;
// The list item and quote marks at a line's start, the last of them a list item's.
const itemMarks = /^(?:[ \t]*(?:>|(?:[-+*]|\d{1,9}[.)])(?=[ \t])))*[ \t]*(?:[-+*]|\d{1,9}[.)])[ \t]+/;
const emptyItem = /^(?:[-+*]|\d{1,9}[.)])[ \t]*$/;
const thematicBreak = /^([-*_])(?:[ \t]*\1){2,}[ \t]*$/;
// HTML blocks that end at a closing text rather than at a blank line, with that text.
const htmlOpen: readonly [RegExp, RegExp][] = [
  [/^ {0,3}<(?:script|pre|style|textarea)(?:[ \t>]|$)/i, /<\/(?:script|pre|style|textarea)>/i],
  [/^ {0,3}<!--/, /-->/],
  [/^ {0,3}<\?/, /\?>/],
  [/^ {0,3}<![A-Za-z]/, />/],
  [/^ {0,3}<!\[CDATA\[/, /\]\]>/],
];

// A line that opens an HTML block ending at a blank line wherever it stands (even after a paragraph).
const blockTagLine = new RegExp(
  `^ {0,3}</?(?:${'address article aside base basefont blockquote body caption center col colgroup dd details dialog dir div dl dt fieldset figcaption figure footer form frame frameset h1 h2 h3 h4 h5 h6 head header hr html iframe legend li link main menu menuitem nav noframes ol optgroup option p param search section summary table tbody td tfoot th thead title tr track ul'.split(' ').join('|')})(?:[\\s/>]|$)`,
  'i',
);

// Any other tag at a line's start may open an HTML block that lasts to the next blank line.
const anyTag = /^ {0,3}<\/?[A-Za-z][A-Za-z0-9-]*(?:[\s/>]|$)/;

/** The width of a line's leading white space, tabs to the next multiple of four. */
function indentOf(line: string): number {
  let width = 0;
  for (const ch of line) {
    if (ch === ' ') width++;
    else if (ch === '\t') width += 4 - (width % 4);
    else break;
  }
  return width;
}

/**
 * The item a line at the first column starts: its list kind ("-", "+", "*", "." or ")") and the column its text
 * starts at, or null.
 */
function listItem(line: string): { kind: string; content: number } | null {
  if (thematicBreak.test(line)) return null;
  const m = bulletMarker.exec(line) ?? orderedMarker.exec(line);
  if (!m) return null;
  const marker = m[0].length - 1 - m[2].length;
  const gap = indentOf(line.slice(marker)) ;
  // Five or more spaces after the marker: the text is indented code one column after it.
  return { kind: m[1], content: marker + (gap > 4 ? 1 : gap) };
}

const isBlank = (line: string): boolean => /^[ \t]*$/.test(line);

const isLineBreak = (code: number): boolean => code === 10 || code === 13;

/** A pattern of the line endings the parser knows. */
const lineEnding = () => /\r\n|\r|\n/g;

/** Whether a text has a line of at least `length` characters (line endings of any kind). */
export function hasLongLine(text: string, length: number): boolean {
  if (text.length < length) return false;
  const endings = lineEnding();
  let at = 0;
  for (let m = endings.exec(text); ; m = endings.exec(text)) {
    const end = m ? m.index : text.length;
    if (end - at >= length) return true;
    if (!m) return false;
    at = m.index + m[0].length;
  }
}

// A line that may start a block of its own or go on with one before the paragraph: no cut before it.
const blockStart = /^(?: {0,3}(?:[#>`~<|=:]|[-*+_](?:[ \t]|$|[-*_])|\d{1,9}[.)](?:[ \t]|$))| {4}|\t|[ \t]*$)/;
const wordChar = /[A-Za-z0-9]/;

/**
 * Where a part of a long line may start, searched in [from, to): a letter or digit after a space, else one after
 * another (in a line without spaces); -1 when there is none.
 */
function cutInLine(text: string, from: number, to: number): number {
  let inWord = -1;
  for (let i = Math.max(from, 1); i < to; i++) {
    if (!wordChar.test(text[i])) continue;
    const before = text[i - 1];
    if (before === ' ') return i;
    if (inWord === -1 && wordChar.test(before)) inWord = i;
  }
  return inWord;
}

/** A table's delimiter line that starts with a pipe. */
const delimiterRow = /^\|[ \t]*:?-+:?[ \t]*(?:\|[ \t]*:?-+:?[ \t]*)*\|?[ \t]*$/;

/** How many cells a table line that starts with a pipe holds (pipes escaped by a backslash do not count). */
function cellCount(line: string): number {
  const body = line.replace(/[\r\n]+$/, '').trimEnd();
  let cells = 1;
  for (let i = 1; i < body.length; i++) {
    if (body[i] === '\\') i++;
    else if (body[i] === '|' && i < body.length - 1) cells++;
  }
  return cells;
}

/** Whether a line opens fenced code or an HTML block that ends at a closing text. */
const opensLongBlock = (line: string): boolean => fenceOpen.test(line) || (mayBeTag(line) && htmlOpen.some(([open]) => open.test(line)));

/** Whether a line starts with "<" after up to three spaces: only then may it open an HTML block. */
function mayBeTag(line: string): boolean {
  for (let i = 0; i < 4; i++) {
    const c = line.charCodeAt(i);
    if (c === 0x3c) return true;
    if (c !== 0x20) return false;
  }
  return false;
}

/** Whether the line [at, end) of a text ends in a hard break: two spaces or a backslash. */
function endsInBreak(text: string, at: number, end: number): boolean {
  const last = end > at ? text.charCodeAt(end - 1) : -1;
  return last === 0x5c || (last === 0x20 && end - 1 > at && text.charCodeAt(end - 2) === 0x20);
}

/**
 * What may be open at the top level after a stretch of text whose containers are not followed: a block that only
 * its own closing ends ("top"), one opened inside a list item or quote that ends with its container at the next
 * flush line at the latest ("inner"), or nothing.
 */
interface World {
  kind: 'none' | 'top' | 'inner';
  fence?: { char: string; length: number };
  end?: RegExp | 'blank';
}

const NONE: World = { kind: 'none' };

/** More possible states than this and the splitter stops cutting for the rest of the text. */
const MAX_WORLDS = 16;

/** The block a line may open when read at the top level (up to three spaces of indent). */
function opener(line: string): { fence?: World['fence']; end?: World['end'] } | null {
  const opened = fenceOpen.exec(line);
  if (opened && !(opened[1][0] === '`' && opened[2].includes('`'))) return { fence: { char: opened[1][0], length: opened[1].length } };
  const closed = htmlOpen.find(([open]) => open.test(line));
  if (closed) return closed[1].test(line.slice(line.search(/\S/) + 2)) ? null : { end: closed[1] };
  if (blockTagLine.test(line) || anyTag.test(line)) return { end: 'blank' };
  return null;
}

/** Whether a line ends a world's open block; an inner block's closing may stand at any indent. */
function closes(world: World, line: string, blank: boolean): boolean {
  if (world.fence) {
    const close = fenceOpen.exec(world.kind === 'inner' ? line.replace(/^[ \t]+/, '') : line);
    return close !== null && close[1][0] === world.fence.char && close[1].length >= world.fence.length && isBlank(close[2]);
  }
  if (world.end === 'blank') return blank;
  return world.end !== undefined && world.end.test(line);
}

/** The states a world may be in after one more line. */
function stepWorld(world: World, line: string, place?: 'top' | 'inner'): World[] {
  const blank = isBlank(line);
  const flush = !blank && line[0] !== ' ' && line[0] !== '\t';
  if (world.kind === 'top') return [closes(world, line, blank) ? NONE : world];
  // A flush line ends every container, and with it an inner block.
  if (world.kind === 'inner' && !flush) return [closes(world, line, blank) ? NONE : world];
  if (blank) return [NONE];
  const marks = itemMarks.exec(line);
  if (marks) {
    // On an item's own line a block is inside that item.
    const inItem = opener(line.slice(marks[0].length));
    return [inItem && inItem.end !== 'blank' ? { kind: 'inner', ...inItem } : NONE];
  }
  const indent = indentOf(line);
  if (indent >= 4) return [NONE];
  const opens = opener(line);
  if (!opens) return [NONE];
  const top: World = { kind: 'top', fence: opens.fence, end: opens.end };
  // A tag line may be no HTML block at all (a tag followed by text, or one that cannot interrupt a paragraph).
  if (flush) return opens.end === 'blank' ? [top, NONE] : [top];
  // Indented: at the top level, or inside an item.
  const inner: World = { kind: 'inner', fence: opens.fence, end: opens.end };
  return place === 'top' ? [top] : place === 'inner' ? [inner] : [top, inner];
}

const worldKey = (w: World): string => `${w.kind}${w.fence ? w.fence.char + w.fence.length : ''}${w.end === undefined ? '' : String(w.end)}`;

/** The states after one more line, each once; null when there are too many to follow. */
function stepWorlds(worlds: readonly World[], line: string, place?: 'top' | 'inner'): World[] | null {
  const next = new Map<string, World>();
  for (const world of worlds) for (const w of stepWorld(world, line, place)) next.set(worldKey(w), w);
  return next.size > MAX_WORLDS ? null : [...next.values()];
}

/**
 * Where a text can be cut into pieces that parse alone as they do in the whole.
 * @param text the text the parser reads
 * @param size the length a piece grows to before it is cut
 * @returns the pieces in order, covering the text; one piece when the text must be parsed whole
 */
export function splitPieces(text: string, size = PIECE_CHARS, long = LONG_BLOCK_CHARS): readonly Piece[] {
  return runSteps(splitSteps(text, size, long));
}

/** Runs work in steps to its end at once. */
export function runSteps<T>(steps: Generator<void, T>): T {
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
  }
}

/**
 * Runs work in steps to its end, letting the page run between steps (see `slicePause`).
 * @param pause the pause of the work this is part of (default: a pause of its own)
 */
export async function runStepsInSlices<T>(steps: Generator<void, T>, pause = slicePause()): Promise<T> {
  for (;;) {
    const step = steps.next();
    if (step.done) return step.value;
    await pause();
  }
}

/** `splitPieces` in steps: it pauses between stretches of lines, so that cutting a long text lets the page run. */
export function* splitSteps(text: string, size = PIECE_CHARS, long = LONG_BLOCK_CHARS): Generator<void, readonly Piece[]> {
  // A long text may be cut again right after (a reload, the tree-only parse): it is cut once.
  const last = lastSplit;
  if (last && last.size === size && last.long === long && last.text === text) return last.pieces;
  const pieces = yield* cutPieces(text, size, long);
  lastSplit = { text, size, long, pieces };
  return pieces;
}

let lastSplit: { text: string; size: number; long: number; pieces: readonly Piece[] } | null = null;

/** Lines cut between two pauses of `splitSteps`. */
const LINES_PER_STEP = 4096;

function* cutPieces(text: string, size: number, long: number): Generator<void, readonly Piece[]> {
  const whole: Piece[] = [{ start: 0, end: text.length, joinsList: null }];
  if (text.length < 1.5 * Math.min(size, long)) return whole;
  const pieces: Piece[] = [];
  let pieceStart = 0;
  let joinsList: Piece['joinsList'] = null;
  let head: string | undefined;
  /** Ends the piece at `end`; the next one goes on with a list, or with a table's rows after `nextHead`. */
  const cut = (end: number, nextJoins: Piece['joinsList'] = null, nextHead?: string): void => {
    pieces.push(head === undefined ? { start: pieceStart, end, joinsList } : { start: pieceStart, end, joinsList, head });
    pieceStart = end;
    joinsList = nextJoins;
    head = nextHead;
  };
  // A table at the top level whose rows may be cut apart: its head while its rows go on (each a flush pipe line),
  // and where a line that may be a table's header starts.
  let table: string | null = null;
  let headerAt = -1;
  let fence: { char: string; length: number } | null = null;
  // The end of an open HTML block: a closing text, or "blank" for blocks that end at a blank line.
  let htmlEnd: RegExp | 'blank' | null = null;
  // The kind of the top-level list that may still be open: null when none is, "?" when that is not certain.
  let list: string | null = null;
  // The text's start is like a blank line.
  let previousBlank = true;
  let uncertain = false;
  // While uncertain: what may be open at the top level (null once that is too much to follow).
  let worlds: World[] | null = null;
  let stuck = false;
  // Whether the last line with text was indented as code: the parser reads the next block differently then.
  let afterCode = false;
  // The column where the text of the last top-level item starts.
  let itemContent = 0;
  // Whether the lines since the last blank line are one top-level paragraph of plain lines (long ones are cut).
  let paragraph = false;
  // Whether the last line ended in a hard break.
  let broke = false;
  let at = 0;
  // Follows the top-level list through a line with text.
  const follow = (line: string, flush: boolean, item: { kind: string; content: number } | null, empty: boolean): void => {
    if (flush) {
      // After a blank line a flush line ends any list or goes on with the list of its kind; right after text it
      // may go on with the list, start one, or be lazy text.
      if (previousBlank) list = item?.kind ?? null;
      else if (item) list = list === item.kind ? item.kind : '?';
      else if (list !== null) list = '?';
      if (item) itemContent = item.content;
      // The parser does not always start a list right after indented code.
      if (empty || afterCode) list = '?';
    } else if (previousBlank && list !== null && indentOf(line) < itemContent) {
      // Less indented than the item's text after a blank line: the list has ended, or this is a deeper item.
      list = '?';
    } else if (/^[ \t]{1,3}(?:[-+*]|\d{1,9}[.)])(?:[ \t]|$)/.test(line)) {
      // An indented item as deep as the open item's text is nested in it; else it may be a list of its own.
      if (list === null || list === '?' || indentOf(line) < itemContent) list = '?';
    }
  };
  let lines = 0;
  while (at < text.length) {
    if (++lines % LINES_PER_STEP === 0) yield;
    // The line's end and the next line's start (CRLF, CR or LF), read by character: a pattern is slower here.
    let end = at;
    while (end < text.length && !isLineBreak(text.charCodeAt(end))) end++;
    const next = end === text.length ? end : end + (text.charCodeAt(end) === 13 && text.charCodeAt(end + 1) === 10 ? 2 : 1);
    // The parser skips a byte-order mark at the text's start.
    const line = text.slice(at === 0 && text.charCodeAt(0) === 0xfeff ? 1 : at, end);
    // A line starting with a letter opens no block and is not blank: the patterns below need not read it.
    const lead = line.charCodeAt(0) | 0x20;
    const prose = lead >= 0x61 && lead <= 0x7a;
    const blank = !prose && isBlank(line);
    let held = false;
    if (uncertain && worlds && previousBlank && !blank && line[0] !== ' ' && line[0] !== '\t' && line.charCodeAt(0) !== 0xfeff) {
      // A flush line after a blank one, not an item: every container has ended, so when no block can be open at
      // the top level, nothing is uncertain any more.
      if (!listItem(line) && !emptyItem.test(line) && worlds.every((w) => w.kind !== 'top')) {
        // A block this line ends with its container ends differently at a piece's end: no cut right here.
        held = worlds.some((w) => w.kind === 'inner');
        uncertain = false;
        worlds = null;
        fence = null;
        htmlEnd = null;
        list = null;
      }
    }
    if (blank || fence || htmlEnd) {
      table = null;
      headerAt = -1;
    }
    const fenceBefore = fence;
    const htmlBefore = htmlEnd;
    // Where a top-level list is known to be open, an indented line belongs to its item or ends it.
    const place = list !== null && list !== '?' ? (indentOf(line) >= itemContent ? 'inner' : 'top') : undefined;
    // A long paragraph: a cut before a plain line, and inside a line that is long itself.
    const plain = prose || (!blank && !blockStart.test(line));
    const goesOn = paragraph && plain && !fence && !htmlEnd && list === null && !uncertain;
    if (goesOn && !broke && at - pieceStart >= long && line.charCodeAt(0) !== 0xfeff) cut(at);
    broke = endsInBreak(text, at, end);
    const flush = !blank && line[0] !== ' ' && line[0] !== '\t';
    const item = flush && !prose ? listItem(line) : null;
    // An empty item may go on with a list or underline a heading: no cut before it, and the list is unsure.
    const empty = flush && !prose && emptyItem.test(line);
    // Fenced code or a long HTML block opened on an item's own line is inside that item.
    const marks = blank || prose ? null : itemMarks.exec(line);
    const opensInItem = marks !== null && opensLongBlock(line.slice(marks[0].length));
    if (fence) {
      const close = fenceOpen.exec(line);
      if (close && close[1][0] === fence.char && close[1].length >= fence.length && isBlank(close[2])) fence = null;
    } else if (htmlEnd === 'blank') {
      if (blank) htmlEnd = null;
      else {
        // A long HTML block is cut before a line that would open such a block by itself: the parts are blocks of
        // raw HTML whose texts make the whole one's (its tags are paired across blocks later).
        if (at - pieceStart >= long && list === null && !uncertain && blockTagLine.test(line)) cut(at);
        // The tag may have been text going on, so this line may be a block of its own.
        if (opensLongBlock(line) || opensInItem) uncertain = true;
        follow(line, flush, item, empty);
      }
    } else if (htmlEnd) {
      if (htmlEnd.test(line)) htmlEnd = null;
    } else if (!blank) {
      const kind = item?.kind ?? null;
      const sameList = kind !== null && kind === list;
      // A piece's text that starts with a byte-order mark would lose it: the parser skips one at a text's start.
      const cuttable = flush && !empty && !uncertain && !held && !afterCode && line.charCodeAt(0) !== 0xfeff;
      const piped = line.charCodeAt(0) === 0x7c;
      if (table !== null && !piped) table = null;
      if (table !== null && !uncertain && list === null && at - pieceStart >= size) {
        // A line starting with a pipe goes on with the table and starts no other block: its rows are cut apart.
        cut(at, null, table);
      } else if (cuttable && at - pieceStart >= size && (previousBlank ? !(kind && list === '?') : sameList)) {
        cut(at, sameList ? (previousBlank ? 'loose' : 'tight') : null);
      }
      if (table === null && headerAt >= 0 && delimiterRow.test(line) && cellCount(text.slice(headerAt, at)) === cellCount(line)) {
        table = text.slice(headerAt, next);
      }
      headerAt = -1;
      follow(line, flush, item, empty);
      if (piped && previousBlank && list === null && !uncertain && !afterCode) headerAt = at;
      const opened = prose ? null : fenceOpen.exec(line);
      if (opened && !(opened[1][0] === '`' && opened[2].includes('`'))) fence = { char: opened[1][0], length: opened[1].length };
      else if (!prose && mayBeTag(line)) {
        const closed = htmlOpen.find(([open]) => open.test(line));
        if (closed) {
          if (!closed[1].test(line.slice(line.search(/\S/) + 2))) htmlEnd = closed[1];
        } else if (anyTag.test(line)) htmlEnd = 'blank';
      }
      // Inside a list item such a block ends with the item, at top level it does not.
      if ((fence || (htmlEnd && htmlEnd !== 'blank')) && !flush && list !== null) uncertain = true;
      if (opensInItem) uncertain = true;
    }
    // The list state now knows this line: a paragraph starts (at top level) or goes on; a long line is cut inside.
    if (goesOn || (previousBlank && plain && line[0] !== ' ' && !fence && !htmlEnd && !uncertain && !afterCode && list === null)) {
      paragraph = true;
      for (let from = Math.max(pieceStart, at) + long; from < end; ) {
        const inLine = cutInLine(text, Math.max(from, at + 1), Math.min(end, from + 4096));
        if (inLine === -1) {
          from += 4096;
          continue;
        }
        cut(inLine);
        from = inLine + long;
      }
    } else paragraph = false;
    if (uncertain) {
      // Where this line made things uncertain, the state before it was known; but a tag line taken as an HTML block
      // that ends at a blank line may have been text going on.
      const from: World[] = worlds ?? (fenceBefore ? [{ kind: 'top', fence: fenceBefore }] : htmlBefore === 'blank' ? [{ kind: 'top', end: 'blank' }, NONE] : htmlBefore ? [{ kind: 'top', end: htmlBefore }] : [NONE]);
      worlds = worlds ? stepWorlds(worlds, line) : stuck ? null : stepWorlds(from, line, place);
      if (!worlds) stuck = true;
    }
    if (!blank) afterCode = !prose && /^(?: {0,3}\t| {4})/.test(line);
    previousBlank = blank;
    at = next;
  }
  cut(text.length);
  return pieces;
}

interface Point {
  line: number;
  column: number;
  offset?: number;
}

/** Where a piece's tree stands: lines and offset added to its own, and the columns added on its first line. */
interface Placement {
  line: number;
  columns: number;
  offset: number;
}

const AT_ITS_START: Placement = { line: 0, columns: 0, offset: 0 };

/** Where each shared piece tree was last put (see `PieceCache.shared`). */
const placements = new WeakMap<object, Placement>();

/**
 * Moves every position of a tree from one placement to another: by whole lines and an offset; points on the piece's
 * first line also move by the columns before the piece's start (a piece of a long line starts inside it).
 */
function movePositions(node: MdNode, from: Placement, to: Placement): void {
  const lines = to.line - from.line;
  const columns = to.columns - from.columns;
  const offset = to.offset - from.offset;
  if (lines === 0 && columns === 0 && offset === 0) return;
  const first = from.line + 1;
  const move = (point: Point) => {
    if (point.line === first) point.column += columns;
    point.line += lines;
    if (point.offset !== undefined) point.offset += offset;
  };
  const pending: MdNode[] = [node];
  while (pending.length) {
    const n = pending.pop()!;
    const p = n.position as { start: Point; end: Point } | undefined;
    if (p) {
      move(p.start);
      move(p.end);
    }
    if (n.children) for (const child of n.children) pending.push(child);
  }
}

/**
 * The line endings (CRLF, CR, LF) in [from, to) and where the last line there starts (from when none). Only that
 * range is read: a piece may start inside a line of megabytes.
 */
function countLines(text: string, from: number, to: number): { lines: number; lineStart: number } {
  let lines = 0;
  let lineStart = from;
  for (let i = from; i < to; i++) {
    const c = text.charCodeAt(i);
    if (c === 10 || (c === 13 && text.charCodeAt(i + 1) !== 10)) {
      lines++;
      lineStart = i + 1;
    }
  }
  return { lines, lineStart };
}

/**
 * Parsed pieces of one parser, by piece text; the oldest go first past the limit. A tree is remembered as its JSON
 * text: the stages change the trees they are given, so a tree handed out is the caller's own, and only a piece used
 * again costs a copy (read back from the text, which is also smaller than the tree).
 */
export class PieceCache {
  private readonly trees = new Map<string, string>();
  private chars = 0;
  // Trees handed to a reader that changes none of them, by piece text: the next such parse takes them as they are
  // (moved into place) instead of copying them. Only the pieces of the last such parse are kept.
  private readonly live = new Map<string, { tree: Root; round: number }>();
  private round = 0;

  constructor(private readonly limitChars = 8 * 1024 * 1024) {}

  /** Whether a text of this length can be remembered whole (else remembering it would only push out the rest). */
  fits(length: number): boolean {
    return length <= this.limitChars;
  }

  /** A tree of the piece the caller may change, parsed now or a copy of the remembered one (positions relative to the piece). */
  tree(text: string, parse: (text: string) => Root): Root {
    const kept = this.kept(text);
    if (kept !== undefined) return JSON.parse(kept) as Root;
    const tree = parse(text);
    this.remember(text, JSON.stringify(tree));
    return tree;
  }

  /** Remembers a piece's tree given as JSON text (as another thread answers it) and answers the tree. */
  treeOfJson(text: string, json: string): Root {
    this.remember(text, json);
    return JSON.parse(json) as Root;
  }

  /** The remembered JSON of a piece's tree, now the most recently used. */
  private kept(text: string): string | undefined {
    const json = this.trees.get(text);
    if (json !== undefined) {
      this.trees.delete(text);
      this.trees.set(text, json);
    }
    return json;
  }

  private remember(text: string, json: string): void {
    if (this.trees.has(text)) this.chars -= text.length;
    this.trees.delete(text);
    this.trees.set(text, json);
    this.chars += text.length;
    for (const [key] of this.trees) {
      if (this.chars <= this.limitChars || key === text) break;
      this.trees.delete(key);
      this.chars -= key.length;
    }
  }

  /**
   * A tree of the piece that the caller does not change (nor the top-level nodes' content): the one handed out by the
   * last such parse when there is one, else one kept for the next. Its positions are where the last parse put them.
   */
  shared(text: string, parse: (text: string) => Root): Root {
    const entry = this.live.get(text);
    if (entry && entry.round !== this.round) {
      entry.round = this.round;
      return entry.tree;
    }
    const tree = this.tree(text, parse);
    // The same piece twice in one text: the second is a copy of its own.
    if (entry) return tree;
    this.live.set(text, { tree, round: this.round });
    for (const node of tree.children) sharedNodes.add(node);
    return tree;
  }

  /** The tree the last parse of shared trees handed out for a piece, if any, left to the next such parse. */
  peek(text: string): Root | undefined {
    return this.live.get(text)?.tree;
  }

  /** Ends a parse of shared trees: the pieces it did not take are let go. */
  endShared(): void {
    for (const [text, entry] of this.live) if (entry.round !== this.round) this.live.delete(text);
    this.round++;
  }

  /** Whether a piece's tree is remembered. */
  has(text: string): boolean {
    return this.trees.has(text);
  }

  clear(): void {
    this.trees.clear();
    this.live.clear();
    this.chars = 0;
  }
}

/** Top-level nodes of shared trees, and lists joined from them. */
const sharedNodes = new WeakSet<object>();

/** Whether a top-level node of a parse of shared pieces belongs to the cache: a caller that changes it needs a copy. */
export const isShared = (node: object): boolean => sharedNodes.has(node);

/** A label a piece defines: a link's or a footnote's, as the parser matches it (normalized, lower case). */
interface Label {
  footnote: boolean;
  identifier: string;
}

// A label is looked up in a text by its first word, case folded, past the marks that may stand before it inside
// the brackets (line breaks and quote marks of a label over lines, a footnote's caret). The parser compares labels
// case folded with white space collapsed, so a text that uses a label holds its key right after a "[".
const labelLead = /[\s>^]*([^\s\\[\]]*)/y;
const KEY_CHARS = 8;

function keyAt(text: string, at: number): string {
  labelLead.lastIndex = at;
  return labelLead.exec(text)![1].toLowerCase().toUpperCase().slice(0, KEY_CHARS);
}

const fold = (text: string): string => text.toLowerCase().toUpperCase();

/** The name a label is matched by, as the parser compares labels: white space collapsed, case folded. */
const labelName = (label: string): string => fold(label.replace(/[\t\n\r ]+/g, ' ').replace(/^ | $/g, ''));

/**
 * The labels a text may use: the names of its brackets on one line without escapes, and the keys of the others.
 * A label holds no bracket unescaped, so a bracket holding another is no label at all.
 */
function bracketLabels(text: string): Brackets {
  return runSteps(bracketLabelSteps(text));
}

/** Characters of text `bracketLabelSteps` reads between two pauses. */
const BRACKET_STEP_CHARS = 1_000_000;

/** `bracketLabels` in steps: the units of a document that raw HTML holds together can span megabytes of it. */
function* bracketLabelSteps(text: string): Generator<void, Brackets> {
  const names = new Set<string>();
  const keys = new Set<string>();
  let pause = BRACKET_STEP_CHARS;
  for (let at = text.indexOf('['); at !== -1; at = text.indexOf('[', at + 1)) {
    if (at >= pause) {
      yield;
      pause = at + BRACKET_STEP_CHARS;
    }
    const close = text.indexOf(']', at + 1);
    if (close === -1) break;
    const inside = text.slice(at + 1, Math.min(close, at + 1001));
    if (inside.includes('[')) continue;
    if (close - at > 1000 || /[\\\r\n]/.test(inside)) keys.add(keyAt(text, at + 1));
    else names.add(labelName(inside));
  }
  return { names, keys };
}

/**
 * Answers of a function of a piece's text, for the pieces of the latest texts: an edit changes one piece, while each
 * parse of the whole reads every piece again. What was asked since the last `turn` and in the turn before is kept,
 * so the pieces of older texts are let go.
 */
class PieceMemo<T> {
  private before = new Map<string, T>();
  private now = new Map<string, T>();

  constructor(private readonly answer: (text: string) => T) {}

  get = (text: string): T => {
    let value = this.now.get(text);
    if (value === undefined) {
      value = this.before.get(text) ?? this.answer(text);
      this.now.set(text, value);
    }
    return value;
  };

  turn(): void {
    this.before = this.now;
    this.now = new Map();
  }
}

/** How `mayReferTo` looks an identifier up: worked out once for a definition asked of many texts. */
export interface LabelLookup {
  readonly name: string;
  readonly key: string;
}

export const labelLookup = (identifier: string): LabelLookup => ({ name: fold(identifier), key: keyAt(identifier, 0) });

/**
 * Whether a text may refer to a link definition (its identifier's `labelLookup`): a superset of the references its
 * parse finds (see `bracketLabels`).
 */
export function mayReferTo(text: string): (label: LabelLookup) => boolean {
  return runSteps(mayReferToSteps(text));
}

/** `mayReferTo` in steps (see `bracketLabelSteps`). */
export function* mayReferToSteps(text: string): Generator<void, (label: LabelLookup) => boolean> {
  const { names, keys } = yield* bracketLabelSteps(text);
  return (label) => names.has(label.name) || keys.has(label.key);
}

/** Whether a piece's text may define a label. */
const mayDefineLabels = (text: string): boolean => text.includes(']:') && mayDefine(text);

/**
 * The labels of remembered trees, which never change (a reader copies a shared tree's node before changing it): each
 * parse of the whole asks again for every piece.
 */
const definedIn = new WeakMap<Root, Label[]>();

/** The labels a piece's tree defines, at any depth; none unless its text holds "]:". */
function labelsOf(text: string, tree: Root | undefined): Label[] {
  if (!tree) return [];
  const known = definedIn.get(tree);
  if (known) return known;
  const labels: Label[] = [];
  if (!mayDefineLabels(text)) return labels;
  definedIn.set(tree, labels);
  const pending: MdNode[] = [tree as unknown as MdNode];
  while (pending.length) {
    const node = pending.pop()!;
    if (node.type === 'definition' || node.type === 'footnoteDefinition') {
      labels.push({ footnote: node.type === 'footnoteDefinition', identifier: String(node.identifier) });
    }
    if (node.children) for (const child of node.children) pending.push(child);
  }
  return labels;
}

type Brackets = { names: Set<string>; keys: Set<string> };

/**
 * What the pieces of a text define and may use, read a piece at a time: a step each, so that a text of many
 * megabytes is read without holding the page (5 MB: some 110 ms in one go).
 */
class LabelReading {
  /** For each piece read so far, the labels it may use (see `bracketLabels`): read only once some label is defined. */
  private readonly brackets: Brackets[] = [];

  constructor(
    private readonly slices: readonly string[],
    private readonly memo?: LabelMemo,
  ) {}

  /** For each piece, the labels that other pieces' lines seem to define (see `guessLabels`) that it may use. */
  *guessedSteps(): Generator<void, (Label[] | null)[] | null> {
    const guess = this.memo?.guesses.get ?? guessLabels;
    const guesses: Label[][] = [];
    for (const slice of this.slices) {
      guesses.push(guess(slice));
      yield;
    }
    return yield* this.usedSteps(guesses);
  }

  /**
   * For each piece, the labels defined in other pieces (by `defined`, per piece) that it may use (`labelsFrom`).
   * @returns null for every piece when no piece defines anything
   */
  private *usedSteps(defined: readonly Label[][]): Generator<void, (Label[] | null)[] | null> {
    if (defined.every((labels) => labels.length === 0)) return null;
    const read = this.memo?.brackets.get ?? bracketLabels;
    for (let i = this.brackets.length; i < this.slices.length; i++) {
      this.brackets.push(read(this.slices[i]));
      yield;
    }
    return labelsFrom(this.slices, defined, undefined, (_, i) => this.brackets[i]);
  }

  /** For each piece, the labels defined in other pieces (and not in it) that it may use, by the pieces' trees. */
  *neededSteps(trees: readonly (Root | undefined)[]): Generator<void, (Label[] | null)[] | null> {
    const defined: Label[][] = [];
    for (let i = 0; i < this.slices.length; i++) {
      defined.push(labelsOf(this.slices[i], trees[i]));
      if (trees[i]) yield;
    }
    return yield* this.usedSteps(defined);
  }
}

const labelId = (label: Label): string => `${label.footnote ? '^' : ''}${label.identifier}`;

/**
 * For each piece, the labels defined in other pieces (by `defined`, per piece) that it may use, in name order.
 * @param only the pieces to answer for (default: all); the others get null
 * @param brackets reads the labels a piece may use (`bracketLabels`, or a memo of it)
 */
function labelsFrom(
  slices: readonly string[],
  defined: readonly Label[][],
  only?: ReadonlySet<number>,
  brackets: (slice: string, i: number) => Brackets = bracketLabels,
): (Label[] | null)[] | null {
  if (defined.every((labels) => labels.length === 0)) return null;
  // The pieces that define each label.
  const where = new Map<string, { label: Label; pieces: Set<number> }>();
  defined.forEach((labels, i) => {
    for (const label of labels) {
      const entry = where.get(labelId(label)) ?? { label, pieces: new Set<number>() };
      entry.pieces.add(i);
      where.set(labelId(label), entry);
    }
  });
  const byKey = new Map<string, { label: Label; pieces: Set<number> }[]>();
  const byName = new Map<string, { label: Label; pieces: Set<number> }[]>();
  for (const entry of where.values()) {
    const key = keyAt(entry.label.identifier, 0);
    byKey.set(key, [...(byKey.get(key) ?? []), entry]);
    const full = (entry.label.footnote ? '^' : '') + fold(entry.label.identifier);
    byName.set(full, [...(byName.get(full) ?? []), entry]);
  }
  return slices.map((slice, i) => {
    if (only && !only.has(i)) return null;
    const needed = new Set<Label>();
    const { names, keys } = brackets(slice, i);
    const add = (entries: { label: Label; pieces: Set<number> }[] | undefined) => {
      for (const { label, pieces } of entries ?? []) if (!pieces.has(i)) needed.add(label);
    };
    for (const name of names) add(byName.get(name));
    for (const key of keys) add(byKey.get(key));
    return needed.size > 0 ? [...needed].sort((a, b) => (labelId(a) < labelId(b) ? -1 : 1)) : null;
  });
}

/**
 * The labels a text seems to define, read from its lines alone: most often those its tree defines, but a line in
 * code or a label over lines of a quote reads wrong, so a guess is only used where the tree confirms it.
 */
const guessLabels = (text: string): Label[] => guessesIn(text).map((guess) => guess.label);

/** What pieces seem to define and may use, remembered for the pieces of the latest texts (see `PieceMemo`). */
interface LabelMemo {
  guesses: PieceMemo<Label[]>;
  brackets: PieceMemo<Brackets>;
}
const labelMemo: LabelMemo = { guesses: new PieceMemo(guessLabels), brackets: new PieceMemo(bracketLabels) };

/** The label memo for a parse of a whole text, turned for it; none for a text too long to remember pieces of. */
function labelMemoFor(remember: boolean): LabelMemo | undefined {
  if (!remember) return undefined;
  labelMemo.guesses.turn();
  labelMemo.brackets.turn();
  return labelMemo;
}

// A definition's label as the line shows it from its start (see `definitionStart`).
const labelFromLine = /[ \t>]*(?:(?:[-+*]|\d{1,9}[.)])[ \t]+[ \t>]*)*\[((?:[^\]\\]|\\[^]){0,999})\]:/y;

/** How far before its "]:" a definition's line may start: a label runs over lines up to 999 characters. */
const LABEL_REACH = 2_000;

/**
 * The labels a text seems to define (see `guessLabels`), each with the start of its line. Each "]:" is looked up
 * from the start of its line, or of a line before for a label over lines: a pattern over the whole text would try
 * every line ending, many times slower on a long text.
 */
function guessesIn(text: string): { label: Label; at: number }[] {
  if (!mayDefineLabels(text)) return [];
  const guesses: { label: Label; at: number }[] = [];
  for (let close = text.indexOf(']:'); close !== -1; close = text.indexOf(']:', close + 2)) {
    for (let end = close; end >= 0; ) {
      let start = end;
      while (start > 0 && close - start <= LABEL_REACH && !isLineBreak(text.charCodeAt(start - 1))) start--;
      if (close - start > LABEL_REACH) break;
      labelFromLine.lastIndex = start;
      const m = labelFromLine.exec(text);
      if (m) {
        if (start + m[0].length === close + 2) {
          const footnote = m[1].startsWith('^');
          const identifier = labelName(footnote ? m[1].slice(1) : m[1]).toLowerCase();
          // No label is empty or holds a bracket unescaped.
          if (identifier && !/(?:^|[^\\])\[/.test(identifier)) guesses.push({ label: { footnote, identifier }, at: start });
        }
        break;
      }
      end = start - 1;
    }
  }
  return guesses;
}

/** The labels of guesses in text order by the piece their line starts in, then those past the last piece. */
function labelsByPiece(guesses: readonly { label: Label; at: number }[], pieces: readonly Piece[]): Label[][] {
  const by: Label[][] = [...pieces.map(() => []), []];
  let i = 0;
  for (const { label, at } of guesses) {
    while (i < pieces.length && at >= pieces[i].end) i++;
    by[i].push(label);
  }
  return by;
}

/** Whether two lists of labels, in name order, are the same. */
const sameLabels = (a: readonly Label[] | null, b: readonly Label[] | null): boolean =>
  (a?.length ?? 0) === (b?.length ?? 0) && (a ?? []).every((label, i) => labelId(label) === labelId(b![i]));

/** A piece's definitions could not be put before it in a form the parser reads back the same. */
class UnknowableLabels extends Error {}

/**
 * Parses a piece that uses labels defined in other pieces: with a definition of each put before it, so the parser
 * knows them as it does in the whole text; those definitions are then taken out of the tree and the positions moved
 * back into the piece.
 */
function parseKnowing(slice: string, labels: readonly Label[], parse: (text: string) => Root): Root {
  return withoutLabels(parse(knowingText(slice, labels)), slice, labels);
}

const labelPrefix = (labels: readonly Label[]): string =>
  labels.map((label) => `[${label.footnote ? '^' : ''}${label.identifier}]: x\n\n`).join('');

/** A piece's text with a definition of each label before it (see `parseKnowing`). */
function knowingText(slice: string, labels: readonly Label[]): string {
  // A byte-order mark counts only at the text's start: it stays first.
  const prefix = labelPrefix(labels);
  return slice.charCodeAt(0) === 0xfeff ? `\uFEFF${prefix}${slice.slice(1)}` : prefix + slice;
}

/** The tree of a piece's text from the tree of its `knowingText`. */
function withoutLabels(tree: Root, slice: string, labels: readonly Label[]): Root {
  const prefix = labelPrefix(labels);
  const mark = slice.charCodeAt(0) === 0xfeff;
  const added = tree.children.splice(0, labels.length);
  const kinds = labels.map((label) => (label.footnote ? 'footnoteDefinition' : 'definition'));
  if (added.some((node, i) => node.type !== kinds[i] || (node as { identifier?: string }).identifier !== labels[i].identifier)) {
    throw new UnknowableLabels();
  }
  const lines = 2 * labels.length;
  const move = (point: Point) => {
    // The mark moved the columns of the text's first line, which is now the piece's.
    if (mark && point.line === lines + 1) point.column++;
    point.line -= lines;
    if (point.offset !== undefined) point.offset -= prefix.length;
  };
  const pending: MdNode[] = [...(tree.children as unknown as MdNode[])];
  while (pending.length) {
    const node = pending.pop()!;
    const p = node.position as { start: Point; end: Point } | undefined;
    if (p) {
      move(p.start);
      move(p.end);
    }
    if (node.children) for (const child of node.children) pending.push(child);
  }
  const end = tree.position!.end;
  move(end);
  tree.position = { start: { line: 1, column: 1, offset: 0 }, end };
  return tree;
}

/** Joins the trees of a text's pieces, given in order, into the tree of the whole text. */
class PieceJoiner {
  private readonly children: MdNode[] = [];
  private line = 0;
  private lineAt = 0;
  // Where the line holding `lineAt` starts.
  private lineStart = 0;

  /** @param shared whether the trees are shared ones (`PieceCache.shared`): moved where they are, joined in copies */
  constructor(
    private readonly text: string,
    private readonly shared = false,
  ) {}

  /** Moves the line count to a place of the text. */
  private moveTo(at: number): void {
    const { lines, lineStart } = countLines(this.text, this.lineAt, at);
    this.line += lines;
    if (lines > 0) this.lineStart = lineStart;
    this.lineAt = at;
  }

  /** Adds the next piece's tree (positions relative to the piece), moving its positions into place. */
  add(piece: Piece, tree: MdNode): void {
    this.moveTo(piece.start);
    const to: Placement = { line: this.line, columns: piece.start - this.lineStart, offset: piece.start };
    movePositions(tree, (this.shared && placements.get(tree)) || AT_ITS_START, to);
    if (this.shared) placements.set(tree, to);
    const { children } = this;
    const nodes = tree.children ?? [];
    let last = children[children.length - 1];
    const first = nodes[0];
    if (piece.head !== undefined) {
      // The piece's first table holds further rows of the last one.
      if (last?.type !== 'table' || first?.type !== 'table') throw new UnknowableLabels();
      if (this.shared) {
        last = children[children.length - 1] = { ...last, children: [...last.children!], position: { ...last.position! } };
        sharedNodes.add(last);
      }
      last.children!.push(...first.children!);
      (last.position as { end: Point }).end = (first.position as { end: Point }).end;
      for (let i = 1; i < nodes.length; i++) children.push(nodes[i]);
    } else if (piece.joinsList && last?.type === 'list' && first?.type === 'list') {
      if (this.shared) {
        last = children[children.length - 1] = { ...last, children: [...last.children!], position: { ...last.position! } };
        sharedNodes.add(last);
      }
      // A list that goes on after a blank line is loose.
      last.children!.push(...first.children!);
      last.spread = piece.joinsList === 'loose' || Boolean(last.spread) || Boolean(first.spread);
      (last.position as { end: Point }).end = (first.position as { end: Point }).end;
      for (let i = 1; i < nodes.length; i++) children.push(nodes[i]);
    } else for (const node of nodes) children.push(node);
  }

  /** Takes out the top-level nodes that are complete: all but the last, which the next piece's list may go on. */
  take(): MdNode[] {
    return this.children.splice(0, this.children.length - 1);
  }

  /** The tree of the whole text (without the nodes taken out). */
  root(): Root {
    const { text } = this;
    this.moveTo(text.length);
    const end = { line: this.line + 1, column: text.length - this.lineStart + 1, offset: text.length };
    return {
      type: 'root',
      children: this.children as unknown as Root['children'],
      position: { start: { line: 1, column: 1, offset: 0 }, end },
    };
  }
}

/**
 * Parses a text piece by piece and joins the trees into the tree of the whole text, handing control back after
 * each piece (`parseInPieces` and `parseInPiecesAsync` drive it).
 * @param text the text the parser reads
 * @param parse the parser of one piece
 * @param cache remembered pieces of this parser; a text larger than the cache is parsed without it
 * @param size the length a piece grows to before it is cut
 */
function* pieceSteps(text: string, parse: (text: string) => Root, cache: PieceCache, size: number, long?: number, shared = false): Generator<void, Root> {
  const pieces = yield* splitSteps(text, size, long);
  if (pieces.length === 1) return parse(text);
  const remember = cache.fits(text.length);
  shared &&= remember;
  const memo = labelMemoFor(remember);
  const slices = pieces.map((piece) => text.slice(piece.start, piece.end));
  const take = (key: string, parseIt: (text: string) => Root): Root => (shared ? cache.shared(key, parseIt) : cache.tree(key, parseIt));
  const parseSlice = (i: number, labels: Label[] | null): Root => sliceTree(slices[i], labels, parse, remember ? take : null, pieces[i].head);
  // The pieces that may define labels first, knowing the labels of others their lines seem to define, to learn the
  // labels; then each other piece once, knowing the labels it may use, and a defining piece again where the guess
  // was wrong.
  const reading = new LabelReading(slices, memo);
  const guessed = yield* reading.guessedSteps();
  const trees: (Root | undefined)[] = [];
  try {
    for (let i = 0; i < slices.length; i++) {
      if (!mayDefineLabels(slices[i])) continue;
      trees[i] = parseSlice(i, guessed?.[i] ?? null);
      yield;
    }
    const needs = yield* reading.neededSteps(trees);
    for (let i = 0; i < slices.length; i++) {
      const labels = needs?.[i] ?? null;
      if (trees[i] && sameLabels(guessed?.[i] ?? null, labels)) continue;
      trees[i] = parseSlice(i, labels);
      yield;
    }
  } catch (error) {
    if (error instanceof UnknowableLabels) return parse(text);
    throw error;
  }
  const joiner = new PieceJoiner(text, shared);
  try {
    pieces.forEach((piece, i) => joiner.add(piece, trees[i] as unknown as MdNode));
  } catch (error) {
    if (error instanceof UnknowableLabels) return parse(text);
    throw error;
  } finally {
    if (shared) cache.endShared();
  }
  return joiner.root();
}

/**
 * A piece's tree as the whole's parse makes it: knowing the labels defined in other pieces that it may use, and
 * remembered under the key that parse uses.
 * @param take remembers a tree by its key (null: nothing is remembered)
 */
function sliceTree(
  slice: string,
  labels: readonly Label[] | null,
  parse: (text: string) => Root,
  take: ((key: string, parseIt: (text: string) => Root) => Root) | null,
  head?: string,
): Root {
  if (head !== undefined) {
    const headed = head + slice;
    const again = () => withoutHead(labels ? parseKnowing(headed, labels, parse) : parse(headed), head);
    return take ? take(pieceKey(slice, labels, head), again) : again();
  }
  if (!labels) return take ? take(slice, parse) : parse(slice);
  const again = () => parseKnowing(slice, labels, parse);
  return take ? take(pieceKey(slice, labels), again) : again();
}

/**
 * What a piece that goes on with a table is remembered by (`headed`: its text after the table's head): a lone
 * surrogate of its own first, as `knowingKey`, since the tree remembered is not that of the text.
 */
const headedKey = (headed: string, labels: readonly Label[] | null): string => `\uD801${labels ? knowingKey(headed, labels) : headed}`;

/**
 * The tree of a piece's rows from the tree of the piece parsed after its table's head: the head's row taken out
 * and the positions moved back into the piece (the head ends with a line ending, so columns stay).
 * @throws UnknowableLabels when the head and rows are not read as one table there (the whole is parsed instead)
 */
function withoutHead(tree: Root, head: string): Root {
  const table = tree.children[0];
  if (table?.type !== 'table' || table.children.length < 2 || table.position?.start.offset !== 0 || (table.children[0].position?.end.offset ?? Infinity) > head.length) {
    throw new UnknowableLabels();
  }
  table.children.shift();
  const { lines } = countLines(head, 0, head.length);
  movePositions(tree as unknown as MdNode, { line: lines, columns: 0, offset: head.length }, AT_ITS_START);
  table.position!.start = { ...table.children[0].position!.start };
  tree.position!.start = { line: 1, column: 1, offset: 0 };
  return tree;
}

/**
 * What a piece parsed knowing labels of other pieces is remembered by: it starts with a lone surrogate, which no text
 * read from a file holds, so it is never a piece's own text.
 */
const knowingKey = (slice: string, labels: readonly Label[]): string =>
  `\uD800${labels.map((label) => `${label.footnote ? '^' : ''}${label.identifier}`).join('\0')}\0\0${slice}`;

/** The length a part of a piece grows to: 1 cuts the piece at every point where the cutter may cut. */
const PART_CHARS = 1;

/**
 * The parts of a piece's text (offsets in the piece), cut as finely as the cutter cuts: each parses alone as the
 * piece parses it, as a piece does in the whole.
 */
const partsOf = (text: string, piece: Piece): readonly Piece[] =>
  runSteps(cutPieces(text.slice(piece.start, piece.end), PART_CHARS, LONG_BLOCK_CHARS));

/**
 * The stretch of a piece around a text offset that parses alone as the piece does (offsets in the whole text); null
 * inside a list or table that goes on from the part before (the piece is parsed whole then).
 */
function partAround(parts: readonly Piece[], piece: Piece, at: number): { start: number; end: number } | null {
  const part = parts.find((p) => piece.start + p.end > at);
  if (!part || part.head !== undefined || part.joinsList !== null) return null;
  return { start: piece.start + part.start, end: piece.start + part.end };
}

/**
 * The tree of a text's top (its first `top` characters, ending where the whole text's blocks end), parsed alone as
 * the whole parses it: links and footnotes whose definitions only a later piece gives are known, and the links'
 * definitions come with it, to convert the links. Only the pieces that seem to give such a definition are parsed, as
 * the whole's parse parses them, so that parse finds them remembered. In steps: the scan of the whole text for
 * definitions, the top's parse and each piece's are each a step (together some 100 ms at 1 MB).
 * @returns the top's tree and the link definitions it uses from later (no positions: they show nothing); null when
 *   the top cannot go alone: a definition cannot be read back alike
 */
export function* topTreeSteps(
  text: string,
  top: number,
  parse: (text: string) => Root,
  cache: PieceCache,
  size = PIECE_CHARS,
): Generator<void, { tree: Root; later: MdNode[] } | null> {
  const head = text.slice(0, top);
  if (!mayDefineLabels(text.slice(top))) return { tree: cache.tree(head, parse), later: [] };
  // The lines that seem to define labels, read once over the whole text: the top must not wait for the whole's cuts.
  const guesses = guessesIn(text);
  yield;
  const later = guesses.filter((guess) => guess.at >= top);
  const rest = later.map((guess) => guess.label);
  // The labels the top may use from later, as its definitions read (see `labelsFrom`).
  const usedLater = (own: Label[]) => labelsFrom([head, ''], [own, rest], new Set([0]))?.[0] ?? null;
  const headWith = (labels: readonly Label[] | null) => (labels?.length ? parseKnowing(head, labels, parse) : cache.tree(head, parse));
  try {
    // Parsed first knowing what the lines seem to define, as the whole's parse does; again only if that was wrong.
    const guessed = usedLater(guessLabels(head));
    yield;
    let tree = headWith(guessed);
    yield;
    const wanted = usedLater(labelsOf(head, tree));
    const want = new Set((wanted ?? []).map(labelId));
    const remember = cache.fits(text.length);
    const found = new Map<string, MdNode>();
    const cuts = new LeadingPieces(text, size);
    // The stretches parsed so far, "start:end": a part and the whole piece holding it may both be wanted.
    const done = new Set<string>();
    const parts = new Map<number, readonly Piece[]>();
    // The pieces that seem to give a wanted label, in text order: the first definition of a label is the one that counts.
    for (const guess of later) {
      if (found.size === want.size) break;
      const id = labelId(guess.label);
      if (!want.has(id) || found.has(id)) continue;
      const { pieces, index } = cuts.holding(guess.at);
      const piece = pieces[index];
      let pieceParts = parts.get(piece.start);
      if (!pieceParts && piece.head === undefined) parts.set(piece.start, (pieceParts = partsOf(text, piece)));
      const part = pieceParts ? partAround(pieceParts, piece, guess.at) : null;
      const from = part?.start ?? piece.start;
      const stretch = `${from}:${part?.end ?? piece.end}`;
      if (done.has(stretch)) continue;
      done.add(stretch);
      let parsed: Root;
      if (part) {
        // Only the blocks around the definition: the piece's own cut points are cuts of the whole too, and a
        // definition reads the same whatever labels are known.
        parsed = parse(text.slice(part.start, part.end));
      } else {
        // Parsed as the whole's parse parses it (see `pieceSteps`), so it is remembered under the same key: knowing
        // the labels the other pieces seem to define (those past the cut stretch's end as one piece).
        const slices = [...pieces.map((p) => text.slice(p.start, p.end)), ''];
        const labels = labelsFrom(slices, labelsByPiece(guesses, pieces), new Set([index]))?.[index] ?? null;
        const slice = text.slice(piece.start, piece.end);
        parsed = sliceTree(slice, labels, parse, remember ? (key, parseIt) => cache.tree(key, parseIt) : null, piece.head);
      }
      yield;
      const pending: MdNode[] = [parsed as unknown as MdNode];
      while (pending.length) {
        const node = pending.shift()!;
        const footnote = node.type === 'footnoteDefinition';
        const nodeId = footnote || node.type === 'definition' ? labelId({ footnote, identifier: String(node.identifier) }) : null;
        const at = (node.position as { start: Point } | undefined)?.start.offset ?? 0;
        if (nodeId !== null && want.has(nodeId) && !found.has(nodeId) && from + at >= top) {
          delete node.position;
          found.set(nodeId, node);
        }
        if (node.children) pending.unshift(...node.children);
      }
    }
    const labels = (wanted ?? []).filter((label) => found.has(labelId(label)));
    if (!sameLabels(guessed, labels.length ? labels : null)) tree = headWith(labels);
    // A footnote's reference numbers itself (in the order of first references, which the top's come first in); its
    // text shows only in the list at the whole's end, so the top takes no footnote definition.
    return { tree, later: labels.filter((label) => !label.footnote).map((label) => found.get(labelId(label))!) };
  } catch (error) {
    if (error instanceof UnknowableLabels) return null;
    throw error;
  }
}

/**
 * The whole's pieces of a text's start, cut from a stretch of it that grows as far as asked: cuts are placed going
 * forward, so those a whole piece or more before the stretch's end are the whole's.
 */
class LeadingPieces {
  end = 0;
  private pieces: readonly Piece[] = [];

  constructor(
    private readonly text: string,
    private readonly size: number,
  ) {}

  /** The pieces cut so far and the index of the one holding a place of the text. */
  holding(at: number): { pieces: readonly Piece[]; index: number } {
    for (;;) {
      const index = this.pieces.findIndex((piece) => piece.start <= at && at < piece.end);
      if (index >= 0 && (this.end === this.text.length || index < this.pieces.length - 2)) return { pieces: this.pieces, index };
      this.end = Math.min(this.text.length, Math.max(2 * this.end, at + 4 * this.size));
      this.pieces = splitPieces(this.end === this.text.length ? this.text : this.text.slice(0, this.end), this.size);
    }
  }
}

/** Parses a text in pieces at once (see `pieceSteps`). */
export function parseInPieces(text: string, parse: (text: string) => Root, cache: PieceCache, size = PIECE_CHARS, long?: number): Root {
  return runSteps(pieceSteps(text, parse, cache, size, long));
}

/**
 * Parses a text in pieces at once for a reader that changes no top-level node it does not copy first (`isShared`):
 * the pieces of the last such parse come back as they are, only moved into place.
 */
export function parseSharedPieces(text: string, parse: (text: string) => Root, cache: PieceCache, size = PIECE_CHARS, long?: number): Root {
  return runSteps(pieceSteps(text, parse, cache, size, long, true));
}

/**
 * Readies what a parse of shared pieces of a text soon to come needs (`parseSharedPieces`, same size): the pieces it
 * would parse are parsed by `parseAway` (other threads) and remembered under the keys it looks for, and the text's
 * cuts and labels are read here in slices of time, so that parse finds everything at hand. A piece whose parse fails
 * there is left to that parse.
 * @param parse the parser here: only to read a remembered tree back
 * @returns how many pieces were parsed there
 */
export async function prepareSharedPieces(
  text: string,
  parse: (text: string) => Root,
  cache: PieceCache,
  parseAway: (text: string) => Promise<string>,
  size = PIECE_CHARS,
): Promise<number> {
  if (!cache.fits(text.length)) return 0;
  const pieces = await runStepsInSlices(splitSteps(text, size));
  // One piece: the whole is parsed, without the cache.
  if (pieces.length === 1) return 0;
  const slices = pieces.map((piece) => text.slice(piece.start, piece.end));
  let parsed = 0;
  /** Parses piece i knowing `labels` there, unless it is remembered; undefined when that parse fails. */
  const parseThere = (i: number, labels: Label[] | null): Promise<Root | undefined> => {
    parsed++;
    return awayTree(slices[i], labels, pieces[i].head, parseAway, cache).catch(() => undefined);
  };
  // As `pieceSteps`: the pieces that may define labels, knowing the labels the others seem to define; their trees
  // tell the labels each piece must know (a shared tree of the last parse is read as it is, another one copied).
  const defines = slices.map(mayDefineLabels);
  const reading = new LabelReading(slices, labelMemo);
  const guessed = await runStepsInSlices(reading.guessedSteps());
  const trees: (Root | undefined)[] = [];
  await Promise.all(
    slices.map(async (slice, i) => {
      if (!defines[i]) return;
      const labels = guessed?.[i] ?? null;
      const key = pieceKey(slice, labels, pieces[i].head);
      trees[i] = cache.peek(key) ?? (cache.has(key) ? cache.tree(key, parse) : await parseThere(i, labels));
    }),
  );
  if (defines.some((d, i) => d && !trees[i])) return parsed;
  const needs = await runStepsInSlices(reading.neededSteps(trees));
  await Promise.all(
    slices.map((slice, i) => {
      const labels = needs?.[i] ?? null;
      if (trees[i] && sameLabels(guessed?.[i] ?? null, labels)) return undefined;
      return cache.has(pieceKey(slice, labels, pieces[i].head)) ? undefined : parseThere(i, labels);
    }),
  );
  return parsed;
}


/**
 * Parses a text in pieces, yielding to the page between pieces about every 16 ms, so a long text never freezes
 * the window.
 */
export async function parseInPiecesAsync(text: string, parse: (text: string) => Root, cache: PieceCache, size = PIECE_CHARS): Promise<Root> {
  return runStepsInSlices(pieceSteps(text, parse, cache, size));
}

const treeOf = (answer: Root | string): Root => (typeof answer === 'string' ? (JSON.parse(answer) as Root) : answer);

/** What a piece's tree is remembered by (see `sliceTree`). */
const pieceKey = (slice: string, labels: readonly Label[] | null, head?: string): string =>
  head !== undefined ? headedKey(head + slice, labels) : labels ? knowingKey(slice, labels) : slice;

/**
 * A piece's tree as `sliceTree` makes it, the parse itself done by `away` (another thread): the piece after its
 * table's head and the definitions of the labels it knows, which are taken out here.
 * @param cache where the tree is remembered, under `pieceKey` (null: nowhere)
 */
function awayTree(
  slice: string,
  labels: readonly Label[] | null,
  head: string | undefined,
  away: (text: string) => Promise<Root | string>,
  cache: PieceCache | null,
): Promise<Root> {
  const key = pieceKey(slice, labels, head);
  const keep = (tree: Root): Root => (cache ? cache.tree(key, () => tree) : tree);
  if (head !== undefined) {
    const headed = head + slice;
    return away(labels ? knowingText(headed, labels) : headed).then((answer) =>
      keep(withoutHead(labels ? withoutLabels(treeOf(answer), headed, labels) : treeOf(answer), head)),
    );
  }
  if (labels) return away(knowingText(slice, labels)).then((answer) => keep(withoutLabels(treeOf(answer), slice, labels)));
  return away(slice).then((answer) => (cache && typeof answer === 'string' ? cache.treeOfJson(key, answer) : keep(treeOf(answer))));
}

/**
 * Parses a text in pieces like `parseInPiecesAsync`, handing the pieces that are not remembered to `parseAway`
 * (other threads), several at a time, and joining the trees in order as they come. A piece whose parse fails there
 * is parsed here.
 * @param parseAway answers a text's tree as JSON text: it crosses threads as one string, and is what the cache keeps
 * @param ahead how many pieces may be out at once
 * @param take given the top-level nodes as soon as they are complete, in order; the tree returned holds the rest.
 *   When the text may define labels, only once `defined` took the definitions and answered true.
 * @param defined given the trees of the pieces that may define labels (in order), before any block is handed over:
 *   whether `take` may be given blocks before the end
 * @param ready when the work here may start: until then the pieces are cut and go out, and their answers wait
 */
export async function parseInPiecesAway(
  text: string,
  parse: (text: string) => Root,
  cache: PieceCache,
  parseAway: (text: string) => Promise<string>,
  ahead: number,
  size = PIECE_CHARS,
  take?: (nodes: MdNode[]) => void,
  defined?: (trees: readonly Root[]) => boolean,
  ready: Promise<void> = Promise.resolve(),
): Promise<Root> {
  const pieces = await runStepsInSlices(splitSteps(text, size));
  // A tree parsed here when the threads fail, else its JSON; either only once the page may work on it.
  const away = (slice: string): Promise<Root | string> =>
    parseAway(slice).then(
      (json) => ready.then(() => json),
      () => ready.then(() => parse(slice)),
    );
  if (pieces.length === 1) return away(text).then(treeOf);
  const remember = cache.fits(text.length);
  const slices = pieces.map((piece) => text.slice(piece.start, piece.end));
  const start = (i: number, labels: Label[] | null): Promise<Root> => {
    const key = pieceKey(slices[i], labels, pieces[i].head);
    if (remember && cache.has(key)) return ready.then(() => cache.tree(key, parse));
    return awayTree(slices[i], labels, pieces[i].head, away, remember ? cache : null);
  };
  const pause = slicePause();
  /** Parses the pieces given, `ahead` of them out at once, handing over their trees in order. */
  const run = async (order: readonly [number, Label[] | null][], done: (i: number, tree: Root) => void | Promise<void>): Promise<void> => {
    const out: Promise<Root>[] = [];
    let next = 0;
    for (let k = 0; k < order.length; k++) {
      while (next < order.length && next < k + ahead) {
        out[next] = start(...order[next++]);
        // A failure is met when its turn comes, or not at all once an earlier one has ended the run.
        out[next - 1].catch(() => undefined);
      }
      await done(order[k][0], await out[k]);
      delete out[k];
      await pause();
    }
  };
  const joiner = new PieceJoiner(text);
  // Blocks handed over so far: when a piece turns out to need the whole parsed (rows of a table that do not go on
  // alone, labels that cannot be put before a piece), the whole's tree comes back without them.
  let handed = 0;
  let early: ((nodes: MdNode[]) => void) | undefined;
  const hand = () => {
    if (!early) return;
    const nodes = joiner.take();
    handed += nodes.length;
    if (nodes.length) early(nodes);
  };
  const wholeAfter = async (error: unknown): Promise<Root> => {
    if (!(error instanceof UnknowableLabels)) throw error;
    const whole = treeOf(await away(text));
    whole.children.splice(0, handed);
    return whole;
  };
  const defines = slices.map(mayDefineLabels);
  if (!defines.includes(true)) {
    // Nothing is defined: the trees are joined as they come.
    early = take;
    try {
      await run(slices.map((_, i) => [i, null]), (i, tree) => {
        joiner.add(pieces[i], tree as unknown as MdNode);
        hand();
      });
    } catch (error) {
      return wholeAfter(error);
    }
    return joiner.root();
  }
  // As `pieceSteps`: the pieces that may define labels first, then the others knowing the labels they may use.
  const trees: (Root | undefined)[] = [];
  // Pieces whose trees are final, and how many of them are joined (in order).
  const final: boolean[] = [];
  let joined = 0;
  const joinFinal = () => {
    while (joined < pieces.length && final[joined]) joiner.add(pieces[joined], trees[joined++] as unknown as MdNode);
    hand();
  };
  try {
    const memo = labelMemoFor(remember);
    const reading = new LabelReading(slices, memo);
    const guessed = await runStepsInSlices(reading.guessedSteps(), pause);
    const defining = slices.flatMap((_, i) => (defines[i] ? [i] : []));
    const others = slices.flatMap((_, i) => (defines[i] ? [] : [i]));
    // The others follow at once, knowing the labels the guess gives them: the threads do not wait for the defining
    // pieces, and the guess mostly holds.
    let needs: (Label[] | null)[] | null = null;
    let waiting = defining.length;
    // A piece whose labels turn out otherwise goes out again at once: the blocks after it are joined once it is back.
    const redone: Promise<void>[] = [];
    const settle = (i: number) => {
      const labels = needs?.[i] ?? null;
      if ((final[i] = sameLabels(guessed?.[i] ?? null, labels))) return;
      const again = start(i, labels).then((tree) => {
        trees[i] = tree;
        final[i] = true;
        joinFinal();
      });
      // A failure is met below.
      again.catch(() => undefined);
      redone.push(again);
    };
    await run([...defining, ...others].map((i) => [i, guessed?.[i] ?? null]), async (i, tree) => {
      trees[i] = tree;
      if (waiting > 0) {
        // The defining pieces come first: once they are all in, every definition is known.
        if (--waiting > 0) return;
        needs = await runStepsInSlices(reading.neededSteps(trees), pause);
        defining.forEach(settle);
        // A definition reads the same whatever labels are known: the blocks may go on to be converted as the other
        // pieces come.
        if (take && defined?.(defining.map((k) => trees[k]!))) early = take;
      } else settle(i);
      joinFinal();
    });
    await Promise.all(redone);
    joinFinal();
  } catch (error) {
    return wholeAfter(error);
  }
  early?.(joiner.take());
  return joiner.root();
}
