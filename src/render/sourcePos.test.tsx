import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, test } from 'vitest';
import { rangeAttr, renderDom, sliceOf, spell, variants } from './testing/dom';
import { contentReason, setextUnderline } from './sourcePos';

interface RangeCase {
  name: string;
  md: string;
  selector: string;
  attr: string;
  /** Which of the matching elements (default: 0). */
  index?: number;
  slice: string;
  /** Front matter only exists at the very start. */
  atStart?: boolean;
}

const rangeCases: RangeCase[] = [
  { name: 'paragraph', md: 'Some *a* _b_ __c__\n', selector: 'p', attr: 'data-pos', slice: 'Some *a* _b_ __c__' },
  { name: 'paragraph block', md: 'Some *a* _b_ __c__\n', selector: 'p', attr: 'data-blockpos', slice: 'Some *a* _b_ __c__' },
  { name: 'paragraph diff', md: 'Some *a* _b_ __c__\n', selector: 'p', attr: 'data-diffpos', slice: 'Some *a* _b_ __c__' },
  { name: 'two-line paragraph', md: 'one\ntwo\n', selector: 'p', attr: 'data-pos', slice: 'one\ntwo' },
  { name: 'emoji inside', md: 'a 😀 *b* 漢\n\nnext\n', selector: 'p', attr: 'data-pos', index: 1, slice: 'next' },
  { name: 'ATX heading', md: '## Title ##\n', selector: 'h2', attr: 'data-pos', slice: '## Title ##' },
  { name: 'setext heading', md: 'Title\n=====\n', selector: 'h1', attr: 'data-pos', slice: 'Title\n=====' },
  { name: 'tight item', md: '- one\n- two\n', selector: 'li', attr: 'data-pos', index: 1, slice: '- two' },
  { name: 'tight list', md: '- one\n- two\n', selector: 'ul', attr: 'data-blockpos', slice: '- one\n- two' },
  { name: 'loose paragraph', md: '- a\n\n- b\n', selector: 'li p', attr: 'data-pos', index: 1, slice: 'b' },
  { name: 'loose item', md: '- a\n\n- b\n', selector: 'li', attr: 'data-blockpos', index: 0, slice: '- a' },
  { name: 'nested item', md: '- a\n  - b\n', selector: 'li li', attr: 'data-pos', slice: '- b' },
  { name: 'outer item', md: '- a\n  - b\n', selector: 'li', attr: 'data-diffpos', slice: '- a\n  - b' },
  { name: 'ordered item', md: '3) x\n4) y\n', selector: 'li', attr: 'data-pos', index: 1, slice: '4) y' },
  { name: 'item in quote', md: '> - a\n> - b\n', selector: 'li', attr: 'data-pos', index: 1, slice: '- b' },
  { name: 'quote', md: '> - a\n> - b\n', selector: 'blockquote', attr: 'data-blockpos', slice: '> - a\n> - b' },
  { name: 'paragraph in quote', md: '> quote\n> more\n', selector: 'blockquote p', attr: 'data-pos', slice: 'quote\n> more' },
  { name: 'setext in quote', md: '> Title\n> ---\n', selector: 'h2', attr: 'data-pos', slice: 'Title\n> ---' },
  { name: 'task item', md: '- [x]\n', selector: 'li', attr: 'data-pos', slice: '- [x]' },
  { name: 'task item with text', md: '- [ ] todo\n', selector: 'li', attr: 'data-pos', slice: '- [ ] todo' },
  { name: 'header cell', md: '| a | b |\n|---|---|\n| x | yy |\n', selector: 'th', attr: 'data-cellpos', slice: 'a' },
  { name: 'body cell', md: '| a | b |\n|---|---|\n| x | *yy* |\n', selector: 'td', attr: 'data-cellpos', index: 1, slice: '*yy*' },
  { name: 'table', md: '| a |\n|---|\n| x |\n', selector: 'table', attr: 'data-tablepos', slice: '| a |\n|---|\n| x |' },
  { name: 'table in quote', md: '> | a |\n> |---|\n', selector: 'table', attr: 'data-tablepos', slice: '| a |\n> |---|' },
  { name: 'cell of table in item', md: '- | a |\n  |---|\n  | b |\n', selector: 'td', attr: 'data-cellpos', slice: 'b' },
  { name: 'fenced code', md: '```js\nx\n```\n', selector: 'code', attr: 'data-codepos', slice: '```js\nx\n```' },
  { name: 'fenced code block', md: '```js\nx\n```\n', selector: 'code', attr: 'data-blockpos', slice: '```js\nx\n```' },
  { name: 'indented code', md: 'p\n\n    code\n', selector: 'code', attr: 'data-codepos', slice: '    code' },
  { name: 'code in footnote-free item', md: '- x\n\n  ```\n  y\n  ```\n', selector: 'code', attr: 'data-codepos', slice: '```\n  y\n  ```' },
  { name: 'front matter', md: '---\ntitle: x\n---\n\ntext\n', selector: 'code.frontmatter', attr: 'data-codepos', slice: '---\ntitle: x\n---', atStart: true },
  { name: 'kept raw block', md: '<div>\n\ntext\n\n</div>\n', selector: 'div', attr: 'data-htmlpos', slice: '<div>\n\ntext\n\n</div>' },
  { name: 'refused raw block', md: '<span style="x">\nhi\n</span>\n', selector: 'p.html-block', attr: 'data-htmlpos', slice: '<span style="x">\nhi\n</span>' },
  { name: 'refused raw block in quote', md: '> <video>\n', selector: 'p.html-block', attr: 'data-htmlpos', slice: '<video>' },
  { name: 'definition', md: 'see [r][d]\n\n[d]: http://x "T"\n', selector: 'p.md-def', attr: 'data-htmlpos', slice: '[d]: http://x "T"' },
  { name: 'thematic break', md: 'a\n\n***\n', selector: 'hr', attr: 'data-blockpos', slice: '***' },
  { name: 'footnote paragraph', md: 'x[^n]\n\n[^n]: note\n', selector: '.footnotes p', attr: 'data-pos', slice: 'note' },
  { name: 'paragraph with footnote', md: 'x[^n]\n\n[^n]: note\n', selector: 'p', attr: 'data-pos', slice: 'x[^n]' },
  { name: 'paragraph with raw img', md: 'a <img src="x.png" width="3"> b\n', selector: 'p', attr: 'data-pos', slice: 'a <img src="x.png" width="3"> b' },
  { name: 'definition after a byte-order mark', md: '\uFEFF[a]: /u\n\n[a]\n', selector: 'p.md-def', attr: 'data-htmlpos', slice: '[a]: /u', atStart: true },
  { name: 'heading after a byte-order mark', md: '\uFEFF# T\n\ntext\n', selector: 'p', attr: 'data-pos', slice: 'text', atStart: true },
  { name: 'setext heading after a definition', md: '[foo]: /url\nbar\n===\n', selector: 'h1', attr: 'data-pos', slice: 'bar\n===' },
  { name: 'second raw element of one block', md: '<p align="center">a</p>\n<p align="center">b</p>\n', selector: 'p', index: 1, attr: 'data-htmlpos', slice: '<p align="center">b</p>' },
  { name: 'first raw element of one block', md: '<p align="center">a</p>\n<p align="center">b</p>\n', selector: 'p', attr: 'data-htmlpos', slice: '<p align="center">a</p>' },
  { name: 'second line break of one block', md: '<br>\n<br>\n', selector: 'br', index: 1, attr: 'data-htmlpos', slice: '<br>' },
  { name: 'second raw element of one block in a quote', md: '> <p align="center">a</p>\n> <p align="center">b</p>\n', selector: 'p', index: 1, attr: 'data-htmlpos', slice: '<p align="center">b</p>' },
  { name: 'raw element of an indented block in an item', md: '- <div>\n    <b>x</b>\n  </div>\n', selector: 'div', attr: 'data-htmlpos', slice: '<div>\n    <b>x</b>\n  </div>' },
  { name: 'raw element closed in a block that goes on', md: '<div>\n\ntext\n\n</div>\n<p align="center">b</p>\n', selector: 'div', attr: 'data-htmlpos', slice: '<div>\n\ntext\n\n</div>' },
  { name: 'raw element after one closed in the same block', md: '<div>\n\ntext\n\n</div>\n<p align="center">b</p>\n', selector: 'p', attr: 'data-htmlpos', slice: '<p align="center">b</p>' },
];

describe('source ranges cut exactly their source', () => {
  for (const variant of variants) {
    describe(variant.name, () => {
      test.each(rangeCases.filter((c) => !(c.atStart && variant.prefix)))('$name', (c) => {
        const source = variant.prefix + spell(variant, c.md);
        const doc = renderDom(source);
        const matches = Array.from(doc.querySelectorAll(c.selector)).filter((el) => {
          const range = rangeAttr(el, c.attr);
          return range !== null && range[0] >= variant.prefix.length;
        });
        const element = matches[c.index ?? 0];
        expect(element, `no ${c.selector}[${c.attr}]`).toBeDefined();
        expect(sliceOf(source, element, c.attr)).toBe(spell(variant, c.slice));
      });

      test('an empty cell sits after its pipe and one blank', () => {
        const source = variant.prefix + spell(variant, '| a | b |\n|---|---|\n| x | |\n');
        const cell = renderDom(source).querySelectorAll('td')[1];
        const [start, end] = rangeAttr(cell, 'data-cellpos')!;
        expect(end).toBe(start);
        expect(source.slice(start - 2, start + 1)).toBe('| |');
      });
    });
  }
});

describe('no two editable elements claim overlapping source', () => {
  const fixtures = join(__dirname, 'fixtures');
  test.each([
    ...readdirSync(fixtures).map((name): [string, string] => [`fixture ${name}`, readFileSync(join(fixtures, name, 'input.md'), 'utf8')]),
    ['centred paragraphs of one block', '<p align="center">a</p>\n<p align="center">b</p>\n<p align="center">c</p>\n\ntext\n'],
    ['line breaks of one block, in a quote', '> <br>\n> <br>\n> <hr>\n'],
    ['definitions before a setext heading', '[foo]: /url\n[bar]: /url\nbar\n===\n\n[foo]\n'],
  ])('%s', (_name, source) => {
    const doc = renderDom(source);
    const ranges: [number, number][] = [];
    for (const attr of ['data-pos', 'data-htmlpos', 'data-codepos', 'data-cellpos'])
      for (const el of doc.querySelectorAll(`[${attr}]`)) ranges.push(rangeAttr(el, attr)!);
    ranges.sort((a, b) => a[0] - b[0]);
    for (let i = 1; i < ranges.length; i++) expect(ranges[i][0], `${ranges[i - 1]} and ${ranges[i]}`).toBeGreaterThanOrEqual(ranges[i - 1][1]);
  });
});

interface ValueCase {
  name: string;
  md: string;
  selector: string;
  index?: number;
  attr: string;
  /** Expected value; null: the attribute is absent. */
  value: string | null;
}

const valueCases: ValueCase[] = [
  { name: 'asterisk emphasis', md: '*a* _b_ __c__\n', selector: 'em', attr: 'data-em', value: null },
  { name: 'underscore emphasis', md: '*a* _b_ __c__\n', selector: 'em', index: 1, attr: 'data-em', value: '_' },
  { name: 'underscore strong', md: '*a* _b_ __c__\n', selector: 'strong', attr: 'data-strong', value: '__' },
  { name: 'asterisk strong', md: '**c**\n', selector: 'strong', attr: 'data-strong', value: null },
  { name: 'setext =', md: 'T\n===\n', selector: 'h1', attr: 'data-setext', value: '=' },
  { name: 'setext -', md: 'T\n---\n', selector: 'h2', attr: 'data-setext', value: '-' },
  { name: 'setext - in quote', md: '> T\n> ---\n', selector: 'h2', attr: 'data-setext', value: '-' },
  { name: 'ATX', md: '# T\n', selector: 'h1', attr: 'data-setext', value: null },
  { name: 'ATX with trailing dashes', md: '## T\n', selector: 'h2', attr: 'data-setext', value: null },
  { name: 'parenthesis list', md: '1) a\n2. b\n', selector: 'ol', attr: 'data-delim', value: ')' },
  { name: 'dot list', md: '1. a\n2) b\n', selector: 'ol', attr: 'data-delim', value: null },
  { name: 'loose item', md: '- a\n\n- b\n', selector: 'li', attr: 'data-noedit', value: 'loose-list' },
  { name: 'loose item has no pos', md: '- a\n\n- b\n', selector: 'li', attr: 'data-pos', value: null },
  { name: 'item with nested list', md: '- a\n  - b\n', selector: 'li', attr: 'data-noedit', value: 'nested-list' },
  { name: 'item in quote has no blockpos', md: '> - a\n', selector: 'li', attr: 'data-blockpos', value: null },
  { name: 'item in quote has diffpos', md: '> - a\n', selector: 'li', attr: 'data-diffpos', value: '2:5' },
  { name: 'text-less task box', md: '- [x]\n', selector: 'li input', attr: 'checked', value: '' },
  { name: 'text-less open task box', md: '- [ ]\n', selector: 'li input', attr: 'checked', value: null },
  { name: 'item holding code', md: '- ```\n  x\n  ```\n', selector: 'li', attr: 'data-noedit', value: 'unsupported' },
  { name: 'item holding refused HTML', md: '- <video>\n', selector: 'li', attr: 'data-noedit', value: 'html' },
  { name: 'table in item', md: '- | a |\n  |---|\n', selector: 'table', attr: 'data-tablepos', value: null },
  { name: 'thematic break', md: '***\n', selector: 'hr', attr: 'data-noedit', value: 'hr' },
  { name: 'the pre of a code block carries no range', md: '```\nx\n```\n', selector: 'pre', attr: 'data-blockpos', value: null },
  { name: 'footnote with reference', md: 'x[^a]\n\n[^a]: one\n\n    two[^a]\n', selector: '.footnotes p', index: 1, attr: 'data-noedit', value: 'footnote-ref' },
  { name: 'code in footnote', md: 'x[^a]\n\n[^a]: one\n\n        code\n', selector: '.footnotes code', attr: 'data-noedit', value: 'footnote' },
  { name: 'code in footnote has no codepos', md: 'x[^a]\n\n[^a]: one\n\n        code\n', selector: '.footnotes code', attr: 'data-codepos', value: null },
  { name: 'footnote reference', md: 'x[^a]\n\n[^a]: one\n', selector: 'sup', attr: 'data-fnref', value: '[^a]' },
  { name: 'reference link', md: '[r][d] [d][] [d]\n\n[d]: /u\n', selector: 'a', index: 0, attr: 'data-ref-src', value: '[r][d]' },
  { name: 'collapsed reference', md: '[r][d] [d][] [d]\n\n[d]: /u\n', selector: 'a', index: 1, attr: 'data-ref-src', value: '[d][]' },
  { name: 'shortcut reference', md: '[r][d] [d][] [d]\n\n[d]: /u\n', selector: 'a', index: 2, attr: 'data-ref-src', value: '[d]' },
  { name: 'img in raw a', md: 'x <a href="/y"><img src="i.png"></a>\n', selector: 'p', attr: 'data-noedit', value: 'image-html' },
  { name: 'link title', md: '[a](/u "T")\n', selector: 'a', attr: 'data-title', value: 'T' },
  { name: 'link title moved', md: '[a](/u "T")\n', selector: 'a', attr: 'title', value: null },
];

describe('written forms and editability', () => {
  for (const variant of variants) {
    test.each(valueCases)(`${variant.name}: $name`, (c) => {
      const source = variant.prefix + spell(variant, c.md);
      const doc = renderDom(source);
      const element = doc.querySelectorAll(c.selector)[(c.index ?? 0) + (variant.prefix && c.selector === 'p' ? 1 : 0)];
      expect(element, c.selector).toBeDefined();
      let value = element.getAttribute(c.attr);
      // Ranges in these cases are relative to the case text.
      if (value && /^\d+:\d+$/.test(value) && (variant.prefix || variant.crlf)) {
        const [start, end] = rangeAttr(element, c.attr)!;
        value = `${start - variant.prefix.length}:${end - variant.prefix.length}`;
      }
      expect(value).toBe(c.value);
    });
  }

  test('refused HTML as the only content of an item shows as its text', () => {
    expect(renderDom('- <video>\n').querySelector('li')!.textContent).toBe('<video>');
  });

  test('a definition inside a quote renders nothing', () => {
    const doc = renderDom('> [d]: /u\n');
    expect(doc.querySelector('blockquote')!.textContent!.trim()).toBe('');
  });

  test('every top-level block has blockpos and diffpos, footnote items have none', () => {
    const doc = renderDom('# H\n\ntext[^1]\n\n- a\n\n***\n\n[^1]: n\n');
    for (const el of doc.querySelectorAll('[data-diffpos]')) {
      if (el.tagName !== 'LI') expect(el.getAttribute('data-blockpos')).toBe(el.getAttribute('data-diffpos'));
    }
    expect(doc.querySelector('.footnotes li')!.hasAttribute('data-diffpos')).toBe(false);
  });
});

describe('helpers', () => {
  test.each([
    ['Title\n===', '==='],
    ['Title\n> ---  ', '---'],
    ['# Title\n---', null],
    ['Title', null],
  ])('setextUnderline(%j)', (source, expected) => {
    expect(setextUnderline(source)).toBe(expected);
  });

  test('contentReason gives the first blocking node depth first', () => {
    const text = { type: 'text', value: 'a' };
    expect(contentReason([text])).toBeNull();
    expect(contentReason([{ type: 'emphasis', children: [{ type: 'html' }] }, { type: 'imageReference' }])).toBe('html');
    expect(contentReason([{ type: 'footnoteReference' }], true)).toBe('footnote-ref');
    expect(contentReason([{ type: 'image', data: { hProperties: { dataImgFixed: 'html' } } }])).toBe('image-html');
    expect(contentReason([{ type: 'code' }])).toBe('unsupported');
  });
});
