import { describe, expect, it } from 'vitest';
import * as model from './source';
import {
  blankPrefix,
  canBeSetext,
  codeBlockSource,
  endsWithBlankLine,
  frontmatterSource,
  headingSource,
  htmlBlockGuard,
  insertBlockAt,
  insertContinuation,
  lineBreakOf,
  linePrefix,
  lineStart,
  listMarker,
  newBlockSource,
  nextListMarker,
  nextOrderedNumber,
  removeBlock,
  setextUnderline,
  spliceBlock,
  tableSkeleton,
  type ListKind,
} from './source';

/** Every case runs with LF line breaks and again with CRLF. */
const EOLS = [
  ['LF', '\n'],
  ['CRLF', '\r\n'],
] as const;
const withEol = (text: string, nl: string) => text.replace(/\n/g, nl);

/** "‸" marks an offset; "⟦" and "⟧" mark a range. */
function marks(text: string): { text: string; at: number; start: number; end: number } {
  const start = text.indexOf('⟦');
  const plain = text.replace('⟦', '');
  const end = plain.indexOf('⟧');
  const at = text.indexOf('‸');
  return { text: plain.replace('⟧', '').replace('‸', ''), at, start, end };
}

/** A result written with its range marked. */
const marked = (r: { src: string; start: number; end: number }) =>
  `${r.src.slice(0, r.start)}⟦${r.src.slice(r.start, r.end)}⟧${r.src.slice(r.end)}`;

describe('block source model surface', () => {
  it('exports the splicing and writing functions', () => {
    for (const name of ['spliceBlock', 'newBlockSource', 'insertBlockAt', 'insertContinuation', 'removeBlock', 'codeBlockSource'])
      expect(typeof (model as Record<string, unknown>)[name]).toBe('function');
  });
});

describe.each(EOLS)('lines (%s)', (_name, nl) => {
  it.each([
    ['abc\n> de‸f', 4, '> de'],
    ['‸abc', 0, ''],
    ['a\n   ‸b', 2, '   '],
  ])('line start and prefix of %j', (text, start, prefix) => {
    const m = marks(withEol(text, nl));
    expect(lineStart(m.text, m.at)).toBe(start + (nl.length - 1) * (text.slice(0, text.indexOf('‸')).split('\n').length - 1));
    expect(linePrefix(m.text, m.at)).toBe(prefix);
  });

  it.each([
    ['', true],
    ['a\n\n', true],
    ['a\n  \n', true],
    ['a\n', false],
    ['a', false],
  ])('endsWithBlankLine(%j) is %s', (text, expected) => {
    expect(endsWithBlankLine(withEol(text, nl))).toBe(expected);
  });

  it('reads the line break of a document', () => {
    expect(lineBreakOf(withEol('a\nb', nl))).toBe(nl);
  });
});

describe('blankPrefix', () => {
  it.each([
    ['> ', '> '],
    ['1. ', '   '],
    ['> - ', '>   '],
    ['\t> ', '\t> '],
  ])('%j becomes %j', (prefix, expected) => expect(blankPrefix(prefix)).toBe(expected));
});

describe.each(EOLS)('insertBlockAt (%s)', (_name, nl) => {
  it.each([
    ['inserted at the end after a line break', 'A\n‸', 'B', 'A\n\n⟦B⟧\n'],
    ['inserted at the end of a text without a line break', 'A‸', 'B', 'A\n\n⟦B⟧\n'],
    ['inserted before a block', 'A\n\n‸C\n', 'B', 'A\n\n⟦B⟧\n\nC\n'],
    ['inserted into an empty text', '‸', 'B', '⟦B⟧\n'],
  ])('%s', (_case, source, block, expected) => {
    const m = marks(withEol(source, nl));
    expect(marked(insertBlockAt(m.text, m.at, block, nl))).toBe(withEol(expected, nl));
  });
});

describe.each(EOLS)('insertContinuation (%s)', (_name, nl) => {
  it.each([
    ['a list item after an item', '- a\n- b‸\n\nPara\n', '', '- c', true, false, '- a\n- b\n⟦- c⟧\n\nPara\n'],
    ['a quote paragraph after a paragraph', '> a‸\n\nafter\n', '> ', 'x', false, false, '> a\n>\n> ⟦x⟧\n\nafter\n'],
    ['a quote paragraph before more quote text', '> a‸\n> b\n', '> ', 'x', false, false, '> a\n>\n> ⟦x⟧\n>\n> b\n'],
    ['a quote paragraph before the anchor', '> a\n‸> b\n', '> ', 'x', false, true, '> a\n>\n> ⟦x⟧\n>\n> b\n'],
    ['an item before the first item', '‸- a\n', '', '- x', true, true, '⟦- x⟧\n- a\n'],
  ])('%s', (_case, source, prefix, block, isItem, before, expected) => {
    const m = marks(withEol(source, nl));
    expect(marked(insertContinuation(m.text, m.at, prefix, block, isItem, nl, before))).toBe(withEol(expected, nl));
  });
});

describe.each(EOLS)('spliceBlock (%s)', (_name, nl) => {
  it.each<[string, string, string, ListKind | false, string]>([
    ['a paragraph replaced in place', 'A\n\n⟦Old text⟧\n', 'New **bold** text', false, 'A\n\n⟦New **bold** text⟧\n'],
    ['a block gets blank lines around it', 'A\n⟦B⟧\nC\n', '# B', false, 'A\n\n⟦# B⟧\n\nC\n'],
    ['keeps the indentation in front of the block', 'A\n   ⟦B⟧', 'x', false, 'A\n\n   ⟦x⟧'],
    ['an item joins the list above', '- a\n\n⟦p⟧\n', '- p', 'li', '- a\n⟦- p⟧\n'],
    ['an item joins the list below', '⟦p⟧\n\n- b\n', '- p', 'li', '⟦- p⟧\n- b\n'],
    ['an ordered item joins only ordered lists', '- a\n\n⟦p⟧\n\n1. b\n', '1. p', 'ol', '- a\n\n⟦1. p⟧\n1. b\n'],
    ['a task item joins a bullet list', '- [ ] a\n\n⟦p⟧\n', '- [ ] p', 'task', '- [ ] a\n⟦- [ ] p⟧\n'],
  ])('%s', (_case, source, block, list, expected) => {
    const m = marks(withEol(source, nl));
    expect(marked(spliceBlock(m.text, m.start, m.end, block, list, nl))).toBe(withEol(expected, nl));
  });
});

describe.each(EOLS)('removeBlock (%s)', (_name, nl) => {
  it.each([
    ['a middle paragraph and its blank line', 'A\n\n⟦B⟧\n\nC\n', 'A\n\nC\n', 'A\n\n⟦B\n\n⟧C\n'],
    ['the last paragraph', 'A\n\n⟦B⟧\n', 'A\n', 'A\n\n⟦B\n⟧'],
    ['the only block', '⟦A⟧\n', '', '⟦A\n⟧'],
    ['the last paragraph of a quote with its quote-only line', '> a\n>\n> ⟦b⟧\n\nafter\n', '> a\n\nafter\n', '> a\n>\n⟦> b\n\n⟧after\n'],
    ['a quote paragraph followed by more quote', '> a\n>\n> ⟦b⟧\n>\n> c\n', '> a\n>\n> c\n', '> a\n>\n⟦> b\n>\n⟧> c\n'],
    ['a paragraph without a blank line before the next', 'A\n⟦B⟧\nC\n', 'A\nC\n', 'A\n⟦B\n⟧C\n'],
  ])('%s', (_case, source, expected, range) => {
    const m = marks(withEol(source, nl));
    const r = removeBlock(m.text, m.start, m.end, nl);
    expect(r.src).toBe(withEol(expected, nl));
    expect(marked({ src: m.text, start: r.start, end: r.end })).toBe(withEol(range, nl));
  });
});

describe.each(EOLS)('newBlockSource (%s)', (_name, nl) => {
  it.each<[string, string, string, string | null, string | null, string]>([
    ['p', 'a\0b', '> ', null, null, 'a\\\n> b'],
    ['li', 'a\0b', '', null, null, '- a\\\n  b'],
    ['task', 'a\0b', '', null, null, '- [ ] a\\\n      b'],
    ['ol', 'a\0b', '> ', null, '10.', '10. a\\\n>     b'],
    ['ol', 'a', '', null, null, '1. a'],
    ['quote', 'a\0b', '', null, null, '> a\\\n> b'],
    ['code', 'x\0y', '', null, null, '```\nx\ny\n```'],
    ['code', '', '> ', null, null, '```\n> ```'],
    ['h2', 'a\0b', '', null, null, '## a b'],
    ['h1', 'Title', '', '=====', null, 'Title\n====='],
    ['h2', '- item', '', '---', null, '## - item'],
    ['h3', 'Title', '', '===', null, '### Title'],
  ])('%s of %j', (kind, md, prefix, setext, ordered, expected) => {
    expect(newBlockSource(kind, md, prefix, nl, setext, ordered)).toBe(withEol(expected, nl));
  });
});

describe.each(EOLS)('codeBlockSource (%s)', (_name, nl) => {
  it.each<[string, string, string, string, string | undefined, string | null]>([
    ['a fenced block keeps its fence and info', 'let a', '```js\nold\n```', '', undefined, '```js\nlet a\n```'],
    ['a fence-like line lengthens the fence', 'let a\n```inner', '```js\nlet a\n```', '', undefined, '````js\nlet a\n```inner\n````'],
    ['a line of four backticks gives five', 'a\n````', '```\na\n```', '', undefined, '`````\na\n````\n`````'],
    ['a new language replaces the first word', 'x', '``` js title=a', '', 'ts', '``` ts title=a\nx\n```'],
    ['an empty language keeps the rest', 'x', '```js title=a', '', '', '``` title=a\nx\n```'],
    ['an empty language removes a lone word', 'x', '```js', '', '', '```\nx\n```'],
    ['quoted lines get the prefix', 'a\n\nb', '```\na\n```', '> ', undefined, '```\n> a\n>\n> b\n> ```'],
    ['indented code keeps its indentation', 'a\n\nb', '    old', '', undefined, '    a\n\n    b'],
    ['a blank text removes the block', '  \n', '```\na\n```', '', undefined, null],
    ['tilde fences stay', 'x', '~~~\nold\n~~~', '', undefined, '~~~\nx\n~~~'],
  ])('%s', (_case, text, old, prefix, language, expected) => {
    const out = codeBlockSource(text, withEol(old, nl), prefix, nl, language);
    expect(out).toBe(expected === null ? null : withEol(expected, nl));
  });
});

describe.each(EOLS)('frontmatterSource (%s)', (_name, nl) => {
  it.each<[string, string, string | null | false]>([
    ['title: b', '---\ntitle: a\n---', '---\ntitle: b\n---'],
    ['a: 1\nb: 2', '---\na: 1\n...', '---\na: 1\nb: 2\n...'],
    ['  ', '---\na: 1\n---', null],
    ['a: 1\n```', '---\na: 1\n---', false],
  ])('%j', (text, old, expected) => {
    const out = frontmatterSource(text, withEol(old, nl), nl);
    expect(out).toBe(typeof expected === 'string' ? withEol(expected, nl) : expected);
  });
});

describe.each(EOLS)('headings (%s)', (_name, nl) => {
  it.each<[string, string, number, string, string | null, string]>([
    ['keeps the hash run and drops a closing sequence', 'New', 2, '##  Old ##', null, '##  New'],
    ['writes hashes when the old source has none', 'New', 3, '', null, '### New'],
    ['keeps a setext underline length', 'New title', 1, 'Title\n=====', '=', 'New title\n====='],
    ['a setext text that reads as a list becomes ATX', '- a', 2, 'T\n---', '-', '## - a'],
    ['a new setext underline is as long as the text', 'Heading', 1, 'x', '=', 'Heading\n======='],
    ['hard breaks become spaces', 'a\0b', 1, '# x', null, '# a b'],
  ])('%s', (_case, md, level, old, setext, expected) => {
    expect(headingSource(md, withEol(old, nl), level, '', nl, setext)).toBe(withEol(expected, nl));
  });

  it('repeats the quote prefix before a setext underline', () => {
    expect(headingSource('T', withEol('x\n> ===', nl), 1, '> ', nl, '=')).toBe(withEol('T\n> ===', nl));
  });

  it.each([
    ['Title\n===', '==='],
    ['Title\n> ---  ', '---'],
    ['# Title', null],
    ['Title', null],
  ])('setextUnderline(%j)', (source, expected) => expect(setextUnderline(withEol(source, nl))).toBe(expected));
});

describe('canBeSetext', () => {
  it.each([
    ['Title', true],
    ['', false],
    ['# x', false],
    ['> x', false],
    ['- x', false],
    ['12) x', false],
    ['```', false],
    ['~~~', false],
    ['<div', false],
    ['* * *', false],
    ['[a]: b', false],
    ['#hashtag', true],
  ])('%j is %s', (text, expected) => expect(canBeSetext(text)).toBe(expected));
});

describe('list markers', () => {
  it.each([
    ['- [x] done', '- [x] '],
    ['1. one', '1. '],
    ['7)  seven', '7)  '],
    ['-', '- '],
    ['text', '- '],
  ])('listMarker(%j) is %j', (source, expected) => expect(listMarker(source)).toBe(expected));

  it.each([
    ['3. ', '4. '],
    ['9) ', '10) '],
    ['7) [x] ', '8) [x] '],
    ['999999999. ', '999999999. '],
    ['- [ ] ', '- [ ] '],
  ])('nextListMarker(%j) is %j', (marker, expected) => expect(nextListMarker(marker)).toBe(expected));

  it.each<[string, number, string]>([
    ['1. a\n‸', 0, '2.'],
    ['> 3) a\n> ‸', 0, '4)'],
    ['1. a\n\n‸', 1, '3.'],
    ['1. a\n   b\n‸', 0, '1.'],
    ['para\n‸', 0, '1.'],
    ['  1. a\n‸', 0, '1.'],
  ])('nextOrderedNumber(%j, add %d) is %j', (source, add, expected) => {
    for (const [, nl] of EOLS) {
      const m = marks(withEol(source, nl));
      expect(nextOrderedNumber(m.text, m.at, add)).toBe(expected);
    }
  });
});

describe.each(EOLS)('table skeleton and image guard (%s)', (_name, nl) => {
  it.each([
    [2, 2, '|  |  |\n| --- | --- |\n|  |  |'],
    [1, 3, '|  |  |  |\n| --- | --- | --- |'],
  ])('%d rows, %d columns', (rows, columns, expected) => {
    expect(tableSkeleton(nl, rows, columns)).toBe(withEol(expected, nl));
  });

  it.each([
    ['<img src="a.png" width="3">', '‸next', nl],
    ['<img src="a.png" width="3">', '‸\nnext', nl],
    ['<img src="a.png" width="3">', '‸\n\nnext', ''],
    ['<img src="a.png" width="3">', '‸\n', ''],
    ['<img src="a.png" width="3">', '‸', ''],
    ['![a](a.png)', '‸next', ''],
  ])('htmlBlockGuard(%j) before %j', (text, after, expected) => {
    const m = marks(withEol(after, nl));
    expect(htmlBlockGuard(m.text, m.at, text, nl)).toBe(expected);
  });
});
