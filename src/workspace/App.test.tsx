import { act, createElement, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridge } from '../common/bridge';
import { FakeHost } from '../common/testing/configHost';
import { resetFontRegistryForTests } from '../common/fonts';
import { setLanguage } from '../common/i18n';
import { setUsageEnabled } from '../telemetry/usage';

const renders: string[] = [];
// A rendering held until the test lets it go (none: renderings finish at once).
let hold: Promise<void> | null = null;
vi.mock('../render', async () => {
  const { createContext } = await import('react');
  return {
    useEngine: () => ({
      renderMarkdown: (source: string): { content: ReactNode; data: object } => {
        renders.push(source);
        return { content: createElement('p', { 'data-src': '' }, source), data: {} };
      },
      renderMarkdownAsync: async (source: string) => {
        renders.push(source);
        await hold;
        return { content: createElement('p', { 'data-src': '' }, source), data: {} };
      },
      clearDocumentCaches: () => undefined,
    }),
    htmlAsTextNotice: () => null,
    moveImageCaches: () => undefined,
    setNoticeReceiver: () => undefined,
    DocPathContext: createContext<string | null>(null),
    CollapsedContext: createContext<ReadonlySet<string>>(new Set()),
    LazyRunMemoryContext: createContext<Map<string, unknown> | null>(null),
    StagingScope: ({ children }: { children?: ReactNode }) => children,
    LAZY_RUN_EVENT: 'md-lazy-run',
    docZoomFactor: () => 1,
    nextFrame: () => new Promise<void>((resolve) => setTimeout(resolve, 0)),
  };
});

const { App } = await import('./App');

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let root: Root | null = null;
let container: HTMLDivElement;
beforeEach(() => {
  renders.length = 0;
  container = document.createElement('div');
  document.body.append(container);
});
afterEach(() => {
  if (root) act(() => root!.unmount());
  root = null;
  container.remove();
  setBridge(null);
  setUsageEnabled(false);
  resetFontRegistryForTests();
  setLanguage('en');
  document.documentElement.removeAttribute('data-theme');
});

const settle = () =>
  act(async () => {
    for (let i = 0; i < 40; i++) await new Promise((r) => setTimeout(r, 0));
  });

interface Setup {
  label?: string;
  settings?: object | null;
  launch?: string[];
  docs?: Record<string, string>;
}

/** A host with configuration files, documents and the workspace's commands, logging what happens in order. */
function makeHost({ label = 'main', settings = { privacy: { usage: false, autoError: false } }, launch = [], docs = {} }: Setup) {
  const host = new FakeHost(label);
  if (settings) host.files.set('settings.json', JSON.stringify(settings));
  const fake = host.bridge;
  const log: string[] = [];
  const win = fake.currentWindow;
  for (const op of ['show', 'setFocus'] as const) {
    const original = win[op];
    win[op] = async () => {
      log.push(op);
      await original();
    };
  }
  fake.handle('set_open_files', ({ paths }) => void log.push(`set_open_files ${JSON.stringify(paths)}`));
  fake.handle('take_launch_files', () => {
    log.push('take_launch_files');
    const list = launch;
    launch = [];
    return list;
  });
  fake.handle('read_text_file', ({ path }) => {
    if (!(path as string in docs)) throw 'No such file or directory (os error 2)';
    return docs[path as string];
  });
  fake.handle('file_owner', () => null);
  for (const c of ['usage_defaults', 'usage_hit', 'usage_clear', 'activate_in_window']) fake.handle(c, () => null);
  return { host, fake, log };
}

async function mount(setup: Setup = {}) {
  const made = makeHost(setup);
  setBridge(made.fake);
  root = createRoot(container);
  await act(async () => root!.render(<App />));
  await settle();
  return made;
}

const tabNames = () => [...container.querySelectorAll('[data-tab]')].map((el) => el.getAttribute('aria-label'));

describe('start-up', () => {
  it('takes the launch files at once to read them ahead, reports the empty list, shows and focuses, then opens them and reports them', async () => {
    const { log, fake } = await mount({ launch: ['/d/a.md', '/d/b.md'], docs: { '/d/a.md': '# A', '/d/b.md': '# B' } });
    expect(log).toEqual([
      'take_launch_files',
      'set_open_files []',
      'show',
      'setFocus',
      'set_open_files ["/d/a.md"]',
      'set_open_files ["/d/a.md","/d/b.md"]',
    ]);
    expect(tabNames()).toEqual(['/d/a.md', '/d/b.md']);
    expect(container.querySelector('article.doc')!.textContent).toBe('# B');
    expect(fake.currentWindow.state).toMatchObject({ visible: true, focused: true });
  });

  it('start-up commands that fail are ignored: the window still shows and opens its launch files', async () => {
    const made = makeHost({ launch: ['/d/a.md'], docs: { '/d/a.md': 'a' } });
    for (const c of ['usage_defaults', 'set_open_files', 'file_owner', 'stat_mtime', 'default_pict_dir', 'fonts_dir']) {
      made.fake.handle(c, () => {
        throw 'broken';
      });
    }
    made.fake.currentWindow.setFocus = async () => {
      throw 'no focus here';
    };
    setBridge(made.fake);
    root = createRoot(container);
    await act(async () => root!.render(<App />));
    await settle();
    expect(made.fake.currentWindow.state.visible).toBe(true);
    expect(tabNames()).toEqual(['/d/a.md']);
  });

  it('while its launch files open, the window shows no invitation to open a file', async () => {
    const made = makeHost({ docs: { '/d/a.md': '# A' } });
    let hand: (paths: string[]) => void = () => undefined;
    made.fake.handle('take_launch_files', () => new Promise<string[]>((resolve) => (hand = resolve)));
    setBridge(made.fake);
    root = createRoot(container);
    await act(async () => root!.render(<App />));
    await settle();
    expect(container.querySelector('[data-view-col]')).not.toBeNull();
    expect(container.querySelector('[data-empty-view]')).toBeNull();
    hand(['/d/a.md']);
    await settle();
    expect(tabNames()).toEqual(['/d/a.md']);
    expect(container.querySelector('[data-empty-view]')).toBeNull();
  });

  it('a window without launch files shows one empty view', async () => {
    await mount();
    expect(container.querySelectorAll('[data-view-col]').length).toBe(1);
    expect(container.querySelector('[data-empty-view]')!.textContent).toContain('Drop a Markdown file here');
  });

  it.each([
    { name: 'main on a fresh profile asks the privacy question', label: 'main', settings: null, asks: true, defaults: 1 },
    { name: 'main with an answered question does not ask', label: 'main', settings: { privacy: { usage: true } }, asks: false, defaults: 1 },
    { name: 'a second window never asks and sends no defaults', label: 'main-2', settings: null, asks: false, defaults: 0 },
  ])('$name', async ({ label, settings, asks, defaults }) => {
    const { fake } = await mount({ label, settings });
    expect(!!document.querySelector('[data-privacy-ask]')).toBe(asks);
    expect(fake.invokes.filter((c) => c.command === 'usage_defaults').length).toBe(defaults);
  });

  it('answering the privacy question stores the answer and closes the dialog', async () => {
    const { host } = await mount({ settings: null });
    act(() => document.querySelector<HTMLElement>('[data-privacy-usage]')!.click());
    act(() => document.querySelector<HTMLElement>('[data-privacy-ok]')!.click());
    await settle();
    expect(document.querySelector('[data-privacy-ask]')).toBeNull();
    expect(JSON.parse(host.files.get('settings.json')!).privacy).toEqual({ usage: true, autoError: false });
  });
});

describe('events', () => {
  it('an error bar comes before the update bar; after the decision the update bar is back', async () => {
    const { fake } = await mount();
    fake.handle('error_send', () => 'sent');
    const bar = () => container.querySelector('[data-notice-bar]')?.textContent ?? null;
    act(() => void fake.fire('update-available', { version: '9.9.9' }));
    expect(bar()).toBe('New version 9.9.9 is available');
    act(() => void window.dispatchEvent(new ErrorEvent('error', { error: new Error('boom') })));
    expect(bar()).toBe('An error occurred');
    act(() => container.querySelector<HTMLElement>('[data-notice-bar]')!.click());
    act(() => document.querySelector<HTMLElement>('[data-error-skip]')!.click());
    // The clicked bar fades out first.
    await act(() => new Promise((r) => setTimeout(r, 400)));
    expect(bar()).toBe('New version 9.9.9 is available');
    expect(fake.commands()).not.toContain('error_send');
  });

  it('open-files opens the paths in turn; activate-file shows the tab', async () => {
    const { host } = await mount({ docs: { '/d/a.md': 'a', '/d/b.md': 'b' } });
    host.dispatch('open-files', ['/d/a.md', '/d/b.md']);
    await settle();
    expect(tabNames()).toEqual(['/d/a.md', '/d/b.md']);
    host.dispatch('activate-file', '/d/a.md');
    await settle();
    expect(container.querySelector('[data-tab][aria-selected="true"]')!.getAttribute('aria-label')).toBe('/d/a.md');
  });

  it('a busy bar shows while a document renders, and goes when it is in place', async () => {
    // Long enough to render in slices (a short one renders at once).
    const { host } = await mount({ docs: { '/d/a.md': 'a '.repeat(6_000) } });
    let release = () => {};
    hold = new Promise((r) => (release = r));
    host.dispatch('open-files', ['/d/a.md']);
    await settle();
    expect(container.querySelector('[data-load-bar]')).not.toBeNull();
    expect(tabNames()).toEqual([]);
    hold = null;
    release();
    await settle();
    expect(tabNames()).toEqual(['/d/a.md']);
    expect(container.querySelector('[data-load-bar]')).toBeNull();
  });

  it('the settings shade covers the page between opened and closed; a click asks the settings window to close', async () => {
    const { host, fake } = await mount();
    host.dispatch('settings-opened');
    await settle();
    const shade = container.querySelector<HTMLElement>('[data-settings-shade]')!;
    const before = fake.emits.length;
    act(() => shade.click());
    expect(fake.emits.slice(before)).toEqual([{ event: 'settings-close-request', payload: null }]);
    host.dispatch('settings-closed');
    await settle();
    expect(container.querySelector('[data-settings-shade]')).toBeNull();
  });

  it('a preview applies without storing; restore and closed bring back the stored preferences', async () => {
    const { host } = await mount({ settings: { theme: 'dark', privacy: { usage: false, autoError: false } } });
    const theme = () => document.documentElement.getAttribute('data-theme');
    expect(theme()).toBe('dark');
    host.dispatch('settings-preview', { theme: 'light', lang: 'fr' });
    await settle();
    expect([theme(), document.documentElement.lang]).toEqual(['light', 'fr']);
    host.dispatch('settings-restore');
    await settle();
    expect([theme(), document.documentElement.lang]).toEqual(['dark', 'en']);
    host.dispatch('settings-preview', { theme: 'light' });
    host.dispatch('settings-closed');
    await settle();
    expect(theme()).toBe('dark');
    expect(host.writes('settings.json').map((w) => JSON.parse(w.content).theme)).not.toContain('light');
  });

  it('launch files render once, in the stored language, even when the preferences are read late', async () => {
    const made = makeHost({ settings: { lang: 'fr', privacy: { usage: false, autoError: false } }, launch: ['/d/a.md'], docs: { '/d/a.md': 'a' } });
    let release = () => {};
    made.host.readGate = new Promise<void>((resolve) => (release = resolve));
    setBridge(made.fake);
    root = createRoot(container);
    await act(async () => root!.render(<App />));
    await settle();
    expect(renders).toEqual([]);
    release();
    await settle();
    expect(renders).toEqual(['a']);
    expect(container.querySelector('p[data-src]')?.textContent).toBe('a');
  });

  it('until the preferences are read the page keeps the theme the host gave it, then takes the stored one', async () => {
    for (const theme of ['light', 'dark']) {
      const made = makeHost({ settings: { theme, privacy: { usage: false, autoError: false } } });
      let release = () => {};
      made.host.readGate = new Promise<void>((resolve) => (release = resolve));
      document.documentElement.setAttribute('data-theme', theme);
      setBridge(made.fake);
      root = createRoot(container);
      await act(async () => root!.render(<App />));
      await settle();
      expect(document.documentElement.getAttribute('data-theme')).toBe(theme);
      release();
      await settle();
      expect(document.documentElement.getAttribute('data-theme')).toBe(theme);
      act(() => root!.unmount());
      root = null;
    }
  });

  it('a language change renders every loaded document again', async () => {
    const { host } = await mount({ launch: ['/d/a.md', '/d/missing.md'], docs: { '/d/a.md': 'a' } });
    expect(renders).toEqual(['a']);
    host.dispatch('settings-preview', { lang: 'ja' });
    await settle();
    expect(renders).toEqual(['a', 'a']);
    expect(container.querySelector('[data-empty-view]')).toBeNull();
  });
});

describe('document settings', () => {
  it("the rail's item opens the dialog for the shown document; a choice goes to documents.json at once", async () => {
    const { host } = await mount({ launch: ['/d/a.md'], docs: { '/d/a.md': 'a' } });
    act(() => container.querySelector<HTMLElement>('[data-docset-btn]')!.click());
    const dialog = document.querySelector<HTMLElement>('[data-doc-settings]')!;
    expect(dialog.textContent).toContain('Document settings for “a.md”');
    act(() => dialog.querySelector<HTMLElement>('[data-mode="same"] input')!.click());
    await settle();
    expect(JSON.parse(host.files.get('documents.json')!)['/d/a.md']).toEqual({ imageSave: { mode: 'same', dir: '' } });
  });
});
