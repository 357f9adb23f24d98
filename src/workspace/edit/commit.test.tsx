import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, describe, expect, it } from 'vitest';
import { findNewDisallowedTag, parseMarkdown } from '../../render';
import { renderContent } from '../../render/testing/engine';
import { prepareSession } from './prepare';
import { findContinuation, planCommit, type EditSession } from './editSession';
import { sessionFor } from './controller';

const PATH = '/doc.md';

const markup = new Map<string, string>();

/** Renders a document into a view the way the window shows it (the engine runs once per text). */
function mount(source: string): HTMLElement {
  const view = document.createElement('section');
  view.setAttribute('data-view-id', '1');
  let html = markup.get(source);
  if (html === undefined) {
    html = renderToStaticMarkup(<article className="doc">{renderContent(source)}</article>);
    markup.set(source, html);
  }
  view.innerHTML = `<div class="doc-scroll">${html}</div>`;
  document.body.replaceChildren(view);
  return view;
}

afterEach(() => document.body.replaceChildren());

/** Opens a session on an element, lets `edit` change it, and answers the text the commit leaves. */
function commitAfter(source: string, pick: (view: HTMLElement) => Element, edit: (el: HTMLElement) => void = () => {}) {
  const view = mount(source);
  const session = sessionFor(1, PATH, pick(view), 'end');
  if (!session) throw new Error('not editable');
  const prep = prepareSession(view, session, source);
  if (!prep) throw new Error('no element');
  edit(prep.element);
  const plan = planCommit(session, prep.element, source, { ...prep.prepared, language: prep.language?.value.trim() });
  return { plan, text: plan.type === 'write' ? plan.src : source };
}

const EDITABLE = '[data-pos],[data-cellpos],[data-codepos],[data-htmlpos]';

/** Appends typed text at the end of an element's content (inside its last text run). */
function typeAtEnd(text: string) {
  return (el: HTMLElement) => {
    const walker = el.ownerDocument.createTreeWalker(el, NodeFilter.SHOW_TEXT);
    let last: Text | null = null;
    for (let n = walker.nextNode(); n; n = walker.nextNode()) if (!(n.parentElement?.closest('[data-ui]'))) last = n as Text;
    if (last && last.parentElement === el) last.appendData(text);
    else el.append(text);
  };
}

const FIXTURE = [
  '---',
  'title: "Front"',
  '---',
  '',
  '# Closing hashes ##',
  '',
  'Setext *title*',
  '===',
  '',
  'Escapes \\*a\\* and \\_b\\_, \\# and \\[x\\] and 1\\. start',
  '',
  '1\\. not a list',
  '',
  'Entities &lt;b&gt; &amp; &copy; &#169; &#xA9; AT&amp;T',
  '',
  'Hard breaks with a backslash\\',
  'and with two spaces  ',
  'and a soft',
  'break.',
  '',
  'Inline: *em* _em_ **strong** __strong__ ~~del~~ `co\\de` ``a`b`` [link](http://x.y "ti \\"t\\"") <https://auto.link> [ref][r] ![img](a.png "t") <kbd>k</kbd> x[^1]',
  '',
  '- [ ] task \\*one\\*',
  '- [x] done',
  '- plain &amp; item',
  '',
  '3) third',
  '4) fourth',
  '',
  '> Quote \\*q\\*',
  '> continued &lt;',
  '',
  '| a \\| b | c |',
  '| --- | --- |',
  '| x &amp; y | 1<br>2 |',
  '',
  '<!-- lorvex: header-rows=1 header-cols=1 -->',
  '| n <!-- format=#,##0 --> | m |',
  '| --- | --- |',
  '| 1200 | x \\| y &amp; |',
  '| 3.5 | <br> |',
  '',
  '```js title="a"',
  'code \\* &amp;',
  '```',
  '',
  '    indented',
  '',
  '<div>',
  'raw',
  '</div>',
  '',
  '[r]: http://r.example "R"',
  '',
  '[^1]: Note \\*n\\*',
  '',
].join('\n');

const FIXTURE_DIR = join(__dirname, '../../render/fixtures');
const DOCUMENTS: [string, string][] = [
  ['edit fixture', FIXTURE],
  ...readdirSync(FIXTURE_DIR).map((name): [string, string] => [name, readFileSync(join(FIXTURE_DIR, name, 'input.md'), 'utf8')]),
];

describe('entering and leaving a block without typing writes nothing', () => {
  for (const [name, nl, text] of DOCUMENTS.flatMap(([doc, text]) => [
    [`${doc}, LF`, '\n', text],
    [`${doc}, CRLF`, '\r\n', text],
  ])) {
    const source = text.replace(/\r?\n/g, nl);
    const count = mount(source).querySelectorAll(EDITABLE).length;
    it(`every block of the fixture (${name}, ${count} blocks)`, () => {
      expect(count).toBeGreaterThan(5);
      for (let i = 0; i < count; i++) {
        const { plan, text } = commitAfter(source, (v) => v.querySelectorAll(EDITABLE)[i]);
        expect(text).toBe(source);
        expect(plan.type).not.toBe('write');
      }
    }, 120_000);
  }
});

describe('typing at the end of a block changes only what was typed', () => {
  it.each([
    ['backslash escapes', 'a \\*a\\* b\n'],
    ['character references', 'x &lt;b&gt; y\n'],
    ['an ampersand reference', 'AT&amp;T\n'],
    ['an escaped list marker', '1\\. first\n'],
    ['an escape at the very end', 'a \\*a\\*\n'],
    ['a hard break', 'one\\\ntwo &amp;\n'],
    ['two-space hard break', 'one  \ntwo\n'],
    ['soft line breaks in a quote', '> a \\*b\\*\n> c &amp;\n'],
    ['a list item', '- item \\*x\\*\n'],
    ['a heading', '## Head \\#1\n'],
    ['a setext heading', 'Head &amp;\n---\n'],
    ['an autolink', 'see <https://x.y>\n'],
  ])('%s', (_case, source) => {
    for (const nl of ['\n', '\r\n']) {
      const src = source.replace(/\n/g, nl);
      const end = src.length - nl.length - (/^(.*)\n---\n$/s.test(source) ? 3 + nl.length : 0);
      const { text } = commitAfter(src, (v) => v.querySelector('[data-pos]')!, typeAtEnd(' word'));
      expect(text).toBe(src.slice(0, end) + ' word' + src.slice(end));
    }
  });

  it('a table cell keeps its escaped pipe and references', () => {
    const src = '| a |\n| --- |\n| x \\| y &amp; |\n';
    const { text } = commitAfter(src, (v) => v.querySelectorAll('[data-cellpos]')[1], typeAtEnd(' z'));
    expect(text).toBe('| a |\n| --- |\n| x \\| y &amp; z |\n');
  });

  it('a formatted number is edited as its raw text', () => {
    const src = '| n <!-- format=#,##0 --> |\n| --- |\n| 1200 |\n';
    const pick = (v: HTMLElement) => v.querySelector('td[data-cellpos]')!;
    expect(commitAfter(src, pick).plan.type).toBe('refresh');
    expect(commitAfter(src, pick, typeAtEnd('5')).text).toBe('| n <!-- format=#,##0 --> |\n| --- |\n| 12005 |\n');
  });

  it('typed Markdown characters become syntax and the untouched escapes stay', () => {
    const { text } = commitAfter('a \\*b\\*\n', (v) => v.querySelector('[data-pos]')!, typeAtEnd(' *c*'));
    expect(text).toBe('a \\*b\\* *c*\n');
  });

  it('a changed word in the middle keeps the spelling on both sides', () => {
    const { text } = commitAfter('\\*a\\* old &amp;\n', (v) => v.querySelector('[data-pos]')!, (el) => {
      el.textContent = (el.textContent ?? '').replace('old', 'new');
    });
    expect(text).toBe('\\*a\\* new &amp;\n');
  });
});

/** Worked examples of a commit. */
describe('commit worked examples', () => {
  const html = (markup: string) => (el: HTMLElement) => {
    el.innerHTML = markup;
  };
  it.each<[string, string, string, (el: HTMLElement) => void, string]>([
    ['a paragraph rewritten with bold', 'Intro\n\nOld text\n', 'p:nth-of-type(2)', html('New <strong>bold</strong> text'), 'Intro\n\nNew **bold** text\n'],
    ['a hard break in a quote paragraph', '> first line\n', 'p', html('first<br>line'), '> first\\\n> line\n'],
    ['a task item keeps its marker', '- [ ] task one\n', 'li', html('<input type="checkbox" data-ui="">task 1'), '- [ ] task 1\n'],
    ['a setext heading keeps its underline', 'Title\n=====\n', 'h1', html('New title'), 'New title\n=====\n'],
    ['an emptied middle paragraph goes', 'A\n\nB\n\nC\n', 'p:nth-of-type(2)', html(''), 'A\n\nC\n'],
    ['an emptied last paragraph goes', 'A\n\nB\n', 'p:nth-of-type(2)', html(''), 'A\n'],
    ['the only paragraph emptied leaves nothing', 'A\n', 'p', html(''), ''],
    ['a cell with a pipe and a break', '| h |\n| - |\n| old |\n', 'td', html('x|y<br>z'), '| h |\n| - |\n| x\\|y<br>z |\n'],
    ['an emptied code block goes', 'A\n\n```\ncode\n```\n', 'code', html(''), 'A\n'],
    ['an emptied raw HTML block goes', 'A\n\n<div>\nx\n</div>\n', '.html-edit', html(''), 'A\n'],
  ])('%s', (_case, source, selector, edit, expected) => {
    for (const nl of ['\n', '\r\n']) {
      const src = source.replace(/\n/g, nl);
      const pick = (v: HTMLElement) => (selector === '.html-edit' ? v.querySelector('[data-htmlpos]')! : v.querySelector(`article ${selector}`)!);
      const { text } = commitAfter(src, pick, edit);
      expect(text).toBe(expected.replace(/\n/g, nl));
    }
  });

  it('reports the replaced range and the length change', () => {
    const { plan } = commitAfter('Intro\n\nOld text\n', (v) => v.querySelectorAll('p')[1], (el) => {
      el.innerHTML = 'New <strong>bold</strong> text';
    });
    expect(plan).toMatchObject({ type: 'write', start: 7, end: 15 });
    if (plan.type === 'write') expect(plan.src.length - 'Intro\n\nOld text\n'.length).toBe(9);
  });

  it('a new disallowed tag is found; one already there is not', () => {
    const { plan } = commitAfter('Hello\n', (v) => v.querySelector('p')!, (el) => {
      el.textContent = 'Hello <script>';
    });
    expect(plan.type).toBe('write');
    if (plan.type === 'write') expect(findNewDisallowedTag(parseMarkdown, plan.check!.next, plan.check!.old)).toBe('<script>');
    const kept = commitAfter('a <script> b\n', (v) => v.querySelector('p')!, typeAtEnd(' c'));
    if (kept.plan.type === 'write') expect(findNewDisallowedTag(parseMarkdown, kept.plan.check!.next, kept.plan.check!.old)).toBeNull();
  });

  it('a fenced block gets a longer fence, a new language or none', () => {
    const src = '```js\nlet a\n```\n';
    const code = (v: HTMLElement) => v.querySelector('[data-codepos]')!;
    expect(commitAfter(src, code, (el) => (el.textContent = 'let a\n```inner\n')).text).toBe('````js\nlet a\n```inner\n````\n');
    const withLanguage = (value: string) => (el: HTMLElement) => {
      const input = el.parentElement!.querySelector<HTMLInputElement>('[data-code-lang]')!;
      input.value = value;
    };
    expect(commitAfter(src, code, withLanguage('ts')).text).toBe('```ts\nlet a\n```\n');
    expect(commitAfter(src, code, withLanguage('')).text).toBe('```\nlet a\n```\n');
  });

  it('front matter with a fence line is refused', () => {
    const src = '---\ntitle: a\n---\n\nText\n';
    const { plan } = commitAfter(src, (v) => v.querySelector('[data-codepos]')!, (el) => (el.textContent = 'title: a\n```\n'));
    expect(plan.type).toBe('refuseFrontmatter');
  });
});

describe('inserting a block', () => {
  /** Inserts `typed` before the top-level block whose text is `before` (null: at the end). */
  function insert(source: string, before: string | null, typed: string, cont: boolean) {
    const view = mount(source);
    const doc = view.querySelector('article')!;
    const anchor = before === null ? null : Array.from(doc.querySelectorAll('[data-blockpos]')).find((el) => el.textContent === before)!;
    const beforeKey = anchor ? anchor.getAttribute('data-blockpos') : null;
    const session: EditSession = {
      viewId: 1,
      path: PATH,
      kind: 'insert',
      caret: 'end',
      html0: null,
      beforeKey,
      cont: cont ? findContinuation(doc, source, beforeKey) : null,
    };
    const prep = prepareSession(view, session, source)!;
    prep.element.append(typed);
    const plan = planCommit(session, prep.element, source, prep.prepared);
    return plan.type === 'write' ? plan.src : source;
  }

  it.each([
    ['at the end of the document', 'A\n', null, 'B', 'A\n\nB\n'],
    ['after the last item of a list', '- a\n- b\n\nPara\n', 'Para', 'c', '- a\n- b\n- c\n\nPara\n'],
    ['after a paragraph in a quote', '> a\n\nafter\n', 'after', 'x', '> a\n>\n> x\n\nafter\n'],
    ['after a numbered item', '1. one\n2. two\n\nx\n', 'x', 'three', '1. one\n2. two\n3. three\n\nx\n'],
    ['after a ticked task item', '- [x] done\n\nx\n', 'x', 'next', '- [x] done\n- [ ] next\n\nx\n'],
    ['before a top-level paragraph', 'A\n\nC\n', 'C', 'B', 'A\n\nB\n\nC\n'],
  ])('%s', (_case, source, before, typed, expected) => {
    for (const nl of ['\n', '\r\n']) {
      expect(insert(source.replace(/\n/g, nl), before, typed, true)).toBe(expected.replace(/\n/g, nl));
    }
  });

  it.each([
    ['the end of a document whose last section has footnotes', '# A\n\nText[^1] end.\n\n## B\n\nMore.\n\n[^1]: A note.\n', null],
    ['before the heading of the next section', '# A\n\nText[^1] end.\n\n## B\n\nMore.\n\n[^1]: A note.\n', 'B'],
    ['before the heading of a section one level up', '# A\n\n## B\n\nIn B.\n\n# C\n\nIn C.\n', 'C'],
  ])('the phantom shows where the block lands: %s', (_case, source, before) => {
    /** Where a paragraph shows: the text of the element before it and the section it is in. */
    const place = (el: Element) => [el.previousElementSibling?.textContent, el.closest('.md-section')?.getAttribute('data-secid')];
    const view = mount(source);
    const doc = view.querySelector('article')!;
    const anchor = before === null ? null : Array.from(doc.querySelectorAll('[data-blockpos]')).find((el) => el.textContent === before)!;
    const session: EditSession = { viewId: 1, path: PATH, kind: 'insert', caret: 'end', html0: null, beforeKey: anchor?.getAttribute('data-blockpos') ?? null, cont: null };
    const prep = prepareSession(view, session, source)!;
    prep.element.append('NEW');
    const shown = place(prep.element);
    const plan = planCommit(session, prep.element, source, prep.prepared);
    expect(plan.type).toBe('write');
    const landed = Array.from(mount(plan.type === 'write' ? plan.src : source).querySelectorAll('p')).find((p) => p.textContent === 'NEW')!;
    expect(shown).toEqual(place(landed));
  });

  it('an empty phantom adds nothing', () => {
    expect(insert('A\n', null, '', false)).toBe('A\n');
  });
});

describe('an empty header cell', () => {
  const source = '|  | b |\n| --- | --- |\n| 1 | 2 |\n';
  const pick = (view: HTMLElement) => view.querySelector('th[data-col="0"]')!;

  it('gets a line-break placeholder for the caret that writes nothing: only what is typed lands', () => {
    const typed = commitAfter(source, pick, () => window.getSelection()!.getRangeAt(0).insertNode(document.createTextNode('Name')));
    expect(typed.text).toBe('| Name | b |\n| --- | --- |\n| 1 | 2 |\n');
    expect(commitAfter(source, pick).text).toBe(source);
  });
});
