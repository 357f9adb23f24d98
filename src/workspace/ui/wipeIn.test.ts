import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setLoadAnimation } from '../../common/apply';
import { docZoomFactor } from '../../render';
import { mergeClasses } from './classes';
import { wipeIn, wipePlan } from './wipeIn';

/** A document of blocks, each given a top edge (jsdom lays nothing out). */
function documentOf(blocks: [tag: string, top: number][], opts: { uiInside?: boolean } = {}) {
  const area = document.body.appendChild(document.createElement('div'));
  const doc = area.appendChild(document.createElement('article'));
  for (const [tag, top] of blocks) {
    const el = doc.appendChild(document.createElement(tag));
    el.getBoundingClientRect = () => ({ top, bottom: top + 20 }) as DOMRect;
  }
  if (opts.uiInside) {
    const ui = doc.appendChild(document.createElement('div'));
    ui.setAttribute('data-ui', '');
    const p = ui.appendChild(document.createElement('p'));
    p.getBoundingClientRect = () => ({ top: 0, bottom: 20 }) as DOMRect;
  }
  area.getBoundingClientRect = () => ({ top: 0, bottom: 500 }) as DOMRect;
  return { area, doc };
}

describe('load animation plan', () => {
  afterEach(() => document.body.replaceChildren());

  it.each([
    // [blocks, start offsets, scale]
    [[['h1', 0], ['p', 30], ['p', 60]], [0, 40, 80], 1],
    [[['p', 0], ['table', 30], ['p', 60], ['img', 90]], [0, 40, 140, 180], 1],
    // only the first screen: blocks starting at or below the bottom edge stay out
    [[['p', 0], ['p', 499], ['p', 500], ['p', 900]], [0, 40], 1],
  ] as [[string, number][], number[], number][])('%j starts at %j', (blocks, starts, scale) => {
    const { doc } = documentOf(blocks);
    const plan = wipePlan(doc, 500);
    expect(plan.steps.map((s) => s.start)).toEqual(starts);
    expect(plan.scale).toBe(scale);
  });

  it('fits a long first screen into 700 ms and leaves out interface parts', () => {
    const { doc } = documentOf(
      Array.from({ length: 30 }, (_, i) => ['li', i * 10] as [string, number]),
      { uiInside: true },
    );
    const plan = wipePlan(doc, 500);
    expect(plan.steps).toHaveLength(30);
    // last start 29 × 40 = 1160 ms, plus its own 80 ms
    expect(plan.scale).toBeCloseTo(700 / 1240, 10);
  });
});

describe('playing the load animation', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    setLoadAnimation(true);
  });
  afterEach(() => {
    vi.useRealTimers();
    setLoadAnimation(false);
    document.body.replaceChildren();
  });

  const clips = (doc: Element) => [...doc.children].map((el) => (el as HTMLElement).style.clipPath);

  it('reveals block by block, cleans up, and plays a key once', () => {
    const { doc } = documentOf([['p', 0], ['table', 30], ['p', 60]]);
    wipeIn(doc, 1);
    // the first block is already on its way, the others still hidden
    expect(clips(doc)).toEqual(['inset(-4px -48px)', 'inset(-4px -4px calc(100% + 4px) -4px)', 'inset(-4px calc(100% + 48px) -4px -48px)']);
    vi.advanceTimersByTime(40);
    expect(clips(doc)[1]).toBe('inset(-4px)');
    expect((doc.children[1] as HTMLElement).style.transition).toBe('clip-path 200ms ease-out');
    vi.advanceTimersByTime(100);
    expect((doc.children[2] as HTMLElement).style.transition).toBe('clip-path 80ms linear');
    vi.advanceTimersByTime(80 + 50);
    expect(clips(doc)).toEqual(['', '', '']);
    // The blocks are left as rendered, so that a later rendering keeping them gives a fresh rendering's markup.
    expect([...doc.children].map((el) => el.getAttribute('style'))).toEqual([null, null, null]);

    wipeIn(doc, 1);
    expect(clips(doc)).toEqual(['', '', '']);
  });

  it('shows everything at a press on the document', () => {
    const { doc } = documentOf([['p', 0], ['p', 30], ['p', 60]]);
    wipeIn(doc, 2);
    doc.dispatchEvent(new Event('pointerdown'));
    expect(clips(doc)).toEqual(['', '', '']);
  });

  it('does nothing while off or without a key', () => {
    const { doc } = documentOf([['p', 0]]);
    wipeIn(doc, undefined);
    setLoadAnimation(false);
    wipeIn(doc, 3);
    expect(clips(doc)).toEqual(['']);
  });
});

describe('class merging and document zoom', () => {
  it.each([
    [['px-2', 'px-4'], 'px-4'],
    [['text-sm', { 'text-lg': true, hidden: false }], 'text-lg'],
    [['a', ['b', null, undefined, 'c']], 'a b c'],
  ])('%j gives %s', (values, out) => {
    expect(mergeClasses(...(values as Parameters<typeof mergeClasses>))).toBe(out);
  });

  it.each([
    ['1.5', 1.5],
    ['0', 1],
    ['', 1],
    ['junk', 1],
  ])('zoom "%s" reads as %f', (zoom, factor) => {
    const doc = document.createElement('div');
    doc.className = 'doc';
    doc.style.zoom = zoom;
    const inner = doc.appendChild(document.createElement('span'));
    expect(docZoomFactor(inner)).toBe(factor);
  });

  it('is 1 outside a document', () => {
    expect(docZoomFactor(document.createElement('span'))).toBe(1);
    expect(docZoomFactor(null)).toBe(1);
  });
});
