import { act, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, test } from 'vitest';
import { currentLanguage, setLanguage } from '../common/i18n';
import { renewBlock } from './keyedBlocks';
import { createEngine, type Engine } from './pipeline';
import { VFile } from 'vfile';
import { preprocessSource, type RunData, type TableViewInput } from './frontmatter';
import { tableDialect } from './table';
import type { CodeRendererProps } from './engineOptions';
import { testEngine } from './testing/engine';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const roots: Root[] = [];
afterEach(() => {
  for (const root of roots.splice(0)) act(() => root.unmount());
  document.body.replaceChildren();
});

/** A view that keeps its article: `show` renders a text into it as a commit does. */
function view(engine: Engine = testEngine) {
  const box = document.createElement('div');
  document.body.append(box);
  const root = createRoot(box);
  roots.push(root);
  const show = (source: string, tableView?: TableViewInput) => {
    const { content } = engine.renderMarkdown(source, tableView);
    act(() => root.render(<article className="doc">{content}</article>));
    return box.querySelector('article')!;
  };
  return { show };
}

/** A text through a new engine's pipeline in one run: its content and run data. */
function wholeRun(source: string, tableView?: TableViewInput): { content: ReactNode; data: RunData } {
  const { processor } = createEngine({ tableDialect });
  const { value, data } = preprocessSource(source, tableView);
  const file = new VFile({ value, data });
  const content = processor.stringify(processor.runSync(processor.parse(file), file), file) as ReactNode;
  return { content, data: file.data as RunData };
}

/**
 * The markup of a text rendered into a new view by a new engine's pipeline in one run: parsed whole, converted whole
 * (nothing parsed, converted or compiled before).
 */
function fresh(source: string, tableView?: TableViewInput): string {
  const { content } = wholeRun(source, tableView);
  const box = document.createElement('div');
  document.body.append(box);
  const root = createRoot(box);
  roots.push(root);
  act(() => root.render(<article className="doc">{content}</article>));
  return box.querySelector('article')!.innerHTML;
}

const table = '| a | b |\n|---|---:|\n| 1 | 2 |\n';
const many = Array.from({ length: 2100 }, (_, i) => `Paragraph ${i}.`).join('\n\n');
// Text over a few pieces of the parse, mounted whole.
const some = Array.from({ length: 500 }, (_, i) => `Paragraph ${i}.`).join('\n\n');
// Text over many pieces of the parse, of blocks that the conversion changes in its stages.
const mixed = Array.from({ length: 300 }, (_, i) => `# H${i}\n\n<div>\n\nSee [s] and ![i][s] ${i}.\n\n</div>\n\n[d${i}]: /d\n\n${table}\n- [ ] task\n`).join('\n');

// Each case: a text, then the text after one commit.
const edits: [string, string, string][] = [
  ['a word changes', 'First one.\n\nSecond one.\n\nThird one.\n', 'First one.\n\nSecond two.\n\nThird one.\n'],
  ['a block is added', 'First.\n\nThird.\n', 'First.\n\nSecond.\n\nThird.\n'],
  ['a block is removed', 'First.\n\nSecond.\n\nThird.\n', 'First.\n\nThird.\n'],
  ['a paragraph is split', 'One two.\n\nAfter.\n', 'One\n\ntwo.\n\nAfter.\n'],
  ['two paragraphs are joined', 'One\n\ntwo.\n\nAfter.\n', 'One two.\n\nAfter.\n'],
  ['a block before equal blocks changes', 'Top.\n\nSame.\n\nSame.\n', 'Top, longer.\n\nSame.\n\nSame.\n'],
  ['the first of equal blocks changes', 'Same.\n\nSame.\n\nEnd.\n', 'Other.\n\nSame.\n\nEnd.\n'],
  ['a block between equal blocks goes', 'Same.\n\nMiddle.\n\nSame.\n', 'Same.\n\nSame.\n'],
  ['list items change', '- a\n- b\n\ntext\n', '- a\n- b\n- c\n\ntext\n'],
  ['a footnote reference comes before another', 'A[^x].\n\nB[^y].\n\n[^x]: X.\n[^y]: Y.\n', 'C[^y] A[^x].\n\nB[^y].\n\n[^x]: X.\n[^y]: Y.\n'],
  ['a footnote changes', 'A[^x].\n\n[^x]: X.\n', 'A[^x].\n\n[^x]: X and more.\n'],
  ['a definition comes', 'See [the site][s].\n\nAfter.\n', 'See [the site][s].\n\nAfter.\n\n[s]: https://example.com\n'],
  ['a definition goes', 'See [the site][s].\n\n[s]: https://example.com\n', 'See [the site][s].\n'],
  ['a table gets a settings comment', `Text.\n\n${table}\nEnd.\n`, `Text.\n\n<!-- lorvex: header-cols -->\n${table}\nEnd.\n`],
  ['a table loses its settings comment', `<!-- lorvex: header-cols -->\n${table}\nEnd.\n`, `${table}\nEnd.\n`],
  ['text before tables moves them', `${table}\n${table}`, `Before.\n\n${table}\n${table}`],
  ['front matter changes', '---\ntitle: a\n---\n\nText.\n', '---\ntitle: ab\n---\n\nText.\n'],
  ['front matter comes', 'title: a\n---\n\nText.\n', '---\ntitle: a\n---\n\nText.\n'],
  ['a heading comes', 'Intro.\n\n## Two\n\nText.\n', '# One\n\nIntro.\n\n## Two\n\nText.\n'],
  ['a heading changes level', '# One\n\nA.\n\n# Two\n\nB.\n', '# One\n\nA.\n\n## Two\n\nB.\n'],
  ['raw HTML around blocks', '<div>\n\nInside.\n\n</div>\n\nAfter.\n', '<div>\n\nInside, edited.\n\n</div>\n\nAfter.\n'],
  ['an HTML tag is opened before blocks', 'A.\n\nB.\n', '<details>\n\nA.\n\nB.\n'],
  ['code and quotes move', '```js\nx\n```\n\n> quote\n', 'New.\n\n```js\nx\n```\n\n> quote\n'],
  ['a long run of blocks', many, many.replace('Paragraph 3.', 'Paragraph three.')],
  ['a definition changes its destination', 'See [s].\n\nAfter.\n\n[s]: https://a.example "A"\n', 'See [s].\n\nAfter.\n\n[s]: https://b.example "B"\n'],
  ['an earlier definition of the same label comes', 'See [s] and ![i][s].\n\n[s]: https://a.example\n', '[s]: https://b.example\n\nSee [s] and ![i][s].\n\n[s]: https://a.example\n'],
  ['a definition in a quote goes', '> [s]: https://a.example\n\nSee [s].\n', '> quote\n\nSee [s].\n'],
  ['a table comes before equal tables', `${table}\n${table}`, `${table}\n${table}\n${table}`],
  ['a fence loses its indent', 'A.\n\n  ```\n  x\n  ```\n', 'A.\n\n```\n  x\n  ```\n'],
  ['a definition of a long text changes', `${mixed}\n[s]: https://a.example/a.png\n`, `${mixed}\n[s]: https://a.example/b.png\n`],
  ['a block using a definition changes', 'See [s] and ![i][s].\n\nAfter.\n\n[s]: https://a.example\n', 'See [s] and ![i][s] again.\n\nAfter.\n\n[s]: https://a.example\n'],
  ['a footnote beside a table in raw HTML', `${table}\n<div>\n\nA[^x].\n\n${table}\n</div>\n\n[^x]: X.\n`, `${table}\n<div>\n\nB[^x].\n\n${table}\n</div>\n\n[^x]: X.\n`],
  ['footnotes of a long text', `${some}\n\nA[^x] B[^y].\n\n${some}\n\nC[^y].\n\n[^x]: X.\n\n[^y]: Y.\n`, `${some.replace('Paragraph 3.', 'Paragraph three[^y].')}\n\nA[^x] B[^y].\n\n${some}\n\nC[^y].\n\n[^x]: X.\n\n[^y]: Y.\n`],
  ['a footnote comes to a text without one', 'A.\n\nB.\n', 'A[^x].\n\nB.\n\n[^x]: X.\n'],
  ['blocks after a tag never closed', `<p align="center">\n<img src="a.png">\n\n${some}\n\n<div>\n\nIn.\n\n</div>\n`, `<p align="center">\n<img src="a.png">\n\n${some.replace('Paragraph 3.', 'Paragraph three.')}\n\n<div>\n\nIn.\n\n</div>\n`],
  ['a tag left open gets its close', '<span>\n\nA.\n\nB.\n', '<span>\n\nA.\n\nB.\n\n</span>\n'],
  ['the close of a tag left open goes', '<span>\n\nA.\n\nB.\n\n</span>\n', '<span>\n\nA.\n\nB.\n'],
];

describe('a commit gives the markup of a fresh rendering', () => {
  test.each(edits)('%s', (_name, before, after) => {
    const { show } = view();
    show(before);
    expect(show(after).innerHTML).toBe(fresh(after));
  });

  test.each(edits)('%s, and back', (_name, before, after) => {
    const { show } = view();
    show(before);
    show(after);
    expect(show(before).innerHTML).toBe(fresh(before));
  });
});

test.each([
  ['lines come before raw HTML shown as text', 'A.\n\n<blink>x</blink>\n\n| a |\n|---|\n| 1 |\n', 'A.\nB.\nC.\n\n<blink>x</blink>\n\n| a |\n|---|\n| 1 |\n'],
  ['a table comes before another', 'A.\n\n<blink>x</blink>\n\n| a |\n|---|\n| 1 |\n', '| b |\n|---|\n| 2 |\n\nA.\n\n<blink>x</blink>\n\n| a |\n|---|\n| 1 |\n'],
])('a commit gives the run data of a fresh rendering: %s', (_name, before, after) => {
  const engine = createEngine({ tableDialect });
  engine.renderMarkdown(before);
  const { data } = wholeRun(after);
  expect(data.htmlText?.length).toBeGreaterThan(0);
  expect(engine.renderMarkdown(after).data).toEqual(data);
});

test('a table view applies to the table of its number: a sort given, or a table coming before', () => {
  const sorted = { f: {}, s: { '1:1': { col: 0, dir: 'desc' } } };
  const before = '| a |\n|---|\n| 1 |\n| 2 |\n\nText.\n\n| b |\n|---|\n| 3 |\n| 4 |\n';
  const after = `| c |\n|---|\n| 5 |\n| 6 |\n\n${before}`;
  const freshly = (source: string) => fresh(source, sorted);
  const { show } = view(createEngine({ tableDialect }));
  show(before);
  expect(show(before, sorted).innerHTML).toBe(freshly(before));
  expect(show(after, sorted).innerHTML).toBe(freshly(after));
});

describe('a commit keeps the elements of unchanged blocks', () => {
  test('blocks before and after the changed one stay, with their new ranges', () => {
    const { show } = view();
    const before = show('# Title\n\nFirst.\n\nSecond.\n\n- item\n\nLast.\n');
    const [h1, first, second, list, last] = [...before.querySelectorAll('h1, p, ul')];
    const text = '# Title\n\nFirst.\n\nSecond, longer.\n\n- item\n\nLast.\n';
    const after = show(text);
    const [h1b, firstB, secondB, listB, lastB] = [...after.querySelectorAll('h1, p, ul')];
    expect([h1b, firstB, listB, lastB]).toEqual([h1, first, list, last]);
    expect(h1b === h1 && firstB === first && listB === list && lastB === last).toBe(true);
    expect(secondB).not.toBe(second);
    const at = text.indexOf('Last.');
    expect(lastB.getAttribute('data-pos')).toBe(`${at}:${at + 5}`);
  });

  // Each kind of block its own way: a renderer that does not take the view's ref leaves its block rebuilt.
  const kinds = `# Title\n\nText [a](https://a.example) \`c\`.\n\n- one\n- two\n\n1. first\n\n- [x] done\n\n> quote\n\n\`\`\`js\nx\n\`\`\`\n\n${table}\n---\n\n<div>\n\nIn raw HTML.\n\n</div>\n\nA footnote[^n].\n\n[^n]: Note.\n`;
  test.each([
    ['a block comes above', `Above.\n\n${kinds}`],
    ['lines are added above', `Top\nand more\nlines.\n\n${kinds}`],
  ])('every kind of block moved by an edit keeps its elements, its ranges moved: %s', (_name, after) => {
    // Rendered first: the engine lets go of what two renderings did not use.
    const [freshAfter, freshBack] = [fresh(after), fresh(`Top.\n\n${kinds}`)];
    const { show } = view();
    const blocks = (article: Element) => [...article.querySelectorAll('[data-diffpos]')];
    const before = blocks(show(`Top.\n\n${kinds}`)).slice(1);
    const shown = show(after);
    const moved = blocks(shown).slice(1);
    expect(moved).toHaveLength(before.length);
    // The footnotes' list is rebuilt (it has no place of its own).
    expect(moved.slice(0, -1)).toEqual(before.slice(0, -1));
    moved.slice(0, -1).forEach((el, i) => expect(el).toBe(before[i]));
    expect(shown.innerHTML).toBe(freshAfter);
    // And back, where they were.
    const back = show(`Top.\n\n${kinds}`);
    blocks(back).slice(1, -1).forEach((el, i) => expect(el).toBe(before[i]));
    expect(back.innerHTML).toBe(freshBack);
  });

  test('moved blocks mounted in another view (built anew there) have the ranges of their place', () => {
    const texts = [`Top.\n\n${kinds}`, `Above, longer.\n\n${kinds}`, `Top\nand more\nlines.\n\n${kinds}`];
    const markup = texts.map((text) => fresh(text));
    texts.forEach((text, i) => {
      view().show(texts[0]);
      expect(view().show(text).innerHTML).toBe(markup[i]);
    });
  });

  test('a block moved twice, then back to where it was built', () => {
    const { show } = view();
    const texts = ['A.\n\n# H\n\nB.\n', 'A longer.\n\n# H\n\nB.\n', 'A much longer.\n\n# H\n\nB.\n', 'A.\n\n# H\n\nB.\n', 'Other.\n\n# H\n\nB.\n'];
    const markup = texts.map((text) => fresh(text));
    const heading = show(texts[0]).querySelector('h1');
    texts.slice(1).forEach((text, i) => {
      const shown = show(text);
      expect(shown.querySelector('h1')).toBe(heading);
      expect(shown.innerHTML).toBe(markup[i + 1]);
    });
  });

  test('a block whose renderer takes no ref is built again where it moves', () => {
    const Plain = ({ code }: CodeRendererProps) => <div data-codepos={String(code.properties.dataCodepos)}>{String(code.properties.dataCodepos)}</div>;
    const { show } = view(createEngine({ tableDialect, codeRenderers: { plain: Plain } }));
    const fence = '```plain\nx\n```\n';
    for (const text of [`A.\n\n${fence}`, `A longer.\n\n${fence}`, `A.\n\n${fence}`, `Much longer.\n\n${fence}`]) {
      const at = text.indexOf('```');
      const block = show(text).querySelector('[data-codepos]')!;
      expect([block.getAttribute('data-codepos'), block.textContent]).toEqual([`${at}:${text.length - 1}`, `${at}:${text.length - 1}`]);
    }
  });

  test('equal blocks stay distinct: removing one of two builds nothing', () => {
    const { show } = view();
    const both = [...show('Same.\n\nSame.\n\nEnd.\n').querySelectorAll('p')];
    const left = [...show('Same.\n\nEnd.\n').querySelectorAll('p')];
    expect(left).toHaveLength(2);
    expect(both).toContain(left[0]);
    expect(left[1]).toBe(both[2]);
  });

  test('a block edited in place is built anew, even when its text comes back unchanged', () => {
    const { show } = view();
    const source = 'Same.\n\nSame.\n\nEnd.\n';
    const shown = show(source);
    const first = shown.querySelector('p')!;
    // An editing session types into the element itself, then the commit splits it: its old text stays a block.
    first.textContent = 'Same.Typed';
    renewBlock('Same.');
    const after = 'Same.\n\nTyped\n\nSame.\n\nEnd.\n';
    expect(show(after).innerHTML).toBe(fresh(after));
  });
});

test('a change of language builds the translated labels anew', () => {
  const { show } = view();
  const source = '# Title\n\n| a |\n|---|\n| 1 |\n';
  const before = show(source).innerHTML;
  const was = currentLanguage();
  setLanguage(was === 'fr' ? 'en' : 'fr');
  try {
    const after = show(source).innerHTML;
    expect(after).not.toBe(before);
    expect(after).toBe(fresh(source));
  } finally {
    setLanguage(was);
  }
});

describe('the whole of a long text after its top', () => {
  const sections = (n: number) => Array.from({ length: n }, (_, i) => `## Heading ${i}\n\nParagraph ${i} with *some* text.\n`).join('\n');
  test.each([
    // name, text, whether the whole's top level is windowed
    ['windowed: more sections than mount whole', sections(2500), true],
    ['mounted whole', sections(60), false],
  ])('keeps the elements the top showed: %s', async (_name, source, windowed) => {
    const top = await testEngine.renderTop(source, undefined, 400);
    expect(top).not.toBeNull();
    const box = document.createElement('div');
    document.body.append(box);
    const root = createRoot(box);
    roots.push(root);
    act(() => root.render(<article className="doc">{top!.content}</article>));
    const shown = [...box.querySelectorAll('h2, p')];
    expect(shown.length).toBeGreaterThan(4);
    act(() => root.render(<article className="doc">{testEngine.renderMarkdown(source).content}</article>));
    expect(box.querySelector('[data-run-gap]') !== null).toBe(windowed);
    const now = [...box.querySelectorAll('h2, p')].slice(0, shown.length);
    now.forEach((el, i) => expect(el).toBe(shown[i]));
  });
});
