import { flushSync } from 'react-dom';
import { createRoot } from 'react-dom/client';
import { describe, expect, test, vi } from 'vitest';
import { parseMarkdown } from './pipeline';
import { testEngine } from './testing/engine';
import { filterHtmlRun, findNewDisallowedTag, htmlRunPairs, htmlTagAllowed, MAX_HTML_DEPTH, tokenizeHtml, type OpenTag, type TokenCache } from './rawHtml';
import type { MdNode } from './tree';
import { safeHref } from './safeHref';
import { renderDom } from './testing/dom';

/** The raw HTML tags a rendering of the source shows as text. */
const reported = (source: string) => testEngine.renderMarkdown(source).data.htmlText;

const openTag = (html: string) => tokenizeHtml(html)[0] as OpenTag;

describe('tokenizeHtml', () => {
  test('splits text, comments and tags with their offsets', () => {
    expect(tokenizeHtml('a<!-- c --><b x="1" y=\'2\' z=3 w>t</b >< p')).toEqual([
      { kind: 'text', value: 'a' },
      { kind: 'comment', raw: '<!-- c -->' },
      { kind: 'open', name: 'b', attrs: { x: '1', y: '2', z: '3', w: true }, raw: '<b x="1" y=\'2\' z=3 w>', at: 11, void: false },
      { kind: 'text', value: 't' },
      { kind: 'close', name: 'b', raw: '</b >', at: 33, void: undefined },
      { kind: 'text', value: '< p' },
    ].map((t) => (t.kind === 'close' ? { kind: t.kind, name: t.name, raw: t.raw, at: t.at } : t)));
  });

  test.each([
    ['<br>', true],
    ['<span/>', true],
    ['<hr >', true],
    ['<div>', false],
  ])('%s is void: %s', (html, isVoid) => {
    expect(openTag(html).void).toBe(isVoid);
  });

  test('a repeated attribute keeps its last value, names are lower case, entities stay', () => {
    expect(openTag('<A HREF="a" href="b&amp;c">').attrs).toEqual({ href: 'b&amp;c' });
  });

  test('an unclosed comment stays text', () => {
    expect(tokenizeHtml('<!-- x <b>')).toEqual([{ kind: 'text', value: '<!-- x ' }, expect.objectContaining({ kind: 'open', name: 'b' })]);
  });
});

describe('htmlTagAllowed', () => {
  test.each([
    ['<b>', true],
    ['<td colspan="2" align=left>', true],
    ['<details open>', true],
    ['<a href="https://x">', true],
    ['<a href="#top">', true],
    ['<script>', false],
    ['<img src=x>', false],
    ['<b onclick="x()">', false],
    ['<span style="color:red">', false],
    ['<div class="x">', false],
    ['<a href="x" target="_blank">', false],
    ['<a href="javascript:alert(1)">', false],
    ['<a href="  JavaScript:alert(1)">', false],
    ['<a href="java&#x09;script:x">', false], // the page gets the value decoded, where the tab goes and the scheme shows
    ['<a href="&#106;avascript:x">', false],
    ['<a href="?a=1&amp;b=2">', true],
    ['<a href="data:text/html,x">', false],
    ['<a href="vbscript:x">', false],
    ['<b href="x">', false],
  ])('%s → %s', (html, allowed) => {
    expect(htmlTagAllowed(openTag(html))).toBe(allowed);
  });
});

describe('safeHref', () => {
  test.each([
    'javascript:alert(1)',
    'JAVASCRIPT:x',
    ' \t\njavascript:x',
    '\u0000javascript:x',
    '\u001fjavascript:x',
    'java\tscript:x',
    'java\nscript:x',
    'java\u0000script:x',
    'javascript :x',
    'vbscript:msgbox',
    'VBScript:x',
    'vb\u0001script:x',
    'data:text/html;base64,PHNjcmlwdD4=',
    ' Data:x',
    'd\ta\tt\ta:x',
  ])('refuses %j', (href) => {
    expect(safeHref(href)).toBe(false);
  });

  test.each(['https://example.com', 'http://x/javascript:', '#fn-1', 'mailto:a@b', 'notes/x.md', 'file.md#data:x', '', 'javascriptx:y'])(
    'keeps %j',
    (href) => {
      expect(safeHref(href)).toBe(true);
    },
  );
});

describe('raw HTML in documents', () => {
  test('an allowed element is rebuilt with its tags recorded, and the paragraph stays editable', () => {
    const doc = renderDom('a <b>bold</b> c\n');
    const b = doc.querySelector('p > b')!;
    expect(b.textContent).toBe('bold');
    expect(b.getAttribute('data-html')).toBe('');
    expect(b.getAttribute('data-html-open')).toBe('<b>');
    expect(b.getAttribute('data-html-close')).toBe('</b>');
    expect(doc.querySelector('p')!.hasAttribute('data-pos')).toBe(true);
  });

  test('a refused inline tag shows as text around rendered content; only the open tag is reported', () => {
    const doc = renderDom('<span style="x">*hi*</span>\n');
    expect(doc.querySelector('p')!.innerHTML).toBe('&lt;span style="x"&gt;<em>hi</em>&lt;/span&gt;');
    expect(reported('<span style="x">*hi*</span>\n')).toEqual([{ line: 1, tag: '<span style="x">' }]);
  });

  test('an allowed block element wraps the Markdown between its tags', () => {
    const doc = renderDom('<div>\n\n**in**\n\n</div>\n');
    expect(doc.querySelector('div > p > strong')!.textContent).toBe('in');
    expect(doc.querySelector('div > p')!.hasAttribute('data-pos')).toBe(false);
  });

  test('a block open tag without its close tag shows its whole block as text', () => {
    const doc = renderDom('<div>\ntext\n');
    expect(doc.querySelector('p.html-block')!.textContent).toBe('<div>\ntext');
    expect(doc.querySelector('div')).toBeNull();
    expect(reported('<div>\ntext\n')).toEqual([{ line: 1, tag: '<div>' }]);
  });

  test('a disallowed element inside a kept one shows as text there and is reported', () => {
    const doc = renderDom('<div><video src="x"></video></div>\n');
    expect(doc.querySelector('div')!.textContent).toBe('<video src="x"></video>');
    expect(doc.querySelector('video')).toBeNull();
    expect(reported('<div><video src="x"></video></div>\n')).toEqual([{ line: 1, tag: '<video src="x">' }]);
  });

  test.each(['a<br>b', 'a<br/>b', 'a<span/>b'])('%s is kept without a close tag', (md) => {
    const doc = renderDom(md + '\n');
    expect(doc.querySelector('p')!.children[0].getAttribute('data-html-close')).toBeNull();
    expect(doc.querySelector('p')!.textContent).toBe('ab');
  });

  test('a lone comment renders nothing and is not reported', () => {
    const doc = renderDom('<!-- note -->\n\ntext\n');
    expect(doc.textContent!.trim()).toBe('text');
    expect(reported('<!-- note -->\n\ntext\n')).toEqual([]);
  });

  test('rows of a raw table get one tbody even across blank lines', () => {
    const doc = renderDom('<table>\n<tr><td>a</td></tr>\n\n<tr><td>b</td></tr>\n</table>\n');
    const bodies = doc.querySelectorAll('table > tbody');
    expect(bodies).toHaveLength(1);
    expect(bodies[0].querySelectorAll('tr')).toHaveLength(2);
  });

  test.each([
    ['script', '<script>alert(1)</script>\n', 'script'],
    ['event attribute', 'x <b onclick="alert(1)">y</b>\n', '[onclick]'],
    ['error handler image', '<p><img src=x onerror="alert(1)"></p> <svg onload=alert(1)>\n', '[onerror], [onload], svg'],
    ['javascript link', 'x <a href="javascript:alert(1)">y</a>\n', 'a'],
    ['control characters in scheme', 'x <a href="\u0001java\tscript:alert(1)">y</a>\n', 'a'],
    ['character references spelling a scheme', 'x <a href="&#106;ava&#x09;script:alert(1)">y</a>\n', 'a'],
    ['vbscript link', 'x <a href="vbscript:msgbox(1)">y</a>\n', 'a'],
    ['data link', 'x <a href="data:text/html,<script>alert(1)</script>">y</a>\n', 'a, script'],
    ['style element', '<style>body{display:none}</style>\n', 'style'],
    ['iframe', '<iframe src="https://x"></iframe>\n', 'iframe'],
    ['markdown javascript link', '[y](javascript:alert(1))\n', 'a[href]'],
    ['markdown link with control character', '[y](<\u0001java\tscript:alert(1)>)\n', 'script'],
    ['markdown data link', '[y](data:text/html,x)\n', 'a[href]'],
    ['markdown link spelt with a character reference', '[y](&#106;avascript:alert(1))\n', 'a[href]'],
    ['markdown reference link', '[y]\n\n[y]: vbscript:x\n', 'a[href]'],
    ['raw img inside a raw javascript link', '<a href="javascript:alert(1)">\n<img src="x.png">\n</a>\n', 'a[href]'],
  ])('%s is never executed nor kept', (_name, md, forbidden) => {
    const doc = renderDom(md);
    expect(doc.querySelectorAll(forbidden)).toHaveLength(0);
    for (const a of doc.querySelectorAll('a[href]')) expect(safeHref(a.getAttribute('href'))).toBe(true);
  });

  describe('a block holding img tags keeps its images and shows the rest as the whitelist would', () => {
    test.each([
      ['a centred title', '<h1 align="center">\n<img src="logo.png">\n<br>\nchai\n</h1>\n', ['h1 > img', 'h1 > br'], 'chai', []],
      ['text and an allowed element', '<p align="center">\nA tiny <b>library</b>. <img src="x.png">\n</p>\n', ['p > b', 'p > img'], 'A tiny library.', []],
      ['an image in a kept link', '<p align="center">\n<a href="https://x"><img src="a.png"></a> Docs\n</p>\n', ['p > a > img'], 'Docs', []],
      ['a refused tag around the image', '<div class="x">\n<img src="a.png">\ntext\n</div>\n', ['p.html-block', 'p > img'], 'text\n</div>', ['<div class="x">']],
      ['text before the first tag', '<img src="a.png">\nbelow\n', ['p > img', 'p.html-block'], 'below', []],
    ])('%s', (_name, md, selectors, text, tags) => {
      const doc = renderDom(md);
      for (const selector of selectors) expect(doc.querySelector(selector), selector).not.toBeNull();
      expect(doc.textContent).toContain(text);
      expect(reported(md)!.map((e) => e.tag)).toEqual(tags);
      // Still not editable in place, and every block says why.
      expect(doc.querySelectorAll('[data-pos],[data-htmlpos]')).toHaveLength(0);
      for (const block of doc.querySelectorAll(':scope > :not(link)')) expect(block.getAttribute('data-noedit')).toBe('image-html');
    });
  });

  test.each([
    ['valign under the name React knows', '<table>\n<tr><td valign="top">a</td></tr>\n</table>\n', 'td', 'valign', 'top'],
    ['an href with a named reference, decoded', 'x <a href="?a=1&amp;b=2">y</a>\n', 'a', 'href', '?a=1&b=2'],
    ['an href with numeric references, decoded', 'x <a href="a&#47;b&#x2F;c">y</a>\n', 'a', 'href', 'a/b/c'],
    ['an unknown reference, kept', 'x <a href="a&bogus;b">y</a>\n', 'a', 'href', 'a&bogus;b'],
    ['the open tag, as written', 'x <a href="?a=1&amp;b=2">y</a>\n', 'a', 'data-html-open', '<a href="?a=1&amp;b=2">'],
  ])('an allowed attribute reaches the page: %s', (_name, md, selector, attr, value) => {
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    try {
      expect(renderDom(md).querySelector(selector)!.getAttribute(attr)).toBe(value);
      expect(errors).not.toHaveBeenCalled();
    } finally {
      errors.mockRestore();
    }
  });

  test('a kept web link gets the copy button', () => {
    const doc = renderDom('x <a href="https://example.com">y</a>\n');
    expect(doc.querySelector('a')!.getAttribute('href')).toBe('https://example.com');
    expect(doc.querySelector('a + button[data-ui]')).not.toBeNull();
  });

  test('refused blocks in a quote are shown like top-level ones', () => {
    const doc = renderDom('> <video>\n> x\n');
    expect(doc.querySelector('blockquote > p.html-block')!.textContent).toBe('<video>\nx');
  });

  test.each([
    ['closed', (n: number) => `${'<div>\n'.repeat(n)}x\n${'</div>\n'.repeat(n)}`, MAX_HTML_DEPTH],
    ['left open', (n: number) => `${'<div>\n'.repeat(n)}x\n`, 0],
    ['left open, lines ended by lone CRs', (n: number) => `${'<div>\r'.repeat(n)}x\r`, 0],
  ])('div tags nested past the limit, %s, show as text with their lines reported', (_name, source, kept) => {
    const n = MAX_HTML_DEPTH + 50;
    const doc = renderDom(source(n));
    expect(doc.querySelectorAll('div')).toHaveLength(kept);
    const reports = reported(source(n))!;
    expect(reports).toHaveLength(n - kept);
    expect(reports.map((r) => r.line)).toEqual(Array.from({ length: n - kept }, (_, i) => kept + i + 1));
    // Mounted, the tags past the limit and the lines between them are one text node, not a node each (the page lays
    // out a long run of text nodes in time that grows with the square of their number).
    const host = document.createElement('div');
    const root = createRoot(host);
    flushSync(() => root.render(testEngine.renderMarkdown(source(n)).content));
    const deepest = [...host.querySelectorAll('div, p')].find((d) => !d.querySelector('div, p'))!;
    expect(deepest.childNodes).toHaveLength(1);
    expect(deepest.textContent!.split('<div>')).toHaveLength(n - kept + 1);
    root.unmount();
  });

  test('report entries are sorted by line and name the refused block tags too', () => {
    expect(reported('a\n\nb\n\nc\n\nd\n\ne\n\nf\n\n<video>\n\nx <span id="a">\n')).toEqual([
      { line: 13, tag: '<video>' },
      { line: 15, tag: '<span id="a">' },
    ]);
    expect(reported('<div>\n\n<b>x\n\n</div>\n')!.map((e) => e.line)).toEqual([3]);
  });
});

describe('refusals found without building', () => {
  /** The nodes of a document's top-level run that the filter's passes refuse, by the first line of their text. */
  const refusedBy = (pass: (children: MdNode[], refused: ReadonlySet<MdNode>, cache: TokenCache) => MdNode[], children: MdNode[]) => {
    const refused = new Set<MdNode>();
    const cache: TokenCache = new Map();
    for (;;) {
      const more = pass(children, refused, cache);
      if (!more.length) return [...refused].map((node) => String(node.value).split('\n')[0]);
      for (const node of more) refused.add(node);
    }
  };
  const deep = (n: number) => '<div>'.repeat(n) + '\n\ntext\n\n' + '</div>'.repeat(n);

  // Each pass refuses what it finds at once; a pass that builds stops building at its first refusal but must find
  // the same ones as a pass that only pairs (the cut points rely on it).
  test.each([
    ['nothing refused', '<div>\n\ntext\n\n</div>\n', []],
    ['text beside a pair at the top', '<div>a</div> b\n\n<span>\n\nc\n\n</span>\n', ['<div>a</div> b']],
    ['a close tag that ends the tags opened after its own', '</b>\n\n<b>\n\nx\n\n<i>\n\ny\n\n</b>\n\n</i>\n', ['</b>', '</i>']],
    ['a tag not allowed', '<script>\n\nx\n\n</script>\n\n<div>\n\ny\n\n</div>\n', ['<script>']],
    // The tags past the limit show as text inside the deepest element.
    ['past the depth limit', deep(MAX_HTML_DEPTH + 2) + '\n\n</div>\n', ['</div>']],
    ['an open tag pairing with nothing', '<p align="center">\nTitle\n<p>\n\n# Head\n\n</a>\n</p>\n', ['<p align="center">', '</a>']],
  ])('%s', (_name, source, refused) => {
    const children = parseMarkdown(source).children as MdNode[];
    const built = refusedBy((c, r, cache) => filterHtmlRun(c, false, r, cache).refused, children);
    const paired = refusedBy((c, r, cache) => htmlRunPairs(c, r, cache).refused, children);
    expect(paired).toEqual(built);
    expect(built).toEqual(refused);
  });
});

describe('findNewDisallowedTag', () => {
  test.each([
    ['adds a second copy of a disallowed tag', 'a <span id="x"> b <span id="x">', 'a <span id="x"> b', '<span id="x">'],
    ['keeps the same disallowed tags', 'b <span id="x"> a', 'a <span id="x"> b', null],
    ['adds an allowed tag', 'a <b>b</b>', 'a', null],
    ['adds a plain img', 'a <img src="x.png" alt="y" width="3">', '', null],
    ['adds an img with onerror', 'a <img src="x.png" onerror="alert(1)">', 'a', '<img src="x.png" onerror="alert(1)">'],
    ['adds an img with a script source', 'a <img src=" javascript:alert(1)">', 'a', '<img src=" javascript:alert(1)">'],
    ['adds a data image', 'a <img src="data:image/png;base64,AA==">', 'a', null],
    ['writes a tag in a code span', 'a `<script>`', 'a', null],
    ['adds a script block', '<script>x</script>', 'p', '<script>'],
    ['has no old text', 'x <u onclick=1>', undefined, '<u onclick=1>'],
  ])('%s', (_name, next, old, expected) => {
    expect(findNewDisallowedTag(parseMarkdown, next, old)).toBe(expected);
  });
});
