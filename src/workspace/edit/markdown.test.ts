import { describe, expect, it } from 'vitest';
import {
  blockSource,
  blockToMarkdown,
  cellMarkdown,
  codeSpan,
  editText,
  flattenHtml,
  imageMarkdown,
  inlineMarkdown,
  isEditableBlock,
  linkDestination,
  textOffset,
  textPoint,
} from './markdown';

/** An element from markup (the first element of it). */
function el(markup: string): HTMLElement {
  const box = document.createElement('div');
  if (/^<t[dh]\b/.test(markup)) {
    box.innerHTML = `<table><tbody><tr>${markup}</tr></tbody></table>`;
    return box.querySelector('td,th') as HTMLElement;
  }
  box.innerHTML = markup;
  return box.firstElementChild as HTMLElement;
}

describe('isEditableBlock', () => {
  it.each([
    ['<p>a <strong>b</strong> <a href="x">c</a> <code>d</code><br><img src="a"></p>', true],
    ['<li><input type="checkbox" data-ui="">task</li>', true],
    ['<td><span data-clamp=""><em>x</em></span></td>', true],
    ['<p>x<sup data-fnref="[^1]"><a>1</a></sup></p>', true],
    ['<p><kbd data-html="">k</kbd><span data-fmt="3">3.00</span></p>', true],
    ['<p><span>plain span</span></p>', false],
    ['<li>a<ul><li>b</li></ul></li>', false],
    ['<p><sup>1</sup></p>', false],
    ['<div>x</div>', false],
    ['<h3>t</h3>', true],
  ])('%s → %s', (markup, expected) => expect(isEditableBlock(el(markup))).toBe(expected));
});

describe('flattenHtml', () => {
  it.each([
    ['formatted values give their raw text', '<td><span data-fmt="1234.5">1,234.50</span></td>', '1234.5'],
    ['clamp wrappers go', '<td><span data-clamp=""><b>x</b></span></td>', '<b>x</b>'],
    ['references give their source', '<p><a data-ref-src="[t][r]" href="u">t</a></p>', '[t][r]'],
    ['raw inline HTML becomes its tags', '<p><kbd data-html="" data-html-open="&lt;kbd&gt;" data-html-close="&lt;/kbd&gt;">k</kbd></p>', '&lt;kbd&gt;k&lt;/kbd&gt;'],
    [
      'nested raw HTML from the inside out',
      '<p><span data-html="" data-html-open="&lt;span&gt;" data-html-close="&lt;/span&gt;"><b data-html="" data-html-open="&lt;b&gt;" data-html-close="&lt;/b&gt;">x</b></span></p>',
      '&lt;span&gt;&lt;b&gt;x&lt;/b&gt;&lt;/span&gt;',
    ],
    ['a raw break in a cell stays a break', '<td>a<br data-html="" data-html-open="&lt;br&gt;">b</td>', 'a<br>b'],
    ['a raw break in a paragraph becomes its tag', '<p>a<br data-html="" data-html-open="&lt;br&gt;">b</p>', 'a&lt;br&gt;b'],
  ])('%s', (_case, markup, inner) => {
    const e = el(markup);
    flattenHtml(e);
    expect(e.innerHTML).toBe(inner);
    expect(e.childNodes.length).toBe(el(`<p>${inner}</p>`).childNodes.length);
  });
});

describe('inline Markdown', () => {
  it.each([
    ['usual forms give their source', '<p>a <strong>b</strong> <em>c</em> <del>d</del> <code>e</code> <a href="http://x">f</a></p>', 'a **b** *c* ~~d~~ `e` [f](http://x)'],
    ['underscore forms are kept where they can close', '<p>a <em data-em="_">b</em> <strong data-strong="__">c</strong></p>', 'a _b_ __c__'],
    ['an underscore form touching a letter becomes stars', '<p>a<em data-em="_">b</em> <strong data-strong="__">c</strong>d</p>', 'a*b* **c**d'],
    ['empty formatting disappears', '<p>a<strong></strong><em></em><del></del><code></code>b</p>', 'ab'],
    ['spaces at the edges of formatting go outside its markers', '<p>here<b> word</b> <i>a </i>b <strike> c </strike>d</p>', 'here **word** *a* b  ~~c~~ d'],
    ['formatting of spaces only leaves the spaces', '<p>a<b> </b>b<em data-em="_"> </em>c</p>', 'a b c'],
    ['an underscore form after a moved space stays', '<p>a<strong data-strong="__"> b</strong></p>', 'a __b__'],
    ['a link whose text is its target is the bare target', '<p><a href="https://x.y">https://x.y</a></p>', 'https://x.y'],
    ['a link with a title escapes inner quotes', '<p><a href="u" data-title="say &quot;hi&quot;">t</a></p>', '[t](u "say \\"hi\\"")'],
    ['a destination with blanks goes in angle brackets', '<p><a href="a b">t</a></p>', '[t](<a b>)'],
    ['brackets in a link text are escaped, not in its code', '<p><a href="u">a]b [c]] <code>d]</code></a> e]</p>', '[a\\]b \\[c\\]\\] `d]`](u) e]'],
    ['footnote references and references give their source', '<p>x<sup data-fnref="[^n]"><a href="#f">1</a></sup> <a data-ref-src="[t][r]" href="u">t</a></p>', 'x[^n] [t][r]'],
    ['controls are skipped and no-break spaces are spaces', '<p>a\u00a0b<button data-ui="">copy</button></p>', 'a b'],
    ['text is written as it stands', '<p>*a* &lt;b&gt; # |</p>', '*a* <b> # |'],
    ['other elements give their content', '<p><span>x</span></p>', 'x'],
  ])('%s', (_case, markup, expected) => expect(inlineMarkdown(el(markup))).toBe(expected));

  it.each([
    ['a', '`a`'],
    ['a``b', '```a``b```'],
    ['`a', '`` `a ``'],
    ['b`', '`` b` ``'],
  ])('codeSpan(%j)', (text, expected) => expect(codeSpan(text)).toBe(expected));

  it.each([
    ['a.png', 'a.png'],
    ['a b.png', '<a b.png>'],
    ['a(1).png', '<a(1).png>'],
  ])('linkDestination(%j)', (dest, expected) => expect(linkDestination(dest)).toBe(expected));

  it.each([
    ['<img src="s" alt="a [b]" data-md-src="a b.png" title="t &quot;q&quot;">', '![a \\[b\\]](<a b.png> "t \\"q\\"")'],
    ['<img src="x.png" alt="">', '![](x.png)'],
    ['<img src="a&amp;b.png" alt="x &quot;y&quot;" width="30">', '<img src="a&amp;b.png" alt="x &quot;y&quot;" width="30">'],
    ['<img src="a.png" height="5" title="t">', '<img src="a.png" title="t" height="5">'],
  ])('imageMarkdown(%s)', (markup, expected) => expect(imageMarkdown(el(markup))).toBe(expected));
});

describe('block Markdown', () => {
  it.each([
    ['blanks and line breaks around a hard break go', '<p> a \n<br>\n b </p>', 'a\0b'],
    ['hard breaks at the ends go', '<p><br>a<br></p>', 'a'],
    ['an empty block is empty', '<p> <strong></strong> </p>', ''],
  ])('%s', (_case, markup, expected) => expect(blockToMarkdown(el(markup))).toBe(expected));

  it('a cell writes breaks as <br> and escapes pipes, also in code', () => {
    expect(cellMarkdown(el('<td>x|y<br>z <code>a|b</code></td>'))).toBe('x\\|y<br>z `a\\|b`');
  });

  it.each([
    ['a hard break in an ordered item inside a quote', '<li>a<br>b</li>', '1. old', '> ', 'LF', '1. a\\\n>    b'],
    ['a hard break in a paragraph in CRLF', '<p>a<br>b</p>', 'old', '> ', 'CRLF', 'a\\\r\n> b'],
    ['a task item keeps its box', '<li><input type="checkbox" data-ui="">new</li>', '- [x] old', '', 'LF', '- [x] new'],
    ['a heading keeps its hash run', '<h2>New</h2>', '##   Old ##', '', 'LF', '##   New'],
    ['a setext heading keeps its underline', '<h1 data-setext="=">New</h1>', 'Old\n===', '', 'LF', 'New\n==='],
  ])('%s', (_case, markup, old, prefix, eol, expected) => {
    expect(blockSource(el(markup), old, prefix, eol === 'LF' ? '\n' : '\r\n')).toBe(expected);
  });

  it('an emptied block has no source', () => {
    expect(blockSource(el('<p></p>'), 'x', '', '\n')).toBeNull();
  });
});

describe('plain-text editors', () => {
  it.each([
    ['text with line feeds', '<pre>a\nb\n</pre>', 'a\nb'],
    ['breaks', '<pre>a<br>b<br></pre>', 'a\nb'],
    ['block children', '<pre>a<div>b</div><div>c</div></pre>', 'a\nb\nc'],
    ['an empty block child', '<pre>a<div><br></div><div>c</div></pre>', 'a\n\nc'],
    ['controls are skipped', '<pre><span data-ui="">js</span>x</pre>', 'x'],
  ])('editText of %s', (_case, markup, expected) => expect(editText(el(markup))).toBe(expected));
});

describe('text offsets', () => {
  it('maps offsets to points and back, skipping controls', () => {
    const p = el('<p>ab<input data-ui=""><button data-ui="">zz</button><b>cd</b>e</p>');
    for (let offset = 0; offset <= 5; offset++) {
      const point = textPoint(p, offset);
      expect(textOffset(p, point.node, point.offset)).toBe(offset);
    }
    expect(textPoint(p, 99)).toEqual({ node: p, offset: p.childNodes.length });
  });
});
