import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setBridge } from '../../common/bridge';
import type { DocRecord } from '../../common/config';
import { installFakeBridge, type FakeBridge } from '../../common/testing/fakeBridge';
import { DocSettingsDialog } from './DocSettingsDialog';
import type { ImageSaveChoice } from './saveRules';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const PATH = '/home/u/notes/a.md';

let fake: FakeBridge;
let root: Root;
let stored: ImageSaveChoice[];
let closed: (ImageSaveChoice | null)[];

function show(firstPaste: boolean, record?: DocRecord, settings = { imageRules: [{ prefix: '/home/u', dir: '/home/u/img' }], imageDir: '' }) {
  act(() =>
    root.render(
      <DocSettingsDialog
        path={PATH}
        record={record}
        settings={settings}
        defaultPictDir=""
        firstPaste={firstPaste}
        onStore={(choice) => void stored.push(choice)}
        onClose={(choice) => void closed.push(choice)}
      />,
    ),
  );
}

const dialog = () => document.querySelector<HTMLElement>('[data-doc-settings]')!;
const row = (mode: string) => dialog().querySelector<HTMLElement>(`[data-mode="${mode}"]`)!;
const selected = () => Array.from(dialog().querySelectorAll('.dset-row[data-on]')).map((r) => r.getAttribute('data-mode'));
const folders = () => Array.from(dialog().querySelectorAll('.dset-row')).map((r) => r.querySelector('.dset-path')!.textContent);
const ok = () => dialog().querySelector<HTMLButtonElement>('[data-dset-ok]')!;

/** Chooses a row; a folder dialog it opens has its answer queued first. */
async function choose(mode: string) {
  await act(async () => row(mode).querySelector('input')!.click());
}

beforeEach(() => {
  fake = installFakeBridge();
  stored = [];
  closed = [];
  const container = document.createElement('div');
  document.body.replaceChildren(container);
  root = createRoot(container);
});

afterEach(() => {
  act(() => root.unmount());
  setBridge(null);
});

describe('the document settings form', () => {
  it('starts with no mode for a document without a choice, and stores each complete choice at once', async () => {
    show(false);
    expect(dialog().querySelector('h2')!.textContent).toBe('Document settings');
    expect(dialog().textContent).toContain('Document settings for “a.md”');
    expect(dialog().querySelector('[data-dset-ok]')).toBeNull();
    expect(selected()).toEqual([]);
    expect(folders()).toEqual(['/home/u/img', '/home/u/notes/pict', 'Not selected']);

    await choose('same');
    expect(stored).toEqual([{ mode: 'same', dir: '' }]);

    fake.answerDialog(null);
    await choose('custom');
    expect(selected()).toEqual(['same']);
    expect(stored).toHaveLength(1);

    fake.answerDialog(['/media/Bilder 1']);
    await choose('custom');
    expect(stored[1]).toEqual({ mode: 'custom', dir: '/media/Bilder 1' });
    expect(folders()[2]).toBe('/media/Bilder 1');

    // The chosen folder stays for the custom row; other modes store none.
    await choose('rule');
    expect(stored[2]).toEqual({ mode: 'rule', dir: '' });
    expect(folders()[2]).toBe('/media/Bilder 1');
    fake.answerDialog(['/media/other']);
    await act(async () => dialog().querySelector<HTMLElement>('[data-choose-folder]')!.click());
    expect(fake.dialogs.at(-1)!.options).toMatchObject({ directory: true, defaultPath: '/media/Bilder 1' });
    expect(stored[3]).toEqual({ mode: 'custom', dir: '/media/other' });
    expect(closed).toEqual([]);
  });

  it('shows the stored choice; a rule row without any folder reads "Not set"', () => {
    show(false, { imageSave: { mode: 'custom', dir: '/x' } }, { imageRules: [], imageDir: '' });
    expect(selected()).toEqual(['custom']);
    expect(folders()).toEqual(['Not set', '/home/u/notes/pict', '/x']);
  });
});

describe('the first-paste form', () => {
  it('starts on the rules with OK enabled; a cancelled folder dialog keeps them; OK answers without storing', async () => {
    show(true);
    expect(dialog().querySelector('h2')!.textContent).toBe('Image save location');
    expect(dialog().querySelector('[data-slot="dialog-close"]')).toBeNull();
    expect(selected()).toEqual(['rule']);
    expect(ok().disabled).toBe(false);
    fake.answerDialog(null);
    await choose('custom');
    expect(selected()).toEqual(['rule']);
    fake.answerDialog(['/media/b']);
    await choose('custom');
    act(() => ok().click());
    expect(closed).toEqual([{ mode: 'custom', dir: '/media/b' }]);
    expect(stored).toEqual([]);
  });

  it('a stored custom choice without a folder leaves OK disabled until a folder is chosen', async () => {
    show(true, { imageSave: { mode: 'custom', dir: '' } });
    expect(ok().disabled).toBe(true);
    fake.answerDialog(['/media/c']);
    await choose('custom');
    expect(ok().disabled).toBe(false);
  });

  it('Cancel answers none', () => {
    show(true);
    act(() => dialog().querySelector<HTMLElement>('[data-dset-cancel]')!.click());
    expect(closed).toEqual([null]);
  });
});
