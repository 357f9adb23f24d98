import { describe, expect, it } from 'vitest';
import type { Tab, View } from '../model';
import { cycleTab, dropTabs, gapIndex, moveWithin, pruneSelection, reorderIndex, tabClick, tabGroup } from './tabBarModel';

const tab = (path: string): Tab => ({ path, name: path, content: null, source: '', saved: '', dirty: false, mtime: null, locked: true });
const view = (id: number, paths: string[], activePath: string | null = paths[0] ?? null): View => ({
  id,
  tabs: paths.map(tab),
  activePath,
  frac: 0.5,
  epoch: 0,
});
const paths = (v: View) => v.tabs.map((t) => t.path);
const tabs = ['a', 'b', 'c', 'd'].map(tab);

describe('clicks on tabs', () => {
  it.each([
    // [active, selection before, clicked, modifiers, selection after, activates]
    ['a', [], 'c', {}, [], true],
    ['a', ['b', 'c'], 'd', {}, [], true],
    ['a', [], 'c', { ctrl: true }, ['c'], false],
    ['a', ['c'], 'c', { ctrl: true }, [], false],
    ['b', [], 'd', { shift: true }, ['b', 'c', 'd'], false],
    ['d', [], 'b', { shift: true }, ['b', 'c', 'd'], false],
    // Shift without an active tab (the empty page shows): a plain activation
    [null, [], 'b', { shift: true }, [], true],
  ])('active %s, selected %j, click %s %j', (active, before, clicked, mods, after, activates) => {
    const r = tabClick(tabs, active, new Set(before), clicked, mods);
    expect([...r.selection].sort()).toEqual(after);
    expect(r.activate).toBe(activates);
  });

  it.each([
    // [selection, tab, group]
    [[], 'b', ['b']],
    [['b'], 'b', ['b']],
    [['d', 'b'], 'b', ['b', 'd']],
    [['d', 'b'], 'c', ['c']],
  ])('selection %j: the group of %s is %j', (sel, path, group) => {
    expect(tabGroup(tabs, new Set(sel), path)).toEqual(group);
  });

  it('drops selected paths that are no longer tabs', () => {
    const sel = new Set(['a', 'x']);
    expect([...pruneSelection(sel, tabs)]).toEqual(['a']);
    const kept = new Set(['a']);
    expect(pruneSelection(kept, tabs)).toBe(kept);
  });
});

describe('tab cycling', () => {
  it.each([
    // [tabs, active, direction, next]
    [['a', 'b', 'c'], 'a', 1, 'b'],
    [['a', 'b', 'c'], 'c', 1, 'a'],
    [['a', 'b', 'c'], 'a', -1, 'c'],
    [['a'], 'a', 1, null],
    [['a', 'b'], null, 1, null],
  ] as const)('%j at %s by %i gives %s', (ps, active, dir, next) => {
    expect(cycleTab(view(1, [...ps], active), dir)).toBe(next);
  });
});

describe('dragging inside a bar', () => {
  it.each([
    // [dragged index, hovered index, pointer in right half, new index]
    [0, 1, false, null],
    [0, 1, true, 1],
    [2, 1, true, null],
    [2, 1, false, 1],
    [1, 1, true, null],
  ])('tab %i over tab %i (right half %s) moves to %s', (from, over, right, to) => {
    expect(reorderIndex(from, over, right)).toBe(to);
  });

  it('puts the gap before or after the hovered tab', () => {
    expect([gapIndex(2, false), gapIndex(2, true)]).toEqual([2, 3]);
  });

  it.each([
    // [path, index, order after]
    ['a', 2, ['b', 'c', 'a', 'd']],
    ['d', 0, ['d', 'a', 'b', 'c']],
    ['b', 99, ['a', 'c', 'd', 'b']],
  ])('moves %s to %i', (p, i, order) => {
    expect(paths(moveWithin([view(1, ['a', 'b', 'c', 'd'])], 1, p, i)[0])).toEqual(order);
  });

  it('changes nothing for an absent tab or its own place', () => {
    const views = [view(1, ['a', 'b'])];
    expect(moveWithin(views, 1, 'x', 0)).toBe(views);
    expect(moveWithin(views, 1, 'b', 1)).toBe(views);
  });
});

describe('dropping tabs', () => {
  it('reorders a group dropped on its own bar and keeps the active tab', () => {
    const views = [view(1, ['a', 'b', 'c', 'd', 'e'], 'c')];
    const r = dropTabs(views, ['a', 'c'], 1, 4)!;
    expect(paths(r.views[0])).toEqual(['b', 'd', 'a', 'c', 'e']);
    expect(r.views[0].activePath).toBe('c');
    expect(r.activeViewId).toBe(1);
  });

  it('leaves a single tab dropped on its own bar where it is', () => {
    const views = [view(1, ['a', 'b'])];
    expect(dropTabs(views, ['a'], 1, 2)!.views).toBe(views);
  });

  it.each([
    // [source tabs, source active, moved, target index, source after, source active after, target after, target active]
    [['a', 'b', 'c'], 'b', ['b'], 0, ['a', 'c'], 'c', ['b', 'x'], 'b'],
    [['a', 'b', 'c'], 'c', ['c'], 1, ['a', 'b'], 'b', ['x', 'c'], 'c'],
    [['a', 'b', 'c'], 'a', ['c'], 9, ['a', 'b'], 'a', ['x', 'c'], 'c'],
    [['a', 'b', 'c'], 'b', ['a', 'b'], 1, ['c'], 'c', ['x', 'a', 'b'], 'b'],
    [['a'], 'a', ['a'], 0, [], null, ['a', 'x'], 'a'],
  ])('from %j (active %s) moving %j to index %i', (src, srcActive, moved, at, srcAfter, srcActiveAfter, dst, dstActive) => {
    const views = [view(1, src, srcActive), view(2, ['x'])];
    const r = dropTabs(views, moved, 2, at)!;
    expect(paths(r.views[0])).toEqual(srcAfter);
    expect(r.views[0].activePath).toBe(srcActiveAfter);
    expect(r.views[0].epoch).toBe(srcActive !== srcActiveAfter ? 1 : 0);
    expect(paths(r.views[1])).toEqual(dst);
    expect(r.views[1].activePath).toBe(dstActive);
    expect(r.views[1].epoch).toBe(1);
    expect(r.activeViewId).toBe(2);
  });

  it('refuses tabs of another window and drops without paths', () => {
    const views = [view(1, ['a']), view(2, [])];
    expect(dropTabs(views, ['/elsewhere.md'], 2, 0)).toBeNull();
    expect(dropTabs(views, [], 2, 0)).toBeNull();
    expect(dropTabs(views, ['a'], 9, 0)).toBeNull();
  });
});
