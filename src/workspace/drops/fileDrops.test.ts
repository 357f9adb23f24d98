// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setBridge } from '../../common/bridge';
import { installFakeBridge, type FakeBridge } from '../../common/testing/fakeBridge';
import type { Tab, View } from '../model';
import { WindowStore } from '../windowStore';
import { droppedImagesTarget, fileDragEnter, fileDrop, foreignDrag, planDrop, viewAccepts, ZONE_THROTTLE_MS } from './fileDrops';

const tab = (path: string, extra: Partial<Tab> = {}): Tab => ({
  path,
  name: path,
  content: null,
  source: 'x',
  saved: 'x',
  dirty: false,
  mtime: 1,
  locked: false,
  ...extra,
});
const view = (id: number, tabs: Tab[] = [], activePath: string | null = tabs[0]?.path ?? null): View => ({ id, tabs, activePath, frac: 0.5, epoch: 0 });

let fake: FakeBridge;
beforeEach(() => {
  fake = installFakeBridge({ label: 'main-2' });
});
afterEach(() => setBridge(null));

describe('planDrop', () => {
  it.each([
    ['sorts images and Markdown, in order', { paths: ['/a.PNG', '/n.md', '/t.txt', '/b.svg', '/m.Markdown'], viewIndex: 1 }, 3,
      { viewIndex: 1, images: ['/a.PNG', '/b.svg'], markdown: ['/n.md', '/m.Markdown'], unreadable: [] }],
    ['a view index beyond the last view goes to the last', { paths: [], viewIndex: 9 }, 2, { viewIndex: 1, images: [], markdown: [], unreadable: [] }],
    ['a negative or missing index goes to the first', { paths: ['/a b/c\nd.md'], viewIndex: -2 }, 2,
      { viewIndex: 0, images: [], markdown: ['/a b/c\nd.md'], unreadable: [] }],
    ['a name the host could not give as text is set apart', { paths: ['/caf\uFFFD.md', '/x\uFFFD.png'] }, 1,
      { viewIndex: 0, images: [], markdown: [], unreadable: ['/caf\uFFFD.md', '/x\uFFFD.png'] }],
    ['non-text entries are dropped', { paths: [3, null, '', '/a.md'], viewIndex: 'x' }, 1, { viewIndex: 0, images: [], markdown: ['/a.md'], unreadable: [] }],
  ])('%s', (_, payload, views, expected) => {
    expect(planDrop(payload, views)).toEqual(expected);
  });

  it.each([[null], [{}], [{ paths: 'a.md' }]])('a malformed payload %j does nothing', (payload) => {
    expect(planDrop(payload, 1)).toBeNull();
  });
});

describe('dropping files', () => {
  it('opens the Markdown files one after the other, in drop order, in the target view; images go to it too', async () => {
    const read: string[] = [];
    fake.handle('file_owner', () => null);
    fake.handle('stat_mtime', () => 1);
    fake.handle('read_text_file', async ({ path }) => {
      read.push(`start ${path}`);
      await new Promise((r) => setTimeout(r, path === '/1.md' ? 20 : 0));
      read.push(`end ${path}`);
      return `# ${path}`;
    });
    const store = new WindowStore({ render: (s) => ({ content: s, notice: null }) }, [view(1), view(2)]);
    const images: [number, string[]][] = [];
    await fileDrop(store, { paths: ['/1.md', '/p.png', '/2.md', '/3.md'], viewIndex: 1 }, (id, p) => void images.push([id, p]));
    expect(read).toEqual(['start /1.md', 'end /1.md', 'start /2.md', 'end /2.md', 'start /3.md', 'end /3.md']);
    expect(store.views()[1].tabs.map((t) => t.path)).toEqual(['/1.md', '/2.md', '/3.md']);
    expect(images).toEqual([[2, ['/p.png']]]);
  });

  it('a name that is not valid text is named in a notice and not opened', async () => {
    const notices: [string, string | null | undefined][] = [];
    const store = new WindowStore({ render: (s) => ({ content: s, notice: null }), showNotice: (t, sub) => void notices.push([t, sub]) });
    await fileDrop(store, { paths: ['/d/caf\uFFFD.md'], viewIndex: 0 });
    expect(notices).toEqual([['A file name that is not valid text cannot be opened', 'caf\uFFFD.md']]);
    expect(fake.invokes).toEqual([]);
  });
});

describe('dropped images', () => {
  it.each([
    ['an unlocked document takes them', [tab('/a.md')], null, '/a.md', []],
    ['a locked one flashes its lock', [tab('/a.md', { locked: true })], null, null, ['/a.md lock']],
    ['a failed load takes nothing', [tab('/a.md', { source: null })], null, null, []],
    ['an earlier version shown takes nothing', [tab('/a.md')], '/a.md', null, []],
    ['an empty view takes nothing', [], null, null, []],
  ])('%s', (_, tabs, shownVersion, expected, signals) => {
    const store = new WindowStore({ render: (s) => ({ content: s, notice: null }) }, [view(1, tabs)]);
    const seen: string[] = [];
    store.onLockedOp = (p) => void seen.push(`${p} lock`);
    expect(droppedImagesTarget(store, 1, shownVersion)).toBe(expected);
    expect(seen).toEqual(signals);
  });
});

describe('a file drag entering the page', () => {
  const drag = (types: string[]) => ({ dataTransfer: { types } }) as unknown as DragEvent;

  it('a file drag (a URI list in WebKitGTK) shows the overlay with the zones at most once per throttle time; tab and text drags never', () => {
    fake.handle('show_drop_overlay', () => null);
    let now = 1000;
    const store = new WindowStore({ render: (s) => ({ content: s, notice: null }), now: () => now }, [view(1, [tab('/a.md')]), view(2, [tab('/b.md', { locked: true })])]);
    document.body.innerHTML = '<div data-view-col></div><div data-view-col></div>';
    const last = { at: -Infinity };
    fileDragEnter(store, drag(['application/x-lorvex-tab']), last);
    fileDragEnter(store, drag(['text/plain']), last);
    fileDragEnter(store, drag(['text/uri-list', 'text/html']), last);
    now += ZONE_THROTTLE_MS - 1;
    fileDragEnter(store, drag(['Files']), last);
    now += 1;
    fileDragEnter(store, drag(['Files']), last);
    expect(fake.emitsTo).toEqual([
      { target: 'overlay-2', event: 'drop-zones', payload: { zones: [{ x: 0, w: 0, accept: true }, { x: 0, w: 0, accept: false }] } },
      { target: 'overlay-2', event: 'drop-zones', payload: { zones: [{ x: 0, w: 0, accept: true }, { x: 0, w: 0, accept: false }] } },
    ]);
    expect(fake.invokes.filter((c) => c.command === 'show_drop_overlay')).toHaveLength(2);
  });

  it.each([
    ['an unlocked loaded document', view(1, [tab('/a.md')]), null, true],
    ['a locked one', view(1, [tab('/a.md', { locked: true })]), null, false],
    ['a failed load', view(1, [tab('/a.md', { source: null })]), null, false],
    ['an empty view', view(1, [tab('/a.md')], null), null, false],
    ['a document shown as an earlier version', view(1, [tab('/a.md')]), '/a.md', false],
  ])('a view with %s takes images: %s', (_, v, shownVersion, expected) => {
    expect(viewAccepts(v, shownVersion)).toBe(expected);
  });
});

describe('drags of other programs', () => {
  const event = (type: string, types: string[], target: Element, text = '') => {
    let prevented = false;
    const e = {
      type,
      target,
      clientX: 0,
      clientY: 0,
      dataTransfer: { types, dropEffect: 'move', getData: (t: string) => (t === 'text/plain' ? text : '<b>x</b>') },
      preventDefault: () => void (prevented = true),
    } as unknown as DragEvent;
    return { e, prevented: () => prevented };
  };

  it.each([
    ['a link over a document', ['text/uri-list', 'text/plain'], false, 'none'],
    ['HTML over a document', ['text/html', 'text/plain'], false, 'none'],
    ['text over an edit', ['text/plain'], true, 'copy'],
    ['HTML over an edit: as plain text', ['text/html', 'text/plain'], true, 'copy'],
    ['an image from a web page over an edit', ['text/uri-list'], true, 'none'],
  ])('%s: the page takes it over, drop effect %s', (_, types, inEdit, effect) => {
    document.body.innerHTML = '<div class="doc"><p contenteditable="true">x</p><p>y</p></div>';
    const target = document.querySelector(inEdit ? '[contenteditable]' : 'p:not([contenteditable])')!;
    const over = event('dragover', types, target);
    expect(foreignDrag(over.e)).toBe(true);
    expect(over.prevented()).toBe(true);
    expect(over.e.dataTransfer!.dropEffect).toBe(effect);
    const drop = event('drop', types, target);
    foreignDrag(drop.e);
    expect(drop.prevented()).toBe(true);
  });

  it.each([
    [['Files'], false],
    [['application/x-lorvex-tab'], false],
    [['text/html', 'text/plain'], true],
  ])('%j (started in this page: %s) is left to its own handlers', (types, own) => {
    const over = event('dragover', types, document.body);
    expect(foreignDrag(over.e, own)).toBe(false);
    expect(over.prevented()).toBe(false);
  });
});
