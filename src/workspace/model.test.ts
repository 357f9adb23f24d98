import { describe, expect, it } from 'vitest';
import * as model from './model';
import { emptyTableView, type TableView } from '../render/table';
import {
  activateTab,
  dirtyTabs,
  findTab,
  initialViews,
  openPaths,
  placeLoaded,
  removeTab,
  rerenderAll,
  showEmpty,
  updateTab,
  validActiveViewId,
  type LoadedDocument,
  type Tab,
  type View,
} from './model';

/** A tab's table view with one entry, to see it kept or passed on. */
const someTableView: TableView = { ...emptyTableView, w: { '0:1': { '0': 40 } } };

const tab = (path: string, extra: Partial<Tab> = {}): Tab => ({
  path,
  name: path.split('/').pop()!,
  content: `old ${path}`,
  source: `# ${path}`,
  saved: `# ${path}`,
  dirty: false,
  mtime: 1,
  locked: true,
  ...extra,
});

const view = (id: number, paths: string[], activePath: string | null = paths[0] ?? null, epoch = 0): View => ({
  id,
  tabs: paths.map((p) => tab(p)),
  activePath,
  frac: 1,
  epoch,
});

const doc = (source: string | null): LoadedDocument => ({ source, content: `rendered ${source}`, mtime: 7, notice: null });

/** A compact picture of the views: id, tab paths, shown path, epoch. */
const shape = (views: View[]) => views.map((v) => [v.id, v.tabs.map((t) => t.path), v.activePath, v.epoch]);

describe('model surface', () => {
  it('exports the transitions', () => {
    expect(Object.keys(model).sort()).toEqual(
      [
        'RENDER_LATER_CHARS',
        'activateTab',
        'activeTabOf',
        'dirtyTabs',
        'findTab',
        'finishRender',
        'initialViews',
        'newTabRecord',
        'openPaths',
        'placeLoaded',
        'removeTab',
        'renderPending',
        'renderPendingAt',
        'rerenderAll',
        'rerendered',
        'showEmpty',
        'updateTab',
        'updateTableView',
        'validActiveViewId',
        'viewById',
      ].sort(),
    );
  });

  it('starts with one empty view with the first id', () => {
    expect(initialViews()).toEqual([{ id: 1, tabs: [], activePath: null, frac: 1, epoch: 0 }]);
  });
});

describe('placeLoaded', () => {
  const two = () => [view(1, ['/a.md'], '/a.md', 3), view(2, ['/b.md'], '/b.md', 5)];
  const cases: {
    name: string;
    views: () => View[];
    path: string;
    viewId?: number | null;
    active: number;
    shape: unknown;
    shown: number;
  }[] = [
    {
      name: 'new tab goes to the requested view',
      views: two,
      path: '/c.md',
      viewId: 2,
      active: 1,
      shape: [[1, ['/a.md'], '/a.md', 3], [2, ['/b.md', '/c.md'], '/c.md', 6]],
      shown: 2,
    },
    {
      name: 'without a request, to the active view',
      views: two,
      path: '/c.md',
      active: 1,
      shape: [[1, ['/a.md', '/c.md'], '/c.md', 4], [2, ['/b.md'], '/b.md', 5]],
      shown: 1,
    },
    {
      name: 'an unknown requested view falls back to the active view',
      views: two,
      path: '/c.md',
      viewId: 9,
      active: 2,
      shape: [[1, ['/a.md'], '/a.md', 3], [2, ['/b.md', '/c.md'], '/c.md', 6]],
      shown: 2,
    },
    {
      name: 'an unknown active view falls back to the first view',
      views: two,
      path: '/c.md',
      active: 9,
      shape: [[1, ['/a.md', '/c.md'], '/c.md', 4], [2, ['/b.md'], '/b.md', 5]],
      shown: 1,
    },
    {
      name: 'an open path is refreshed in its own view, not the requested one',
      views: two,
      path: '/a.md',
      viewId: 2,
      active: 2,
      shape: [[1, ['/a.md'], '/a.md', 4], [2, ['/b.md'], '/b.md', 5]],
      shown: 1,
    },
    {
      name: 'a refreshed tab keeps its position and becomes shown',
      views: () => [view(1, ['/a.md', '/b.md', '/c.md'], '/c.md', 0)],
      path: '/b.md',
      active: 1,
      shape: [[1, ['/a.md', '/b.md', '/c.md'], '/b.md', 1]],
      shown: 1,
    },
    {
      name: 'an empty view after new tab still receives the file',
      views: () => [{ ...view(1, ['/a.md']), activePath: null }],
      path: '/d.md',
      active: 1,
      shape: [[1, ['/a.md', '/d.md'], '/d.md', 1]],
      shown: 1,
    },
  ];
  it.each(cases)('$name', (c) => {
    const out = placeLoaded(c.views(), c.path, doc('text'), { viewId: c.viewId, activeViewId: c.active, anim: 4 });
    expect(shape(out.views)).toEqual(c.shape);
    expect(out.viewId).toBe(c.shown);
  });

  it('makes a new tab locked and clean with the loaded fields', () => {
    const out = placeLoaded(initialViews(), 'C:\\docs\\n.md', doc('x'), { activeViewId: 1, anim: 1 });
    expect(out.views[0].tabs[0]).toEqual({
      path: 'C:\\docs\\n.md',
      name: 'n.md',
      content: 'rendered x',
      source: 'x',
      saved: 'x',
      dirty: false,
      mtime: 7,
      locked: true,
      anim: 1,
    });
  });

  it('refreshes in place: new text, clean, seq and load serial raised; lock, missing and table views kept', () => {
    const start = [
      {
        ...view(1, []),
        tabs: [tab('/a.md', { locked: false, dirty: true, missing: true, seq: 2, anim: 1, tableView: someTableView })],
      },
    ];
    const out = placeLoaded(start, '/a.md', doc('new'), { activeViewId: 1, anim: 5 });
    expect(out.views[0].tabs[0]).toEqual({
      path: '/a.md',
      name: 'a.md',
      content: 'rendered new',
      source: 'new',
      saved: 'new',
      dirty: false,
      mtime: 7,
      locked: false,
      missing: true,
      seq: 3,
      loads: 1,
      anim: 5,
      tableView: someTableView,
    });
  });

  it('a failed load still makes a tab with a null source', () => {
    const failed: LoadedDocument = { source: null, content: 'error', mtime: null, notice: null, error: 'x' };
    const out = placeLoaded(initialViews(), '/bad.md', failed, { activeViewId: 1, anim: 1 });
    expect(out.views[0].tabs[0]).toMatchObject({ source: null, saved: null, mtime: null, content: 'error' });
  });

  it('leaves other views untouched (shared)', () => {
    const start = [view(1, ['/a.md']), view(2, ['/b.md'])];
    const out = placeLoaded(start, '/c.md', doc('c'), { viewId: 2, activeViewId: 1, anim: 1 });
    expect(out.views[0]).toBe(start[0]);
  });
});

describe('removeTab', () => {
  const cases: { name: string; paths: string[]; active: string | null; remove: string; shape: unknown }[] = [
    { name: 'shown middle tab: the one to its right shows', paths: ['/a', '/b', '/c'], active: '/b', remove: '/b', shape: [[1, ['/a', '/c'], '/c', 1]] },
    { name: 'shown last tab: the one to its left shows', paths: ['/a', '/b', '/c'], active: '/c', remove: '/c', shape: [[1, ['/a', '/b'], '/b', 1]] },
    { name: 'the only tab: the view becomes empty', paths: ['/a'], active: '/a', remove: '/a', shape: [[1, [], null, 1]] },
    { name: 'a hidden tab: the shown one stays, epoch unchanged', paths: ['/a', '/b', '/c'], active: '/a', remove: '/c', shape: [[1, ['/a', '/b'], '/a', 0]] },
    { name: 'in an empty view after new tab: stays empty', paths: ['/a', '/b'], active: null, remove: '/a', shape: [[1, ['/b'], null, 0]] },
    { name: 'an unknown path: nothing changes', paths: ['/a'], active: '/a', remove: '/x', shape: [[1, ['/a'], '/a', 0]] },
  ];
  it.each(cases)('$name', (c) => {
    expect(shape(removeTab([view(1, c.paths, c.active)], 1, c.remove))).toEqual(c.shape);
  });

  it('only looks in the given view', () => {
    const start = [view(1, ['/a']), view(2, ['/b'])];
    expect(removeTab(start, 1, '/b')).toBe(start);
  });
});

describe('activation', () => {
  it.each([
    { name: 'shows a tab and raises the epoch', viewId: 1, path: '/b', shape: [[1, ['/a', '/b'], '/b', 1], [2, ['/c'], '/c', 0]] },
    { name: 'reshowing the shown tab still raises the epoch', viewId: 1, path: '/a', shape: [[1, ['/a', '/b'], '/a', 1], [2, ['/c'], '/c', 0]] },
    { name: 'a path of another view changes nothing', viewId: 1, path: '/c', shape: [[1, ['/a', '/b'], '/a', 0], [2, ['/c'], '/c', 0]] },
    { name: 'an unknown view changes nothing', viewId: 5, path: '/a', shape: [[1, ['/a', '/b'], '/a', 0], [2, ['/c'], '/c', 0]] },
  ])('activateTab: $name', (c) => {
    expect(shape(activateTab([view(1, ['/a', '/b']), view(2, ['/c'])], c.viewId, c.path))).toEqual(c.shape);
  });

  it('showEmpty keeps the tabs and raises the epoch', () => {
    expect(shape(showEmpty([view(1, ['/a'])], 1))).toEqual([[1, ['/a'], null, 1]]);
  });

  it.each([
    { active: 2, expected: 2 },
    { active: 3, expected: 1 },
  ])('validActiveViewId($active) = $expected', ({ active, expected }) => {
    expect(validActiveViewId([view(1, []), view(2, [])], active)).toBe(expected);
  });
});

describe('queries and bulk changes', () => {
  const views = [view(1, ['/a', '/b']), { ...view(2, ['/c']), tabs: [tab('/c', { dirty: true })] }];

  it('findTab gives the place', () => {
    expect(findTab(views, '/c')).toMatchObject({ viewIndex: 1, tabIndex: 0 });
    expect(findTab(views, '/x')).toBeNull();
  });

  it('openPaths lists views in order and tabs in order; dirtyTabs only the dirty ones', () => {
    expect(openPaths(views)).toEqual(['/a', '/b', '/c']);
    expect(dirtyTabs(views).map((t) => t.path)).toEqual(['/c']);
  });

  it('updateTab changes one tab and nothing for an unknown path', () => {
    expect(updateTab(views, '/b', (t) => ({ ...t, missing: true }))[0].tabs[1].missing).toBe(true);
    expect(updateTab(views, '/x', (t) => t)).toBe(views);
  });

  it('rerenderAll renders loaded tabs again and leaves failed ones alone', () => {
    const start = [{ ...view(1, []), tabs: [tab('/a', { seq: 4, tableView: someTableView }), tab('/bad', { source: null, content: 'err' })] }];
    const seen: unknown[] = [];
    const out = rerenderAll(start, (source, tv, path) => {
      seen.push([source, tv, path]);
      return `again ${source}`;
    });
    expect(seen).toEqual([['# /a', someTableView, '/a']]);
    expect(out[0].tabs.map((t) => [t.content, t.seq, t.dirty])).toEqual([
      ['again # /a', 5, false],
      ['err', undefined, false],
    ]);
    const none = [view(1, [])];
    expect(rerenderAll(none, () => 'x')).toBe(none);
  });
});

describe('rendering in the background', () => {
  const later = (serials: number[]) => (source: string) => (source.startsWith('long') ? (serials.push(serials.length + 1), serials.length) : null);

  it('a short source renders at once; a long one keeps the previous rendering and waits for its serial', () => {
    const serials: number[] = [];
    const short = model.rerendered(tab('/a.md'), 'short', undefined, () => 'now', later(serials));
    expect([short.content, short.pending, short.source]).toEqual(['now', undefined, 'short']);
    const long = model.rerendered(tab('/a.md', { seq: 3 }), 'long one', undefined, () => 'now', later(serials));
    expect([long.content, long.pending, long.seq]).toEqual(['old /a.md', { source: 'long one', serial: 1 }, 4]);
    expect(model.renderPending(long)).toBe(true);
  });

  it.each([
    ['its own serial fills the tab', 1, 'long one', 'new', false],
    ['an older serial is dropped (a newer change waits)', 0, 'long one', 'old /a.md', true],
    ['a source replaced meanwhile (a reload) keeps its rendering', 1, 'reloaded', 'old /a.md', false],
  ])('finishRender: %s', (_name, serial, source, content, pending) => {
    const waiting: View[] = [{ ...view(1, []), tabs: [tab('/a.md', { source, pending: { source: 'long one', serial: 1 } })] }];
    const [after] = model.finishRender(waiting, serial, 'new')[0].tabs;
    expect([after.content, model.renderPending(after)]).toEqual([content, pending]);
  });

  it('a table view change of a long document renders in the background too', () => {
    const serials: number[] = [];
    const views: View[] = [{ ...view(1, []), tabs: [tab('/a.md', { source: 'long text' })] }];
    const changed = model.updateTableView(views, '/a.md', (tv) => ({ ...tv, s: { '0:1': { col: 0, dir: 'asc' } } }) as TableView, () => 'now', later(serials));
    expect(changed[0].tabs[0].pending).toEqual({ source: 'long text', serial: 1 });
    expect(changed[0].tabs[0].content).toBe('old /a.md');
  });
});
