import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import * as engine from './index';
import { renderToStaticMarkup } from 'react-dom/server';
import type { ReactNode } from 'react';
import { VFile } from 'vfile';
import { blockParts, blockStagesOf, clearPieceCaches, createEngine, htmlAsTextNotice, LONG_LINE_CHARS, parseMarkdown, partCuts } from './pipeline';
import { partsOfCode, textParts } from './textParts';
import { codeTextOf, joinCodeParts } from './components';
import { testEngine } from './testing/engine';
import { tableDialect } from './table';
import { preprocessSource } from './frontmatter';
import { AHEAD_BLOCKS } from './blockCache';
import { renderDom } from './testing/dom';
import { randomTexts } from './testing/randomTexts';
import { LONG_BLOCK_CHARS, splitPieces } from './pieces';
import { parseText } from './parse';
import { setBridge } from '../common/bridge';
import { installFakeBridge } from '../common/testing/fakeBridge';

test('public surface', () => {
  for (const name of [
    'createEngine',
    'useEngine',
    'parseMarkdown',
    'htmlAsTextNotice',
    'findNewDisallowedTag',
    'clearImageCaches',
    'moveImageCaches',
    'moveImageCacheEntries',
    'imageErrorText',
    'safeHref',
    'setextUnderline',
  ]) {
    expect(typeof (engine as Record<string, unknown>)[name], name).toBe('function');
  }
  expect(engine.emptyCollapsed.size).toBe(0);
  const built = createEngine();
  for (const name of ['renderMarkdown', 'renderMarkdownAsync', 'clearDocumentCaches'] as const) expect(typeof built[name], name).toBe('function');
});

test('engines keep their options to themselves', async () => {
  const drawn = createEngine({ codeRenderers: { box: () => <div className="box" /> } });
  const plain = createEngine();
  const source = '```box\nA\n```\n';
  expect(renderToStaticMarkup(<>{drawn.renderMarkdown(source).content}</>)).toBe('<div class="box"></div>');
  expect(renderToStaticMarkup(<>{(await drawn.renderMarkdownAsync(source)).content}</>)).toBe('<div class="box"></div>');
  expect(renderToStaticMarkup(<>{plain.renderMarkdown(source).content}</>)).toContain('<span class="blk-lang">box</span>');
});

describe('front matter', () => {
  test.each([
    ['three lines, no final line break', '---\ntitle: x\n---', true],
    ['closed by dots', '---\ntitle: x\n...\nrest', true],
    ['CRLF', '---\r\ntitle: x\r\n---\r\n', true],
    ['comment lines before the key', '---\n# c\n"quoted key": 1\n---\n', true],
    ['full-width colon', '---\n題名：x\n---\n', true],
    ['blanks after the delimiters', '---  \na: 1\n---\t \n', true],
    ['empty block', '---\n---\n', false],
    ['blank second line', '---\n\na: 1\n---\n', false],
    ['list item', '---\n- a: 1\n---\n', false],
    ['no colon', '---\ntext\n---\n', false],
    ['URL line', '---\nhttp://x\n---\n', false],
    ['not at the start', '\n---\na: 1\n---\n', false],
    ['never closed', '---\na: 1\n', false],
  ])('%s', (_name, source, rewritten) => {
    const { value, data } = preprocessSource(source);
    expect(value.length).toBe(source.length);
    expect(data.frontmatter === true).toBe(rewritten);
    if (!rewritten) expect(value).toBe(source);
  });

  test('renders as one quiet block and nothing else', () => {
    const doc = renderDom('---\ntitle: x\n---');
    expect(doc.children).toHaveLength(1);
    const code = doc.querySelector('pre > code.frontmatter')!;
    expect(code.textContent).toBe('title: x\n');
    expect(doc.querySelector('.blk-hd')).toBeNull();
  });

  test('blanks after the closing delimiter stay and the block closes there', () => {
    const source = '---\na: 1\n---  \ntext\n';
    const doc = renderDom(source);
    expect(doc.querySelector('code.frontmatter')!.getAttribute('data-codepos')).toBe('0:14');
    expect(doc.querySelector('p')!.textContent).toBe('text');
  });

  test('the table view travels in the run data', () => {
    const view = { f: { '0:1': {} }, s: {} };
    expect(preprocessSource('x', view).data).toEqual({ tview: view });
    expect(preprocessSource('x').data).toEqual({});
  });
});

describe('sections', () => {
  const sections = (doc: Element) =>
    Array.from(doc.querySelectorAll('section.md-section')).map((s) => [
      s.getAttribute('data-secid'),
      s.getAttribute('data-level'),
      s.parentElement!.closest('section.md-section')?.getAttribute('data-secid') ?? null,
    ]);

  test('an empty source yields nothing, no section and no notice', () => {
    const doc = renderDom('');
    expect(doc.innerHTML).toBe('');
    expect(htmlAsTextNotice(testEngine.renderMarkdown('').data)).toBeNull();
  });

  test('levels nest by the stack: 1, 3, 2 gives 0 holding 1 and 2 side by side', () => {
    expect(sections(renderDom('# a\n\n### b\n\n## c\n'))).toEqual([
      ['0', '1', null],
      ['1', '3', '0'],
      ['2', '2', '0'],
    ]);
  });

  test('content before the first heading stays outside; setext and ATX count alike', () => {
    const doc = renderDom('intro\n\nA\n=\n\n# B\n');
    expect(doc.firstElementChild!.tagName).toBe('P');
    expect(sections(doc)).toEqual([
      ['0', '1', null],
      ['1', '1', null],
    ]);
  });

  test('raw HTML and nested headings take no id', () => {
    const doc = renderDom('<h2>raw</h2>\n\n> # quoted\n\n- # listed\n\n# real\n');
    expect(sections(doc)).toEqual([['0', '1', null]]);
    expect(doc.querySelector('h2')!.closest('section')).toBeNull();
  });

  test('the footnote list lies in the last open section', () => {
    const doc = renderDom('# a\n\nx[^1]\n\n## b\n\n[^1]: n\n');
    expect(doc.querySelector('.footnotes')!.parentElement!.getAttribute('data-secid')).toBe('1');
  });

  test('footnote back-links are interface pieces and leave the text as written', () => {
    const doc = renderDom('x[^1]\n\n[^1]: note text\n');
    const p = doc.querySelector('.footnotes p')!;
    const back = p.querySelector('a[data-footnote-backref]')!;
    expect(back.hasAttribute('data-ui')).toBe(true);
    expect(p.firstChild!.textContent).toBe('note text');
  });
});

describe('htmlAsTextNotice', () => {
  const noticeOf = (source: string) => htmlAsTextNotice(testEngine.renderMarkdown(source).data);

  test('names the first refused tag by line and counts the others', () => {
    expect(noticeOf('a\n\nb\n\nc\n\n<video>\n\n<span id="a">\n')).toEqual({ text: 'HTML tags are shown as text', sub: 'Line 7: <video> and 1 more' });
  });

  test('one entry', () => {
    expect(noticeOf('x <span id="a">\n')).toEqual({ text: 'HTML tags are shown as text', sub: 'Line 1: <span id="a">' });
  });

  test('cuts a long tag to 40 characters', () => {
    const tag = `<span title="${'x'.repeat(60)}">`;
    expect(noticeOf(`x ${tag}\n`)!.sub).toBe(`Line 1: ${tag.slice(0, 40)}…`);
  });

  test('each run answers its own data: a later run neither clears nor shares it', () => {
    const first = testEngine.renderMarkdown('x <span id="a">\n');
    const second = testEngine.renderMarkdown('clean\n');
    expect(htmlAsTextNotice(second.data)).toBeNull();
    expect(second.data.htmlText).toEqual([]);
    expect(first.data.htmlText).toEqual([{ line: 1, tag: '<span id="a">' }]);
  });
});

describe('parseMarkdown', () => {
  test('keeps raw HTML as html nodes and runs no transform', () => {
    const tree = parseMarkdown('<div>\n\nx\n\n</div>\n');
    expect(tree.children.map((n) => n.type)).toEqual(['html', 'paragraph', 'html']);
  });

  test('applies the same front-matter rewrite', () => {
    expect(parseMarkdown('---\na: 1\n---\n').children[0].type).toBe('code');
  });

  test('records a raw destination that escapes changed', () => {
    const image = (parseMarkdown('![a](C:\\\\x\\_y.png)').children[0] as { children: { data?: { hProperties?: Record<string, unknown> } }[] })
      .children[0];
    expect(image.data?.hProperties?.dataRawSrc).toBe('C:\\\\x\\_y.png');
  });
});

describe('bare addresses', () => {
  /** The targets of the links a text parses into, in order. */
  const targets = (text: string): string[] => {
    const found: string[] = [];
    const walk = (node: { type: string; url?: string; children?: unknown[] }) => {
      if (node.type === 'link') found.push(String(node.url));
      for (const child of node.children ?? []) walk(child as typeof node);
    };
    walk(parseText(text) as unknown as Parameters<typeof walk>[0]);
    return found;
  };
  test.each([
    ['a web address, its closing stop left out', 'See https://example.org/a.\n', ['https://example.org/a']],
    ['www. and a mail address', 'Visit www.example.com or write to me@example.com now.\n', ['http://www.example.com', 'mailto:me@example.com']],
    ['several in one text, each replaced in turn', 'a https://a.org b www.b.org c c@d.org d https://e.org\n', ['https://a.org', 'http://www.b.org', 'mailto:c@d.org', 'https://e.org']],
    ['in code, none', 'Run `curl https://a.org` here.\n', []],
    ['inside a link, only the link', '[https://a.org](https://b.org) and *www.c.org*\n', ['https://b.org', 'http://www.c.org']],
    ['in a list and a table', '- https://a.org\n\n| x |\n|---|\n| www.b.org |\n', ['https://a.org', 'http://www.b.org']],
  ])('%s', (_name, text, want) => {
    expect(targets(text)).toEqual(want);
  });
});

describe('bad input renders without throwing', () => {
  const nestedList = (depth: number) => Array.from({ length: depth }, (_, i) => `${' '.repeat(i * 2)}- item`).join('\n');
  test.each([
    ['deeply nested quotes', '>'.repeat(5000) + ' x\n'],
    ['deeply nested list', nestedList(2000)],
    ['nested list and quotes', Array.from({ length: 300 }, () => '> - ').join('') + 'x'],
    ['unclosed HTML', '<div>\n<table><tr><td>x\n\n<b>y <!-- never closed\n\n<script>alert(1)\n'],
    ['lone surrogates', '\ud800 a \udc00 *b*\n\n# \ud83d\n\n| \udfff |\n|---|\n'],
    ['binary garbage', Array.from({ length: 20000 }, (_, i) => String.fromCharCode((i * 7919) % 65536)).join('')],
    ['NUL characters', 'a\u0000b\n\n\u0000# x\n'],
  ])('%s', (_name, source) => {
    const doc = renderDom(source);
    expect(doc.querySelector('script')).toBeNull();
  });

  test('a 5 MB single line keeps all its text, in paragraphs the parser takes alone, and mounts its start', () => {
    const source = 'a'.repeat(5_000_000);
    const parsed = parseMarkdown(source).children as { type: string; children: { value: string }[] }[];
    expect(parsed.every((p) => p.type === 'paragraph')).toBe(true);
    expect(parsed.map((p) => p.children[0].value).join('') === source).toBe(true);
    expect(Math.max(...parsed.map((p) => p.children[0].value.length))).toBeLessThanOrEqual(LONG_BLOCK_CHARS + 4096);
    // Rendered: the first paragraphs, in order; the rest mount as the view comes near.
    const shown = [...renderDom(source).querySelectorAll('p')].map((p) => p.textContent);
    expect(shown.length).toBeGreaterThan(0);
    expect(shown.join('') === source.slice(0, shown.join('').length)).toBe(true);
  }, 60_000);

  test('nesting too deep to parse is shown as text, not editable', () => {
    const source = nestedList(60);
    const doc = renderDom(source);
    const p = doc.querySelector('p.html-block')!;
    expect(p.textContent).toBe(source);
    expect(p.getAttribute('data-noedit')).toBe('unsupported');
    expect(p.classList.contains('text-part')).toBe(false);
  });

  test('a long text shown as it is comes in parts that join to it, each laid out only near the view', () => {
    const source = nestedList(3000);
    const parts = [...renderDom(source).querySelectorAll('p.html-block')];
    expect(parts.length).toBeGreaterThan(2);
    expect(parts.map((p) => p.textContent).join('') === source).toBe(true);
    for (const p of parts) {
      expect(p.classList.contains('text-part')).toBe(true);
      expect(p.getAttribute('data-noedit')).toBe('unsupported');
      expect((p as HTMLElement).style.containIntrinsicSize).toMatch(/^auto \d+lh$/);
    }
  });

  test.each([
    ['a short text is one part', 'ab\ncd', 8, ['ab\ncd']],
    ['cut after the first line end from the size on', 'aaa\nbb\ncc\ndd\nee', 4, ['aaa\nbb\n', 'cc\ndd\n', 'ee']],
    ['a CRLF met at the size stays whole', 'aa\r\nbbbb\r\ncc', 3, ['aa\r\n', 'bbbb\r\n', 'cc']],
    ['lone CRs end lines', 'aaaa\rbbbb\rcc', 4, ['aaaa\r', 'bbbb\r', 'cc']],
    ['a line running on past twice the size is cut at the size', 'a'.repeat(10), 4, ['aaaa', 'aaaaaa']],
    ['never inside a surrogate pair', 'aaa\u{1F600}aaaaaaa', 4, ['aaa\u{1F600}', 'aaaaaaa']],
    ['a long line, then short ones: cut in the line, then after a line end', 'a'.repeat(10) + '\nbb\ncc', 4, ['aaaa', 'aaaaaa\n', 'bb\ncc']],
    ['whole lines: a long line is not cut', 'a'.repeat(10) + '\nbb\ncc', 4, ['a'.repeat(10) + '\n', 'bb\ncc'], true],
    ['whole lines: a long last line is one part', 'aaaa\n' + 'b'.repeat(10), 4, ['aaaa\n', 'b'.repeat(10)], true],
  ])('text parts: %s', (_name, text, size, want, wholeLines = false) => {
    const parts = textParts(text, size, wholeLines);
    expect(parts.map(([start, end]) => text.slice(start, end))).toEqual(want);
  });

  describe('a long code block', () => {
    const line = (i: number) => (i % 50 === 0 ? `\tif (x) {\t// ${i}` : i === 1234 ? `const long = "${'x'.repeat(300)}";` : `let v${i} = ${i}; // some words to fill a line`);
    const code = Array.from({ length: 3000 }, (_, i) => line(i)).join('\n') + '\n';

    test('is cut at line ends into parts sized by their lines and their longest line', () => {
      expect(partsOfCode(code.slice(0, 20_000))).toBeNull();
      const parts = partsOfCode(code)!;
      expect(parts.length).toBeGreaterThan(3);
      expect(parts.map((p) => p.text).join('') === code).toBe(true);
      expect(parts.every((p) => p.text.endsWith('\n') && code.slice(p.start).startsWith(p.text))).toBe(true);
      expect(parts.reduce((n, p) => n + p.rows, 0)).toBe(3000);
      const holding = parts.find((p) => p.text.includes('const long'))!;
      expect(holding.columns).toBe(`const long = "${'x'.repeat(300)}";`.length);
      // A tab moves to the next multiple of four: "\tif (x) {\t// 0" is 4 + 8 + 4 + 4 columns.
      expect(partsOfCode('\tif (x) {\t// 0\n'.repeat(5000))![0].columns).toBe(20);
    });

    test('renders its text in those parts, copied and edited as one text', () => {
      const doc = renderDom('Before\n\n```js\n' + code + '```\n');
      const el = doc.querySelector('pre > code')!;
      const parts = [...el.querySelectorAll(':scope > span.code-part')] as HTMLElement[];
      expect(parts.length).toBe(partsOfCode(code)!.length);
      expect(el.textContent === code).toBe(true);
      expect(parts.every((p) => /^auto \d+ch auto \d+lh$/.test(p.style.containIntrinsicSize))).toBe(true);
      expect(codeTextOf(el) === code.slice(0, -1)).toBe(true);
      joinCodeParts(el);
      expect(el.childNodes.length).toBe(1);
      expect(el.textContent === code).toBe(true);
    });

    test('a shorter block is one part, laid out near the view at the size of its lines and its longest line', () => {
      const short = code.slice(0, code.lastIndexOf('\n', 20_000) + 1);
      const doc = renderDom('```js\n' + short + '```\n');
      expect(doc.querySelector('pre > code > .code-part')).toBeNull();
      const lines = short.split('\n').slice(0, -1);
      const el = doc.querySelector<HTMLElement>('pre > code[data-lazy]')!;
      expect(el.style.containIntrinsicSize).toBe(`auto ${Math.max(...lines.map((l) => l.replace(/\t/g, '    ').length))}ch auto ${lines.length}lh`);
    });

    test.each([
      ['highlighted, a tab and a wide line', '```js\n\tlet a = 1;\nconst b = "wide line";\n```\n', 'auto 22ch auto 2lh'],
      ['no language, one line', '```\nx\n```\n', 'auto 1ch auto 1lh'],
      ['indented', '    a\n    bb\n', 'auto 2ch auto 2lh'],
      ['empty: no line to size', '```js\n```\n', null],
    ])('code block size until laid out: %s', (_name, text, size) => {
      const el = renderDom(text).querySelector<HTMLElement>('pre > code')!;
      expect(el.hasAttribute('data-lazy') ? el.style.containIntrinsicSize : null).toBe(size);
    });
  });

  test('deep indentation inside a fenced block is code, not nesting', () => {
    const doc = renderDom('```yaml\n' + nestedList(200) + '\n```\n');
    expect(doc.querySelector('pre > code')!.textContent).toBe(nestedList(200) + '\n');
  });

  test('moderate nesting still renders as Markdown', () => {
    expect(renderDom(nestedList(20)).querySelectorAll('li')).toHaveLength(20);
  });
});

describe('rendering in parts', () => {
  const fixtures = join(__dirname, 'fixtures');
  // Definitions make the whole text render at once: the fixtures without them take the parts path.
  const withoutDefinitions = (text: string) => text.replace(/^.*\]:.*$/gm, '');
  const table = (n: number) => `| a${n} | b |\n|---|---|\n| 2 | 1 |\n| 1 | 2 |\n`;
  const cases: [string, string][] = [
    ...readdirSync(fixtures).map((name): [string, string] => [`fixture ${name}`, withoutDefinitions(readFileSync(join(fixtures, name, 'input.md'), 'utf8'))]),
    ['front matter, then code blocks opening later parts', '---\ntitle: x\n---\n\n```\ncode\n```\n\n```js\nmore\n```\n\n```\nlast\n```\n'],
    ['tables in several parts', [table(0), 'Text.', table(1), '# H', table(2)].join('\n')],
    ['raw HTML shown as text in several parts', '<script>a</script>\n\nText.\n\n<iframe src="x"></iframe>\n\nMore <blink>b</blink>.\n'],
    ['headings across parts', '# A\n\npara\n\n## B\n\npara\n\n# C\n\n### D\n\ntext\n'],
    ['a part that renders nothing', 'para\n\n<!-- end -->\n'],
  ];
  test.each(cases)('%s: the same markup and run data as one run', async (_name, source) => {
    const tableView = { f: {}, s: { '2:2': { col: 0, dir: 'asc' } } };
    const { content: wholeContent, data: wholeData } = testEngine.renderMarkdown(source, tableView);
    const whole = renderToStaticMarkup(<>{wholeContent}</>);
    if (source.startsWith('| a0')) expect(whole).toContain('data-tbl="2"');
    for (const size of [1, 2, 3]) {
      const { content, data } = await testEngine.renderMarkdownAsync(source, tableView, size);
      expect(renderToStaticMarkup(<>{content}</>)).toBe(whole);
      expect(data.htmlText).toEqual(wholeData.htmlText);
    }
  });
});

describe('remembered pieces', () => {
  // Long enough to be parsed in pieces; the stages change the trees they get, which a later render must not see.
  const sections = (n: number, extra = '') =>
    Array.from({ length: n }, (_, i) => `## Part ${i}\n\nSome *text* of part ${i} with [a link][l${i % 3}] and \`code\`.${extra}\n\n- one ${i}\n\n- two ${i}\n\n`).join('');
  const cases: [string, string][] = [
    ['a loose list joined across pieces', `${sections(200)}- last\n`],
    ['labels defined at the end, used in every piece', `${sections(200)}[l0]: /zero\n[l1]: /one "One"\n[l2]: /two\n`],
    ['footnotes used before their definitions', `${sections(150, ' Note[^a].')}[^a]: The note.\n`],
  ];
  const markupOf = (source: string) => renderToStaticMarkup(<>{testEngine.renderMarkdown(source).content}</>);
  const markupAsync = async (source: string) => renderToStaticMarkup(<>{(await testEngine.renderMarkdownAsync(source)).content}</>);
  const fresh = (source: string) => {
    clearPieceCaches();
    return markupOf(source);
  };

  test.each(cases)('%s: rendering again, and after an edit, gives what a fresh render gives', async (_name, source) => {
    const edited = source.replace('of part 30 ', 'of the edited part 30 ');
    expect(splitPieces(source).length).toBeGreaterThan(2);
    const [before, after] = [fresh(source), fresh(edited)];
    clearPieceCaches();
    expect(markupOf(source)).toBe(before);
    expect(markupOf(source)).toBe(before);
    expect(await markupAsync(source)).toBe(before);
    expect(markupOf(edited)).toBe(after);
    expect(await markupAsync(edited)).toBe(after);
    expect(markupOf(source)).toBe(before);
  });
});

describe('parsed on threads', () => {
  // Stand-in threads that parse as the page's worker script does, answering later and out of order.
  class ParsingWorker extends EventTarget {
    private sent = 0;
    postMessage({ id, text }: { id: number; text: string }): void {
      const delay = (this.sent++ * 7) % 4;
      setTimeout(() => this.dispatchEvent(new MessageEvent('message', { data: { id, json: JSON.stringify(parseText(text)) } })), delay);
    }
    terminate(): void {}
  }
  beforeEach(() => vi.stubGlobal('Worker', ParsingWorker));
  afterEach(() => vi.unstubAllGlobals());

  // A line long enough to send the text to the threads.
  const long = `${'word '.repeat(LONG_LINE_CHARS / 5 + 10)}\n\n`;
  const part = (i: number) => `## Part ${i}\n\nText of part ${i} with [a link][l${i % 4}], [l${(i + 1) % 4}] and <b>tags</b>.\n\n- item ${i}\n\n`;
  const parts = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => part(from + i)).join('');
  test.each<[string, string]>([
    ['labels defined at the end', `${parts(0, 120)}${long}[l0]: /zero\n[l1]: /one "One"\n[l2]: /two\n`],
    ['labels defined in the middle, one twice, one never', `${parts(0, 60)}[l1]: /first\n\n${long}${parts(60, 90)}[l1]: /second\n[l0]: </zero>\n\n${parts(90, 120)}`],
    ['labels defined at the start, raw HTML across blocks', `[l2]: /two\n[l3]: /three\n\n<div>\n\n${parts(0, 80)}</div>\n\n${long}${parts(80, 120)}`],
    ['a footnote among the labels', `${parts(0, 80)}Note[^n].\n\n${long}[^n]: The note, [l0].\n\n[l0]: /zero\n${parts(80, 100)}`],
    ['a tag left open, its name closed in later pairs', `<p align="center">\n\n${parts(0, 60)}${long}${parts(60, 120).replace(/- item (\d+)/g, '<p>item $1</p>')}[l0]: /zero\n`],
    ['a long table cut between its rows, among the labels', `${parts(0, 40)}| a | b |\n|---|---|\n${Array.from({ length: 600 }, (_, i) => `| ${i} | [l${i % 4}] |\n`).join('')}\n${long}${parts(40, 80)}[l0]: /zero\n`],
    ['a long table cut between its rows, nothing defined', `${parts(0, 40).replace(/\[/g, '(')}| a | b |\n|---|---|\n${Array.from({ length: 600 }, (_, i) => `| ${i} | **${i}** |\n`).join('')}\n${long}end\n`],
    // The code's line looks like a definition: the note's piece is parsed again, knowing other labels.
    ['a footnote whose piece is parsed again', `${parts(0, 80)}Note[^n].\n\n[^n]: The note, [l3].\n\n[l0]: /zero\n\n${long}${parts(80, 140)}\`\`\`\n[l3]: /x\n\`\`\`\n`],
  ])('%s: the markup of a render on the page', async (_name, source) => {
    clearPieceCaches();
    const expected = renderToStaticMarkup(<>{createEngine({ tableDialect }).renderMarkdown(source).content}</>);
    clearPieceCaches();
    const { content } = await createEngine({ tableDialect }).renderMarkdownAsync(source, undefined, 5);
    expect(renderToStaticMarkup(<>{content}</>)).toBe(expected);
  });
});

test('random texts of block openers give the same markup and run data in parts of 1 and 200 as in one run', async () => {
  for (const source of randomTexts(150, 5)) {
    const whole = testEngine.renderMarkdown(source);
    const markup = renderToStaticMarkup(<>{whole.content}</>);
    for (const size of [1, 200]) {
      // An engine that kept no blocks of the text converts all of them, in parts.
      const { content, data } = await createEngine({ tableDialect }).renderMarkdownAsync(source, undefined, size);
      expect(renderToStaticMarkup(<>{content}</>) === markup || [source, size]).toBe(true);
      expect(data.htmlText).toEqual(whole.data.htmlText);
      expect(data.tables).toBe(whole.data.tables);
    }
  }
});

/** Lines of raw HTML around blocks, links and pictures defined elsewhere, a table: texts of them mix up units. */
const rawHtmlLines = [
  '<div>', '</div>', '<p>', '</p>', '<p align="center">', '<img src="https://a.example/a.png">', '<a href="https://x.example">', '</a>',
  '<span>', '</span>', '<details>', '</details>', '<summary>s</summary>', '<script>', '</script>', 'para', '', '', '', '- a', '> q',
  '```', '<table>', '</table>', '<tr><td>x</td></tr>', '<b>x</b>', '<!-- c -->', '<foo>', '</foo>', '<br>', '<em>', '</em>',
  '<p align="center">\n<img src="https://a.example/b.png">', '</p>\n<h1>T</h1>', '<a href="https://z.example"><img src="https://a.example/c.png"></a>',
  '[d]: https://d.example/u', 'see [d]', '[E f]: /e "t"', 'an [e  F] and ![d]', '| a |\n|---|\n| 1 |',
];

// Without a byte-order mark: the engine's parse counts it in source ranges, the processor's own parse does not.
const rawHtmlTexts = () =>
  [...randomTexts(100, 77, rawHtmlLines), ...randomTexts(100, 78, rawHtmlLines).map((t) => t.replace(/\n(?!\n)/g, '\n\n'))].filter((t) => !t.startsWith('\uFEFF'));

test('random texts of raw HTML around blocks give the markup of one run when converted in units', () => {
  for (const source of rawHtmlTexts()) {
    const { processor } = createEngine({ tableDialect });
    const { value, data } = preprocessSource(source);
    const file = new VFile({ value, data });
    const one = renderToStaticMarkup(<>{processor.stringify(processor.runSync(processor.parse(file), file), file) as ReactNode}</>);
    const kept = renderToStaticMarkup(<>{createEngine({ tableDialect }).renderMarkdown(source).content}</>);
    expect(kept === one || source).toBe(true);
  }
});

test('the stages that take a huge run in parts give the blocks of one call over it', () => {
  // Parts of two top-level nodes: pictures linked by raw HTML next to them, pictures and links defined far below,
  // front matter, footnotes and tables meet the cuts between parts.
  const fixtures = join(__dirname, 'fixtures');
  const texts = [
    ...rawHtmlTexts(),
    ...readdirSync(fixtures).map((name) => readFileSync(join(fixtures, name, 'input.md'), 'utf8')),
    '---\ntitle: x\n---\n\n![a][p]\n\n<a href="https://x.example">\n<img src="https://a.example/a.png">\n</a>\n\nText[^1] and [b][l].\n\n' +
      '| a |\n|---|\n| ![b][p] |\n\n1) one\n\n> ![c][p]\n\n[^1]: Note.\n\n[p]: ./pic.png "P"\n\n[l]: https://l.example\n',
    // A picture's link tags as blocks of their own, cut at each place.
    ...[0, 1, 2].map((n) => `${'Para.\n\n'.repeat(n)}<a href="https://x.example">\n\n<img src="https://a.example/a.png">\n\n</a>\n\nEnd.\n`),
  ];
  let parted = 0;
  for (const source of texts) {
    const { value, data } = preprocessSource(source);
    const convert = (size: number) => blockStagesOf(tableDialect, size).cache.convert(parseMarkdown(source), value, data);
    const whole = convert(Infinity);
    const inParts = convert(2);
    expect(inParts === null ? null : inParts.html).toEqual(whole === null ? null : whole.html);
    expect(inParts?.data).toEqual(whole?.data);
    if (whole && (whole.html.children?.length ?? 0) > 4) parted++;
  }
  expect(parted).toBeGreaterThan(100);
});

test('raw HTML holding thousands of blocks, converted ahead in parts, gives the markup of one run', async () => {
  // Links to a later definition, tables, lists, code, headings, inline and nested raw HTML, an image, a quote.
  const kinds = [
    (i: number) => `Para ${i} with [a link][d], *emph* and <b>bold</b>.`,
    (i: number) => `| t${i} | u |\n|:--|--:|\n| ${i} | x |`,
    (i: number) => `- item ${i}\n- [ ] task`,
    () => '```js\ncode\n```',
    (i: number) => `## Head ${i}`,
    (i: number) => `<span>in ${i}</span>`,
    (i: number) => `> quote ${i}\n>\n> ![pic](p${i}.png)`,
  ];
  const blocks = (from: number, n: number) => Array.from({ length: n }, (_, i) => kinds[(from + i) % kinds.length](from + i)).join('\n\n');
  const noted = (from: number, n: number) => Array.from({ length: n }, (_, i) => `Para ${from + i} noted[^n${(from + i) % 7}].`).join('\n\n');
  const notes = [...Array.from({ length: 7 }, (_, i) => `[^n${i}]: Note ${i}.`), '[^late]: The late note.'].join('\n\n');
  const sources = [
    // An element holding more blocks than a part, one of them an element holding more again.
    `# Top\n\n<div align="center">\n\n${blocks(0, AHEAD_BLOCKS + 300)}\n\n<div>\n\n${blocks(5000, AHEAD_BLOCKS + 20)}\n\n</div>\n\n` +
      `${blocks(9000, 40)}\n\n</div>\n\nAfter [a link][d].\n\n[d]: https://d.example/u "t"\n`,
    // More blocks than a part at the top of a run (a render at once converts in one run), and such an element.
    `${blocks(0, AHEAD_BLOCKS + 7)}\n\n<div>\n\n${blocks(7000, AHEAD_BLOCKS + 1)}\n\n</div>\n\n[d]: /u\n\n[d]: /v\n`,
    // Footnotes referred to before such elements, in them and after them: they number in the order they are met,
    // the notes first met in the blocks before an element ahead of those first met in it.
    `Before[^n5] and [a link][d].\n\n<div>\n\n${noted(3, 40)}\n\n<div>\n\n${noted(100, AHEAD_BLOCKS + 5)}\n\nLate[^late].\n\n</div>\n\n` +
      `${noted(0, AHEAD_BLOCKS + 2)}\n\n</div>\n\nAfter[^late][^n1].\n\n${notes}\n\n[d]: /u\n`,
    `${noted(4, AHEAD_BLOCKS + 3)}\n\nA [link][d].\n\n${notes}\n\n[d]: /u\n`,
  ];
  for (const source of sources) {
    const { processor } = createEngine({ tableDialect });
    const { value, data } = preprocessSource(source);
    const file = new VFile({ value, data });
    const one = renderToStaticMarkup(<>{processor.stringify(processor.runSync(processor.parse(file), file), file) as ReactNode}</>);
    expect(one).toMatch(/href="(https:\/\/d\.example)?\/u"/);
    expect(renderToStaticMarkup(<>{createEngine({ tableDialect }).renderMarkdown(source).content}</>)).toBe(one);
    expect(renderToStaticMarkup(<>{(await createEngine({ tableDialect }).renderMarkdownAsync(source)).content}</>)).toBe(one);
  }
});

test('random edits of texts with footnotes give, kept units and all, the markup and run data of one run', async () => {
  // References before and after their notes, twice in a row, in headings, links, quotes, lists, tables and raw HTML;
  // notes referring to notes, quoted, in a list item, defined twice, one holding a table (the text then converts in
  // one run); a reference to no note.
  const lines = [
    'para', '', '', '', 'See[^a].', 'Both[^a] and[^b].', 'Again[^b][^b].', '# Head[^c]', '*emph[^d]*', '[link[^a]](/u)',
    '> Quoted[^e].', '- item[^c]', '  more[^f]', '| t |\n|---|\n| [^b] |', '<b>x[^d]</b>', '<div>\n\nin[^a]\n\n</div>',
    'None[^zz].', '[^a]: Note a.', '[^b]: Note b, see[^c].', '[^c]: Note c.', '> [^d]: Quoted note d[^a].',
    '- [^e]: Listed note e.', '[^f]: Note f\n\n    its second paragraph[^g].', '[^g]: Note g <span>x</span>.', '[^a]: Again a.',
    '[^i]: Pictures ![x][p] and <img src="b.png"> <a href="/l"><img src="c.png"></a>.', 'Ref i[^i].', '[p]: /p.png',
  ];
  const rare = ['[^h]: A table\n\n    | x |\n    |---|\n    | 1 |', 'Ref h[^h].'];
  let state = 41;
  const random = () => ((state = (state * 1664525 + 1013904223) >>> 0) / 2 ** 32);
  const pick = <T,>(list: readonly T[]): T => list[Math.floor(random() * list.length)];
  const oneRun = (source: string) => {
    const { processor } = createEngine({ tableDialect });
    const { value, data } = preprocessSource(source);
    const file = new VFile({ value, data });
    const content = processor.stringify(processor.runSync(processor.parse(file), file), file) as ReactNode;
    return { markup: renderToStaticMarkup(<>{content}</>), data: file.data };
  };
  installFakeBridge();
  for (let text = 0; text < 40; text++) {
    const kept = createEngine({ tableDialect });
    let doc = Array.from({ length: 5 + Math.floor(random() * 30) }, () => (random() < 0.02 ? pick(rare) : pick(lines)));
    for (let edit = 0; edit < 8; edit++) {
      const source = doc.join('\n') + '\n';
      const one = oneRun(source);
      const { content, data } = edit % 4 === 3 ? await kept.renderMarkdownAsync(source, undefined, 2) : kept.renderMarkdown(source);
      expect(renderToStaticMarkup(<>{content}</>) === one.markup || source).toBe(true);
      expect(data.htmlText).toEqual(one.data.htmlText);
      // A line added, dropped or changed.
      const at = Math.floor(random() * (doc.length + 1));
      const k = random();
      doc = k < 0.4 ? doc.toSpliced(at, 0, pick(lines)) : k < 0.7 ? doc.toSpliced(at, 1) : doc.toSpliced(at, 1, pick(lines));
    }
  }
  setBridge(null);
});

test('a definition after a byte-order mark reaches the blocks of later parts, and of a later rendering', async () => {
  const source = '\uFEFF[a]: /u\n\nFirst [a]\n';
  const whole = renderToStaticMarkup(<>{testEngine.renderMarkdown(source).content}</>);
  expect(whole).toContain('href="/u"');
  const engine = createEngine({ tableDialect });
  expect(renderToStaticMarkup(<>{(await engine.renderMarkdownAsync(source, undefined, 1)).content}</>)).toBe(whole);
  const edited = source.replace('First', 'Then');
  expect(renderToStaticMarkup(<>{(await engine.renderMarkdownAsync(edited, undefined, 1)).content}</>)).toContain('href="/u"');
});

test('tables rendered in parts are numbered through the document, a table view applying to its own', async () => {
  const source = Array.from({ length: 6 }, (_, i) => `# ${i}\n\n| n |\n|---|\n| ${i} |\n| ${i + 1} |\n`).join('\n');
  const view = { f: {}, s: { '4:1': { col: 0, dir: 'desc' } } };
  const whole = renderToStaticMarkup(<>{testEngine.renderMarkdown(source, view).content}</>);
  expect(whole).toContain('data-tbl="5"');
  const { content, data } = await createEngine({ tableDialect }).renderMarkdownAsync(source, view, 1);
  expect(renderToStaticMarkup(<>{content}</>)).toBe(whole);
  expect(data.tables).toBe(6);
});

test.each([
  // blocks (h: raw HTML with its text, p: anything else), part size, cuts
  ['plain blocks', ['p', 'p', 'p', 'p', 'p'], 2, [0, 2, 4, 5]],
  ['never right after raw HTML', ['p', 'h<!-- table: x -->', 'p', 'p'], 1, [0, 1, 3, 4]],
  ['not inside a tag opened by one block and closed by a later one', ['h<div>', 'p', 'p', 'h</div>', 'p', 'p'], 1, [0, 5, 6]],
  ['a close tag also ends the tags opened inside it', ['h<div><span>', 'p', 'h</div>', 'p', 'p'], 1, [0, 4, 5]],
  ['void and self-closed tags open nothing', ['h<br>', 'p', 'h<img src="a"/>', 'p', 'p'], 1, [0, 2, 4, 5]],
  ['an unclosed tag stops further cuts', ['p', 'p', 'h<details>', 'p', 'p'], 1, [0, 1, 2, 5]],
])('partCuts: %s', (_name, kinds, size, cuts) => {
  const blocks = kinds.map((k) => (k.startsWith('h') ? { type: 'html', value: k.slice(1) } : { type: 'paragraph' }));
  expect(partCuts(blocks, size)).toEqual(cuts);
});

describe('the top of a document alone', () => {
  const CHARS = 200;
  const paras = (n: number, from = 0) => Array.from({ length: n }, (_, i) => `## Heading ${from + i}\n\nParagraph ${from + i} with *some* text.\n`).join('\n');
  const table = '| a | b |\n|---|---|\n| 2 | 1 |\n| 1 | 2 |\n';
  const items = (n: number, after = '') => Array.from({ length: n }, (_, i) => `- item ${i}${after}`).join('\n');
  // Fold counts of the top's last section may be smaller, and its sections close at the top's end.
  const comparable = (markup: string) => markup.replace(/ data-hidden-count="\d+"/g, '').replace(/(\s*<\/section>)*\s*$/, '');
  test.each([
    ['headed paragraphs', paras(30)],
    ['a logo in raw HTML first', `<p align="center">\n<img src="logo.png" width="80">\n</p>\n\n${paras(30)}`],
    ['an image tag never closed first', `<img src="logo.png">\n\n${paras(30)}\n<div>\n\nx\n\n</div>\n`],
    ['front matter first', `---\ntitle: x\n---\n\n${paras(30)}`],
    ['tables with a sorted view', `${table}\nText.\n\n${table}\n${paras(30)}`],
    ['a tight list before the cut', `- a\n- b\n\n${paras(30)}`],
    ['a link defined at the end', `See [x] and [y][].\n\n${paras(30)}\n[x]: https://x.example/ "X"\n\n> [y]: <https://y.example/>\n`],
    ['a label defined twice: the first counts', `[x]: https://first.example/\n\nSee [x].\n\n${paras(30)}\n[x]: https://second.example/\n`],
    ['a definition line inside later code is none', `See [x].\n\n${paras(30)}\n\`\`\`\n[x]: https://code.example/\n\`\`\`\n`],
    ['definitions the top does not use', `${paras(30)}\n[z]: https://z.example/\n\nSee [z].\n`],
    ['links defined in a loose list item and a quote far below', `See [x] and [y].\n\n${paras(30)}\n- a\n\n  [x]: https://x.example/\n- b\n\n${paras(30, 30)}\n> [y]: https://y.example/\n`],
  ])('%s: the first blocks as the whole shows them', async (_name, source) => {
    const tableView = { f: {}, s: { '2:1': { col: 0, dir: 'asc' as const } } };
    const top = await testEngine.renderTop(source, tableView, CHARS);
    expect(top).not.toBeNull();
    const shown = renderToStaticMarkup(<>{top!.content}</>);
    const whole = renderToStaticMarkup(<>{testEngine.renderMarkdown(source, tableView).content}</>);
    expect(shown.length).toBeLessThan(whole.length / 2);
    expect(comparable(whole).startsWith(comparable(shown))).toBe(true);
  });

  test('a list across the wanted length: the top ends soon after it, not a whole length later', async () => {
    // Its parse is what the first content waits for.
    const source = `${paras(3)}\n${items(12)}\n\n${paras(40, 3)}`;
    const shown = renderToStaticMarkup(<>{(await testEngine.renderTop(source, undefined, CHARS))!.content}</>);
    const whole = renderToStaticMarkup(<>{testEngine.renderMarkdown(source).content}</>);
    expect(shown).toContain('item 11');
    expect(shown).not.toContain('Heading 4');
    expect(comparable(whole).startsWith(comparable(shown))).toBe(true);
  });

  test('links defined later are links in the top, with the first definition of each', async () => {
    const source = `See [x], [y][] and [Z].\n\n${paras(30)}\n[x]: https://x.example/ "X"\n\n> [y]: <https://y.example/>\n\n[z]: https://z.example/\n\n[z]: https://late.example/\n`;
    const top = renderToStaticMarkup(<>{(await testEngine.renderTop(source, undefined, CHARS))!.content}</>);
    for (const href of ['https://x.example/', 'https://y.example/', 'https://z.example/']) expect(top).toContain(`href="${href}"`);
    expect(top).toContain('title="X"');
    expect(top).not.toContain('late.example');
  });

  test('in a long text, links defined many pieces below the top take the first real definition of each', async () => {
    const source =
      `See [x], [y] and [z].\n\n${paras(800)}\n\`\`\`\n[y]: https://code.example/\n\`\`\`\n\n${paras(1500, 800)}\n` +
      `[x]: https://x.example/\n\n- item\n\n  [y]: https://y.example/ "Y"\n\n${paras(800, 2300)}\n[x]: https://late.example/\n\n[z]: https://z.example/\n`;
    const top = await testEngine.renderTop(source, undefined, CHARS);
    expect(top).not.toBeNull();
    const shown = renderToStaticMarkup(<>{top!.content}</>);
    for (const href of ['https://x.example/', 'https://y.example/', 'https://z.example/']) expect(shown).toContain(`href="${href}"`);
    expect(shown).not.toMatch(/code\.example|late\.example/);
    expect(shown).toContain('title="Y"');
  });

  test('random texts of definitions below the top, in and out of blocks, give the top the whole\'s links and footnote numbers', async () => {
    // Each way a definition line may stand: most define, some only look like it.
    const contexts = [
      (d: string) => `${d}\n`,
      (d: string) => `A paragraph line\n${d}\n`,
      (d: string) => `\`\`\`\n${d}\n\`\`\`\n`,
      (d: string) => `- an item\n\n  ${d}\n`,
      (d: string) => `- an item\n  ${d}\n`,
      (d: string) => `> ${d}\n`,
      (d: string) => `    ${d}\n`,
      (d: string) => `<div>\n${d}\n</div>\n`,
      (d: string) => `${d}\n"A title"\n`,
      (d: string) => `| a | b |\n|---|---|\n| ${d} | x |\n`,
    ];
    let seed = 7;
    const next = (n: number) => ((seed = (seed * 1103515245 + 12345) % 2147483648), seed % n);
    let withNotes = 0;
    for (let round = 0; round < 150; round++) {
      const labels = [...Array.from({ length: 4 }, (_, i) => `l${i}`), '^f0', '^f1'];
      let source = `Links: ${labels.map((l) => `[${l}]`).join(', ')}.\n\n${paras(3 + next(20), 1000)}\n`;
      for (let i = 0; i < 12; i++) {
        const label = labels[next(labels.length)];
        source += `${contexts[next(contexts.length)](`[${label}]: /u${round}-${i}`)}\n${paras(next(4), 100 * i)}\n`;
      }
      const top = await testEngine.renderTop(source, undefined, CHARS);
      if (!top) continue;
      const shown = renderToStaticMarkup(<>{top.content}</>);
      const whole = renderToStaticMarkup(<>{testEngine.renderMarkdown(source).content}</>);
      expect(comparable(whole).startsWith(comparable(shown)), source).toBe(true);
      if (shown.includes('data-footnote-ref')) withNotes++;
    }
    // Tops that show footnote references were among them.
    expect(withNotes).toBeGreaterThan(10);
  });

  test.each([
    ['a tight list', `${items(60)}\n`],
    ['a tight list with nested lists and CRLF endings', `${items(60, '\n  - sub')}\n`.replace(/\n/g, '\r\n')],
    ['a list loose from its start', `${items(60).replace(/\n/g, '\n\n')}\n`],
    ['a tight list ended by a paragraph', `${items(60)}\n\n\nThe end.\n\n- another list\n`],
    // The top's text holds one item and the blank lines after it: the next item makes the whole's list loose.
    ['a list whose first item is parted from the rest by two blank lines', `${'An opening paragraph. '.repeat(8)}and more and more \n\n- item\n\n\n${items(60)}\n`],
    ['an ordered list', `${items(60).replace(/- item (\d+)/g, (_m, n) => `${Number(n) + 3}. item ${n}`)}\n`],
  ])('%s running on past the top: the top ends between two of its items, as the whole shows them', async (_name, source) => {
    const top = await testEngine.renderTop(source, undefined, CHARS);
    expect(top).not.toBeNull();
    // The list's own range differs (the top's ends early); its items are the whole's.
    const listless = (markup: string) => markup.replace(/<(ul|ol)\b[^>]*>/g, '<$1>');
    const shown = listless(renderToStaticMarkup(<>{top!.content}</>)).replace(/\s*<\/(?:ul|ol)>\s*$/, '');
    const whole = listless(renderToStaticMarkup(<>{testEngine.renderMarkdown(source).content}</>));
    expect(shown.length).toBeLessThan(whole.length / 2);
    expect(shown).toMatch(/<\/li>$/);
    expect(whole.startsWith(shown)).toBe(true);
  });

  test.each([
    ['a table first', ''],
    ['a table after a paragraph', 'Intro.\n\n'],
    ['a table with CRLF endings', ''],
  ])('%s, running on past the top: the top ends between two of its rows', async (name, before) => {
    const rows = Array.from({ length: 200 }, (_, i) => `| r${i} | ${i} |`).join('\n');
    let source = `${before}| Name | N |\n|---|--:|\n${rows}\n\nAfter.\n`;
    if (name.includes('CRLF')) source = source.replace(/\n/g, '\r\n');
    const top = await testEngine.renderTop(source, undefined, CHARS);
    expect(top).not.toBeNull();
    const shown = renderToStaticMarkup(<>{top!.content}</>);
    const cells = (markup: string) => [...markup.matchAll(/>(r\d+)</g)].map((m) => m[1]);
    const whole = cells(renderToStaticMarkup(<>{testEngine.renderMarkdown(source).content}</>));
    expect(whole).toHaveLength(200);
    expect(cells(shown).length).toBeGreaterThan(2);
    expect(cells(shown).length).toBeLessThan(100);
    expect(whole.slice(0, cells(shown).length)).toEqual(cells(shown));
    if (before) expect(shown).toContain('Intro.');
    expect(shown).not.toContain('After.');
  });

  test.each([
    ['a short text', paras(2)],
    ['a footnote given in the top', `Note[^1].\n\n[^1]: The note.\n\n${paras(30)}`],
    ['a tight list made loose after the top', `${items(60)}\n\n- last\n`],
    ['a tight list with a blank line inside a later item', `${items(60)}\n- last\n\n  more of the last\n`],
    ['a tight list with a blank line before a later nested item', `${items(60)}\n- last\n\n  - nested\n`],
    ['a tag opened in the top and closed after it', `<details>\n\n${paras(30)}\n</details>\n`],
    ['a long table inside fenced code', `\`\`\`\n\n${'| a | b |\n|---|---|\n'}${'| 1 | 2 |\n'.repeat(150)}\`\`\`\n`],
    ['a long table in a quote', `> | a | b |\n> |---|---|\n${'> | 1 | 2 |\n'.repeat(150)}`],
    ['a code block over half the text', `\`\`\`\n${'code line\n'.repeat(80)}\`\`\`\n\n${paras(3)}`],
  ])('%s: none', async (_name, source) => {
    expect(await testEngine.renderTop(source, undefined, CHARS)).toBeNull();
  });

  test('footnotes given after the top: the top shows their references numbered as the whole numbers them, without the list', async () => {
    const source = `Notes[^b] and[^a], again[^b].\n\n${paras(30)}\n[^a]: First given.\n\n[^b]: Second given.\n`;
    const top = await testEngine.renderTop(source, undefined, CHARS);
    expect(top).not.toBeNull();
    const shown = renderToStaticMarkup(<>{top!.content}</>);
    const whole = renderToStaticMarkup(<>{testEngine.renderMarkdown(source).content}</>);
    const refs = (markup: string) => [...markup.matchAll(/<a [^>]*data-footnote-ref[^>]*>(\d+)<\/a>/g)].map((m) => m[0]);
    expect(refs(shown)).toHaveLength(3);
    expect(refs(whole).slice(0, 3)).toEqual(refs(shown));
    expect(whole).toMatch(/data-footnotes[^]*Second given/);
    expect(shown).not.toMatch(/Second given|data-footnotes/);
  });

  test('a long table with a sorted view: none (the first rows are others)', async () => {
    const source = `| a | b |\n|---|---|\n${Array.from({ length: 150 }, (_, i) => `| ${i} | x |`).join('\n')}\n`;
    expect(await testEngine.renderTop(source, undefined, CHARS)).not.toBeNull();
    expect(await testEngine.renderTop(source, { f: {}, s: { '0': { col: 0, dir: 'desc' } } }, CHARS)).toBeNull();
  });
});

test.each([
  // source lengths of the blocks, most blocks, most characters, blocks in each part
  ['cut by count', [10, 10, 10, 10, 10], 2, 1000, [2, 2, 1]],
  ['cut by characters', [400, 400, 400, 100, 100], 200, 1000, [2, 3]],
  ['a block longer than the characters is a part of its own', [10, 5000, 10, 10], 200, 1000, [1, 1, 2]],
  ['blocks without a source range count nothing', [-1, -1, -1], 200, 1, [3]],
  ['no blocks, no parts', [], 200, 1000, []],
])('blockParts: %s', (_name, sizes, count, chars, lengths) => {
  let at = 0;
  const blocks = sizes.map((size) => {
    if (size < 0) return { type: 'paragraph' };
    const position = { start: { line: 1, column: 1, offset: at }, end: { line: 1, column: 1, offset: at + size } };
    at += size;
    return { type: 'paragraph', position };
  });
  expect(blockParts(blocks, count, chars).map((part) => part.length)).toEqual(lengths);
});
