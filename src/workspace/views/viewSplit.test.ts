import { describe, expect, it } from 'vitest';
import type { View } from '../model';
import { closeViewIn, dragFracs, splitViews, usableWidth, withFracs } from './viewSplit';

const view = (id: number, frac: number, tabs: string[] = []): View => ({
  id,
  tabs: tabs.map((p) => ({ path: p, name: p, content: null, source: '', saved: '', dirty: false, mtime: null, locked: true })),
  activePath: tabs[0] ?? null,
  frac,
  epoch: 0,
});
const fracs = (views: View[]) => views.map((v) => Number(v.frac.toFixed(4)));

describe('splitting', () => {
  it.each([
    // [weights before, weights after]
    [[1], [0.5, 0.5]],
    [[0.5, 0.5], [0.3333, 0.3333, 0.3333]],
    [[1 / 3, 1 / 3, 1 / 3], [0.25, 0.25, 0.25, 0.25]],
    [[0.7, 0.3], [0.4667, 0.2, 0.3333]],
  ])('%j becomes %j with a new empty view at the right', (before, after) => {
    const views = before.map((f, i) => view(i + 1, f, ['/a' + i]));
    const r = splitViews(views, 7)!;
    expect(fracs(r.views)).toEqual(after);
    expect(r.id).toBe(8);
    expect(r.views.at(-1)).toMatchObject({ id: 8, tabs: [], activePath: null, epoch: 0 });
    expect(r.views.slice(0, -1).map((v) => v.tabs)).toEqual(views.map((v) => v.tabs));
  });

  it('refuses a fifth view', () => {
    expect(splitViews([1, 2, 3, 4].map((id) => view(id, 0.25)), 4)).toBeNull();
  });
});

describe('closing', () => {
  it.each([
    // [weights, id to close, weights after]
    [[0.5, 0.25, 0.25], 2, [0.6667, 0.3333]],
    [[0.5, 0.5], 1, [1]],
    [[0.25, 0.25, 0.25, 0.25], 4, [0.3333, 0.3333, 0.3333]],
  ])('%j without view %i gives %j', (before, id, after) => {
    const views = before.map((f, i) => view(i + 1, f));
    expect(fracs(closeViewIn(views, id))).toEqual(after);
  });

  it('keeps the only view and ignores unknown ids', () => {
    const one = [view(1, 1)];
    expect(closeViewIn(one, 1)).toBe(one);
    const two = [view(1, 0.5), view(2, 0.5)];
    expect(closeViewIn(two, 9)).toBe(two);
  });
});

describe('divider drag', () => {
  // A row 1016 px wide with 2 views: usable = 1016 - 8 - 8 = 1000 px, so 160 px = 0.16 of the weights.
  const usable = usableWidth(1016, 2);
  it('measures the usable width without the row inset and the dividers', () => {
    expect(usable).toBe(1000);
    expect(usableWidth(1032, 4)).toBe(1000);
  });

  it.each([
    // [weights, left index, pointer shift px, weights after]
    [[0.5, 0.5], 0, 100, [0.6, 0.4]],
    [[0.5, 0.5], 0, -100, [0.4, 0.6]],
    [[0.5, 0.5], 0, -5000, [0.16, 0.84]],
    [[0.5, 0.5], 0, 5000, [0.84, 0.16]],
    // three views: only the pair moves, the third keeps its weight
    [[0.4, 0.3, 0.3], 1, -1000, [0.4, 0.16, 0.44]],
    [[0.4, 0.3, 0.3], 0, 1000, [0.54, 0.16, 0.3]],
    // a pair narrower than two minimums: the right view's minimum wins
    [[0.8, 0.1, 0.1], 1, -300, [0.8, 0.04, 0.16]],
  ])('%j dragging divider %i by %i px gives %j', (start, leftIndex, dx, after) => {
    const next = dragFracs({ leftIndex, startX: 300, fracs: start, usable }, 300 + dx);
    expect(next.map((f) => Number(f.toFixed(4)))).toEqual(after);
    expect(next.reduce((s, f) => s + f, 0)).toBeCloseTo(start.reduce((s, f) => s + f, 0), 10);
  });

  it('scales the minimum with weights that do not sum to 1', () => {
    const next = dragFracs({ leftIndex: 0, startX: 0, fracs: [1, 1], usable }, -5000);
    expect(next).toEqual([0.32, 1.68]);
  });

  it('applies weights only when there is one per view', () => {
    const views = [view(1, 0.5), view(2, 0.5)];
    expect(fracs(withFracs(views, [0.3, 0.7]))).toEqual([0.3, 0.7]);
    expect(withFracs(views, [1])).toBe(views);
  });
});
