import { describe, expect, it, vi } from 'vitest';
import type { DocRecord } from '../../common/config';
import { createWindowKeyHandler, nextZoom, windowKeyAction, zoomDocument, type KeyLike, type WindowKeyOps } from './windowKeys';

const key = (k: string, more: Partial<KeyLike> = {}): KeyLike => ({ key: k, ctrlKey: true, metaKey: false, shiftKey: false, ...more });

describe('which key does what', () => {
  it.each([
    // [key, modifiers, action (null: not a window key)]
    ['o', {}, 'open'],
    ['s', {}, 'save'],
    ['S', { shiftKey: true }, 'save'],
    ['z', {}, 'undo'],
    ['Z', { shiftKey: true }, 'redo'],
    ['y', {}, 'redo'],
    ['Tab', {}, 'nextTab'],
    ['Tab', { shiftKey: true }, 'prevTab'],
    ['Unidentified', { shiftKey: true, code: 'Tab' }, 'prevTab'],
    ['Unidentified', { code: 'KeyQ' }, null],
    ['w', {}, 'closeTab'],
    [',', {}, 'settings'],
    ['N', { shiftKey: true }, 'newWindow'],
    ['=', {}, 'zoomIn'],
    ['+', { shiftKey: true }, 'zoomIn'],
    ['-', {}, 'zoomOut'],
    ['_', { shiftKey: true }, 'zoomOut'],
    ['0', {}, 'zoomReset'],
    ['s', { ctrlKey: false, metaKey: true }, 'save'],
    ['n', {}, null],
    ['c', {}, null],
    ['b', {}, null],
    ['s', { ctrlKey: false }, null],
    ['z', { targetTag: 'TEXTAREA' }, null],
    ['y', { targetTag: 'INPUT' }, null],
    ['C', { shiftKey: true }, 'copyText'],
    ['a', {}, 'selectAll'],
    ['A', { shiftKey: true }, null],
    ['a', { altKey: true }, null],
    ['a', { targetTag: 'INPUT' }, null],
  ])('Ctrl+%s %j: %s', (k, mods, action) => {
    const r = windowKeyAction(key(k, mods));
    expect(r?.action ?? null).toBe(action);
    // Copy and select-all cancel the webview's own only when they act.
    if (r) expect(r.prevent).toBe(action !== 'copyText' && action !== 'selectAll');
  });
});

function setup(over: Partial<WindowKeyOps> = {}, view = { id: 3, paths: ['a', 'b', 'c'], activePath: 'a' as string | null }) {
  const calls: string[] = [];
  const ops: WindowKeyOps = {
    blocked: () => false,
    open: () => calls.push('open'),
    save: () => calls.push('save'),
    undoRedo: (redo) => calls.push(redo ? 'redo' : 'undo'),
    activeView: () => view,
    commitEdit: () => calls.push('commit'),
    activateTab: (id, p) => calls.push(`activate ${id} ${p}`),
    closeTab: (id, p) => calls.push(`close ${id} ${p}`),
    openSettings: () => calls.push('settings'),
    newWindow: () => calls.push('newWindow'),
    zoom: (p, d) => calls.push(`zoom ${p} ${d}`),
    ...over,
  };
  const handler = createWindowKeyHandler(ops);
  const press = (k: string, init: KeyboardEventInit = {}, target: EventTarget = document.body) => {
    const e = new KeyboardEvent('keydown', { key: k, ctrlKey: true, cancelable: true, bubbles: true, ...init });
    Object.defineProperty(e, 'target', { value: target });
    handler(e);
    return e.defaultPrevented;
  };
  return { calls, press };
}

describe('running the window keys', () => {
  it.each([
    // [key, init, calls]
    ['o', {}, ['open']],
    ['s', {}, ['save']],
    ['z', {}, ['undo']],
    ['Z', { shiftKey: true }, ['redo']],
    ['Tab', {}, ['commit', 'activate 3 b']],
    ['Tab', { shiftKey: true }, ['commit', 'activate 3 c']],
    ['w', {}, ['commit', 'close 3 a']],
    [',', {}, ['settings']],
    ['=', {}, ['zoom a 1']],
    ['-', {}, ['zoom a -1']],
    ['0', {}, ['zoom a 0']],
    // repeats: closing and settings once per press, zoom and tab cycling on every repeat
    ['w', { repeat: true }, []],
    [',', { repeat: true }, []],
    ['=', { repeat: true }, ['zoom a 1']],
    ['Tab', { repeat: true }, ['commit', 'activate 3 b']],
  ])('Ctrl+%s %j runs %j', (k, init, calls) => {
    const s = setup();
    expect(s.press(k, init)).toBe(true);
    expect(s.calls).toEqual(calls);
  });

  it('cancels but runs nothing while blocked', () => {
    const s = setup({ blocked: () => true });
    for (const k of ['o', 's', 'z', 'Tab', 'w', ',', '=']) expect(s.press(k)).toBe(true);
    expect(s.calls).toEqual([]);
  });

  it('holds tab and zoom keys during an input method composition, not saving', () => {
    const s = setup();
    s.press('Tab', { isComposing: true });
    s.press('=', { isComposing: true });
    s.press('s', { isComposing: true });
    expect(s.calls).toEqual(['save']);
  });

  it('needs an active tab for tab and zoom keys, and two tabs to cycle', () => {
    const none = setup({}, { id: 1, paths: ['a'], activePath: null });
    for (const k of ['Tab', 'w', '=']) none.press(k);
    expect(none.calls).toEqual([]);
    const one = setup({}, { id: 1, paths: ['a'], activePath: 'a' });
    one.press('Tab');
    expect(one.calls).toEqual([]);
  });

  it('leaves undo in text fields and keys without Ctrl to the page', () => {
    const s = setup();
    expect(s.press('z', {}, document.createElement('textarea'))).toBe(false);
    expect(s.press('s', { ctrlKey: false })).toBe(false);
    expect(s.press('n')).toBe(false);
    expect(s.calls).toEqual([]);
  });

  it.each([
    // [key, init, blocked, copy answers, select answers, cancelled, calls]
    ['C', { shiftKey: true }, false, true, false, true, ['copyText']],
    ['C', { shiftKey: true }, true, true, false, true, ['copyText']],
    ['C', { shiftKey: true }, false, false, false, false, ['copyText']],
    ['a', {}, false, false, true, true, ['selectDocument']],
    ['a', {}, false, false, false, false, ['selectDocument']],
    ['a', {}, true, false, true, false, []],
  ] as const)('Ctrl+%s %j (blocked %s): copy %s, select %s -> cancelled %s', (k, init, blocked, copies, selects, cancelled, calls) => {
    const s = setup({
      blocked: () => blocked,
      copyText: () => (s.calls.push('copyText'), copies),
      selectDocument: () => (s.calls.push('selectDocument'), selects),
    });
    expect(s.press(k, init)).toBe(cancelled);
    expect(s.calls).toEqual(calls);
  });

  it('cancels keys whose operation is not there yet', () => {
    const s = setup({ save: undefined, undoRedo: undefined });
    expect(s.press('s')).toBe(true);
    expect(s.press('z')).toBe(true);
    expect(s.calls).toEqual([]);
  });
});

describe('zoom steps', () => {
  it.each([
    // [zoom, direction, next]
    [1, 1, 1.02],
    [1.18, 1, 1.2],
    [1.2, 1, 1.25],
    [1.95, 1, 2],
    [2, 1, 2],
    [1, -1, 0.98],
    [0.8, -1, 0.75],
    [0.82, -1, 0.8],
    [0.35, -1, 0.3],
    [0.3, -1, 0.3],
    [0.83, 1, 0.84],
    [0.83, -1, 0.82],
    [0.79, 1, 0.8],
    [1.2, -1, 1.18],
    [1.23, -1, 1.2],
  ] as const)('%f by %i gives %f', (z, d, next) => {
    expect(nextZoom(z, d)).toBe(next);
  });

  it('walks the whole grid both ways', () => {
    const up: number[] = [];
    for (let z = 1; z < 2; z = nextZoom(z, 1)) up.push(z);
    // 1, ten fine steps up to 1.2, then 1.25 … 1.95
    expect(up.length).toBe(1 + 10 + 15);
    expect(up.slice(9, 12)).toEqual([1.18, 1.2, 1.25]);
    const down: number[] = [];
    for (let z = 1; z > 0.3; z = nextZoom(z, -1)) down.push(z);
    // 1, ten fine steps down to 0.8, then 0.75 … 0.35
    expect(down.length).toBe(1 + 10 + 9);
    expect(down.slice(9, 12)).toEqual([0.82, 0.8, 0.75]);
  });

  it('stores the zoom in the record and removes it at 1', () => {
    const docs: Record<string, DocRecord> = { '/d.md': { zoom: 1.02, imageSave: { mode: 'same', dir: '' } } };
    const setDocRecord = vi.fn((p: string, r: DocRecord | null | undefined) => {
      docs[p] = r ?? {};
    });
    const store = { docsRef: { current: docs }, docZoom: (p: string) => Number(docs[p]?.zoom ?? 1), setDocRecord };
    const counted = vi.fn();
    zoomDocument(store, '/d.md', 1, counted);
    expect(docs['/d.md']).toEqual({ zoom: 1.04, imageSave: { mode: 'same', dir: '' } });
    zoomDocument(store, '/d.md', 0);
    expect(docs['/d.md']).toEqual({ imageSave: { mode: 'same', dir: '' } });
    zoomDocument(store, '/new.md', -1);
    expect(docs['/new.md']).toEqual({ zoom: 0.98 });
    zoomDocument(store, null, 1, counted);
    expect(counted).toHaveBeenCalledTimes(1);
  });
});
