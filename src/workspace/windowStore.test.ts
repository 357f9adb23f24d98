import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { newTabRecord, type View } from './model';
import { WindowStore } from './windowStore';

const view = (id: number, paths: string[] = []): View => ({
  id,
  tabs: paths.map((p) => newTabRecord(p, { source: p, content: p, mtime: 1, notice: null }, 0)),
  activePath: paths[0] ?? null,
  frac: 1,
  epoch: 0,
});
const make = (views: View[] = [view(1)]) => new WindowStore({ render: (source) => ({ content: source, notice: null }) }, views);

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('window store', () => {
  it('a change is readable at once and heard once; a change to equal values is not heard', () => {
    const store = make();
    const heard = vi.fn();
    store.subscribe(heard);
    store.update(() => ({ rendering: 1 }));
    expect([store.get().rendering, heard.mock.calls.length]).toEqual([1, 1]);
    store.update((s) => ({ rendering: s.rendering, views: s.views }));
    expect(heard).toHaveBeenCalledTimes(1);
  });

  it('closing the active view hands the focus to the first view', () => {
    const store = make([view(1), view(2)]);
    store.setActiveViewId(2);
    store.setViews((list) => list.filter((v) => v.id !== 2));
    expect([store.activeViewId(), store.get().activeViewId]).toEqual([1, 1]);
  });

  it('a rendering for opening counts as busy until it ends, also when it fails', async () => {
    const store = new WindowStore({ render: () => Promise.reject(new Error('x')) });
    const pending = store.render('a', '/a.md');
    expect(store.get().rendering).toBe(1);
    await expect(pending).rejects.toThrow('x');
    expect(store.get().rendering).toBe(0);
  });

  it('the missing-file question makes the page modal until answered', async () => {
    const store = make();
    const answer = store.askMissingFile('a.md');
    expect([store.blocked(), store.get().missing?.name]).toEqual([true, 'a.md']);
    store.get().missing!.resolve('here');
    expect(await answer).toBe('here');
    expect([store.blocked(), store.get().missing]).toEqual([false, null]);
  });

  it('two hints in quick succession show only the second, for 1800 ms from its call', () => {
    const store = make();
    store.showHint('first', { x: 10, y: 100 });
    vi.advanceTimersByTime(1_000);
    store.showHint('second', { x: 10, y: 100 }, 16, 8);
    expect(store.get().hint).toEqual({ msg: 'second', x: 26, y: 108 });
    vi.advanceTimersByTime(1_799);
    expect(store.get().hint).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(store.get().hint).toBeNull();
    store.showHint('default offsets', { x: 0, y: 100 });
    expect(store.get().hint).toEqual({ msg: 'default offsets', x: 8, y: 66 });
  });
});
