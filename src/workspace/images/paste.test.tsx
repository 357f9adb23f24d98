import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridge } from '../../common/bridge';
import { hostAssetUrl } from '../../common/bridgeHost';
import type { DocRecord } from '../../common/config';
import { defaultSettings, type Settings } from '../../common/settings';
import { installFakeBridge, type FakeBridge } from '../../common/testing/fakeBridge';
import { renderContent } from '../../render/testing/engine';
import { EditController } from '../edit/controller';
import { useEditingListeners } from '../edit/useEditingListeners';
import { useKeyPath } from '../keyPath';
import { activeTabOf, type Tab } from '../model';
import { useWindowState, WindowStore } from '../windowStore';
import { pasteImage } from './paste';
import { useImages, type ImageFeaturePrefs } from './useImages';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

// jsdom's files cannot give their bytes as the webview's do.
Blob.prototype.arrayBuffer ??= function (this: Blob) {
  return new Promise<ArrayBuffer>((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.onerror = () => reject(reader.error);
    reader.readAsArrayBuffer(this);
  });
};

const PATH = '/home/u/notes/a.md';
const PICT = '/home/u/Lorvex/pict';
const SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a];
/** The start of a PNG: its signature and header chunk with the width (enough for the paste, which decodes nothing). */
const pngOf = (width: number) =>
  new Uint8Array([...SIGNATURE, 0, 0, 0, 13, 73, 72, 68, 82, width >>> 24, (width >>> 16) & 255, (width >>> 8) & 255, width & 255, 0, 0, 0, 2, 8, 6, 0, 0, 0]);
const PNG = pngOf(3);
const BASE = '20260203-090507';
const at = () => new Date(2026, 1, 3, 9, 5, 7);

interface World {
  store: WindowStore;
  edit: EditController;
  prefs: ImageFeaturePrefs;
  /** What happened, in order: "record <mode>", "save <dir> <base>". */
  log: string[];
  /** The bytes of each file the host was asked to store. */
  bodies: Uint8Array[];
  notices: [string, string | null | undefined, string | null | undefined][];
  hints: string[];
  lockedOps: string[];
}

let fake: FakeBridge;
let root: Root | null = null;
let container: HTMLElement;
let world: World;

function tabOf(source: string, locked: boolean): Tab {
  return { path: PATH, name: 'a.md', content: renderContent(source), source, saved: source, dirty: false, mtime: 1, locked, seq: 0 };
}

function Window({ w }: { w: World }) {
  useEditingListeners(w.edit);
  useKeyPath([w.edit.onKey]);
  const images = useImages(w.edit, w.prefs);
  const views = useWindowState(w.store, (s) => s.views);
  const tab = activeTabOf(views[0]);
  return (
    <>
      <section data-view-id="1">
        <div className="doc-scroll">
          <article key={tab?.seq} className="doc">
            {tab?.content}
          </article>
        </div>
      </section>
      {images.dialog}
    </>
  );
}

function open(source: string, options: { locked?: boolean; records?: Record<string, DocRecord>; settings?: Partial<Settings> } = {}) {
  const log: string[] = [];
  const bodies: Uint8Array[] = [];
  const lists = { notices: [] as World['notices'], hints: [] as string[], lockedOps: [] as string[] };
  const store = new WindowStore(
    {
      render: (text) => ({ content: renderContent(text), notice: null }),
      renderNow: (text) => renderContent(text),
      showNotice: (text, sub, kind) => void lists.notices.push([text, sub, kind]),
    },
    [{ id: 1, tabs: [tabOf(source, options.locked ?? false)], activePath: PATH, frac: 1, epoch: 0 }],
  );
  store.showHint = (msg) => void lists.hints.push(msg);
  store.onLockedOp = (path) => void lists.lockedOps.push(path);
  const settings = { ...defaultSettings(), ...options.settings };
  const docsRef = { current: { ...options.records } };
  const prefs: ImageFeaturePrefs = {
    settings,
    settingsRef: { current: settings },
    docsRef,
    setDocRecord: (path, record) => {
      log.push(`record ${String(record?.imageSave?.mode)}`);
      docsRef.current = { ...docsRef.current, [path]: record ?? {} };
    },
    defaultPictDir: PICT,
    defaultPictDirRef: { current: PICT },
  };
  fake.handle('save_image', (_args, call) => {
    log.push(`save ${decodeURIComponent(call.headers!.dir)} ${call.headers!.base}`);
    bodies.push(call.body!);
    return `${call.headers!.base}-01.png`;
  });
  world = { store, edit: new EditController(store), prefs, log, bodies, ...lists };
  act(() => {
    root = createRoot(container);
    root.render(<Window w={world} />);
  });
}

const doc = () => container.querySelector('article.doc')!;
const source = () => activeTabOf(world.store.views()[0])!.source;
const dialog = () => document.querySelector<HTMLElement>('[data-doc-settings]');
/** Waits until a check passes (the paste waits on the file's bytes and the host). */
const until = (check: () => void) => act(async () => void (await vi.waitFor(check, { timeout: 10_000 })));
const asked = () => until(() => expect(dialog()).not.toBeNull());
/** Lets pending promise work run. */
const settleTasks = () => act(async () => new Promise((resolve) => setTimeout(resolve, 20)));

function click(el: Element) {
  act(() => {
    el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, clientX: 5, clientY: 5 }));
    el.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, clientX: 5, clientY: 5 }));
  });
}

function pressOutside() {
  act(() => {
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true, cancelable: true }));
  });
}

const imageFile = (bytes: Uint8Array = PNG, type = 'image/png') => new File([bytes.slice()], 'image.png', { type });

/** Pastes an image at the end of the element the event goes to. */
function pasteImageInto(target: Element, file: File = imageFile()) {
  const sel = getSelection()!;
  const range = document.createRange();
  range.selectNodeContents(target);
  range.collapse(false);
  sel.removeAllRanges();
  sel.addRange(range);
  const event = new Event('paste', { bubbles: true, cancelable: true });
  const items = [{ kind: 'file', type: file.type, getAsFile: () => file }];
  Object.defineProperty(event, 'clipboardData', { value: { items, getData: () => '' } });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

beforeEach(() => {
  // The stored file's name is made of the time of the paste.
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(at());
  fake = installFakeBridge();
  container = document.createElement('div');
  document.body.replaceChildren(container);
});

afterEach(() => {
  vi.useRealTimers();
  act(() => root?.unmount());
  root = null;
  setBridge(null);
});

describe('the first paste into a document asks where its images go', () => {
  it('Cancel stores nothing, writes nothing and inserts nothing', async () => {
    open('Text\n');
    click(doc().querySelector('p')!);
    pasteImageInto(doc().querySelector('p')!);
    await asked();
    expect(dialog()!.querySelector('[data-mode="rule"]')!.hasAttribute('data-on')).toBe(true);
    act(() => dialog()!.querySelector<HTMLElement>('[data-dset-cancel]')!.click());
    expect(dialog()).toBeNull();
    await until(() => expect(world.store.get().modal).toBe(false));
    expect(world.log).toEqual([]);
    pressOutside();
    expect(source()).toBe('Text\n');
  });

  it('OK stores the choice before the file is written; the image is linked at commit and the next paste does not ask', async () => {
    open('Text\n');
    click(doc().querySelector('p')!);
    pasteImageInto(doc().querySelector('p')!);
    await asked();
    act(() => dialog()!.querySelector<HTMLElement>('[data-dset-ok]')!.click());
    await until(() => expect(doc().querySelector('p img')).not.toBeNull());
    expect(world.log).toEqual(['record rule', `save ${PICT} ${BASE}`]);
    expect(world.bodies).toEqual([PNG]);
    const img = doc().querySelector<HTMLImageElement>('p img')!;
    const stored = `${PICT}/${BASE}-01.png`;
    expect(img.getAttribute('data-md-src')).toBe(stored);
    expect(img.getAttribute('src')).toBe(hostAssetUrl(stored));
    await until(() => expect(world.store.get().modal).toBe(false));
    pasteImageInto(doc().querySelector('p')!);
    expect(dialog()).toBeNull();
    await until(() => expect(doc().querySelectorAll('p img')).toHaveLength(2));
    expect(world.log).toHaveLength(3);
    pressOutside();
    expect(source()).toBe(`Text![](${stored})![](${stored})\n`);
  });

  it('while the dialog is up a second paste and the keys are ignored; Escape closes it and the edit goes on', async () => {
    open('Text\n');
    click(doc().querySelector('p')!);
    const p = doc().querySelector('p')!;
    pasteImageInto(p);
    await asked();
    expect(pasteImageInto(p).defaultPrevented).toBe(false);
    const key = (name: string, mods: KeyboardEventInit = {}) =>
      act(() => void p.dispatchEvent(new KeyboardEvent('keydown', { key: name, bubbles: true, cancelable: true, ...mods })));
    key('Enter', { ctrlKey: true });
    expect(world.store.get().editing).toMatchObject({ kind: 'block' });
    key('Escape');
    expect(dialog()).toBeNull();
    await until(() => expect(world.store.get().modal).toBe(false));
    expect(world.store.get().editing).toMatchObject({ kind: 'block' });
    expect(world.log).toEqual([]);
    expect(source()).toBe('Text\n');
  });
});

/** Puts an image on the system clipboard only, as another program's copy reaches the page; answers the reads. */
function systemClipboardImage(bytes: Uint8Array = PNG): { reads: number } {
  const count = { reads: 0 };
  const read = async () => (count.reads++, [{ types: ['text/html', 'image/png'], getType: async () => new Blob([bytes.slice()], { type: 'image/png' }) }]);
  Object.defineProperty(navigator, 'clipboard', { value: { read }, configurable: true });
  return count;
}

/** A paste event that carries neither an image nor text. */
function pasteNothing(target: Element) {
  const event = new Event('paste', { bubbles: true, cancelable: true });
  Object.defineProperty(event, 'clipboardData', { value: { items: [], getData: () => '' } });
  act(() => void target.dispatchEvent(event));
}

describe('what an image paste does where it lands', () => {
  afterEach(() => void delete (navigator as { clipboard?: unknown }).clipboard);

  describe.each([
    ['in the paste event', (target: Element) => pasteImageInto(target)],
    ['on the system clipboard only', (target: Element) => (systemClipboardImage(), pasteNothing(target))],
  ])('an image %s', (_, pasteAt) => {
    it.each<[string, string, boolean, string, 'hints' | 'lockedOps', string]>([
      ['a code block', '```\ncode\n```\n', false, 'code[data-codepos]', 'hints', 'Images cannot be pasted into a code block'],
      ['an HTML block', '<div>x</div>\n', false, '[data-htmlpos]', 'hints', 'Images cannot be pasted into an HTML block'],
      ['a document without an edit', 'Text\n', false, '', 'hints', 'Click the block where you want to paste the image to start editing'],
      ['a locked document', 'Text\n', true, '', 'lockedOps', PATH],
    ])('%s', async (_, text, locked, editAt, list, said) => {
      open(text, { locked, records: { [PATH]: { imageSave: { mode: 'same', dir: '' } } } });
      if (editAt) click(doc().querySelector(editAt)!);
      const state = world.store.get().editing;
      pasteAt(editAt && state ? world.edit.editedElement(state)! : doc());
      await until(() => expect(world[list]).toEqual([said]));
      expect(world.log).toEqual([]);
    });
  });

  it('a paste of nothing with no image on the system clipboard is the text hint, or nothing in an edit', async () => {
    open('Text\n```\ncode\n```\n');
    pasteNothing(doc());
    await until(() => expect(world.hints).toEqual(['Click the block where you want to paste to start editing']));
    click(doc().querySelector('p')!);
    pasteNothing(world.edit.editedElement(world.store.get().editing)!);
    await settleTasks();
    expect(world.hints).toHaveLength(1);
    expect(world.log).toEqual([]);
  });

  it("another program's image, which reaches the page only through the system clipboard, is read from there", async () => {
    open('Text\n', { records: { [PATH]: { imageSave: { mode: 'same', dir: '' } } } });
    const clipboard = systemClipboardImage();
    click(doc().querySelector('p')!);
    const p = doc().querySelector('p')!;
    pasteNothing(p);
    await until(() => expect(doc().querySelector('p img')).not.toBeNull());
    expect(world.log).toEqual([`save /home/u/notes/pict ${BASE}`]);
    expect(world.bodies).toEqual([PNG]);
    // A paste with text is the text's.
    const text = new Event('paste', { bubbles: true, cancelable: true });
    Object.defineProperty(text, 'clipboardData', { value: { items: [], getData: (type: string) => (type === 'text/plain' ? 'x' : '') } });
    act(() => void p.dispatchEvent(text));
    expect(clipboard.reads).toBe(1);
  });

  it('two quick pastes at one caret are numbered and placed in paste order', async () => {
    open('Text\n', { records: { [PATH]: { imageSave: { mode: 'same', dir: '' } } } });
    let n = 0;
    const held: (() => void)[] = [];
    // The host answers when the test lets it.
    fake.handle('save_image', (_args, call) => new Promise((resolve) => held.push(() => resolve(`${call.headers!.base}-0${++n}.png`))));
    click(doc().querySelector('p')!);
    pasteImageInto(doc().querySelector('p')!);
    pasteImageInto(doc().querySelector('p')!);
    for (let i = 0; i < 2; i++) {
      await until(() => expect(held).toHaveLength(i + 1));
      act(() => held[i]());
    }
    await until(() => expect(doc().querySelectorAll('p img')).toHaveLength(2));
    pressOutside();
    expect(source()).toBe(`Text![](pict/${BASE}-01.png)![](pict/${BASE}-02.png)\n`);
  });

  it('mode "same" stores beside the document and links relatively, inside a table cell too', async () => {
    open('| h |\n| - |\n| c |\n', { records: { [PATH]: { imageSave: { mode: 'same', dir: '' } } } });
    click(doc().querySelector('td')!);
    pasteImageInto(doc().querySelector('td')!);
    await until(() => expect(doc().querySelector('td img')).not.toBeNull());
    expect(world.log).toEqual([`save /home/u/notes/pict ${BASE}`]);
    pressOutside();
    expect(source()).toBe(`| h |\n| - |\n| c![](pict/${BASE}-01.png) |\n`);
  });
});

describe('pasteImage', () => {
  /** An edit session on the paragraph, and the paste of it called directly. */
  async function pasteDirect(bytes: Uint8Array = PNG, during?: () => void | Promise<void>) {
    click(doc().querySelector('p')!);
    const session = world.store.get().editing as Parameters<typeof pasteImage>[2];
    const p = doc().querySelector('p')!;
    const range = document.createRange();
    range.selectNodeContents(p);
    range.collapse(false);
    let done!: Promise<HTMLImageElement | null>;
    act(() => {
      done = pasteImage(world.edit, world.prefs, session, imageFile(bytes), range);
    });
    await during?.();
    let inserted = false;
    await act(async () => {
      inserted = (await done) !== null;
    });
    return inserted;
  }

  const saved = { [PATH]: { imageSave: { mode: 'rule' as const, dir: '' } } };

  it.each<[string, Uint8Array, number, string]>([
    ['a wide image is capped', pngOf(1200), 960, `<img src="${PICT}/${BASE}-01.png" width="960">`],
    ['an image at the cap keeps its size', pngOf(960), 960, `![](${PICT}/${BASE}-01.png)`],
    ['a narrow image keeps its size', pngOf(800), 960, `![](${PICT}/${BASE}-01.png)`],
    ['no cap at 0', pngOf(5000), 0, `![](${PICT}/${BASE}-01.png)`],
    ['bytes without a PNG header get no width', new Uint8Array([...SIGNATURE, 0, 0, 0, 13, 1, 2, 3, 4, 0, 0, 9, 9]), 960, `![](${PICT}/${BASE}-01.png)`],
  ])('%s', async (_, bytes, imageMaxWidth, written) => {
    open('Text\n', { records: saved, settings: { imageMaxWidth } });
    expect(await pasteDirect(bytes)).toBe(true);
    expect(world.notices).toEqual([]);
    expect(world.bodies).toEqual([bytes]);
    pressOutside();
    expect(source()).toBe(`Text${written}\n`);
  });

  it.each<[string, Partial<Settings>, DocRecord, string, string]>([
    ['no folder known', {}, { imageSave: { mode: 'custom', dir: '' } }, 'The image save location is not set', 'Set it in Document settings'],
    ['the host refuses', {}, { imageSave: { mode: 'same', dir: '' } }, 'Could not save the image', '/home/u/notes/pict: Reached the limit of images that can be saved in one second'],
  ])('%s: an action notice, and the document is unchanged', async (_, settings, record, text, sub) => {
    open('Text\n', { records: { [PATH]: record }, settings });
    fake.handle('save_image', () => {
      throw 'seq_limit';
    });
    expect(await pasteDirect()).toBe(false);
    expect(world.notices).toEqual([[text, sub, 'action']]);
    pressOutside();
    expect(source()).toBe('Text\n');
  });

  it('the edit ending while the file is stored keeps the file and says so', async () => {
    open('Text\n', { records: saved });
    let release: (() => void) | undefined;
    fake.handle('save_image', () => new Promise((resolve) => (release = () => resolve(`${BASE}-01.png`))));
    const inserted = await pasteDirect(PNG, async () => {
      await until(() => expect(release).toBeDefined());
      pressOutside();
      release!();
    });
    expect(inserted).toBe(false);
    expect(world.notices).toEqual([
      ['Could not insert the image into the document', `Editing has ended, so only the file was saved: ${PICT}/${BASE}-01.png`, undefined],
    ]);
    expect(source()).toBe('Text\n');
  });

  it('a document closed during the first-paste dialog gets no file', async () => {
    open('Text\n');
    const inserted = pasteDirect(PNG, () => {
      act(() => world.store.setViews((views) => views.map((v) => ({ ...v, tabs: [], activePath: null }))));
      act(() => dialog()!.querySelector<HTMLElement>('[data-dset-ok]')!.click());
    });
    expect(await inserted).toBe(false);
    expect(world.log).toEqual(['record rule']);
    expect(world.notices).toEqual([]);
  });
});
