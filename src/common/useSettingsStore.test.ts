import { act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, describe, expect, it } from 'vitest';
import { setBridge } from './bridge';
import { FakeHost } from './testing/configHost';
import { resetFontRegistryForTests } from './fonts';
import { defaultSettings, settingsKeys } from './settings';
import { PRUNE_CONCURRENCY, useSettingsStore, type SettingsStore } from './useSettingsStore';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
afterEach(() => {
  if (root) act(() => root!.unmount());
  root = null;
  setBridge(null);
  resetFontRegistryForTests();
});

/** Lets every pending host answer and write chain settle. */
const settle = () =>
  act(async () => {
    for (let i = 0; i < 30; i++) await new Promise((r) => setTimeout(r, 0));
  });

interface Mounted {
  host: FakeHost;
  store: () => SettingsStore;
  modal: { current: boolean };
  renders: () => number;
}

async function mount(host: FakeHost, { wait = true } = {}): Promise<Mounted> {
  setBridge(host.bridge);
  const modal = { current: false };
  let latest: SettingsStore | null = null;
  let renders = 0;
  function Probe() {
    latest = useSettingsStore({ modalRef: modal });
    renders++;
    return null;
  }
  root = createRoot(document.createElement('div'));
  await act(async () => root!.render(createElement(Probe)));
  if (wait) await settle();
  return { host, store: () => latest!, modal, renders: () => renders };
}

const fileOf = (host: FakeHost, name = 'settings.json') => JSON.parse(host.files.get(name) ?? '{}');
const reads = (host: FakeHost, name: string) =>
  host.calls.filter((c) => c.command === 'config_read' && c.args.name === name).length;

describe('first load of settings.json', () => {
  it('on a new profile the window main writes the 19 model keys, then privacy when answered', async () => {
    const { host, store, modal } = await mount(new FakeHost('main'));
    expect(store().privacyAsk).toBe(true);
    expect(modal.current).toBe(true);
    expect(Object.keys(fileOf(host))).toEqual(settingsKeys.filter((k) => k !== 'privacy'));
    expect(host.files.get('settings.json')).toBe(JSON.stringify(fileOf(host), null, 2));
    expect(store().settingsFile).toEqual(fileOf(host));

    await act(async () => store().decidePrivacy(true));
    await settle();
    expect(Object.keys(fileOf(host))).toEqual(settingsKeys);
    expect(fileOf(host).privacy).toEqual({ usage: true, autoError: false });
    expect(store().privacyAsk).toBe(false);
    expect(modal.current).toBe(false);
    expect(host.writes('settings.json')).toHaveLength(2);
  });

  it('keeps privacy out of every write while the question is open', async () => {
    const { host, store } = await mount(new FakeHost('main'));
    await act(async () => store().setSettings((s) => ({ ...s, tocDepth: 4, privacy: { usage: true, autoError: true } })));
    await settle();
    expect(fileOf(host).tocDepth).toBe(4);
    expect(fileOf(host)).not.toHaveProperty('privacy');
  });

  it('another main window that finds no privacy member writes it as both false, without asking', async () => {
    const host = new FakeHost('main-2');
    host.files.set('settings.json', JSON.stringify({ ...defaultSettings(), privacy: undefined }));
    const { store } = await mount(host);
    expect(store().privacyAsk).toBe(false);
    expect(host.writes()).toHaveLength(1);
    expect(fileOf(host).privacy).toEqual({ usage: false, autoError: false });
  });

  it.each(['main', 'main-2'])('a complete, valid file is not written (%s)', async (label) => {
    const host = new FakeHost(label);
    host.files.set('settings.json', JSON.stringify({ ...defaultSettings(), extra: 1 }, null, 2));
    const { store } = await mount(host);
    expect(host.writes()).toEqual([]);
    expect(store().privacyAsk).toBe(false);
    expect(store().settings.extra).toBe(1);
  });

  it('an older file gets its missing keys, normalised values and migrated colours; legacy keys stay', async () => {
    const host = new FakeHost('main-2');
    host.files.set(
      'settings.json',
      JSON.stringify({ lang: 'ja', tocDepth: 9, themeAccent: '#FF0000', guide: true, privacy: { usage: true } }),
    );
    const { store } = await mount(host);
    const file = fileOf(host);
    expect(Object.keys(file)).toEqual([
      'lang', 'tocDepth', 'themeAccent', 'guide', 'privacy',
      ...settingsKeys.filter((k) => !['lang', 'tocDepth', 'privacy'].includes(k)),
    ]);
    expect(file.tocDepth).toBe(2);
    expect(file.colors).toEqual({ light: { docAccent: '#ff0000' }, dark: {} });
    expect(file.privacy).toEqual({ usage: true, autoError: false });
    expect([file.themeAccent, file.guide]).toEqual(['#FF0000', true]);
    expect(store().settings.lang).toBe('ja');
    expect(host.writes()).toHaveLength(1);
  });

  it('writes nothing before the first read settles, and shows the defaults', async () => {
    const host = new FakeHost('main-2');
    host.files.set('settings.json', JSON.stringify({ ...defaultSettings(), tocDepth: 5 }));
    let open = () => {};
    host.readGate = new Promise((r) => (open = r));
    const m = await mount(host);
    await act(async () => m.store().setSettings((s) => ({ ...s, railFolded: true })));
    await settle();
    expect(m.store().settings.tocDepth).toBe(2);
    expect(m.store().settingsFile).toBeNull();
    expect(host.writes()).toEqual([]);
    open();
    await settle();
    expect(m.store().settings.tocDepth).toBe(5);
    expect(host.writes()).toEqual([]);
    expect(m.store().settings.railFolded).toBe(false);
  });

  it('after a failed first read, a change merges only itself and keeps what the file holds', async () => {
    const host = new FakeHost('main');
    host.files.set('settings.json', JSON.stringify({ ...defaultSettings(), lang: 'fr', tocDepth: 3 }));
    host.fail('config_read', 'Input/output error (os error 5)');
    const { store } = await mount(host);
    expect(store().privacyAsk).toBe(false);
    expect(host.writes()).toEqual([]);
    await act(async () => store().setSettings((s) => ({ ...s, railFolded: true })));
    await settle();
    expect(fileOf(host)).toMatchObject({ lang: 'fr', tocDepth: 3, railFolded: true });
    expect(store().settings).toMatchObject({ lang: 'fr', tocDepth: 3, railFolded: true });
  });
});

describe('changes and other windows', () => {
  const stored = () => JSON.stringify({ ...defaultSettings() }, null, 2);

  it('a change is written on top of what another window wrote meanwhile', async () => {
    const host = new FakeHost('main-2');
    host.files.set('settings.json', stored());
    const { store } = await mount(host);
    let once = true;
    host.beforeWrite = () => {
      if (!once) return;
      once = false;
      host.files.set('settings.json', JSON.stringify({ ...fileOf(host), lang: 'es' }, null, 2));
    };
    await act(async () => store().setSettings((s) => ({ ...s, tocDepth: 5 })));
    await settle();
    expect(fileOf(host)).toMatchObject({ lang: 'es', tocDepth: 5 });
    expect(store().settings).toMatchObject({ lang: 'es', tocDepth: 5 });
  });

  it('a notified window reads the new file and writes nothing', async () => {
    const host = new FakeHost('main-2');
    host.files.set('settings.json', stored());
    const { store } = await mount(host);
    host.files.set('settings.json', JSON.stringify({ ...fileOf(host), tocDepth: 4 }, null, 2));
    await act(async () => host.dispatch('config-changed', 'settings.json'));
    await settle();
    expect(store().settings.tocDepth).toBe(4);
    expect(host.writes()).toEqual([]);
  });

  it('ignores notifications while its own write of that file is pending', async () => {
    const host = new FakeHost('main-2');
    host.files.set('settings.json', stored());
    const { store } = await mount(host);
    const before = reads(host, 'settings.json');
    await act(async () => {
      store().setSettings((s) => ({ ...s, tocDepth: 6 }));
      expect(store().pendingWrites.current['settings.json']).toBe(1);
      host.dispatch('config-changed', 'settings.json');
    });
    await settle();
    // Only the write's own read: the notification did not read the file.
    expect(reads(host, 'settings.json') - before).toBe(1);
    expect(store().pendingWrites.current['settings.json']).toBe(0);
  });

  it.each([
    ['session.json', 0, 0],
    ['fonts.json', 0, 1],
    ['documents.json', 1, 0],
  ])('config-changed for %s', async (name, docReads, fontReads) => {
    const host = new FakeHost('main-2');
    host.files.set('settings.json', stored());
    await mount(host);
    const before = [reads(host, 'documents.json'), reads(host, 'fonts.json'), reads(host, 'settings.json')];
    await act(async () => host.dispatch('config-changed', name));
    await settle();
    expect([reads(host, 'documents.json'), reads(host, 'fonts.json'), reads(host, 'settings.json')]).toEqual([
      before[0] + docReads,
      before[1] + fontReads,
      before[2],
    ]);
    expect(host.writes()).toEqual([]);
  });

  it('stops listening when the page unmounts', async () => {
    const { host } = await mount(new FakeHost('main-2'));
    expect(host.bridge.listenerCount('config-changed')).toBe(1);
    act(() => root!.unmount());
    root = null;
    expect(host.bridge.listenerCount('config-changed')).toBe(0);
  });

  it('asks for the default picture folder once', async () => {
    const { store } = await mount(new FakeHost('main-2'));
    expect(store().defaultPictDir).toBe('/home/u/Lorvex/pict');
    expect(store().defaultPictDirRef.current).toBe('/home/u/Lorvex/pict');
  });
});

describe('write chain', () => {
  it('runs writes one at a time in call order; a failure does not stop it', async () => {
    const host = new FakeHost('main-2');
    host.files.set('settings.json', JSON.stringify(defaultSettings()));
    const { store } = await mount(host);
    host.fail('config_write', 'Disk full (os error 28)');
    let results: unknown[] = [];
    await act(async () => {
      const m = store().mergeConfig;
      const all = Promise.all([
        m('a.json', (c) => ({ ...c, n: 1 })),
        m('a.json', (c) => ({ ...c, n: 2, first: c.n ?? null })),
        m('b.json', (c) => ({ ...c, x: true })),
      ]);
      expect(store().pendingWrites.current).toMatchObject({ 'a.json': 2, 'b.json': 1 });
      results = await all;
    });
    expect(results).toEqual([null, { n: 2, first: null }, { x: true }]);
    expect(host.writes().map((w) => w.name)).toEqual(['a.json', 'a.json', 'b.json']);
    expect(store().pendingWrites.current).toMatchObject({ 'a.json': 0, 'b.json': 0 });
  });
});

describe('documents.json', () => {
  it('two quick records for one path reach the file in order', async () => {
    const host = new FakeHost('main-2');
    const { store, renders } = await mount(host);
    const before = renders();
    await act(async () => {
      store().setDocRecord('C:/a.md', { zoom: 1.2 });
      store().setDocRecord('C:/a.md', { zoom: 1.5, imageSave: { mode: 'same', dir: '' } });
    });
    expect(renders()).toBeGreaterThan(before);
    await settle();
    expect(host.writes('documents.json').map((w) => JSON.parse(w.content)['C:/a.md'].zoom)).toEqual([1.2, 1.5]);
    expect(store().docsRef.current['C:/a.md']).toEqual({ zoom: 1.5, imageSave: { mode: 'same', dir: '' } });
    expect(store().docZoom('C:/a.md')).toBe(1.5);
  });

  it('an empty record removes the key; the written file brings other windows records in', async () => {
    const host = new FakeHost('main-2');
    host.existing.add('C:/a.md');
    host.files.set('documents.json', JSON.stringify({ 'C:/a.md': { zoom: 2 } }));
    const { store } = await mount(host);
    host.files.set('documents.json', JSON.stringify({ 'C:/a.md': { zoom: 2 }, 'C:/b.md': { zoom: 0.5 } }));
    await act(async () => store().setDocRecord('C:/a.md', { zoom: undefined }));
    await settle();
    expect(fileOf(host, 'documents.json')).toEqual({ 'C:/b.md': { zoom: 0.5 } });
    expect(store().docsRef.current).toEqual({ 'C:/b.md': { zoom: 0.5 } });
  });

  it.each([
    ['absent path', {}, 1],
    ['zero zoom', { 'p.md': { zoom: 0 } }, 1],
    ['text zoom', { 'p.md': { zoom: '2' } }, 1],
    ['set zoom', { 'p.md': { zoom: 0.75 } }, 0.75],
  ])('docZoom: %s', async (_n, docs, zoom) => {
    const host = new FakeHost('main-2');
    host.existing.add('p.md');
    host.files.set('documents.json', JSON.stringify(docs));
    const { store } = await mount(host);
    expect(store().docZoom('p.md')).toBe(zoom);
  });

  it('drops the records of files that no longer exist, in memory and in the file', async () => {
    const host = new FakeHost('main-2');
    host.existing.add('C:/keep.md');
    host.files.set(
      'documents.json',
      JSON.stringify({ 'C:/gone.md': { zoom: 2 }, 'C:/keep.md': { zoom: 1.1 }, 'C:/pic.png': { zoom: 3 } }),
    );
    const { store } = await mount(host);
    expect(store().docsRef.current).toEqual({ 'C:/keep.md': { zoom: 1.1 } });
    expect(fileOf(host, 'documents.json')).toEqual({ 'C:/keep.md': { zoom: 1.1 } });
  });

  it('checks many records with a bounded number of calls at once, keeping records set meanwhile', async () => {
    const host = new FakeHost('main-2');
    const docs: Record<string, unknown> = {};
    for (let i = 0; i < 300; i++) {
      docs[`/d/${i}.md`] = { zoom: 1.5 };
      if (i % 3 === 0) host.existing.add(`/d/${i}.md`);
    }
    host.files.set('documents.json', JSON.stringify(docs));
    const { store } = await mount(host, { wait: false });
    expect(store().docZoom('/d/0.md')).toBe(1); // empty image until the check ends
    await act(async () => store().setDocRecord('/d/new.md', { zoom: 0.9 }));
    for (let i = 0; i < 20 && host.calls.filter((c) => c.command === 'stat_mtime').length < 300; i++) await settle();
    await settle();
    expect(host.statPeak).toBeGreaterThan(1);
    expect(host.statPeak).toBeLessThanOrEqual(PRUNE_CONCURRENCY);
    expect(Object.keys(store().docsRef.current)).toHaveLength(101);
    expect(store().docZoom('/d/new.md')).toBe(0.9);
    expect(Object.keys(fileOf(host, 'documents.json'))).toHaveLength(101);
  });
});
