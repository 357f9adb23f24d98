import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isValidElement, type ReactElement } from 'react';
import { setBridge } from '../../common/bridge';
import { installFakeBridge, type FakeBridge } from '../../common/testing/fakeBridge';
import { initialViews, renderPending, type Tab, type View } from '../model';
import {
  activateFile,
  loadDocument,
  newTab,
  openFiles,
  openLaunchFiles,
  openMarkdownDialog,
  openPath,
  takeLaunchFiles,
  TOP_FIRST_CHARS,
} from './open';
import { WindowStore, type CommitOutcome, type RenderDocument, type WindowServices } from '../windowStore';
import { openFilesKey } from './openSync';
import { closeTabs } from '../live/close';
import { setUsageEnabled } from '../../telemetry/usage';
import { earlyReadsSettled, readLaunchFilesEarly, takeEarlyLaunchFiles } from './read';
import { nextFrame } from '../../render';

const notices: unknown[][] = [];
vi.mock('../notices/notices', () => ({ showNotice: (...args: unknown[]) => notices.push(args) }));

/** Files the fake host reads: path to text (absent: ENOENT); mtimes per path (absent: stat fails). */
let files: Map<string, string>;
let mtimes: Map<string, number>;
let owners: Map<string, string>;
let fake: FakeBridge;

beforeEach(() => {
  files = new Map();
  mtimes = new Map();
  owners = new Map();
  notices.length = 0;
  fake = installFakeBridge({ label: 'main' });
  fake.handle('read_text_file', ({ path }) => {
    const p = path as string;
    if (!/\.(md|markdown|mmd|mermaid)$/i.test(p)) throw 'unsupported_type';
    if (!files.has(p)) throw 'No such file or directory (os error 2)';
    return files.get(p);
  });
  fake.handle('stat_mtime', ({ path }) => {
    if (!mtimes.has(path as string)) throw 'No such file or directory (os error 2)';
    return mtimes.get(path as string);
  });
  fake.handle('file_owner', ({ path }) => owners.get(path as string) ?? null);
  fake.handle('activate_in_window', () => null);
  fake.handle('usage_hit', () => null);
});
afterEach(() => {
  takeEarlyLaunchFiles();
  setBridge(null);
  setUsageEnabled(false);
});

const render: RenderDocument = (source) => ({
  content: `R(${source})`,
  notice: source.includes('<x>') ? { text: 'HTML tags are shown as text', sub: 'Line 1: <x>' } : null,
});

interface TestWorkspace extends WindowStore {
  log: string[];
  recorded: Map<string, { source: string; origin: string }[]>;
  commit: CommitOutcome;
}

/** A window store over the stand-in engine, logging the side-table calls. */
function workspace(views: View[] = initialViews(), active = views[0].id, services: Partial<WindowServices> = {}): TestWorkspace {
  let anim = 0;
  const ws: TestWorkspace = Object.assign(new WindowStore({ render, ...services }, views), {
    log: [] as string[],
    recorded: new Map<string, { source: string; origin: string }[]>(),
    commit: null as CommitOutcome,
  });
  ws.setActiveViewId(active);
  ws.commitEdit = async () => ws.commit;
  ws.clearUndo = (p) => void ws.log.push(`clearUndo ${p}`);
  ws.forgetScroll = (p) => void ws.log.push(`forgetScroll ${p}`);
  ws.hasVersions = (p) => (ws.recorded.get(p)?.length ?? 0) > 0;
  ws.recordVersion = (p, source, origin) => {
    const list = ws.recorded.get(p) ?? [];
    if (list.at(-1)?.source !== source) list.push({ source, origin });
    ws.recorded.set(p, list);
  };
  ws.resetFolded = (p) => void ws.log.push(`resetFolded ${p}`);
  ws.clearImageCaches = () => void ws.log.push('clearImageCaches');
  ws.nextAnim = () => ++anim;
  return ws;
}

const tab = (path: string, extra: Partial<Tab> = {}): Tab => ({
  path,
  name: path.split('/').pop()!,
  content: 'old',
  source: 'old',
  saved: 'old',
  dirty: false,
  mtime: 1,
  locked: true,
  ...extra,
});

const shape = (ws: WindowStore) => ({
  active: ws.activeViewId(),
  views: ws.views().map((v) => [v.id, v.tabs.map((t) => t.path), v.activePath, v.epoch]),
});

const reads = () => fake.invokes.filter((c) => c.command === 'read_text_file').map((c) => c.args.path);

describe('loadDocument', () => {
  it('reads, renders and stats', async () => {
    files.set('/d/a.md', '# A');
    mtimes.set('/d/a.md', 1234);
    expect(await loadDocument('/d/a.md', render)).toEqual({ source: '# A', content: 'R(# A)', mtime: 1234, notice: null });
  });

  it('an empty file is an empty document, not a failure', async () => {
    files.set('/d/e.md', '');
    expect(await loadDocument('/d/e.md', render)).toMatchObject({ source: '', content: 'R()', mtime: null });
  });

  it.each([
    { name: 'refused extension', path: '/d/a.txt', error: 'unsupported_type', shown: 'Could not load the file: This type of file is not supported' },
    { name: 'missing file', path: '/d/none.md', error: 'No such file or directory (os error 2)', shown: 'Could not load the file: No such file or directory (os error 2)' },
  ])('a failed read ($name) gives an error paragraph and no source', async ({ path, error, shown }) => {
    const doc = await loadDocument(path, render);
    expect(doc).toMatchObject({ source: null, mtime: null, notice: null, error });
    const p = doc.content as ReactElement<{ className: string; children: string }>;
    expect(isValidElement(p) && p.type).toBe('p');
    expect([p.props.className, p.props.children]).toEqual(['error', shown]);
  });

  it('a change written between the two host calls is never hidden from the poll', async () => {
    const path = '/d/a.md';
    files.set(path, 'mine');
    mtimes.set(path, 1000);
    // Another program writes the file as soon as the first of the two calls has answered.
    let calls = 0;
    const afterCall = (answer: unknown) => {
      if (++calls === 1) {
        files.set(path, 'theirs');
        mtimes.set(path, 2000);
      }
      return answer;
    };
    fake.handle('read_text_file', ({ path: p }) => afterCall(files.get(p as string)));
    fake.handle('stat_mtime', ({ path: p }) => afterCall(mtimes.get(p as string)));
    const doc = await loadDocument(path, render);
    // Either the tab holds the new text, or its time is older than the file's and the poll reloads it.
    expect(doc.source === 'theirs' || doc.mtime !== 2000).toBe(true);
  });

  it('a failing render counts as a failed load', async () => {
    files.set('/d/a.md', 'x');
    const doc = await loadDocument('/d/a.md', () => {
      throw new Error('boom');
    });
    expect(doc).toMatchObject({ source: null, error: 'boom' });
  });
});

describe('openPath', () => {
  it('opens a new file into the active view: locked tab, version "open", caches cleared, folds reset', async () => {
    files.set('/d/a.md', '# A');
    mtimes.set('/d/a.md', 5);
    const ws = workspace([{ id: 1, tabs: [], activePath: null, frac: 0.5, epoch: 0 }, { id: 2, tabs: [], activePath: null, frac: 0.5, epoch: 0 }], 2);
    await openPath(ws, '/d/a.md');
    expect(shape(ws)).toEqual({ active: 2, views: [[1, [], null, 0], [2, ['/d/a.md'], '/d/a.md', 1]] });
    expect(ws.views()[1].tabs[0]).toMatchObject({ source: '# A', saved: '# A', mtime: 5, locked: true, dirty: false, anim: 1, name: 'a.md' });
    expect(ws.recorded.get('/d/a.md')).toEqual([{ source: '# A', origin: 'open' }]);
    expect(ws.log).toEqual(['clearImageCaches', 'clearUndo /d/a.md', 'resetFolded /d/a.md']);
    expect(fake.commands()).toEqual(['file_owner', 'stat_mtime', 'read_text_file']);
  });

  it('a path open in another window is handed to that window and nothing changes here', async () => {
    owners.set('/d/a.md', 'main-2');
    const ws = workspace();
    ws.commit = { path: '/d/x.md', changed: true };
    const commit = vi.spyOn(ws, 'commitEdit');
    await openPath(ws, '/d/a.md');
    expect(commit).toHaveBeenCalledTimes(1);
    expect(fake.invokes.at(-1)).toEqual({ command: 'activate_in_window', args: { label: 'main-2', path: '/d/a.md' } });
    expect(reads()).toEqual([]);
    expect(shape(ws)).toEqual({ active: 1, views: [[1, [], null, 0]] });
  });

  it.each([
    { name: 'this window owns it', owner: 'main', failOwner: false },
    { name: 'file_owner fails', owner: undefined, failOwner: true },
  ])('opens here when $name', async ({ owner, failOwner }) => {
    files.set('/d/a.md', 'a');
    if (owner) owners.set('/d/a.md', owner);
    if (failOwner) fake.handle('file_owner', () => { throw 'broken'; });
    const ws = workspace();
    await openPath(ws, '/d/a.md');
    expect(reads()).toEqual(['/d/a.md']);
    expect(ws.views()[0].activePath).toBe('/d/a.md');
  });

  it('a failing activate_in_window is ignored', async () => {
    owners.set('/d/a.md', 'main-3');
    fake.handle('activate_in_window', () => { throw 'gone'; });
    await expect(openPath(workspace(), '/d/a.md')).resolves.toBeUndefined();
  });

  const twoViews = (first: Tab): View[] => [
    { id: 1, tabs: [first, tab('/d/b.md')], activePath: '/d/b.md', frac: 0.5, epoch: 4 },
    { id: 2, tabs: [], activePath: null, frac: 0.5, epoch: 0 },
  ];

  it.each([
    { name: 'a dirty tab is only shown, not read', first: tab('/d/a.md', { dirty: true }), commit: null },
    { name: 'a tab the running edit changed is only shown', first: tab('/d/a.md'), commit: { path: '/d/a.md', changed: true } },
  ])('$name', async ({ first, commit }) => {
    files.set('/d/a.md', 'disk');
    const ws = workspace(twoViews(first), 2);
    ws.commit = commit;
    await openPath(ws, '/d/a.md', 2);
    expect(shape(ws)).toEqual({ active: 1, views: [[1, ['/d/a.md', '/d/b.md'], '/d/a.md', 5], [2, [], null, 0]] });
    expect(reads()).toEqual([]);
    expect(ws.views()[0].tabs[0].source).toBe('old');
  });

  it('an edit without a change is closed and the clean file is read again', async () => {
    files.set('/d/a.md', 'disk');
    const ws = workspace(twoViews(tab('/d/a.md')), 2);
    ws.commit = { path: '/d/a.md', changed: false };
    await openPath(ws, '/d/a.md', 2);
    expect(reads()).toEqual(['/d/a.md']);
    expect(ws.views()[0].tabs[0].source).toBe('disk');
  });

  it('a clean open tab is read again in place in its own view; lock kept; history gains "ext"', async () => {
    files.set('/d/a.md', 'disk');
    mtimes.set('/d/a.md', 9);
    const ws = workspace(twoViews(tab('/d/a.md', { locked: false, seq: 2 })), 2);
    ws.recorded.set('/d/a.md', [{ source: 'old', origin: 'open' }]);
    await openPath(ws, '/d/a.md', 2);
    expect(shape(ws)).toEqual({ active: 1, views: [[1, ['/d/a.md', '/d/b.md'], '/d/a.md', 5], [2, [], null, 0]] });
    expect(ws.views()[0].tabs[0]).toMatchObject({ source: 'disk', saved: 'disk', locked: false, seq: 3, mtime: 9, anim: 1 });
    expect(ws.recorded.get('/d/a.md')!.map((v) => v.origin)).toEqual(['open', 'ext']);
    expect(ws.log).toContain('clearUndo /d/a.md');
  });

  it('reopening a closed path continues its history with "ext"', async () => {
    files.set('/d/a.md', 'new text');
    const ws = workspace();
    ws.recorded.set('/d/a.md', [{ source: 'first', origin: 'open' }]);
    await openPath(ws, '/d/a.md');
    expect(ws.recorded.get('/d/a.md')!.map((v) => v.origin)).toEqual(['open', 'ext']);
  });

  it('a failed load still makes a tab, records nothing and keeps the caches', async () => {
    const ws = workspace();
    await openPath(ws, '/d/missing.md');
    expect(ws.views()[0].tabs[0]).toMatchObject({ path: '/d/missing.md', source: null, saved: null, mtime: null, locked: true });
    expect(ws.recorded.size).toBe(0);
    expect(ws.log).toEqual(['clearUndo /d/missing.md', 'resetFolded /d/missing.md']);
  });

  it('a raw-HTML notice is shown each time the file is opened', async () => {
    files.set('/d/h.md', '<x>');
    const ws = workspace();
    await openPath(ws, '/d/h.md');
    await openPath(ws, '/d/h.md');
    expect(notices).toEqual([
      ['HTML tags are shown as text', 'Line 1: <x>'],
      ['HTML tags are shown as text', 'Line 1: <x>'],
    ]);
  });

  it('two opens of the same path in flight give one tab', async () => {
    files.set('/d/a.md', 'a');
    const ws = workspace();
    await Promise.all([openPath(ws, '/d/a.md'), openPath(ws, '/d/a.md')]);
    expect(ws.views()[0].tabs.map((t) => t.path)).toEqual(['/d/a.md']);
    expect(ws.views()[0].tabs[0].seq).toBe(1);
  });
});

describe('opening several files', () => {
  it('openFiles opens in order, each after the previous, into the active view; the last is shown', async () => {
    for (const p of ['/d/1.md', '/d/2.md', '/d/3.md']) files.set(p, p);
    const order: string[] = [];
    fake.handle('read_text_file', async ({ path }) => {
      order.push(`start ${path}`);
      await new Promise((r) => setTimeout(r, path === '/d/1.md' ? 20 : 0));
      order.push(`end ${path}`);
      return files.get(path as string);
    });
    const ws = workspace();
    await openFiles(ws, ['/d/1.md', '/d/2.md', '/d/3.md']);
    expect(order).toEqual(['start /d/1.md', 'end /d/1.md', 'start /d/2.md', 'end /d/2.md', 'start /d/3.md', 'end /d/3.md']);
    expect(shape(ws).views).toEqual([[1, ['/d/1.md', '/d/2.md', '/d/3.md'], '/d/3.md', 3]]);
  });

  it.each([
    { name: 'answers the launch files', answer: () => ['/d/1.md', '/d/2.md'], tabs: ['/d/1.md', '/d/2.md'] },
    { name: 'answers an empty list', answer: () => [], tabs: [] },
    { name: 'fails', answer: () => { throw 'no'; }, tabs: [] },
  ])('openLaunchFiles when the host $name', async ({ answer, tabs }) => {
    files.set('/d/1.md', '1');
    files.set('/d/2.md', '2');
    fake.handle('take_launch_files', answer);
    const ws = workspace();
    await openLaunchFiles(ws);
    expect(ws.views()[0].tabs.map((t) => t.path)).toEqual(tabs);
  });
});

describe('launch files read ahead of the window', () => {
  // The host hands the launch files out once: a second ask gets none.
  const handOutOnce = (answer: () => unknown) => {
    let taken = false;
    fake.handle('take_launch_files', () => (taken ? [] : ((taken = true), answer())));
  };
  const asked = (command: string) => fake.invokes.filter((c) => c.command === command).map((c) => c.args.path ?? '');

  it.each([
    { name: 'the window takes the files and texts read ahead', early: true, answer: () => ['/d/1.md', '/d/2.md'], tabs: ['/d/1.md', '/d/2.md'] },
    { name: 'without a read ahead the window asks itself', early: false, answer: () => ['/d/1.md', '/d/2.md'], tabs: ['/d/1.md', '/d/2.md'] },
    { name: 'a failed ask ahead opens none and is not asked again', early: true, answer: () => { throw 'no'; }, tabs: [] },
  ])('$name', async ({ early, answer, tabs }) => {
    files.set('/d/1.md', 'one');
    files.set('/d/2.md', 'two');
    mtimes.set('/d/1.md', 5);
    handOutOnce(answer);
    if (early) readLaunchFilesEarly();
    const ws = workspace();
    await openLaunchFiles(ws);
    expect(ws.views()[0].tabs.map((t) => [t.path, t.source, t.mtime])).toEqual(
      tabs.map((p) => [p, files.get(p), mtimes.get(p) ?? null]),
    );
    // Each asked for once: the host's one hand-out, then per file its time and then its text.
    expect(asked('take_launch_files')).toEqual(['']);
    for (const path of tabs) {
      const calls = fake.invokes.filter((c) => c.args.path === path && c.command !== 'file_owner').map((c) => c.command);
      expect(calls).toEqual(['stat_mtime', 'read_text_file']);
    }
    expect(asked('read_text_file').sort()).toEqual(tabs);
  });

  it('which window has each file open is asked with the reads, once, so the window does not wait for it', async () => {
    files.set('/d/1.md', 'one');
    files.set('/d/2.md', 'two');
    owners.set('/d/2.md', 'main-2');
    handOutOnce(() => ['/d/1.md', '/d/2.md']);
    readLaunchFilesEarly();
    await earlyReadsSettled(200);
    expect(asked('file_owner')).toEqual(['/d/1.md', '/d/2.md']);
    const ws = workspace();
    await openLaunchFiles(ws);
    expect(asked('file_owner')).toEqual(['/d/1.md', '/d/2.md']);
    // A file another window has open is handed to it, as when opened later.
    expect(ws.views()[0].tabs.map((t) => t.path)).toEqual(['/d/1.md']);
    expect(fake.invokes.filter((c) => c.command === 'activate_in_window').map((c) => c.args)).toEqual([{ label: 'main-2', path: '/d/2.md' }]);
  });

  it.each([
    { name: 'settles once the texts are in', early: true, hang: false, settled: 'read' },
    { name: 'settles after the cap when a text does not come', early: true, hang: true, settled: 'cap' },
    { name: 'settles at once when nothing was read ahead', early: false, hang: true, settled: 'now' },
  ])('the first render\'s wait $name', async ({ early, hang, settled }) => {
    vi.useFakeTimers();
    try {
      files.set('/d/1.md', 'one');
      let release = () => {};
      const gate = new Promise<void>((r) => (release = r));
      fake.handle('take_launch_files', () => ['/d/1.md']);
      fake.handle('read_text_file', async () => (await gate, 'one'));
      if (early) readLaunchFilesEarly();
      let done = false;
      void earlyReadsSettled(200).then(() => (done = true));
      await vi.advanceTimersByTimeAsync(0);
      const atOnce = done;
      if (!hang) release();
      await vi.advanceTimersByTimeAsync(10);
      const afterRead = done;
      await vi.advanceTimersByTimeAsync(200);
      expect([atOnce, afterRead, done]).toEqual(
        settled === 'now' ? [true, true, true] : settled === 'read' ? [false, true, true] : [false, false, true],
      );
      release();
    } finally {
      vi.useRealTimers();
    }
  });
});

describe('a long launch file shows its top while the whole renders', () => {
  const long = `${'x'.repeat(TOP_FIRST_CHARS - 5)} <x>\n`;
  const tick = () => new Promise((r) => setTimeout(r, 0));
  it.each([
    // The whole starts rendering only once the top is placed (not competing with it).
    { name: 'a long text', text: long, top: 'TOP', before: [['TOP', true]], tabsAtRender: 1 },
    { name: 'a shorter text waits for the whole', text: long.slice(1), top: 'TOP', before: [], tabsAtRender: 0 },
    { name: 'a text whose top cannot go alone waits for the whole', text: long, top: null, before: [], tabsAtRender: 0 },
  ])('$name', async ({ text, top, before, tabsAtRender }) => {
    files.set('/d/long.md', text);
    fake.handle('take_launch_files', () => ['/d/long.md']);
    let end = () => {};
    const ended = new Promise<void>((r) => (end = r));
    const tops: string[] = [];
    const tabsAtRenders: number[] = [];
    const ws: TestWorkspace = workspace(initialViews(), 1, {
      render: async (source) => {
        tabsAtRenders.push(ws.views()[0].tabs.length);
        await ended;
        return { content: 'WHOLE', notice: source.includes('<x>') ? { text: 'HTML tags are shown as text' } : null };
      },
      renderTop: async (source) => (tops.push(source), top),
    });
    const taken = takeLaunchFiles(ws);
    for (let i = 0; i < 5; i++) await tick();
    const opened = openLaunchFiles(ws, taken);
    // The top is placed after a frame.
    await nextFrame();
    for (let i = 0; i < 5; i++) await tick();
    const shown = () => ws.views()[0].tabs.map((t) => [t.content, renderPending(t)]);
    expect(shown()).toEqual(before);
    expect(tops).toEqual(text.length >= TOP_FIRST_CHARS ? [text] : []);
    expect(tabsAtRenders).toEqual([tabsAtRender]);
    // The notice about the whole comes with the whole.
    expect(notices).toHaveLength(0);
    end();
    await opened;
    await tick();
    expect(shown()).toEqual([['WHOLE', false]]);
    expect(ws.views()[0].tabs[0].source).toBe(text);
    expect(notices).toHaveLength(1);
  });

  it('the whole starts right after the top is placed, its work on the page held until the top is on screen', async () => {
    files.set('/d/long.md', long);
    let show = () => {};
    const onScreen = new Promise<void>((r) => (show = r));
    const readies: (Promise<void> | undefined)[] = [];
    let ready = false;
    const ws: TestWorkspace = workspace(initialViews(), 1, {
      render: async (_source, _path, whenReady) => {
        readies.push(whenReady);
        await whenReady;
        ready = true;
        return { content: 'WHOLE', notice: null };
      },
      renderTop: async () => 'TOP',
      topShown: () => onScreen,
    });
    const opened = openPath(ws, '/d/long.md');
    await vi.waitFor(() => expect(readies).toHaveLength(1));
    for (let i = 0; i < 5; i++) await tick();
    const shown = () => ws.views()[0].tabs.map((t) => [t.content, renderPending(t)]);
    expect(readies[0]).toBeInstanceOf(Promise);
    expect([ready, shown()]).toEqual([false, [['TOP', true]]]);
    show();
    await opened;
    for (let i = 0; i < 3; i++) await tick();
    expect([ready, shown()]).toEqual([true, [['WHOLE', false]]]);
  });

  it('a tab opened anew while the whole renders does not take the old rendering', async () => {
    files.set('/d/long.md', long);
    fake.handle('take_launch_files', () => ['/d/long.md']);
    let end = () => {};
    const ended = new Promise<void>((r) => (end = r));
    const ws = workspace(initialViews(), 1, {
      render: async (source) => {
        if (source === long) await ended;
        return { content: `R(${source.length})`, notice: null };
      },
      renderTop: async () => 'TOP',
    });
    await openLaunchFiles(ws);
    files.set('/d/long.md', 'new');
    await openPath(ws, '/d/long.md');
    end();
    await ended;
    await tick();
    const tab = ws.views()[0].tabs[0];
    expect([tab.content, tab.source, renderPending(tab)]).toEqual(['R(3)', 'new', false]);
  });
});

describe('opening a long file into a new tab shows its top at once', () => {
  const long = `${'x'.repeat(TOP_FIRST_CHARS)}\n`;
  const tick = () => new Promise((r) => setTimeout(r, 0));
  it.each([
    { name: 'a new tab shows the top, then the whole', held: false, tops: 1, first: ['TOP', true] },
    { name: 'a refreshed tab keeps its place: it waits for the whole', held: true, tops: 0, first: null },
  ])('$name', async ({ held, tops, first }) => {
    files.set('/d/long.md', long);
    let end = () => {};
    const ended = new Promise<void>((r) => (end = r));
    const asked: string[] = [];
    const ws = workspace(held ? [{ id: 1, tabs: [tab('/d/long.md')], activePath: '/d/long.md', frac: 1, epoch: 0 }] : initialViews(), 1, {
      render: async () => {
        await ended;
        return { content: 'WHOLE', notice: null };
      },
      renderTop: async (source) => (asked.push(source), 'TOP'),
    });
    const opened = openPath(ws, '/d/long.md');
    await nextFrame();
    for (let i = 0; i < 5; i++) await tick();
    const shown = () => ws.views()[0].tabs.map((t) => [t.content, renderPending(t)])[0] ?? null;
    if (first) expect(shown()).toEqual(first);
    else expect(shown()?.[0]).not.toBe('TOP');
    expect(asked).toHaveLength(tops);
    end();
    await opened;
    await tick();
    expect(shown()).toEqual(['WHOLE', false]);
  });
});

describe('openMarkdownDialog', () => {
  it.each([
    { name: 'a Markdown file is handed over and counted', answer: ['/d/a.MD'], picked: ['/d/a.MD'], counted: true },
    { name: 'a .markdown file too', answer: ['/d/b.markdown'], picked: ['/d/b.markdown'], counted: true },
    { name: 'a typed non-Markdown name opens nothing, counts nothing', answer: ['/d/a.txt'], picked: [], counted: false },
    { name: 'cancel does nothing', answer: null, picked: [], counted: false },
  ])('$name', async ({ answer, picked, counted }) => {
    setUsageEnabled(true);
    fake.answerDialog(answer);
    const got: string[] = [];
    await openMarkdownDialog((p) => got.push(p));
    expect(got).toEqual(picked);
    expect(fake.dialogs[0]).toEqual({ kind: 'open', options: { multiple: false, filters: [{ name: 'Markdown', extensions: ['md', 'markdown'] }] } });
    expect(fake.commands().includes('usage_hit')).toBe(counted);
  });

  it('a failing chooser counts as cancelled', async () => {
    const got: string[] = [];
    await openMarkdownDialog((p) => got.push(p)); // no answer queued: the fake's dialog throws
    expect(got).toEqual([]);
  });
});

describe('activation, closing and new tab', () => {
  const start = (): View[] => [
    { id: 1, tabs: [tab('/a.md'), tab('/b.md'), tab('/c.md')], activePath: '/b.md', frac: 0.5, epoch: 0 },
    { id: 2, tabs: [tab('/d.md')], activePath: '/d.md', frac: 0.5, epoch: 0 },
  ];

  it.each([
    { name: 'a held path shows in its view', payload: '/d.md', expected: { active: 2, epoch2: 1 } },
    { name: 'an unknown path does nothing', payload: '/x.md', expected: { active: 1, epoch2: 0 } },
    { name: 'a non-text payload does nothing', payload: 42, expected: { active: 1, epoch2: 0 } },
  ])('activate-file: $name', ({ payload, expected }) => {
    const ws = workspace(start(), 1);
    activateFile(ws, payload);
    expect({ active: ws.activeViewId(), epoch2: ws.views()[1].epoch }).toEqual(expected);
  });

  it('closing clean tabs counts once and removes them in order; the next tab to the right shows', async () => {
    setUsageEnabled(true);
    const ws = workspace(start(), 1);
    expect(await closeTabs(ws, 1, ['/b.md', '/a.md'])).toBe(true);
    expect(shape(ws).views[0]).toEqual([1, ['/c.md'], '/c.md', 1]);
    expect(fake.invokes.filter((c) => c.command === 'usage_hit').map((c) => c.args)).toEqual([{ name: 'close_tab' }]);
    expect(ws.log).toEqual(['clearUndo /b.md', 'forgetScroll /b.md', 'clearUndo /a.md', 'forgetScroll /a.md']);
  });

  it('newTab commits the edit, shows the empty view, keeps the tabs and focuses the view', async () => {
    setUsageEnabled(true);
    const ws = workspace(start(), 1);
    const commit = vi.spyOn(ws, 'commitEdit');
    await newTab(ws, 2);
    expect(commit).toHaveBeenCalled();
    expect(shape(ws)).toMatchObject({ active: 2, views: [expect.anything(), [2, ['/d.md'], null, 1]] });
    expect(fake.invokes.find((c) => c.command === 'usage_hit')!.args).toEqual({ name: 'new_tab' });
  });

  it('the open-file report key lists views in order and tabs in order', () => {
    expect(openFilesKey(start())).toBe('/a.md\n/b.md\n/c.md\n/d.md');
    expect(openFilesKey(initialViews())).toBe('');
  });
});
