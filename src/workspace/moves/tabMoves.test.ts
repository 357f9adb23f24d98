import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridge } from '../../common/bridge';
import { installFakeBridge, type FakeBridge } from '../../common/testing/fakeBridge';
import type { Tab, View } from '../model';
import { WindowStore, type EditCommit } from '../windowStore';
import { parseTabMove, parseTabMoveRequest } from './payload';
import { insertReceived, MOVE_ANSWER_MS, READY_MS, TabMoves } from './tabMoves';

const tab = (path: string, extra: Partial<Tab> = {}): Tab => ({
  path,
  name: path.split('/').pop()!,
  content: 'c',
  source: `text of ${path}`,
  saved: `text of ${path}`,
  dirty: false,
  mtime: 5,
  locked: false,
  ...extra,
});

const view = (id: number, tabs: Tab[], activePath: string | null = tabs[0]?.path ?? null): View => ({
  id,
  tabs,
  activePath,
  frac: 1,
  epoch: 0,
});

const paths = (v: View | undefined) => v?.tabs.map((t) => t.path);

let fake: FakeBridge;
let notices: string[];
let commit: EditCommit;

function window_(views: View[]): { store: WindowStore; moves: TabMoves } {
  const store = new WindowStore(
    {
      render: (source) => ({ content: source, notice: null }),
      showNotice: (text) => void notices.push(text),
      edit: { commit: () => commit, cancel: () => undefined, editedPath: () => null, typedPath: () => null },
    },
    views,
  );
  return { store, moves: new TabMoves(store) };
}

const moveMessages = () => fake.emitsTo.filter((e) => e.event === 'tab-move');
const flush = async () => {
  for (let i = 0; i < 5; i++) await Promise.resolve();
};

beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(1_700_000_000_000);
  fake = installFakeBridge({ label: 'main' });
  notices = [];
  commit = { changed: false };
});

afterEach(() => {
  vi.useRealTimers();
  setBridge(null);
});

describe('sending a tab', () => {
  it('carries the whole document and leaves only on the receipt', async () => {
    const { store, moves } = window_([view(1, [tab('/a.md', { dirty: true, source: 'new', locked: true }), tab('/b.md')])]);
    store.undo.push('/a.md', 'old');
    store.recordVersion('/a.md', 'old', 'open');
    store.recordVersion('/a.md', 'new', 'app');
    store.collapsed.set(() => new Map([['/a.md', new Set(['0', '2'])]]));
    store.scrollPos.set('/a.md', 420);
    await moves.start();
    const sent = moves.sendTab('/a.md', 'main-2', null, 3);
    await flush();
    const [message] = moveMessages();
    expect(message.target).toBe('main-2');
    const move = parseTabMove(message.payload)!;
    expect(move).toMatchObject({
      from: 'main',
      viewId: null,
      toIndex: 3,
      tab: { path: '/a.md', source: 'new', saved: 'text of /a.md', dirty: true, locked: true, mtime: 5 },
      hist: { undo: ['old'], redo: [] },
      collapsed: ['0', '2'],
      scroll: 420,
    });
    expect(move.versions.map((v) => v.source)).toEqual(['old', 'new']);
    // Before the receipt the tab is still here.
    expect(paths(store.views()[0])).toEqual(['/a.md', '/b.md']);
    fake.fire('tab-move-ack', { path: '/a.md', ok: true });
    expect(await sent).toBe(true);
    expect(paths(store.views()[0])).toEqual(['/b.md']);
    expect(store.hasVersions('/a.md')).toBe(false);
    expect(store.undo.size('/a.md')).toBe(0);
  });

  it('a commit that changed the document sends the committed text as dirty', async () => {
    const { store, moves } = window_([view(1, [tab('/a.md')])]);
    commit = { changed: true, path: '/a.md' };
    store.setViews((vs) => vs.map((v) => ({ ...v, tabs: v.tabs.map((t) => ({ ...t, source: 'committed' })) })));
    void moves.sendTab('/a.md', 'main-2', 4, 0);
    await flush();
    expect(parseTabMove(moveMessages()[0].payload)!.tab).toMatchObject({ source: 'committed', dirty: true });
  });

  it.each([
    ['no receipt within the limit', async () => void vi.advanceTimersByTime(MOVE_ANSWER_MS)],
    ['a refusal', async () => void fake.fire('tab-move-ack', { path: '/a.md', ok: false })],
  ])('%s keeps the tab and says so', async (_, answer) => {
    const { store, moves } = window_([view(1, [tab('/a.md')])]);
    store.recordVersion('/a.md', 'v', 'open');
    await moves.start();
    const sent = moves.sendTab('/a.md', 'main-2', null, 0);
    await flush();
    await answer();
    expect(await sent).toBe(false);
    expect(paths(store.views()[0])).toEqual(['/a.md']);
    expect(store.hasVersions('/a.md')).toBe(true);
    expect(notices).toHaveLength(1);
  });

  it.each([
    ['completes the move while the tab is unchanged', false, [] as string[]],
    ['leaves a tab edited meanwhile where it is', true, ['/a.md']],
  ])('a receipt after the limit %s', async (_, edited, left) => {
    const { store, moves } = window_([view(1, [tab('/a.md')])]);
    await moves.start();
    const sent = moves.sendTab('/a.md', 'main-2', null, 0);
    await flush();
    await vi.advanceTimersByTimeAsync(MOVE_ANSWER_MS);
    expect(await sent).toBe(false);
    if (edited) store.setViews((vs) => vs.map((v) => ({ ...v, tabs: v.tabs.map((t) => ({ ...t, source: 'typed later' })) })));
    fake.fire('tab-move-ack', { path: '/a.md', ok: true });
    expect(paths(store.views()[0])).toEqual(left);
  });

  it('the limit counts from the moment the host took the message', async () => {
    const { store, moves } = window_([view(1, [tab('/a.md')])]);
    await moves.start();
    let accept = () => undefined as void;
    fake.emitTo = () => new Promise<void>((resolve) => (accept = resolve));
    const sent = moves.sendTab('/a.md', 'main-2', null, 0);
    await vi.advanceTimersByTimeAsync(MOVE_ANSWER_MS * 2);
    accept();
    await vi.advanceTimersByTimeAsync(MOVE_ANSWER_MS - 10);
    fake.fire('tab-move-ack', { path: '/a.md', ok: true });
    expect(await sent).toBe(true);
    expect(store.views()[0].tabs).toEqual([]);
  });

  it('sends nothing when the commit is refused, the path is not here, or the emit fails', async () => {
    const { store, moves } = window_([view(1, [tab('/a.md')])]);
    commit = { changed: false, rejected: true };
    expect(await moves.sendTab('/a.md', 'main-2', null, 0)).toBe(false);
    commit = { changed: false };
    expect(await moves.sendTab('/gone.md', 'main-2', null, 0)).toBe(false);
    expect(moveMessages()).toEqual([]);
    fake.emitTo = async () => {
      throw 'closed';
    };
    expect(await moves.sendTab('/a.md', 'main-2', null, 0)).toBe(false);
    expect(paths(store.views()[0])).toEqual(['/a.md']);
  });

  it('two windows asking for one tab at once: only the first gets it', async () => {
    const { store, moves } = window_([view(1, [tab('/a.md')])]);
    await moves.start();
    fake.fire('tab-move-request', { path: '/a.md', to: 'main-2', viewId: 1, toIndex: 0 });
    fake.fire('tab-move-request', { path: '/a.md', to: 'main-3', viewId: 1, toIndex: 0 });
    await flush();
    expect(moveMessages().map((m) => m.target)).toEqual(['main-2']);
    fake.fire('tab-move-ack', { path: '/a.md', ok: true });
    await flush();
    expect(store.views()[0].tabs).toEqual([]);
  });

  it.each([
    ['the settings window', { path: '/a.md', to: 'settings', viewId: 1, toIndex: 0 }],
    ['this window itself', { path: '/a.md', to: 'main', viewId: 1, toIndex: 0 }],
    ['an overlay', { path: '/a.md', to: 'overlay-2', viewId: 1, toIndex: 0 }],
    ['no path', { to: 'main-2', viewId: 1, toIndex: 0 }],
    ['a view id that is no number', { path: '/a.md', to: 'main-2', viewId: '1', toIndex: 0 }],
    ['no payload', null],
  ])('a request from %s is ignored', async (_, payload) => {
    expect(parseTabMoveRequest(payload, 'main')).toBeNull();
    const { moves } = window_([view(1, [tab('/a.md')])]);
    await moves.start();
    fake.fire('tab-move-request', payload);
    await flush();
    expect(moveMessages()).toEqual([]);
  });
});

describe('receiving a tab', () => {
  const payload = (extra: Record<string, unknown> = {}, tabExtra: Record<string, unknown> = {}) => ({
    from: 'main-2',
    viewId: 2,
    toIndex: 1,
    tab: { path: '/n.md', name: 'n.md', source: 'new', saved: 'old', dirty: true, mtime: 9, locked: true, ...tabExtra },
    versions: [{ t: 1, source: 'old', origin: 'open', hunks: null, spots: 0 }],
    hist: { undo: ['old'], redo: [] },
    collapsed: ['1'],
    scroll: 300,
    ...extra,
  });
  const acks = () => fake.emitsTo.filter((e) => e.event === 'tab-move-ack').map((e) => [e.target, e.payload]);

  it('takes the tab with its history, undo, folds and scroll place, shows it and answers ok', async () => {
    const { store, moves } = window_([view(1, [tab('/a.md')]), view(2, [tab('/b.md'), tab('/c.md')])]);
    await moves.start();
    fake.fire('tab-move', payload());
    const target = store.views()[1];
    expect(paths(target)).toEqual(['/b.md', '/n.md', '/c.md']);
    expect(target.activePath).toBe('/n.md');
    expect(target.epoch).toBe(1);
    expect(store.activeViewId()).toBe(2);
    expect(target.tabs[1]).toMatchObject({ source: 'new', saved: 'old', dirty: true, locked: true, mtime: 9 });
    expect(store.undo.peek('/n.md')).toBe('old');
    expect(store.versions.versions('/n.md').map((v) => v.source)).toEqual(['old']);
    expect([...(store.collapsed.get().get('/n.md') ?? [])]).toEqual(['1']);
    expect(store.scrollPos.get('/n.md')).toBe(300);
    expect(acks()).toEqual([['main-2', { path: '/n.md', ok: true }]]);
    expect(fake.currentWindow.ops.map((o) => o.op)).toContain('setFocus');
  });

  it('a file that had failed to load arrives as the load-failure paragraph', async () => {
    const { store, moves } = window_([view(1, [])]);
    await moves.start();
    fake.fire('tab-move', payload({ viewId: null }, { source: null }));
    const got = store.views()[0].tabs[0];
    expect(got.source).toBeNull();
    expect((got.content as { props: { className: string; children: string } }).props).toEqual({
      className: 'error',
      children: 'Could not load the file',
    });
  });

  it.each([
    ['a path this window holds in another view', () => payload({ viewId: 2 }, { path: '/a.md' })],
    ['a malformed tab', () => payload({}, { dirty: 'yes' })],
    ['malformed versions', () => payload({ versions: [{ t: 1 }] })],
    ['a malformed undo record', () => payload({ hist: { undo: [1] } })],
  ])('refuses %s and keeps its own tabs', async (_, make) => {
    const sent = make();
    const { store, moves } = window_([view(1, [tab('/a.md')]), view(2, [tab('/b.md')])]);
    await moves.start();
    fake.fire('tab-move', sent);
    expect(store.views().map(paths)).toEqual([['/a.md'], ['/b.md']]);
    expect(acks()).toEqual([['main-2', { path: sent.tab.path, ok: false }]]);
  });

  it.each([
    [99, ['/x.md', '/y.md', '/n.md']],
    [-3, ['/n.md', '/x.md', '/y.md']],
    [1.7, ['/x.md', '/n.md', '/y.md']],
  ])('index %s is clamped to the view', (toIndex, expected) => {
    const views = [view(1, [tab('/x.md'), tab('/y.md')])];
    expect(paths(insertReceived(views, 1, 7, Math.trunc(toIndex), tab('/n.md'))!.views[0])).toEqual(expected);
  });
});

describe('asking the owner', () => {
  it('asks for each dropped path in order, each at its own index', async () => {
    fake.handle('file_owner', () => 'main-3');
    const { moves } = window_([view(1, [])]);
    await moves.askOwner(['/a.md', '/b.md', '/c.md'], 1, 2);
    expect(fake.emitsTo.map((e) => [e.target, e.event, e.payload])).toEqual(
      ['/a.md', '/b.md', '/c.md'].map((path, i) => ['main-3', 'tab-move-request', { path, to: 'main', viewId: 1, toIndex: 2 + i }]),
    );
  });

  it.each([
    ['no owner', () => null],
    ['this window', () => 'main'],
    ['a failing host', () => Promise.reject('down')],
  ])('asks nothing when the owner is %s', async (_, owner) => {
    fake.handle('file_owner', owner);
    const { moves } = window_([view(1, [])]);
    await moves.askOwner(['/a.md'], 1, 0);
    expect(fake.emitsTo).toEqual([]);
  });
});

describe('new windows', () => {
  it('"New window" moves the group in order once the window reports ready', async () => {
    fake.handle('open_new_window', () => 'main-4');
    const { moves } = window_([view(1, [tab('/a.md'), tab('/b.md'), tab('/c.md')])]);
    await moves.start();
    const opening = moves.openWindowWithTabs(['/a.md', '/c.md']);
    await flush();
    await vi.advanceTimersByTimeAsync(200);
    fake.fire('win-ready', { label: 'main-4' });
    await vi.advanceTimersByTimeAsync(60);
    expect(moveMessages().map((m) => [m.target, (m.payload as { toIndex: number }).toIndex])).toEqual([['main-4', 0]]);
    fake.fire('tab-move-ack', { path: '/a.md', ok: true });
    await flush();
    fake.fire('tab-move-ack', { path: '/c.md', ok: true });
    await opening;
    expect(moveMessages().map((m) => (m.payload as { tab: { path: string } }).tab.path)).toEqual(['/a.md', '/c.md']);
    expect(fake.listenerCount('win-ready')).toBe(0);
  });

  it.each([
    ['the window never reports ready', () => 'main-4'],
    ['the host opens no window', () => Promise.reject('no')],
    ['the host answers no label', () => 7],
  ])('moves nothing when %s', async (_, answer) => {
    fake.handle('open_new_window', answer);
    const { store, moves } = window_([view(1, [tab('/a.md')])]);
    const opening = moves.openWindowWithTabs(['/a.md']);
    await vi.advanceTimersByTimeAsync(READY_MS + 100);
    fake.fire('win-ready', { label: 'main-4' });
    await opening;
    expect(moveMessages()).toEqual([]);
    expect(paths(store.views()[0])).toEqual(['/a.md']);
    expect(fake.listenerCount('win-ready')).toBe(0);
  });

  it('a window reports ready once it listens for tabs', async () => {
    const { moves } = window_([view(1, [])]);
    await moves.start();
    expect(fake.listenerCount('tab-move')).toBe(1);
    expect(fake.emits).toEqual([{ event: 'win-ready', payload: { label: 'main' } }]);
  });
});
