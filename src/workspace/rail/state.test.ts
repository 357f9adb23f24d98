import { describe, expect, it } from 'vitest';
import { RAIL_PANEL_W, RAIL_TAB_W, RAIL_ZOOM_W } from '../../common/constants';
import type { Tab, View } from '../model';
import {
  foldViews,
  isFolded,
  railGeometry,
  railIndex,
  railStays,
  toggleCollapsed,
  toggleLocked,
  type RailState,
} from './state';

const tab = (path: string, over: Partial<Tab> = {}): Tab => ({
  path,
  name: path,
  content: null,
  source: 'x',
  saved: 'x',
  dirty: false,
  mtime: 1,
  locked: true,
  ...over,
});
const view = (id: number, tabs: Tab[] = [], over: Partial<View> = {}): View => ({
  id,
  tabs,
  activePath: tabs[0]?.path ?? null,
  frac: 1,
  epoch: 0,
  ...over,
});

describe('rail items', () => {
  it('finds items by id in their fixed order', () => {
    expect(['toc', 'his', 'lock', 'tts', 'docset'].map((id) => railIndex(id as never))).toEqual([0, 1, 2, 3, 4]);
  });
});

describe('foldViews', () => {
  it.each<[string, (boolean | undefined)[], boolean, number, (boolean | undefined)[], boolean]>([
    ['first fold with the default open: others keep open', [undefined, undefined], false, 1, [true, false], true],
    ['unfold a view folded by the default', [undefined, undefined], true, 2, [true, false], false],
    ['views with their own state keep it', [true, false, undefined], false, 3, [true, false, true], true],
    ['unfold a view folded on its own', [true, undefined], false, 1, [false, false], false],
  ])('%s', (_name, own, pref, id, expected, folded) => {
    const views = own.map((f, i) => view(i + 1, [], f === undefined ? {} : { folded: f }));
    const result = foldViews(views, id, pref)!;
    expect(result.views.map((v) => v.folded)).toEqual(expected);
    expect(result.folded).toBe(folded);
    // A view added later follows the new default.
    expect(isFolded(view(9), result.folded)).toBe(folded);
  });

  it('answers null for a view that is gone', () => {
    expect(foldViews([view(1)], 5, false)).toBeNull();
  });
});

describe('toggleLocked', () => {
  it('flips only the tab of the path', () => {
    const views = [view(1, [tab('/a.md'), tab('/b.md')]), view(2, [tab('/c.md', { locked: false })])];
    const once = toggleLocked(views, '/b.md');
    expect(once.flatMap((v) => v.tabs.map((t) => t.locked))).toEqual([true, false, false]);
    expect(toggleLocked(toggleLocked(views, '/c.md'), '/c.md')).toEqual(views);
    expect(toggleLocked(views, '/none.md')).toBe(views);
  });
});

describe('railStays', () => {
  const panel: RailState = { viewId: 1, sel: 0, detail: 'toc' };
  it.each<[string, View[], number, boolean]>([
    ['active view with a loaded tab', [view(1, [tab('/a.md')])], 1, true],
    ['another view became active', [view(1, [tab('/a.md')]), view(2)], 2, false],
    ['the view is gone', [view(2, [tab('/a.md')])], 2, false],
    ['the view shows no tab', [view(1, [tab('/a.md')], { activePath: null })], 1, false],
    ['the tab failed to load', [view(1, [tab('/a.md', { source: null })])], 1, false],
  ])('%s', (_name, views, active, expected) => {
    expect(railStays(panel, views, active)).toBe(expected);
  });
  it('is false without a panel', () => expect(railStays(null, [view(1, [tab('/a.md')])], 1)).toBe(false));
});

describe('railGeometry', () => {
  it.each<[string, Parameters<typeof railGeometry>[2], number, number]>([
    ['open rail', { open: false, folded: false, peek: null }, RAIL_PANEL_W, 44],
    ['folded', { open: false, folded: true, peek: null }, RAIL_TAB_W, 44],
    ['folded, zoom peek', { open: false, folded: true, peek: 'zoom' }, RAIL_ZOOM_W, 44],
    ['folded, full peek', { open: false, folded: true, peek: 'all' }, RAIL_PANEL_W, 44],
    ['panel open', { open: true, folded: true, peek: null }, RAIL_PANEL_W, 600],
  ])('%s', (_name, state, width, band) => {
    const g = railGeometry(800, 600, state);
    expect(g.right).toBe(786);
    expect([g.width, g.left, g.band]).toEqual([width, 786 - width, band]);
    expect(g.shape.startsWith(g.edge)).toBe(true);
  });

  it('curves the edge and pads the handle only while a panel is open', () => {
    const closed = railGeometry(800, 600, { open: false, folded: false, peek: null });
    expect(closed.edge).toBe('M 492 0 Q 492 22 492 44');
    expect([closed.handlePad, closed.handleClip]).toEqual([0, null]);
    const open = railGeometry(800, 600, { open: true, folded: false, peek: null });
    expect(open.edge).toBe('M 492 0 Q 452 300 492 600');
    // r = 44 / 600: ceil(80 · r · (1 − r)) = 6.
    expect(open.handlePad).toBe(6);
    expect(open.handleClip).toMatch(/^polygon\(6\.00px 0\.00px, .*100% 44px, 100% 0px\)$/);
  });
});

describe('toggleCollapsed', () => {
  it('adds and removes ids per path, giving new sets and maps', () => {
    const empty: ReadonlySet<string> = new Set();
    const start = new Map<string, ReadonlySet<string>>([['/b.md', new Set(['4'])]]);
    const one = toggleCollapsed(start, '/a.md', '2', empty);
    expect([...one.get('/a.md')!]).toEqual(['2']);
    expect(one.get('/b.md')).toBe(start.get('/b.md'));
    expect(start.has('/a.md')).toBe(false);
    const two = toggleCollapsed(one, '/a.md', '0', empty);
    expect([...two.get('/a.md')!].sort()).toEqual(['0', '2']);
    const back = toggleCollapsed(toggleCollapsed(two, '/a.md', '0', empty), '/a.md', '2', empty);
    expect(back.get('/a.md')).toBe(empty);
  });
});
