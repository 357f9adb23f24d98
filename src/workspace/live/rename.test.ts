import { afterEach, describe, expect, it } from 'vitest';
import { setBridge } from '../../common/bridge';
import { followRename, onFileRenamed } from './rename';
import { liveSetup } from './testing/liveHarness';

afterEach(() => setBridge(null));

const A = '/docs/a.md';

describe('renames', () => {
  it('moves the tab and everything kept for its path; the tab keeps its place and text', async () => {
    const live = liveSetup({ '/docs/first.md': { text: '1', mtime: 1 }, [A]: { text: 'a', mtime: 2 } }, ['/docs/first.md', A]);
    const { store: ctx } = live;
    ctx.setViews((v) => [{ ...v[0], activePath: A }]);
    live.undo.push(A, 'older');
    ctx.scrollPos.set(A, 120);
    ctx.missingSince.set(A, 5);
    ctx.collapsed.set(() => new Map([[A, new Set(['1'])]]));
    ctx.flash.set({ path: A, ranges: [], source: 'a' });
    const moved: string[][] = [];
    ctx.moveDocRecord = (from, to) => void moved.push([from, to]);
    live.disk.delete(A);
    await onFileRenamed(ctx, [A, '/elsewhere/b.md']);
    const view = live.views()[0];
    expect(view.tabs.map((t) => [t.path, t.name, t.source])).toEqual([['/docs/first.md', 'first.md', '1'], ['/docs/b.md', 'b.md', 'a']]);
    expect(view.activePath).toBe('/docs/b.md');
    expect(live.undo.size('/docs/b.md')).toBe(1);
    expect(ctx.versions.versions('/docs/b.md')).toHaveLength(1);
    expect(ctx.scrollPos.get('/docs/b.md')).toBe(120);
    expect(ctx.missingSince.size).toBe(0);
    expect(ctx.collapsed.get().get('/docs/b.md')).toEqual(new Set(['1']));
    expect(ctx.flash.get()?.path).toBe('/docs/b.md');
    expect(moved).toEqual([[A, '/docs/b.md']]);
  });

  it.each<[string, unknown, boolean, string]>([
    ['a payload that is not a pair of paths', { from: A, to: '/docs/b.md' }, false, A],
    ['a new name that is not Markdown', [A, '/docs/a.md~'], false, A],
    ['an old path that exists again (an editor\'s save through a backup)', [A, '/docs/a.bak.md'], true, A],
    ['a folder written with other letter case', ['/DOCS/a.md', '/DOCS/b.md'], false, A],
    ['a rename written with backslashes', ['\\docs\\a.md', '\\docs\\c.md'], false, '/docs/c.md'],
  ])('%s', async (_, payload, oldExists, path) => {
    const live = liveSetup({ [A]: { text: 'a', mtime: 2 } });
    if (!oldExists) live.disk.delete(A);
    await onFileRenamed(live.store, payload);
    expect(live.views()[0].tabs.map((t) => t.path)).toEqual([path]);
  });

  it('refuses a new path that another tab holds', () => {
    const live = liveSetup({ [A]: { text: 'a', mtime: 2 }, '/docs/b.md': { text: 'b', mtime: 2 } });
    expect(followRename(live.store, A, '/docs/b.md', true)).toBeNull();
    expect(live.views()[0].tabs.map((t) => t.path)).toEqual([A, '/docs/b.md']);
  });

  it('commits an open edit of the renamed document first', () => {
    const live = liveSetup({ [A]: { text: 'a', mtime: 2 } });
    live.edit.path = A;
    followRename(live.store, A, '/docs/z.md', true);
    expect(live.edit.commits).toBe(1);
  });
});
