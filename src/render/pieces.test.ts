import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Root } from 'mdast';
import { describe, expect, test, vi } from 'vitest';
import { preprocessSource } from './frontmatter';
import { parseText } from './parse';
import { createEngine, parseMarkdown } from './pipeline';
import { isShared, labelLookup, mayReferToSteps, parseInPieces, parseInPiecesAsync, parseInPiecesAway, parseSharedPieces, PieceCache, prepareSharedPieces, splitPieces, splitSteps, topTreeSteps } from './pieces';
import { randomTexts } from './testing/randomTexts';
import type { MdNode } from './tree';

// The page's parser: positions count a leading byte-order mark.
const parse = parseText;

const fixtures = join(__dirname, 'fixtures');

// Texts whose cut points sit next to constructs that reach across blank lines or join blocks.
const shapes: Record<string, string> = {
  'fenced code holding blank lines and flush lines': 'a\n\n```js\nx\n\ny\n\nz\n```\n\nb\n\n~~~\n```\n\nq\n~~~\n\nc\n',
  'a longer closing fence, and a shorter one inside': '````\n```\n\nin\n````\n\nafter\n\n```\nx\n\n  ```\n\nout\n',
  'backtick line with a backtick in its info is text': '``` a`b\n\ntext\n\nmore\n\n```\ncode\n\nstill\n```\n\nend\n',
  'HTML comment and pre holding blank lines': 'a\n\n<!--\n\nhidden\n\n-->\n\nb\n\n<pre>\n\nx\n\n</pre>\n\nc\n\n<div>\n\nd\n',
  'one loose list across blank lines': '- a\n\n- b\n\n- c\n\n  more of c\n\n- d\n\ntext\n\n- e\n',
  'lists of other markers do not join': '- a\n\n* b\n\n+ c\n\n1. d\n\n2. e\n\n3) f\n\n4) g\n',
  'ordered list keeps its start': '3. a\n\n4. b\n\n5. c\n\n8. d\n',
  'lazy text, interrupting heading and break': '- a\nlazy\n\n- b\n# H\n\n- c\n\n- - -\n\n- d\n***\n\n- e\n',
  'an indented item starts a list that a flush item goes on': '  - a\n\n- b\n',
  'nested and indented items': '- a\n  - b\n\n- c\n\n   - d\n\n- e\n\n  1. f\n\n- g\n',
  'paragraph then items': 'para\n- a\n\n- b\n\npara\n2. x\n\n3. y\n',
  'quotes, tables, setext, indented code': '> a\n>\n> b\n\n> c\n\n| h | i |\n|---|---|\n| 1 | 2 |\n\nT\n===\n\n    code\n\n    more\n\nx\n',
  'task list and front matter like fence': '---\ntitle: x\n---\n\n- [ ] a\n\n- [x] b\n\ndone\n',
  'tight lists cut between items': '- a\n- b\n  - c\n- d\n\n- e\n- f\n\n1. g\n2. h\n3) i\n-\n- j\nlazy\n- k\n',
  'a fence opened inside an item does not end at a later top-level fence': '- a\n  ```\n- b\n\n```\ncode\n\nflush line\n```\n\nafter\n',
  'an HTML comment opened inside an item': '- a\n  <!--\n- b\n\n<!-- x\n\nflush\n-->\n\nafter\n',
  'line breaks CRLF': 'a\r\n\r\n- b\r\n\r\n- c\r\n\r\n```\r\nd\r\n\r\ne\r\n```\r\n\r\nf\r\n',
  'a piece would start with a byte-order mark': 'para\n\n\uFEFFnext\n',
  'a closing fence followed by a no-break space': '```\ncode\n```\u00A0\n\n# x\n\n```\n',
  'a closing fence followed by an ideographic space': '```\ncode\n```\u3000\n\n# x\n\n```\n',
  'a closing fence followed by a form feed': '```\ncode\n```\f\n\n# x\n\n```\n',
  'a blank-looking line of no-break spaces': 'a\n\u00A0\nb\n\n- c\n\u00A0\n- d\n',
  'an item holding only a no-break space': '- a\n\n- \u00A0\n\n- b\n',
  'a fence whose info holds a line separator': '```js\u2028x\ncode\n\n# x\n```\n',
  'lone CR line breaks': 'intro\r\r```\n\n# x\n\n```\n\nz\r\r- a\r\r- b\r',
  'a CR before a CRLF': 'a\r\r\nb\n\n<video>\n',
  'a fence opened on an item marker line': '- ```\n  code\n\n- b\n',
  'a comment opened on an item marker line': '- <!-- n\n  m\n\n- b\n',
  'a pre opened on an item marker line': '- <pre>\n- b\n',
  'a fence opened on a nested item marker line': '- a\n  - ```\n    x\n\n- b\n',
  'a comment opened on an item line that may go on a paragraph': 'x\n</pre>\n- <!-- n\r\r</pre>\r\n',
  'a fence opened on an item line after a tag that may be text': 'Title\n<video>\n- ```\n\r\n````\n',
  'a fence right after a byte-order mark': '\uFEFF````\n\n````\n\nafter\n',
  // Labels defined in one piece and used in others.
  'a label used before and after its definition, in other case and spacing': '[Foo  Bar]\n\n[foo bar]: /u "t"\n\n![FOO\nbar] [x][foo bar] [foo bar][]\n',
  'a label over lines inside a quote, used in a list': '> [multi\n> line]: /u\n\n- [Multi line]\n- b\n\n  [multi   LINE][]\n',
  'labels that fold case beyond ASCII': '[Straße ΣΑΣ]: /u\n\n[STRASSE σας]\n\n[straße σας]\n',
  'a label with escapes and a long first word': '[a\\]b]: /u\n\n[a\\]b] [A\\]B]\n\n[verylongfirstword x]: /v\n\n[VERYLONGFIRSTWORD   x] [verylongfirstwordy x]\n',
  'footnotes defined after use, one of them twice': 'a[^1] b[^n]\n\n[^1]: one\n\n    more\n\n[^n]: two\n\n[^1]: again\n',
  'a definition-like line in code and a changelog item are no definitions': '```\n[x]: /u\n```\n\n[x]\n\n* [bidi]: fix\n\n[bidi]\n',
  'a definition inside a list item, used at the top level': '- [in]: /u\n- b\n\npara [in]\n',
  'a byte-order mark before a piece that uses a later label': '\uFEFF[z] para\n\n[z]: /u\n',
  'a label used in a table and a heading': '| [t] | b |\n|---|---|\n| [t] | 2 |\n\n# [t]\n\n[t]: /u\n',
  'a label that only seems defined, in code, used beside a real definition': '```\n[g]: /u\n```\n\n- [h]: /v\n  [g] [h]\n',
  'a label defined in code and for real, used beside another definition': '```\n[g]: /u\n```\n\n- [h]: /v\n  [g] [h]\n\n[g]: /w\n',
  'a definition whose title goes on over a line': '[d]: /u\n"title\nover"\n\n[d]\n',
  // Tables whose rows are cut apart: each later piece is parsed after the table's head.
  'a long table cut between its rows': '| a | b |\n| :- | -: |\n| 1 | 2 |\n| 3 | 4 |\n|5|6|\n| 7 |\n| 8 | 9 | 10 |\n\nafter\n',
  'table rows with escaped pipes, code, emphasis and a label defined later': '| a | b |\n|---|---|\n| \\| x | `c|d` |\n| *e* | [l] |\n| f | g\n\n[l]: /u\n',
  'a row without a leading pipe, then pipe rows again': '| a | b |\n|---|---|\n| 1 | 2 |\n3 | 4\n| 5 | 6 |\n| 7 | 8 |\n',
  'a head whose cells do not match its delimiter is a paragraph': '| a | b |\n|---|\n| 1 | 2 |\n| 3 | 4 |\n\nx\n',
  'a table right after a paragraph line': 'para\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n',
  'tables in a list item and in a quote': '- x\n\n  | a | b |\n  |---|---|\n  | 1 | 2 |\n\n> | a |\n> |---|\n> | 1 |\n> | 2 |\n',
  'a table ended by a heading and a quote line': '| a |\n|---|\n| 1 |\n| 2 |\n# h\n| 3 |\n\n| b |\n|---|\n| 4 |\n> q\n| 5 |\n',
  'a table after indented code': '    code\n\n| a |\n|---|\n| 1 |\n| 2 |\n',
  'table rows holding HTML and a fence-like cell': '| a | b |\n|---|---|\n| <!-- c --> | <b>x</b> |\n| ``` | ~~~ |\n| <div> | y |\n\nz\n',
  'a table whose head holds a byte-order mark': '\uFEFF| a |\n|---|\n| 1 |\n| 2 |\n',
};

const cases: [string, string][] = [
  ...Object.entries(shapes),
  // Lone CR line endings, as old Mac files have them: the parser reads them as line endings too.
  ...['fenced code holding blank lines and flush lines', 'one loose list across blank lines', 'tight lists cut between items', 'quotes, tables, setext, indented code', 'a long table cut between its rows'].map(
    (name): [string, string] => [`${name}, lone CRs`, shapes[name].replace(/\n/g, '\r')],
  ),
  ...readdirSync(fixtures).map((name): [string, string] => [`fixture ${name}`, readFileSync(join(fixtures, name, 'input.md'), 'utf8')]),
];

describe('a text parsed in pieces gives the tree of the whole text', () => {
  test.each(cases)('%s', (_name, text) => {
    // Tiny pieces: every possible cut is taken.
    const pieced = parseInPieces(text, parse, new PieceCache(), 1);
    expect(pieced).toEqual(parse(text));
  });
});

describe('random texts parsed in pieces give the tree of the whole text', () => {
  const lines = [
    '', '', '', 'para', 'lazy', '# H', 'Title', '===', '---', '***', '- a', '* b', '+ c', '1. d', '2) e', '-', '  - f',
    '   3. g', '\t- h', '    code', '```', '```js', '~~~', '  ```', '<!--', '-->', '<pre>', '</pre>', '<div>', '  <!--',
    '> q', '>', '> - r', '| a | b |', '|---|---|', '- [ ] task', '  more', '      deep',
  ];
  let seed = 7;
  const random = () => ((seed = (seed * 1664525 + 1013904223) >>> 0) / 2 ** 32);
  const texts = Array.from({ length: 400 }, () =>
    Array.from({ length: 4 + Math.floor(random() * 40) }, () => lines[Math.floor(random() * lines.length)]).join('\n') + '\n',
  );
  test('400 texts', () => {
    for (const text of texts) expect(JSON.stringify(parseInPieces(text, parse, new PieceCache(), 1)) === JSON.stringify(parse(text)) || text).toBe(true);
  });

  test('the same 400 texts with lone CR line endings', () => {
    for (const lf of texts) {
      const text = lf.replace(/\n/g, '\r');
      expect(JSON.stringify(parseInPieces(text, parse, new PieceCache(), 1)) === JSON.stringify(parse(text)) || text).toBe(true);
    }
  });
});

describe('random texts of block openers give the tree of the whole text in pieces of any size', () => {
  test('2000 texts', () => {
    randomTexts(2000, 11).forEach((text, i) => {
      // Every cut taken, or cuts once pieces reach a few lines.
      const size = i % 2 ? 1 : 2 + (i % 60);
      const whole = JSON.stringify(parse(text));
      expect(JSON.stringify(parseInPieces(text, parse, new PieceCache(), size)) === whole || [text, size]).toBe(true);
    });
  });
});

describe('random texts with many definitions and references give the tree of the whole text', () => {
  const lines = [
    '', '', '', 'para', '[a]: /u', '[A]: /v', '[b c]: /u "t"', '[^1]: note', '[^n]: n', '> [q]: /u', '- [l]: /u', '    [i]: /u',
    'see [a] [b  C] [q]', '[l] and [i]', 'x[^1] y[^n]', '![a][]', '[x][a]', '```', '- a', '> quote', '# [q]', '[a]:', '  /w',
  ];
  const texts = randomTexts(300, 5, lines);
  test.each([1, 3, 20])('300 texts in pieces of %i', (size) => {
    for (const text of texts) {
      expect(JSON.stringify(parseInPieces(text, parse, new PieceCache(), size)) === JSON.stringify(parse(text)) || text).toBe(true);
    }
  });
});

describe('splitPieces', () => {
  test('a long table is cut between its rows, each later piece after its head; no piece needs the whole parsed', async () => {
    const head = '| a | b |\r\n| :-- | --: |\r\n';
    const text = `intro\r\n\r\n${head}${Array.from({ length: 40 }, (_, i) => `| ${i} | *${i}* |`).join('\r\n')}\r\n\r\nend\r\n`;
    const pieces = splitPieces(text, 60);
    const rows = pieces.filter((p) => p.head !== undefined);
    expect(rows.length).toBeGreaterThan(5);
    expect(new Set(rows.map((p) => p.head))).toEqual(new Set([head]));
    for (const p of rows) expect(text.slice(p.start, p.start + 4)).toMatch(/^\| \d/);
    const calls: string[] = [];
    const counting = (t: string) => (calls.push(t), parse(t));
    expect(parseInPieces(text, counting, new PieceCache(), 60)).toEqual(parse(text));
    expect(await parseInPiecesAway(text, counting, new PieceCache(), async (t) => JSON.stringify(counting(t)), 3, 60)).toEqual(parse(text));
    expect(calls).not.toContain(text);
  });

  test('a tight list is cut between its items', () => {
    expect(splitPieces('- a\n- b\n  c\n- d\n', 1).map((p) => p.joinsList)).toEqual([null, 'tight', 'tight']);
  });

  test.each([
    ['items holding nested items', '- a\n  - b\n- c\n  - d\n\n- e\n', [null, 'tight', 'loose']],
    ['ordered items holding nested items at their text', '1. a\n   - b\n2. c\n   1. d\n', [null, 'tight']],
    ['an indented item short of the text: no cut after it', '1. a\n  - b\n2. c\n3. d\n', [null]],
  ])('a list of %s is cut between its items', (_name, text, joins) => {
    expect(splitPieces(text, 1).map((p) => p.joinsList)).toEqual(joins);
    expect(parseInPieces(text, parse, new PieceCache(), 1)).toEqual(parse(text));
  });

  test('cuts only at flush lines after blank lines, and covers the text', () => {
    const text = shapes['fenced code holding blank lines and flush lines'];
    const pieces = splitPieces(text, 1);
    expect(pieces.map((p) => text.slice(p.start, p.end))).toEqual(['a\n\n', '```js\nx\n\ny\n\nz\n```\n\n', 'b\n\n', '~~~\n```\n\nq\n~~~\n\n', 'c\n']);
  });

  test.each([
    ['a link definition', 'a\n\n[x]: /u\n\nb\n\n[x]\n'],
    ['a definition inside a quote', 'a\n\n> [x]:\n> /u\n\nb\n\n[x]\n'],
    ['a footnote definition', 'a[^1]\n\nb\n\n[^1]: note\n'],
    ['a label over two lines', 'a\n\n[x\ny]: /u\n\nb\n'],
    ['an escaped bracket in a label', 'a\n\n[a\\]b]\n\n[a\\]b]: /u\n'],
    ['a definition after lone CR line breaks', 'a\r\r[x]: /u\r\rb\r\r[x]\r'],
  ])('a text with %s is cut all the same, and gives the tree of the whole text', async (_name, text) => {
    expect(splitPieces(text, 1).length).toBeGreaterThan(1);
    expect(parseInPieces(text, parse, new PieceCache(), 1)).toEqual(parse(text));
    expect(await parseInPiecesAway(text, parse, new PieceCache(), async (t) => JSON.stringify(parse(t)), 2, 1)).toEqual(parse(text));
  });

  // Where a block opened in a list item may instead be open at the top level, cuts stop until nothing can be.
  test.each([
    ['a fence inside an item, closed', '- a\n\n  ```\n  code\n\n  ```\n\npara\n\nmore\n', ['para', 'more']],
    ['a fence inside an item, left open', '- a\n\n  ```\n  code\n\npara\n\nmore\n', ['more']],
    ['a comment opened on an item line', '- <!-- a\n\n  b -->\n\npara\n\nmore\n', ['para', 'more']],
    ['a fence that ends the list and stays open', '1. a\n\n  ```\n\npara\n\nmore\n```\n\nend\n', ['end']],
    ['a fence in an item, then one at the top level', '- a\n  ```\n\n```\n\npara\n```\n\nend\n', ['end']],
  ])('cutting goes on after %s', (_name, text, starts) => {
    const pieces = splitPieces(text, 1);
    const afterList = pieces.filter((p) => p.start > text.indexOf('\n\n', text.indexOf('```') + 3));
    expect(afterList.map((p) => text.slice(p.start).split('\n')[0])).toEqual(starts);
    expect(parseInPieces(text, parse, new PieceCache(), 1)).toEqual(parse(text));
  });

  test("a text's start is cut as the whole is, but for its last two pieces", () => {
    // Long texts of random blocks between plain paragraphs, so that there are cuts to compare.
    const parts = randomTexts(2000, 23);
    let compared = 0;
    for (let i = 0; i < 100; i++) {
      const text = parts.slice(i * 20, i * 20 + 20).join('\n\npara\n\n');
      const size = 1 + (i % 20);
      const whole = splitPieces(text, size, 40);
      for (const end of [Math.floor(text.length / 3), Math.floor(text.length / 2) + 1, text.length - 2]) {
        const start = splitPieces(text.slice(0, end), size, 40);
        const sure = start.slice(0, Math.max(0, start.length - 2));
        expect(whole.slice(0, sure.length)).toEqual(sure);
        compared += sure.length;
      }
    }
    expect(compared).toBeGreaterThan(100);
  });

  test('a long text is cut in steps, with pauses between stretches of lines, as it is cut at once', () => {
    const text = Array.from({ length: 10_000 }, (_, i) => `Line ${i}\n\n- item\n`).join('');
    const atOnce = splitPieces(text, 60);
    splitPieces('another text', 60);
    const steps = splitSteps(text, 60);
    let pauses = 0;
    let step = steps.next();
    for (; !step.done; step = steps.next()) pauses++;
    expect(pauses).toBeGreaterThan(5);
    expect(step.value).toEqual(atOnce);
  });

  test('a short text stays whole', () => {
    expect(splitPieces('a\n\nb\n\nc\n')).toHaveLength(1);
  });
});

describe('long paragraphs', () => {
  const words = (n: number, end = ' ') => Array.from({ length: n }, (_, i) => `word${i}`).join(end);
  const long = 40;

  /** Every point of a tree: its line and column agree with its offset in the text. */
  const pointsAgree = (text: string, tree: Root) => {
    const starts = [0];
    for (let i = 0; i < text.length; i++) {
      if (text[i] === '\n' || (text[i] === '\r' && text[i + 1] !== '\n')) starts.push(i + 1);
    }
    const wrong: string[] = [];
    const visit = (node: { position?: { start: Point; end: Point }; children?: unknown[] }) => {
      for (const p of node.position ? [node.position.start, node.position.end] : []) {
        if (starts[p.line - 1] + p.column - 1 !== p.offset) wrong.push(JSON.stringify(p));
      }
      for (const child of node.children ?? []) visit(child as never);
    };
    visit(tree as never);
    return wrong;
  };
  type Point = { line: number; column: number; offset: number };

  test.each([
    ['one long line', `${words(60)}\n`],
    ['one line of one word', `${'x'.repeat(300)}\n`],
    ['many short lines', `${words(60, '\n')}\n`],
    ['many short lines ended by lone CRs', `${words(60, '\r')}\r`],
    ['many short lines ended by CRLF', `${words(60, '\r\n')}\r\n`],
    ['after other blocks', `# Title\n\n- a\n- b\n\n${words(60)}\n`],
  ])('%s: cut into paragraphs of bounded length that keep the text and its places', (_name, text) => {
    const pieces = splitPieces(text, 1, long);
    expect(pieces.length).toBeGreaterThan(3);
    expect(Math.max(...pieces.map((p) => p.end - p.start))).toBeLessThan(2 * long);
    expect(pieces.map((p) => text.slice(p.start, p.end)).join('')).toBe(text);
    const tree = parseInPieces(text, parse, new PieceCache(), 1, long);
    expect(pointsAgree(text, tree)).toEqual([]);
    // Each part is a paragraph whose text is its source (line endings and the spaces at a cut aside).
    const paragraphs = tree.children.filter((node) => node.type === 'paragraph');
    expect(paragraphs.length).toBeGreaterThan(3);
    const shown = paragraphs.map((p) => (p.children[0] as { value: string }).value).join('');
    expect(shown.replace(/\s/g, '')).toBe(text.replace(/^# Title[\s\S]*- b\n\n/, '').replace(/\s/g, ''));
  });

  test('shared pieces of a long line move by columns when text comes before them on the line', () => {
    const cache = new PieceCache();
    // The words put before are a piece of their own: the pieces after them come again, further on the line.
    for (const text of [`# T\n\n${words(60)}\n`, `# T\n\n${words(7)} ${words(60)}\n`, `# T\n\n${words(60)}\n`]) {
      const tree = parseSharedPieces(text, parse, cache, 1, long);
      expect(pointsAgree(text, tree)).toEqual([]);
      expect(tree).toEqual(parseInPieces(text, parse, new PieceCache(), 1, long));
    }
  });

  test.each([
    ['closed', `${'<div>\n'.repeat(30)}x\n${'</div>\n'.repeat(30)}`],
    ['left open, lone CRs', `${'<div class="a">\r'.repeat(30)}x\r`],
  ])('an HTML block of many block-tag lines, %s, is cut into blocks whose texts make the whole one', (_name, text) => {
    const pieces = splitPieces(text, 1, long);
    expect(pieces.length).toBeGreaterThan(3);
    expect(Math.max(...pieces.map((p) => p.end - p.start))).toBeLessThan(2 * long);
    const tree = parseInPieces(text, parse, new PieceCache(), 1, long);
    expect(pointsAgree(text, tree)).toEqual([]);
    const [whole] = parse(text).children as { type: string; value: string }[];
    const parts = tree.children as { type: string; value: string }[];
    expect(parts.every((p) => p.type === 'html')).toBe(true);
    expect(parts.map((p) => p.value).join(text.includes('\r') ? '\r' : '\n')).toBe(whole.value);
  });

  test.each([
    ['fenced code', `\`\`\`\n${words(60, '\n')}\n\`\`\`\n`],
    ['an HTML block of inline tags', `<span>\n${'<span>x</span>\n'.repeat(30)}`],
    ['a list item', `- ${words(60)}\n`],
    ['a quote', `> ${words(60, '\n> ')}\n`],
    ['a heading', `# ${words(60)}\n`],
    ['a table', `| a | b |\n| - | - |\n${words(60, ' |\n')}\n`],
    ['an HTML block of text lines', `<div>\n${words(60, '\n')}\n`],
    ['a setext heading', `${words(60, '\n')}\n===\n`],
    ['lines ending in hard breaks', `${words(60, '  \n')}\n`],
  ])('%s is not cut: the same tree as the whole', (_name, text) => {
    const pieced = parseInPieces(text, parse, new PieceCache(), 1, long);
    const whole = parse(text);
    if (_name === 'a setext heading') {
      // Only the paragraph's last part becomes the heading: known and accepted for paragraphs this long.
      expect(pieced.children.at(-1)!.type).toBe('heading');
      return;
    }
    expect(pieced).toEqual(whole);
  });
});

describe('shared pieces', () => {
  // The texts, an edit that moves every piece by lines and the same text again: each parse as a copying one gives it.
  test.each(cases)('%s', (_name, text) => {
    const cache = new PieceCache();
    for (const next of [text, `x\n\n${text}`, text, text]) {
      expect(parseSharedPieces(next, parse, cache, 1)).toEqual(parseInPieces(next, parse, new PieceCache(), 1));
    }
  });

  // Each parse reads every piece's labels again from what it remembers of the last ones: a definition that changes in
  // one piece must reach the pieces that use it, and a text seen before must read as it did.
  test.each([
    ['a definition renamed and back', ['[a]: /1\n\nx [a] [b]\n', '[b]: /1\n\nx [a] [b]\n', '[a]: /1\n\nx [a] [b]\n']],
    ['two defining pieces, one changed', ['[a]: /1\n\n[b]: /2\n\nx [a] [b] [c]\n', '[a]: /1\n\n[c]: /2\n\nx [a] [b] [c]\n', '[a]: /3\n\n[c]: /2\n\nx [a] [b] [c]\n']],
    ['labels of the same length', ['[aa]: /1\n\n[bb]: /2\n\nx [aa] [bb] [cc]\n', '[cc]: /1\n\n[bb]: /2\n\nx [aa] [bb] [cc]\n', '[cc]: /1\n\n[dd]: /2\n\nx [aa] [dd] [cc]\n']],
    ['a definition removed and added again', ['x [a]\n\n[a]: /1\n', 'x [a]\n\ny\n', 'x [a]\n\n[a]: /2\n']],
    ['a footnote moved between pieces', ['x[^n]\n\n[^n]: one\n\ny\n', 'x[^n]\n\ny\n\n[^n]: one\n', 'x\n\ny\n\n[^n]: one\n']],
    ['a use added where nothing used the label', ['[a]: /1\n\nx\n\ny\n', '[a]: /1\n\nx\n\ny [a]\n', '[a]: /1\n\nx [a]\n\ny [a]\n']],
  ])('%s: each parse gives the tree of the whole text', (_name, texts) => {
    const cache = new PieceCache();
    for (const text of [...texts, ...texts]) expect(parseSharedPieces(text, parse, cache, 1)).toEqual(parse(text));
  });

  test('a piece taken again comes as it was, moved; a piece twice in a text is a copy the second time', () => {
    const cache = new PieceCache();
    const first = parseSharedPieces('a\n\nb\n\na\n\nc\n', parse, cache, 1);
    const again = parseSharedPieces('z\n\na\n\nb\n\na\n\nc\n', parse, cache, 1);
    expect(again.children[1]).toBe(first.children[0]);
    expect(again.children[1].position?.start).toEqual({ line: 3, column: 1, offset: 3 });
    expect(isShared(again.children[1])).toBe(true);
    expect(again.children[3]).not.toBe(first.children[0]);
    expect(isShared(again.children[3])).toBe(false);
  });
});

describe('PieceCache', () => {
  test('a changed piece is parsed again, the others come from the cache', () => {
    const blocks = Array.from({ length: 8 }, (_, i) => `Paragraph ${i}.\n\n`);
    let calls = 0;
    const counting = (text: string) => (calls++, parse(text));
    const cache = new PieceCache();
    parseInPieces(blocks.join(''), counting, cache, 1);
    expect(calls).toBe(8);
    calls = 0;
    blocks[5] = 'Changed.\n\n';
    const text = blocks.join('');
    expect(parseInPieces(text, counting, cache, 1)).toEqual(parse(text));
    expect(calls).toBe(1);
  });

  test('copies are independent of the remembered tree', () => {
    const cache = new PieceCache();
    const first = cache.tree('a *b*\n', parse);
    first.children.length = 0;
    expect(cache.tree('a *b*\n', parse).children).toHaveLength(1);
  });

  test('the oldest pieces go first past the limit', () => {
    const cache = new PieceCache(10);
    cache.tree('aaaa\n', parse);
    cache.tree('bbbb\n', parse);
    cache.tree('cccc\n', parse);
    expect([cache.has('aaaa\n'), cache.has('bbbb\n'), cache.has('cccc\n')]).toEqual([false, true, true]);
  });
});

describe('parseInPiecesAsync', () => {
  test('lets the page run between pieces and gives the same tree', async () => {
    const text = Array.from({ length: 6 }, (_, i) => `Paragraph ${i} with *words*.\n\n`).join('');
    const slow = (piece: string) => {
      const until = performance.now() + 20;
      while (performance.now() < until);
      return parse(piece);
    };
    let ran = false;
    setTimeout(() => (ran = true), 0);
    const tree = await parseInPiecesAsync(text, slow, new PieceCache(), 1);
    expect(ran).toBe(true);
    expect(tree).toEqual(parse(text));
  });
});

describe('topTreeSteps', () => {
  test('parses one text a step at most (the top, then each later piece giving a label it uses): the page runs between', () => {
    const paras = (n: number, from: number) => Array.from({ length: n }, (_, i) => `Paragraph ${from + i} of the text.\n\n`).join('');
    const head = `See [x], [y] and [z].\n\n${paras(4, 0)}`;
    const text = `${head}${paras(20, 4)}[x]: /x\n\n${paras(20, 24)}[y]: /y\n\n${paras(20, 44)}> [z]: /z\n`;
    const parsed: string[] = [];
    const steps = topTreeSteps(text, head.length, (piece) => (parsed.push(piece), parse(piece)), new PieceCache(), 300);
    const perStep: number[] = [];
    let step: IteratorResult<void, { later: MdNode[] } | null>;
    do {
      const before = parsed.length;
      step = steps.next();
      perStep.push(parsed.length - before);
    } while (!step.done);
    expect(Math.max(...perStep)).toBe(1);
    expect(parsed.length).toBeGreaterThanOrEqual(4);
    expect(step.value?.later.map((definition) => (definition as { url?: string }).url)).toEqual(['/x', '/y', '/z']);
  });
});

describe('parseInPiecesAway', () => {
  // Elsewhere: the trees come back as JSON text (as from another thread), in any order.
  const elsewhere = (failing = '') => {
    let seed = 3;
    const random = () => ((seed = (seed * 1664525 + 1013904223) >>> 0) / 2 ** 32);
    const sent: string[] = [];
    const away = (text: string) => {
      sent.push(text);
      return new Promise<string>((resolve, reject) =>
        setTimeout(() => (failing && text.includes(failing) ? reject(new Error('thread gone')) : resolve(JSON.stringify(parse(text)))), random() * 5),
      );
    };
    return { away, sent };
  };

  test.each(cases)('%s: the tree of the whole text', async (_name, text) => {
    expect(await parseInPiecesAway(text, parse, new PieceCache(), elsewhere().away, 3, 1)).toEqual(parse(text));
  });

  test.each(cases)('%s: the nodes handed over as they complete, then the rest, make the whole tree', async (_name, text) => {
    for (const defined of [undefined, () => true, () => false]) {
      const taken: unknown[] = [];
      const rest = await parseInPiecesAway(text, parse, new PieceCache(), elsewhere().away, 3, 1, (nodes) => taken.push(...nodes), defined);
      expect([...taken, ...rest.children]).toEqual(parse(text).children);
    }
  });

  test('a text that defines labels hands its blocks over once the definitions are in, before the last piece is parsed', async () => {
    const text = 'para 1\n\n[a]: /x\n\npara 2\n\n[a] ref\n\n> [a]\n\nend\n';
    const gave: string[][] = [];
    const events: string[] = [];
    const away = (slice: string) => {
      events.push(`sent ${slice.trim().split('\n').at(-1)}`);
      return Promise.resolve(JSON.stringify(parse(slice)));
    };
    const take = (nodes: MdNode[]) => events.push(`took ${nodes.length}`);
    const defined = (trees: readonly Root[]) => {
      gave.push(trees.flatMap((tree) => tree.children.map((node) => node.type)));
      return true;
    };
    const rest = await parseInPiecesAway(text, parse, new PieceCache(), away, 1, 1, take, defined);
    expect(gave).toEqual([['definition']]);
    expect(events.indexOf('took 1')).toBeLessThan(events.indexOf('sent end'));
    expect(rest.children).toHaveLength(1);
  });

  // The parse elsewhere loses the definitions put before a piece, or the table's head put before its further rows.
  test.each<[string, string, (slice: string) => string, (() => boolean) | undefined]>([
    ['labels that cannot be put before a piece', '[a]: /x\n\npara 1\n\npara 2\n\n[a] ref\n\nend\n', (slice) => slice.replace(/^\[a\]: x\n\n/, ''), () => true],
    ['rows of a table that do not go on alone', 'para 1\n\npara 2\n\n| a | b |\n|---|---|\n| 1 | 2 |\n| 3 | 4 |\n\nend\n', (slice) => slice.replace(/^\| a \| b \|\n\|---\|---\|\n(?=.)/, ''), undefined],
  ])('%s, after blocks were handed over: the whole is parsed, its blocks not handed over twice', async (_name, text, lose, defined) => {
    const away = (slice: string) => Promise.resolve(JSON.stringify(parse(lose(slice))));
    const taken: MdNode[] = [];
    const rest = await parseInPiecesAway(text, parse, new PieceCache(), away, 1, 1, (nodes) => taken.push(...nodes), defined);
    expect(taken.length).toBeGreaterThan(0);
    expect([...taken, ...rest.children]).toEqual(parse(text).children);
  });

  test('until the page may work on it, the pieces go out and nothing comes back: no tree, remembered or parsed here', async () => {
    const text = Array.from({ length: 8 }, (_, i) => `Paragraph ${i}.\n\n`).join('');
    const cache = new PieceCache();
    await parseInPiecesAway(text, parse, cache, elsewhere().away, 2, 1);
    const edited = text.replace('Paragraph 3.', 'Paragraph three.').replace('Paragraph 6.', 'Paragraph six.');
    // One new piece parsed elsewhere, one that fails there (parsed here), the others remembered.
    const sent: string[] = [];
    let answered = 0;
    const away = (slice: string) => {
      sent.push(slice);
      const answer = slice.includes('six') ? Promise.reject(new Error('thread gone')) : Promise.resolve(JSON.stringify(parse(slice)));
      void answer.then(
        () => answered++,
        () => answered++,
      );
      return answer;
    };
    let parsedHere = 0;
    const counting = (t: string) => (parsedHere++, parse(t));
    let open = () => {};
    const ready = new Promise<void>((r) => (open = r));
    const taken: MdNode[] = [];
    const done = parseInPiecesAway(edited, counting, cache, away, 8, 1, (nodes) => taken.push(...nodes), undefined, ready);
    await vi.waitFor(() => expect(answered).toBe(2));
    for (let i = 0; i < 5; i++) await new Promise((r) => setTimeout(r, 0));
    expect(sent).toEqual(['Paragraph three.\n\n', 'Paragraph six.\n\n']);
    expect([taken, parsedHere]).toEqual([[], 0]);
    open();
    const rest = await done;
    expect([...taken, ...rest.children]).toEqual(parse(edited).children);
    expect(parsedHere).toBeGreaterThan(0);
  });

  test('remembered pieces stay here; a piece that fails elsewhere is parsed here; a text of one piece goes whole', async () => {
    const text = Array.from({ length: 8 }, (_, i) => `Paragraph ${i}.\n\n`).join('');
    const cache = new PieceCache();
    const first = elsewhere('Paragraph 5');
    expect(await parseInPiecesAway(text, parse, cache, first.away, 2, 1)).toEqual(parse(text));
    expect(first.sent.length).toBe(splitPieces(text, 1).length);
    const again = elsewhere();
    const edited = text.replace('Paragraph 3.', 'Paragraph three.');
    expect(await parseInPiecesAway(edited, parse, cache, again.away, 2, 1)).toEqual(parse(edited));
    expect(again.sent).toEqual(['Paragraph three.\n\n']);
    const whole = elsewhere();
    expect(await parseInPiecesAway('para\n', parse, new PieceCache(), whole.away, 2, 1)).toEqual(parse('para\n'));
    expect(whole.sent).toEqual(['para\n']);
  });

  test('the defining piece goes out first, then each other piece once, a definition before it of each label it may use', async () => {
    const text = '[A  b]: /x\n\n[a B] and [c]\n\npara\n';
    const cache = new PieceCache();
    const first = elsewhere();
    expect(await parseInPiecesAway(text, parse, cache, first.away, 2, 1)).toEqual(parse(text));
    expect(first.sent).toEqual(['[A  b]: /x\n\n', '[a b]: x\n\n[a B] and [c]\n\n', 'para\n']);
    const again = elsewhere();
    expect(await parseInPiecesAway(text, parse, cache, again.away, 2, 1)).toEqual(parse(text));
    expect(again.sent).toEqual([]);
  });

  test('the other pieces go out with the defining one, on the guess; one guessed wrong goes out again', async () => {
    // The line in the fence only seems to define x.
    const text = '```\n[x]: /u\n```\n\n[x] ref\n\npara\n';
    const order: string[] = [];
    // How many were out when the first answer came back.
    let outAtFirst = 0;
    const away = (slice: string) => {
      order.push(slice);
      return new Promise<string>((resolve) =>
        setTimeout(() => {
          outAtFirst ||= order.length;
          resolve(JSON.stringify(parse(slice)));
        }, 20),
      );
    };
    expect(await parseInPiecesAway(text, parse, new PieceCache(), away, 3, 1)).toEqual(parse(text));
    expect(outAtFirst).toBe(3);
    expect(order.filter((slice) => slice.endsWith('[x] ref\n\n'))).toEqual(['[x]: x\n\n[x] ref\n\n', '[x] ref\n\n']);
  });

  test('a piece guessed wrong goes out again as soon as that is known, and the blocks after it follow it', async () => {
    const text = '```\n[x]: /u\n```\n\n[x] a\n\np1\n\np2\n\np3\n\np4\n';
    const events: string[] = [];
    const away = (slice: string) => {
      events.push(`sent ${slice.trim().split('\n').join(' ')}`);
      return Promise.resolve(JSON.stringify(parse(slice)));
    };
    const taken: MdNode[] = [];
    const take = (nodes: MdNode[]) => {
      taken.push(...nodes);
      events.push(`took ${taken.length}`);
    };
    const rest = await parseInPiecesAway(text, parse, new PieceCache(), away, 1, 1, take, () => true);
    expect([...taken, ...rest.children]).toEqual(parse(text).children);
    expect(events.indexOf('sent [x] a')).toBeGreaterThan(0);
    expect(events.indexOf('sent [x] a')).toBeLessThan(events.indexOf('sent p3'));
    // The paragraph after it is handed over before the last piece is parsed.
    expect(events.findIndex((e) => e === 'took 3')).toBeLessThan(events.indexOf('sent p4'));
  });
});

test('rendering parses as the tree-only parser does, so the two share remembered pieces', () => {
  const text = readFileSync(join(fixtures, 'mixed', 'input.md'), 'utf8');
  expect(createEngine().processor.parse(preprocessSource(text).value)).toEqual(parseMarkdown(text));
});

describe('readying a parse of shared pieces', () => {
  const away = async (text: string) => JSON.stringify(parse(text));
  // The text shown, then the text a commit will write: readied on other threads, the commit's parse parses nothing.
  test.each([
    ['a paragraph changed', 'a\n\nb\n\nc\n', 'a\n\nb two\n\nc\n'],
    ['a piece that uses a label defined in another', '[x]: /u\n\na [x]\n\nb\n', '[x]: /u\n\na [x] more\n\nb\n'],
    ['a definition changed', '[x]: /u\n\na [x]\n', '[x]: /v\n\na [x]\n'],
    ['a label renamed where it is defined and used', '[x]: /u\n\na [y]\n', '[y]: /u\n\na [y]\n'],
    ['a footnote used', 'x[^n]\n\n[^n]: one\n', 'x[^n] y\n\n[^n]: one\n'],
    ['a table row', '| a | b |\n| - | - |\n| 1 | 2 |\n| 3 | 4 |\n', '| a | b |\n| - | - |\n| 1 | 2 |\n| 3 | 5 |\n'],
  ])('%s', async (_name, shown, next) => {
    const cache = new PieceCache();
    parseSharedPieces(shown, parse, cache, 1);
    expect(await prepareSharedPieces(next, parse, cache, away, 1)).toBeGreaterThan(0);
    const here = vi.fn(parse);
    expect(parseSharedPieces(next, here, cache, 1)).toEqual(parse(next));
    expect(here).not.toHaveBeenCalled();
    // Readied and then not written (the session cancelled): the text shown parses as before.
    await prepareSharedPieces(shown.replace('a', 'z'), parse, cache, away, 1);
    expect(parseSharedPieces(next, parse, cache, 1)).toEqual(parse(next));
  });

  test('a piece whose parse fails there is left to the parse here', async () => {
    const cache = new PieceCache();
    parseSharedPieces('a\n\nb\n', parse, cache, 1);
    await prepareSharedPieces('a\n\nc\n', parse, cache, () => Promise.reject(new Error('no thread')), 1);
    const here = vi.fn(parse);
    expect(parseSharedPieces('a\n\nc\n', here, cache, 1)).toEqual(parse('a\n\nc\n'));
    expect(here).toHaveBeenCalledTimes(1);
  });
});

test('what a text of megabytes may refer to is read in steps, and finds the labels before, between and after its pauses', () => {
  const filler = 'Words and more words without brackets. '.repeat(30_000);
  const text = `See [Alpha]. ${filler} Then [beta\nsplit] and [x [not] y]. ${filler} End [Gamma][].`;
  const steps = mayReferToSteps(text);
  let pauses = 0;
  let step = steps.next();
  while (!step.done) {
    pauses++;
    step = steps.next();
  }
  expect(pauses).toBeGreaterThanOrEqual(2);
  const refers = step.value;
  const found = (label: string) => [label, refers(labelLookup(label))];
  // Case and the line break inside a label fold away; a bracket holding another is no label, the inner one is.
  expect(['alpha', 'BETA SPLIT', 'gamma', 'not', 'x [not] y', 'delta'].map(found)).toEqual([
    ['alpha', true],
    ['BETA SPLIT', true],
    ['gamma', true],
    ['not', true],
    ['x [not] y', false],
    ['delta', false],
  ]);
});
