import { afterEach, describe, expect, it, vi } from 'vitest';
import { setBridge } from '../../common/bridge';
import { newSessionMemory, restoreSession, saveSession, SESSION_FILE, WARM_MOUNT_MS, WARM_ROUND_MS, WARM_ROUNDS, WARM_TOP_ROUNDS, warmWhenEmpty } from './windowLayout';
import { startWindowEarly } from './earlyWindow';
import { liveSetup } from './testing/liveHarness';

afterEach(() => setBridge(null));

const A = '/docs/a.md';
const B = '/docs/b.md';
const MONITOR = [{ x: 0, y: 0, width: 1920, height: 1080 }];

const writes = (live: ReturnType<typeof liveSetup>) =>
  live.fake.invokes.filter((c) => c.command === 'config_write').map((c) => c.args);

describe('saving the session', () => {
  it('writes the layout with the normal geometry, and only when it changed', async () => {
    const live = liveSetup({ [A]: { text: 'a', mtime: 1 }, [B]: { text: 'b', mtime: 1 } });
    live.store.collapsed.set(() => new Map([[A, new Set(['2', '0'])]]));
    live.store.scrollPos.set(B, 99.6);
    Object.assign(live.fake.currentWindow.state, { outerRect: { x: 10, y: 20, width: 900, height: 700 }, innerRect: { x: 10, y: 20, width: 880, height: 690 } });
    const memory = newSessionMemory();
    await saveSession(live.store, memory);
    await saveSession(live.store, memory);
    expect(writes(live)).toHaveLength(1);
    expect(writes(live)[0].name).toBe(SESSION_FILE);
    expect(writes(live)[0].content).toBe(
      JSON.stringify(
        {
          views: [{ tabs: [{ path: A, collapsed: ['2', '0'] }, { path: B, scroll: 100 }], active: A, frac: 1 }],
          activeView: 0,
          sidebar: false,
          window: { x: 10, y: 20, w: 880, h: 690, maximized: false },
        },
        null,
        2,
      ),
    );
    // Maximized: the last normal geometry stays.
    live.fake.currentWindow.state.maximized = true;
    live.fake.currentWindow.state.innerRect = { x: 0, y: 0, width: 1920, height: 1080 };
    await saveSession(live.store, memory);
    expect(JSON.parse(writes(live)[1].content as string).window).toEqual({ x: 10, y: 20, w: 880, h: 690, maximized: true });
  });
});

describe('restoring the session', () => {
  const restore = async (session: unknown, opts: { label?: string; open?: string[]; files?: string[] } = {}) => {
    const files = Object.fromEntries((opts.files ?? [A, B]).map((p) => [p, { text: p, mtime: 1 }]));
    const live = liveSetup(files, opts.open ?? []);
    live.store.setViews(() => [{ id: 1, tabs: [], activePath: null, frac: 1, epoch: 0 }]);
    live.fake.handle('config_read', () => (typeof session === 'string' ? session : JSON.stringify(session)));
    live.fake.handle('take_launch_files', () => []);
    live.store.viewIdSeq = 0;
    await restoreSession(live.store, newSessionMemory(), { monitors: () => MONITOR });
    return { live, seq: live.store.viewIdSeq, ops: live.fake.currentWindow.ops.map((o) => [o.op, ...o.args]) };
  };

  it.each<[string, object, unknown[][]]>([
    ['a saved place and size', { x: 100, y: 50, w: 800, h: 600 }, [['setPosition', 100, 50], ['setSize', 800, 600], ['show'], ['setFocus']]],
    ['a size under 320 x 240 is not restored, maximized still is', { x: 1, y: 1, w: 300, h: 500, maximized: true }, [['maximize'], ['show'], ['setFocus']]],
    ['a place on no monitor keeps the host\'s place, the size is restored', { x: 1900, y: 10, w: 800, h: 600 }, [['setSize', 800, 600], ['show'], ['setFocus']]],
    ['no window record: only shown', {}, [['show'], ['setFocus']]],
  ])('%s', async (_, window, ops) => {
    expect((await restore({ window })).ops).toEqual(ops);
  });

  it.each(['', 'not json', '[1,2]'])('an unusable file (%j) restores nothing but shows the window', async (text) => {
    const { live, ops } = await restore(text);
    expect(ops).toEqual([['show'], ['setFocus']]);
    expect(live.views()[0].tabs).toEqual([]);
  });

  it('rebuilds up to four views, each path once, dropping gone files, with fractions shared out', async () => {
    const { live, seq } = await restore({
      views: [
        { tabs: [{ path: A, scroll: 40, collapsed: ['1'] }, { path: '/gone.md' }, 'junk'], active: '/gone.md', frac: 2 },
        { tabs: [{ path: A }, { path: B }], active: null, frac: 2 },
        { tabs: [{ path: '/gone.md' }], active: '/gone.md', frac: 0 },
        { tabs: [], frac: 1 },
        { tabs: [{ path: B }], frac: 1 },
      ],
      activeView: 7,
    });
    expect(live.views().map((v) => [v.id, v.tabs.map((t) => t.path), v.activePath, v.frac])).toEqual([
      [1, [A], A, 2 / 6],
      [2, [B], null, 2 / 6],
      [3, [], null, 1 / 6],
      [4, [], null, 1 / 6],
    ]);
    expect(live.views()[0].tabs[0]).toMatchObject({ locked: true, dirty: false, source: A });
    expect(seq).toBe(4);
    expect(live.store.activeViewId()).toBe(1);
    expect(live.store.scrollPos.get(A)).toBe(40);
    expect(live.store.collapsed.get().get(A)).toEqual(new Set(['1']));
    expect(live.store.versions.versions(B).map((v) => v.origin)).toEqual(['open']);
  });

  const ALL_ROUNDS = Array.from({ length: WARM_ROUNDS + 1 }, (_, i) => i);
  const TOP_ROUNDS = Array.from({ length: WARM_TOP_ROUNDS }, (_, i) => i + 1);
  it.each([
    { name: 'an empty start readies the page round by round, the first round first', session: {}, after: null, warmed: ALL_ROUNDS, tops: TOP_ROUNDS },
    { name: 'a restored document needs no warm-up', session: { views: [{ tabs: [{ path: A }], active: A, frac: 1 }] }, after: null, warmed: [], tops: [] },
    { name: 'a document opening meanwhile cancels it', session: {}, after: 'open', warmed: [], tops: [] },
    { name: 'a window closing meanwhile cancels it', session: {}, after: 'cancel', warmed: [], tops: [] },
    { name: 'a document opening after three rounds stops the rest, the third round\'s long top too', session: {}, after: 'open-later', warmed: [0, 1, 2], tops: [1] },
    { name: 'a window closing after three rounds stops the rest, the third round\'s long top too', session: {}, after: 'cancel-later', warmed: [0, 1, 2], tops: [1] },
    { name: 'a document opening as a round ends stops its long top', session: {}, after: 'open-in-round', warmed: [0, 1], tops: [] },
  ])('$name', async ({ session, after, warmed, tops }) => {
    const live = liveSetup({ [A]: { text: 'a', mtime: 1 } }, []);
    live.store.setViews(() => [{ id: 1, tabs: [], activePath: null, frac: 1, epoch: 0 }]);
    live.fake.handle('config_read', () => JSON.stringify(session));
    live.fake.handle('take_launch_files', () => []);
    const warm = vi.fn();
    live.store.warmMount = warm;
    const warmTop = vi.fn();
    live.store.warmTop = warmTop;
    await restoreSession(live.store, newSessionMemory(), { monitors: () => MONITOR });
    vi.useFakeTimers();
    try {
      const cancel = warmWhenEmpty(live.store);
      if (after === 'open') live.store.opened = true;
      if (after === 'cancel') cancel();
      // The round's long top comes after it, in a task of its own.
      if (after === 'open-in-round') warm.mockImplementation((n: number) => n === 1 && (live.store.opened = true));
      vi.advanceTimersByTime(WARM_MOUNT_MS + 2 * WARM_ROUND_MS);
      if (after === 'open-later') live.store.opened = true;
      if (after === 'cancel-later') cancel();
      vi.advanceTimersByTime((WARM_ROUNDS + 2) * WARM_ROUND_MS);
    } finally {
      vi.useRealTimers();
    }
    expect(warm.mock.calls.map(([round]) => round)).toEqual(warmed);
    expect(warmTop.mock.calls.map(([round]) => round)).toEqual(tops);
  });

  it('is dropped when documents were opened while it loaded', async () => {
    const session = { views: [{ tabs: [{ path: A }], active: A, frac: 1 }] };
    const other = await restore(session, { open: [] , files: [A, B] });
    expect(other.live.views()[0].tabs.map((t) => t.path)).toEqual([A]);
    const busy = liveSetup({ [A]: { text: 'a', mtime: 1 }, [B]: { text: 'b', mtime: 1 } }, [B]);
    busy.fake.handle('config_read', () => JSON.stringify(session));
    busy.fake.handle('take_launch_files', () => []);
    await restoreSession(busy.store, newSessionMemory(), { monitors: () => MONITOR });
    expect(busy.views()[0].tabs.map((t) => t.path)).toEqual([B]);
  });

  it('begun ahead, it shows the window before the page mounts; the restore reads nothing again and keeps the size', async () => {
    const live = liveSetup({ [A]: { text: 'a', mtime: 1 } }, []);
    live.fake.handle('config_read', () => JSON.stringify({ window: { x: 5, y: 5, w: 900, h: 700 }, views: [{ tabs: [{ path: A }], active: A }] }));
    live.fake.handle('take_launch_files', () => []);
    startWindowEarly();
    await vi.waitFor(() => expect(live.fake.currentWindow.ops.map((o) => o.op)).toContain('setFocus'));
    const memory = newSessionMemory();
    await restoreSession(live.store, memory, { monitors: () => MONITOR });
    expect(live.fake.invokes.filter((c) => c.command === 'config_read' && c.args.name === SESSION_FILE)).toHaveLength(1);
    expect(live.fake.currentWindow.ops.map((o) => o.op)).toEqual(['setSize', 'show', 'setFocus']);
    expect(memory.geometry).toEqual({ x: 5, y: 5, w: 900, h: 700 });
    expect(live.views()[0].tabs.map((t) => t.path)).toEqual([A]);
  });
});
