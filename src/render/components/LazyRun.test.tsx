import { act, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { renderToStaticMarkup } from 'react-dom/server';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { LazyRunMemoryContext, type LazyRunMemory } from '../contexts';
import { renderContent } from '../testing/engine';
import { GROUP_ELEMENTS, LAZY_RUN_AT, LAZY_RUN_CHARS, LAZY_RUN_ELEMENTS, lazyRunNode } from '../lazyRuns';
import { GROUP_SIZE, hiddenHeadings, LazyRunBlocks, planLazyRun, revealSourceAt } from './LazyRun';
import type { HNode } from '../tree';
import { outsideAct } from '../testing/outsideAct';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

test.each([
  // name, view top/bottom, expected first, last, anchor group (ten groups of 100 px from y = 0, margin 50)
  ['the top of the run', 0, 250, 0, 2, 0],
  ['the middle', 420, 650, 3, 6, 4],
  ['the end', 940, 1200, 8, 9, 9],
  ['a view just above the run', -120, -40, 0, 0, 0],
])('planLazyRun: %s', (_name, top, bottom, first, last, anchor) => {
  const plan = planLazyRun(10, 0, () => 100, { top, bottom }, 50);
  expect(plan).toEqual({ first, last, anchor: expect.objectContaining({ group: anchor }) });
});

test('planLazyRun: a run scrolled far away needs nothing; mounted groups answer their own tops', () => {
  expect(planLazyRun(10, 0, () => 100, { top: 5000, bottom: 5300 }, 300)).toBeNull();
  expect(planLazyRun(10, 2000, () => 100, { top: 0, bottom: 300 }, 300)).toBeNull();
  // Group 2 is mounted and really starts at 260: the ones after it follow from there.
  const plan = planLazyRun(10, 0, () => 100, { top: 400, bottom: 500 }, 0, (g) => (g === 2 ? 260 : undefined));
  expect(plan).toEqual({ first: 3, last: 4, anchor: { group: 3, top: 360 } });
});

test('a run of up to the limit renders whole; a longer one becomes a lazy run of its first group, in order', () => {
  const paragraphs = (n: number) => Array.from({ length: n }, (_, i) => `Paragraph ${i}.`).join('\n\n');
  const whole = renderToStaticMarkup(<>{renderContent(paragraphs(LAZY_RUN_AT))}</>);
  expect(whole.match(/<p /g)?.length).toBe(LAZY_RUN_AT);
  expect(whole).not.toContain('data-run-gap');
  const lazy = renderToStaticMarkup(<>{renderContent(paragraphs(LAZY_RUN_AT + 1))}</>);
  expect(lazy.match(/data-run-gap/g)?.length).toBe(2);
  const shown = [...lazy.matchAll(/>Paragraph (\d+)\.</g)].map((m) => Number(m[1]));
  expect(shown).toEqual(Array.from({ length: GROUP_SIZE }, (_, i) => i));
  // A section keeps its heading in front and counts every block it hides.
  const section = renderToStaticMarkup(<>{renderContent(`# Head\n\n${paragraphs(LAZY_RUN_AT + 10)}`)}</>);
  expect(section).toMatch(/^<section[^>]*><h1[^>]*data-hidden-count="2010"[^>]*>.*?<\/h1><div data-run-gap/);
});

test('a run of few blocks but more text than the limit is a lazy run too: a line of megabytes is not laid out whole', () => {
  // One line, cut by the parse into paragraphs of their own.
  const line = (chars: number) => Array.from({ length: Math.ceil(chars / 8) }, (_, i) => `w${String(i).padStart(6, '0')}`).join(' ');
  const under = renderToStaticMarkup(<>{renderContent(line(LAZY_RUN_CHARS - 100_000))}</>);
  expect(under).not.toContain('data-run-gap');
  const over = renderToStaticMarkup(<>{renderContent(line(LAZY_RUN_CHARS + 100_000))}</>);
  expect(over.match(/data-run-gap/g)?.length).toBe(2);
});

// ---- Mounted in a fake layout: every block 20 px tall, stacked in document order ----------------------------
const ROW = 20;
const VIEW = 400;
let box: HTMLDivElement;
let root: Root;
let scroller: HTMLDivElement;

/** Heights in the fake layout: spacers as tall as their style says, marks nothing, sections their content, blocks a row. */
function layoutHeight(el: Element): number {
  if (el.hasAttribute('data-run-gap')) return Number.parseFloat((el as HTMLElement).style.height) || 0;
  if (el.hasAttribute('data-run-mark')) return 0;
  if (el.tagName === 'SECTION') return [...el.children].reduce((sum, child) => sum + layoutHeight(child), 0);
  return ROW;
}

/** Layout tops inside the article: blocks stacked in document order. */
function layoutTop(el: Element): number | null {
  const parent = el.parentElement;
  if (!parent || !scroller.contains(el) || el.tagName === 'ARTICLE') return parent ? 0 : null;
  let y = layoutTop(parent);
  if (y === null) return null;
  for (const child of parent.children) {
    if (child === el) return y;
    y += layoutHeight(child);
  }
  return null;
}

beforeEach(() => {
  box = document.createElement('div');
  box.className = 'doc-scroll';
  scroller = box;
  document.body.append(box);
  root = createRoot(box);
  vi.spyOn(HTMLElement.prototype, 'getClientRects').mockImplementation(function (this: HTMLElement) {
    return (this.isConnected ? [this.getBoundingClientRect()] : []) as unknown as DOMRectList;
  });
  vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
    if (this === scroller) return new DOMRect(0, 0, 800, VIEW);
    const top = layoutTop(this);
    return new DOMRect(0, (top ?? 0) - scroller.scrollTop, 800, top === null ? 0 : layoutHeight(this));
  });
});

afterEach(() => {
  act(() => root.unmount());
  box.remove();
  vi.restoreAllMocks();
});

function mount(content: ReactNode, memory: Map<string, LazyRunMemory>) {
  act(() =>
    root.render(
      <LazyRunMemoryContext.Provider value={memory}>
        <article className="doc">{content}</article>
      </LazyRunMemoryContext.Provider>,
    ),
  );
}

const shownNumbers = () => [...box.querySelectorAll('p')].map((p) => Number(/\d+/.exec(p.textContent ?? '')![0]));
const scrollTo = (y: number) =>
  act(() => {
    scroller.scrollTop = y;
    scroller.dispatchEvent(new Event('scroll'));
  });
/** The paragraph at the top edge of the viewport. */
const atTop = () => shownNumbers().find((_, i) => box.querySelectorAll('p')[i].getBoundingClientRect().top >= 0);

/** Lets the page draw a frame and run what waits for it. */
const afterFrame = () => act(() => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 1))));

test('a lazy run mounts what the viewport nears, lets go of the rest, keeps the reader in place and survives a re-render', async () => {
  const n = 5_000;
  const source = Array.from({ length: n }, (_, i) => `Paragraph ${String(i).padStart(4, '0')}.`).join('\n\n');
  const memory = new Map<string, LazyRunMemory>();
  mount(renderContent(source), memory);
  expect(shownNumbers()[0]).toBe(0);
  expect(shownNumbers().length).toBeLessThanOrEqual(3 * GROUP_SIZE);
  // The spacers are sized from what was measured: the run is as tall as its blocks.
  const total = () => [...box.querySelectorAll<HTMLElement>('[data-run-gap]')].reduce((sum, g) => sum + Number.parseFloat(g.style.height), 0);
  expect(total() + box.querySelectorAll('p').length * ROW).toBeCloseTo(n * ROW, -1);

  // A jump to the middle: the paragraph there shows at the top, the first ones are gone. The groups the viewport
  // shows mount at once, those around it once the page has drawn them.
  scrollTo(2_500 * ROW);
  expect(shownNumbers()).not.toContain(0);
  expect(atTop()).toBe(2_500);
  expect(shownNumbers()).toEqual(Array.from({ length: GROUP_SIZE }, (_, i) => 2_480 + i));
  await afterFrame();
  expect(shownNumbers()).toContain(2_520);
  expect(atTop()).toBe(2_500);
  expect(shownNumbers().length).toBeLessThanOrEqual(4 * GROUP_SIZE);
  // Small scrolls within the mounted groups change nothing; going on mounts what follows.
  const before = shownNumbers();
  scrollTo(2_500 * ROW + 3 * ROW);
  expect(shownNumbers()).toEqual(before);
  scrollTo(2_600 * ROW);
  // Unmeasured groups between are guessed from their length: close, not exact.
  const place = atTop()!;
  expect(Math.abs(place - 2_600)).toBeLessThan(10);

  // The document renders anew (an edit elsewhere): the same blocks show at once, from the remembered range.
  mount(renderContent(`Changed.\n\n${source.slice(source.indexOf('\n\n') + 2)}`), memory);
  expect(shownNumbers()).toContain(place);
  expect(atTop()).toBe(place);

  // The end of the run.
  scrollTo(n * ROW);
  expect(shownNumbers().at(-1)).toBe(n - 1);
});

test('a jump to the end of a run whose last groups are taller than guessed shows its end', async () => {
  // Long paragraphs, then short ones: guessed from the characters of the first, the last groups are far too short.
  const n = 2 * LAZY_RUN_AT;
  const short = 4 * GROUP_SIZE;
  const source = Array.from({ length: n }, (_, i) => (i < n - short ? `Paragraph ${i}. ${'Long words. '.repeat(8)}` : `P ${i}.`)).join('\n\n');
  mount(renderContent(source), new Map());
  const height = () => [...box.querySelector('article')!.children].reduce((sum, el) => sum + layoutHeight(el), 0);
  scrollTo(height() - VIEW);
  await afterFrame();
  await afterFrame();
  const last = [...box.querySelectorAll('p')].at(-1)!;
  expect(shownNumbers().at(-1)).toBe(n - 1);
  const r = last.getBoundingClientRect();
  expect(r.top).toBeGreaterThanOrEqual(0);
  expect(r.bottom).toBeLessThanOrEqual(VIEW);
});

test('a jump far into a run builds the groups it needs in slices, the page answering meanwhile, and lands where it was asked to', async () => {
  // Blocks that take a while to build: 40 of them, a group, take the page some 40 ms.
  let built = 0;
  const Slow = ({ n }: { n: number }) => {
    const until = performance.now() + 1;
    while (performance.now() < until);
    built++;
    return <p>{`Paragraph ${n}.`}</p>;
  };
  const blocks: HNode[] = Array.from({ length: 400 }, (_, i) => ({ type: 'element', tagName: 'p', properties: {}, children: [], data: { start: i * 20, end: i * 20 + 15, n: i } }));
  const compile = (tree: HNode) => tree.children!.map((block) => <Slow key={block.data!.n as number} n={block.data!.n as number} />);
  mount(<LazyRunBlocks node={lazyRunNode('root', blocks) as never} compile={compile} />, new Map());
  expect(shownNumbers()[0]).toBe(0);
  await outsideAct(async () => {
    built = 0;
    scroller.scrollTop = 250 * ROW;
    scroller.dispatchEvent(new Event('scroll'));
    // What the page's own tasks see until the place shows.
    const seen: number[] = [];
    for (let turn = 0; turn < 500 && !shownNumbers().includes(250); turn++) {
      await new Promise((resolve) => setTimeout(resolve, 0));
      seen.push(built);
      // The reader goes on scrolling meanwhile, within the place asked for.
      scroller.scrollTop = 250 * ROW - (turn % 3);
      scroller.dispatchEvent(new Event('scroll'));
    }
    expect(seen.some((n) => n > 0 && n < GROUP_SIZE)).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 100));
  });
  expect(atTop()).toBe(250);
});

test('the spacers stand for the headings of their groups; revealing one mounts its group and answers the heading', () => {
  // A level-1 section holding 3,000 sections: the long run is the first section's.
  const sections = Array.from({ length: 3_000 }, (_, i) => `## Heading ${i}\n\nParagraph ${i}.`);
  mount(renderContent(`# Top\n\n${sections.join('\n\n')}`), new Map());
  const [top, bottom] = [...box.querySelectorAll('[data-run-gap]')];
  expect(hiddenHeadings(top)).toEqual([]);
  const below = hiddenHeadings(bottom);
  expect(below.map((h) => h.text)).not.toContain('Heading 0');
  expect(below.length + box.querySelectorAll('h2').length).toBe(3_000);
  expect(below.slice(0, 1).map((h) => [h.level, h.text])).toEqual([[2, `Heading ${box.querySelectorAll('h2').length}`]]);
  const far = below.find((h) => h.text === 'Heading 2950')!;
  let heading: HTMLElement | null = null;
  act(() => void (heading = far.reveal()));
  expect(heading!.textContent).toContain('Heading 2950');
  expect(heading!.isConnected).toBe(true);
  // Now the first headings are the hidden ones, before the mounted group.
  expect(hiddenHeadings(box.querySelector('[data-run-gap]')!).map((h) => h.text)).toContain('Heading 0');
  expect(hiddenHeadings(box.querySelector('[data-run-gap]')!).map((h) => h.text)).not.toContain('Heading 2950');
});

test('a rendering that asks for a source span mounts the groups holding it, and the spacers stand for the rest', () => {
  // Headed sections: each block of the run is a section whose last child is the line break between blocks.
  const sections = Array.from({ length: LAZY_RUN_AT + 400 }, (_, i) => `## Section ${i}\n\nText ${i}.`);
  const source = `# Head\n\n${sections.join('\n\n')}\n`;
  const at = (text: string) => source.indexOf(text);
  const memories = new Map<string, LazyRunMemory>();
  const asking = { get: (key: string) => memories.get(key) ?? (memories.set(key, { heights: [], range: [0, 0], want: [at('Text 1500.'), at('Text 1530.')] }), memories.get(key)) };
  const html = renderToStaticMarkup(
    <LazyRunMemoryContext.Provider value={asking as unknown as Map<string, LazyRunMemory>}>{renderContent(source)}</LazyRunMemoryContext.Provider>,
  );
  const shown = [...html.matchAll(/>Text (\d+)\.</g)].map((m) => Number(m[1]));
  expect(shown[0]).toBeLessThanOrEqual(1500);
  expect(shown.at(-1)).toBeGreaterThanOrEqual(1530);
  expect(shown.length).toBeLessThanOrEqual(3 * GROUP_SIZE);
  // Each spacer names the source it stands for, from its first section's heading to its last section's text.
  const ranges = [...html.matchAll(/data-run-range="(\d+):(\d+)"/g)].map((m) => source.slice(Number(m[1]), Number(m[2])));
  expect(ranges.map((r) => [r.slice(0, 12), r.slice(-10)])).toEqual([
    ['## Section 0', `Text ${shown[0] - 1}.`],
    [`## Section ${shown.at(-1)! + 1}`.slice(0, 12), `Text ${sections.length - 1}.`],
  ]);
});

test('a top level of large sections, under the block and character limits, mounts a bounded part; the rest stays reachable', () => {
  // Three hundred sections of a sixty-item list each: few blocks, but tens of thousands of elements.
  const items = (i: number) => Array.from({ length: 60 }, (_, k) => `- item ${k} of ${i}`).join('\n');
  const sections = Array.from({ length: 300 }, (_, i) => `## Part ${i}\n\nParagraph ${i}.\n\n${items(i)}`);
  const source = sections.join('\n\n');
  expect(source.length).toBeLessThan(LAZY_RUN_CHARS);
  mount(renderContent(source), new Map());
  const mounted = box.getElementsByTagName('*').length;
  expect(mounted).toBeLessThan(4 * GROUP_ELEMENTS);
  expect(mounted).toBeLessThan(LAZY_RUN_ELEMENTS);
  expect(shownNumbers()[0]).toBe(0);

  // The contents list every hidden heading; revealing the last mounts it.
  const bottom = [...box.querySelectorAll('[data-run-gap]')].at(-1)!;
  const hidden = hiddenHeadings(bottom);
  expect(hidden.length + box.querySelectorAll('h2').length).toBe(300);
  let heading: HTMLElement | null = null;
  act(() => void (heading = hidden.find((h) => h.text === 'Part 299')!.reveal()));
  expect(heading!.isConnected).toBe(true);
  expect(shownNumbers()).toContain(299);
  // A jump to a place in the source mounts the section holding it.
  const gap = box.querySelector('[data-run-gap]')!;
  act(() => void revealSourceAt(gap, source.indexOf('item 5 of 150')));
  expect(shownNumbers()).toContain(150);
});

test('one table too large to mount at once is still one block: it mounts whole, without spacers', () => {
  const rows = Array.from({ length: 4_000 }, (_, i) => `| ${i} | row ${i} |`).join('\n');
  const html = renderToStaticMarkup(<>{renderContent(`# Table\n\nBefore.\n\n| n | name |\n|---|---|\n${rows}\n`)}</>);
  expect(html).not.toContain('data-run-gap');
  expect(html.match(/<tr/g)?.length).toBe(4_001);
});

test('a windowed top level of sections that are each too large holds windowed sections', () => {
  // Three level-1 sections of 150 short lists each: every section, and the top level, over the element limit.
  const lists = (s: number) => Array.from({ length: 150 }, (_, i) => `Paragraph ${s}-${i}.\n\n${Array.from({ length: 70 }, (_, k) => `- item ${k}`).join('\n')}`);
  const source = [0, 1, 2].map((s) => `# Part ${s}\n\n${lists(s).join('\n\n')}`).join('\n\n');
  const html = renderToStaticMarkup(<>{renderContent(source)}</>);
  // The top level's two spacers, and two in the section it mounts first.
  expect(html.match(/data-run-gap/g)?.length).toBe(4);
  expect(html.match(/<h1/g)?.length).toBe(1);
  // The first group of each: a fraction of the 31,500 items.
  expect(html.match(/<li/g)!.length).toBeLessThanOrEqual(GROUP_ELEMENTS);
});

test.each([
  ['a div', '<div>', '</div>'],
  // A phrasing name: a close tag mistyped in a package's readme leaves one open for thousands of blocks.
  ['a p', '<p align="center">', '</p>'],
  ['an a', '<a href="https://example.com/">', '</a>'],
  // The run is deeper than the block's first child.
  ['a div inside a div', '<div>\n\n<div>', '</div>\n\n</div>'],
])('thousands of blocks inside raw HTML (%s) are a lazy run inside its element; an edit above moves its spacers\' ranges', (_name, open, close) => {
  const paragraphs = Array.from({ length: LAZY_RUN_AT + 500 }, (_, i) => `Paragraph ${i}.`).join('\n\n');
  const inside = `${open}\n\n${paragraphs}\n\n${close}\n\nAfter.\n`;
  for (const top of ['Top.', 'Top, and a longer first line.']) {
    const source = `${top}\n\n${inside}`;
    const html = renderToStaticMarkup(<>{renderContent(source)}</>);
    expect(html).toMatch(/<(div|p|a) [^>]*data-html=""[^>]*><div data-run-gap/);
    expect(html).toContain('>After.<');
    const shown = [...html.matchAll(/>Paragraph (\d+)\.</g)].map((m) => Number(m[1]));
    expect(shown.length).toBeGreaterThan(0);
    expect(shown.length).toBeLessThanOrEqual(GROUP_SIZE);
    // The bottom spacer stands for the paragraphs after the mounted ones, where they now are in the source.
    const ranges = [...html.matchAll(/data-run-range="(\d+):(\d+)"/g)].map((m) => source.slice(Number(m[1]), Number(m[2])));
    expect(ranges.at(-1)).toMatch(new RegExp(`^Paragraph ${shown.at(-1)! + 1}\\.[^]*Paragraph ${LAZY_RUN_AT + 499}\\.$`));
  }
  // Shown in one view, one rendering after the other: the element moved is not kept with the ranges of its old place.
  const memory = new Map<string, LazyRunMemory>();
  for (const top of ['Top.', 'Top, and a longer first line.']) {
    const source = `${top}\n\n${inside}`;
    mount(renderContent(source), memory);
    const gap = [...box.querySelectorAll('[data-html] > [data-run-gap]')].at(-1)!;
    const [a, b] = gap.getAttribute('data-run-range')!.split(':').map(Number);
    expect(source.slice(a, b)).toMatch(new RegExp(`^Paragraph \\d+\\.[^]*Paragraph ${LAZY_RUN_AT + 499}\\.$`));
  }
});
