import { describe, expect, it } from 'vitest';
import {
  activeEntry,
  depthAt,
  depthPercent,
  headingText,
  hidingSections,
  highlightWidth,
  jumpTarget,
  keyStep,
  tocEntries,
} from './toc';

/** A rendered document as the engine shapes it: nested sections, toggles marked as interface parts. */
function documentFixture(): HTMLElement {
  const area = document.createElement('div');
  area.innerHTML = `
    <article class="doc">
      <p>before</p>
      <section class="md-section" data-secid="0">
        <h1 id="a"><span class="md-toggle" data-ui=""></span> Intro <em>one</em> </h1>
        <section class="md-section collapsed" data-secid="1">
          <h2 id="b"><span data-ui="">⋯</span>Deep <code>x</code></h2>
          <section class="md-section collapsed" data-secid="2">
            <h3 id="c">Deeper</h3>
            <h4 id="d">Deepest</h4>
          </section>
        </section>
      </section>
      <blockquote><h2 id="e">Quoted</h2></blockquote>
    </article>`;
  return area;
}

/** Stubs an element's layout: top (client coordinates), height, width, and whether it is laid out. */
function place(el: Element, top: number, { height = 20, left = 0, width = 300, shown = true } = {}) {
  const rect = { top, bottom: top + height, left, right: left + width, width, height, x: left, y: top } as DOMRect;
  el.getBoundingClientRect = () => rect;
  el.getClientRects = () => (shown ? [rect] : []) as unknown as DOMRectList;
}

describe('tocEntries and headingText', () => {
  it.each<[number, string[]]>([
    [1, ['a']],
    [2, ['a', 'b', 'e']],
    [3, ['a', 'b', 'c', 'e']],
    [6, ['a', 'b', 'c', 'd', 'e']],
  ])('depth %i lists %j', (depth, ids) => {
    const entries = tocEntries(documentFixture().querySelector('.doc'), depth);
    expect(entries.map((e) => e.el!.id)).toEqual(ids);
  });

  it('takes the text without interface parts, trimmed, with levels', () => {
    const entries = tocEntries(documentFixture().querySelector('.doc'), 2);
    expect(entries.map((e) => [e.level, e.text])).toEqual([
      [1, 'Intro one'],
      [2, 'Deep x'],
      [2, 'Quoted'],
    ]);
    expect(headingText(documentFixture().querySelector('#b')!)).toBe('Deep x');
  });

  it('lists nothing without a document', () => expect(tocEntries(null, 6)).toEqual([]));
});

describe('activeEntry', () => {
  // The scroll area spans 100 to 500: the line a quarter down is at 200.
  it.each<[string, [number, boolean][], number]>([
    ['nothing above the line: the first', [[250, true], [400, true], [900, true]], 0],
    ['the last one at or above the line', [[-300, true], [200, true], [201, true]], 1],
    ['hidden headings do not count', [[-300, true], [150, false], [400, true]], 0],
    ['all above: the last', [[-50, true], [0, true], [50, true]], 2],
  ])('%s', (_name, tops, expected) => {
    const area = documentFixture();
    place(area, 100, { height: 400 });
    const entries = tocEntries(area.querySelector('.doc'), 2);
    tops.forEach(([top, shown], i) => place(entries[i].el!, top, { shown }));
    expect(activeEntry(entries, area)).toBe(expected);
  });

  it('is -1 without entries', () => expect(activeEntry([], document.createElement('div'))).toBe(-1));
});

describe('depth track', () => {
  it.each<[number, number]>([
    [-20, 1],
    [0, 1],
    [8, 1],
    [10, 2],
    [40, 3],
    [45, 4],
    [89, 6],
    [90, 6],
    [200, 6],
  ])('x %i on a 90 px track → %i', (x, depth) => expect(depthAt(x, 0, 90)).toBe(depth));

  it('places fill and knob at a fifth per step', () => {
    expect([1, 2, 6].map(depthPercent)).toEqual([0, 20, 100]);
  });
});

describe('hidingSections', () => {
  it.each<[string, string[]]>([
    ['a', []],
    ['b', []],
    ['c', ['1']],
    ['d', ['2', '1']],
  ])('heading %s is hidden by %j', (id, expected) => {
    expect(hidingSections(documentFixture().querySelector(`#${id}`)!)).toEqual(expected);
  });
});

describe('jumpTarget', () => {
  it.each<[number, number, number, number]>([
    // heading top, area top, scroll top → target
    [300, 100, 0, 148],
    [300, 100, 1000, 1148],
    [120, 100, 0, 0],
  ])('heading at %i in an area at %i scrolled %i → %i', (headingTop, areaTop, scrollTop, target) => {
    const area = documentFixture();
    const heading = area.querySelector('#b')!;
    place(area, areaTop, { height: 400 });
    place(heading, headingTop);
    area.scrollTop = scrollTop;
    expect(jumpTarget(heading, area)).toBe(target);
  });
});

describe('highlightWidth', () => {
  function measure(textRight: number, headingWidth: number, areaWidth: number, zoom: number) {
    const area = documentFixture();
    Object.defineProperty(area, 'clientWidth', { value: areaWidth });
    const heading = area.querySelector<HTMLElement>('#b')!;
    place(heading, 0, { left: 10, width: headingWidth });
    // The toggle badge is an interface part and never counts; the code span ends the text.
    place(heading.querySelector('[data-ui]')!, 0, { left: 10, width: 2000 });
    place(heading.querySelector('code')!, 0, { left: 10, width: textRight - 10 });
    return highlightWidth(heading, area, zoom);
  }

  it.each<[string, number, number, number, number, number]>([
    ['70 % of the area wins over a short text', 110, 800, 500, 1, 350],
    ['a long text plus 40 px wins', 510, 800, 500, 1, 540],
    ['never wider than the heading', 510, 520, 500, 1, 520],
    ['converted to document pixels', 110, 800, 500, 2, 175],
  ])('%s', (_name, textRight, headingWidth, areaWidth, zoom, expected) => {
    expect(measure(textRight, headingWidth, areaWidth, zoom)).toBeCloseTo(expected);
  });
});

describe('keyStep', () => {
  it.each<[string, number, 1 | -1, number, { index: number; t: number } | null, number]>([
    ['from the active entry', 3, 1, 1_000, null, 4],
    ['from a recent key press', 3, 1, 1_000, { index: 5, t: 500 }, 6],
    ['an old key press is forgotten', 3, 1, 1_000, { index: 5, t: 400 }, 4],
    ['clamped at the end', 9, 1, 0, null, 9],
    ['clamped at the start', 0, -1, 0, null, 0],
  ])('%s', (_name, active, dir, now, last, expected) => {
    expect(keyStep(10, active, dir, now, last)).toBe(expected);
  });
});
