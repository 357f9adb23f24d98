import { act, useRef, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { renderContent } from '../testing/engine';
import { LAZY_RUN_EVENT } from './LazyRun';
import { StagingScope } from './Staged';
import { STAGED_DOC_CHARS } from '../staging';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// A huge table and a huge list, with links and checkboxes (elements of the engine's own), between paragraphs; under
// the windowing limits, so that both mount at once.
const table = (tag: string) =>
  `| n | name |\n|---:|---|\n${Array.from({ length: 1_000 }, (_, i) => `| ${i} | ${tag} [row](https://example.com/${i}) |`).join('\n')}`;
const list = Array.from({ length: 800 }, (_, i) => `- [ ] item ${i}\n  - inner ${i}`).join('\n');
const source = (tag = 'a') => `# Top\n\nBefore.\n\n${table(tag)}\n\nBetween.\n\n${list}\n\nAfter.\n`;

let box: HTMLDivElement;
let root: Root;
let ends: EventTarget[];
const onEnd = (e: Event) => ends.push(e.target!);

beforeEach(() => {
  vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame'] });
  box = document.createElement('div');
  document.body.append(box);
  root = createRoot(box);
  ends = [];
  box.addEventListener(LAZY_RUN_EVENT, onEnd);
});

afterEach(() => {
  act(() => root.unmount());
  box.remove();
  vi.useRealTimers();
});

const show = (content: ReactNode, allow: boolean, settled = true) =>
  act(() => root.render(<StagingScope allow={allow} settled={settled}>{content}</StagingScope>));
const frames = async (n: number) => {
  for (let i = 0; i < n; i++) await act(async () => vi.advanceTimersToNextFrame());
};
const rows = () => box.querySelectorAll('tbody > tr').length;
const items = () => box.querySelectorAll('section > ul > li').length;

/** The markup of a document mounted whole, without staging. */
function wholeMarkup(content: ReactNode): string {
  const other = document.createElement('div');
  const r = createRoot(other);
  act(() => r.render(content));
  const html = other.innerHTML;
  act(() => r.unmount());
  return html;
}

test('a document opening mounts the top of a huge table and list first, then the rest: the same elements as mounted whole', async () => {
  const content = renderContent(source());
  show(content, true);
  expect(rows()).toBeGreaterThan(30);
  expect(rows()).toBeLessThan(300);
  expect(items()).toBeGreaterThan(30);
  expect(items()).toBeLessThan(300);
  expect(box.querySelectorAll('[data-staging]')).toHaveLength(2);
  // Everything around the staged blocks is there at once.
  expect(box.textContent).toContain('After.');
  expect(ends).toEqual([]);
  const first = items();
  const seen: number[] = [];
  for (let i = 0; i < 4; i++) {
    await frames(1);
    seen.push(items());
    // The table's rest comes in one stage (it is smaller than a table's later stage); the list's in several.
    expect(rows()).toBe(1_000);
  }
  expect(seen.some((n) => n > first && n < 800)).toBe(true);
  expect(rows()).toBe(1_000);
  expect(items()).toBe(800);
  expect(box.querySelectorAll('[data-staging]')).toHaveLength(0);
  expect(box.innerHTML).toBe(wholeMarkup(content));
  // Each block tells, bubbling, once its last stage is in: other parts of the page redo their work on it.
  expect(ends.map((t) => (t as Element).tagName).sort()).toEqual(['TABLE', 'UL']);
});

test('a document shown from a place further down, or a block that comes after the opening, mounts whole', async () => {
  show(renderContent(source()), false);
  expect(rows()).toBe(1_000);
  expect(box.querySelector('[data-staging]')).toBeNull();

  // Opened at the top and settled; an edit then changes the table (a new block), which mounts whole.
  act(() => root.unmount());
  root = createRoot(box);
  show(renderContent(source()), true);
  await frames(3);
  show(renderContent(source('b')), true);
  expect(rows()).toBe(1_000);
  expect(box.querySelector('[data-staging]')).toBeNull();

  // While the opening has not settled (its top alone is shown), blocks that come still stage.
  act(() => root.unmount());
  root = createRoot(box);
  show(renderContent('# Top\n\nBefore.\n'), true, false);
  show(renderContent(source()), true, true);
  expect(rows()).toBeLessThan(300);
});

test.each([
  ['a press', (el: Element) => el.dispatchEvent(new Event('pointerdown', { bubbles: true }))],
  ['a key', (el: Element) => el.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, key: 'a' }))],
  ['the focus', (el: Element) => el.dispatchEvent(new FocusEvent('focusin', { bubbles: true }))],
])('%s inside a staging block mounts the rest at once', (_name, act_) => {
  show(renderContent(source()), true);
  const cell = box.querySelector('tbody td')!;
  act(() => act_(cell));
  expect(rows()).toBe(1_000);
  expect(box.querySelector('table[data-staging]')).toBeNull();
});

// Long documents of three shapes: blocks at the top level, all in one heading's section, in many sections.
const para = (i: number) => `Paragraph ${i} with *emphasis*, \`code\` and a [link](https://example.com/${i}): ${'words '.repeat(40)}`;
const paras = (n: number, from = 0) => Array.from({ length: n }, (_, i) => para(from + i)).join('\n\n');
const longShapes: [string, string][] = [
  ['blocks at the top level', `${paras(300)}\n\nThe end.\n`],
  ['one section holding all', `# One\n\n${paras(300)}\n\nThe end.\n`],
  ['many nested sections', Array.from({ length: 60 }, (_, i) => `# Part ${i}\n\n${paras(2, i * 5)}\n\n## Sub ${i}\n\n${paras(3, i * 5 + 2)}`).join('\n\n') + '\n\nThe end.\n'],
];

/** A view's document: the scope inside the element it stages, whose ref is set after the scope's layout effects. */
function Doc({ content, text, allow, settled }: { content: ReactNode; text: string; allow: boolean; settled: boolean }) {
  const article = useRef<HTMLElement>(null);
  return (
    <div className="doc-scroll">
      <article ref={article}>
        <StagingScope allow={allow} settled={settled} size={text.length} root={article}>
          {content}
        </StagingScope>
      </article>
    </div>
  );
}

const showDoc = (content: ReactNode, text: string, allow = true, settled = true) =>
  act(() => root.render(<Doc content={content} text={text} allow={allow} settled={settled} />));
const article = () => box.querySelector('article')!;

test.each(longShapes)('a long document (%s) opening at its top mounts its first blocks, then the rest: the same elements as mounted whole', async (_name, text) => {
  expect(text.length).toBeGreaterThan(STAGED_DOC_CHARS);
  const content = renderContent(text);
  showDoc(content, text);
  const first = box.querySelectorAll('p').length;
  expect(first).toBeGreaterThan(20);
  expect(box.textContent).not.toContain('The end.');
  expect(article().hasAttribute('data-staging')).toBe(true);
  for (let i = 0; i < 40 && article().hasAttribute('data-staging'); i++) await frames(1);
  expect(article().hasAttribute('data-staging')).toBe(false);
  expect(article().innerHTML).toBe(wholeMarkup(content));
  // Told once, when the last stage is in.
  expect(ends).toEqual([article()]);
});

test.each([
  ['a press inside', (el: Element) => el.dispatchEvent(new Event('pointerdown', { bubbles: true }))],
  ['a press on the scroll area (its scroll bar)', (el: Element) => el.closest('.doc-scroll')!.dispatchEvent(new Event('pointerdown', { bubbles: true }))],
  ['the focus inside', (el: Element) => el.dispatchEvent(new FocusEvent('focusin', { bubbles: true }))],
  ['End pressed on the scroll area', (el: Element) => el.closest('.doc-scroll')!.dispatchEvent(new KeyboardEvent('keydown', { bubbles: true, key: 'End' }))],
])('%s mounts the rest of a long document opening in stages at once', (_name, act_) => {
  const [, text] = longShapes[2];
  showDoc(renderContent(text), text);
  expect(box.textContent).not.toContain('The end.');
  act(() => act_(box.querySelector('p')!));
  expect(box.textContent).toContain('The end.');
  expect(article().hasAttribute('data-staging')).toBe(false);
  // Blocks came in late, all at once before any stage: the document is told all the same.
  expect(ends).toEqual([article()]);
});

test('a long document shown further down, or a short one, mounts whole; one whose first stage holds it all is not told twice', async () => {
  const [, text] = longShapes[0];
  showDoc(renderContent(text), text, false);
  expect(box.textContent).toContain('The end.');
  expect(article().hasAttribute('data-staging')).toBe(false);

  act(() => root.unmount());
  root = createRoot(box);
  const short = paras(20);
  expect(short.length).toBeLessThan(STAGED_DOC_CHARS);
  showDoc(renderContent(short), short);
  expect(box.querySelectorAll('p')).toHaveLength(20);

  // A document that is one huge table: its own stages, then the document's last stage holds nothing new.
  act(() => root.unmount());
  root = createRoot(box);
  const big = `${table('c')}\n`;
  expect(big.length).toBeGreaterThan(STAGED_DOC_CHARS);
  showDoc(renderContent(big), big);
  for (let i = 0; i < 20 && article().hasAttribute('data-staging'); i++) await frames(1);
  expect(article().hasAttribute('data-staging')).toBe(false);
  expect(rows()).toBe(1_000);
  expect(ends.map((t) => (t as Element).tagName)).toEqual(['TABLE']);
});

test('while the top alone is shown the document waits; once the whole comes it goes on', async () => {
  const [, text] = longShapes[0];
  const content = renderContent(text);
  showDoc(content, text, true, false);
  await frames(5);
  expect(box.textContent).not.toContain('The end.');
  showDoc(content, text, true, true);
  for (let i = 0; i < 40 && article().hasAttribute('data-staging'); i++) await frames(1);
  expect(box.textContent).toContain('The end.');
});

test('a huge table that comes with a later stage of a long document mounts in stages of its own', async () => {
  const text = `${paras(120)}\n\n${table('e')}\n\nThe end.\n`;
  const content = renderContent(text);
  showDoc(content, text);
  expect(box.querySelector('table')).toBeNull();
  let staged = false;
  for (let i = 0; i < 40 && article().hasAttribute('data-staging'); i++) {
    await frames(1);
    staged ||= !!box.querySelector('table[data-staging]') && rows() < 1_000;
  }
  expect(staged).toBe(true);
  expect(rows()).toBe(1_000);
  expect(article().innerHTML).toBe(wholeMarkup(content));
});
