import { readFileSync } from 'node:fs';
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { setBridge } from '../../common/bridge';
import type { FontEntry } from '../../common/config';
import { resetFontRegistryForTests } from '../../common/fonts';
import { FakeHost } from '../../common/testing/configHost';
import { renderSettings, settle, type RenderedSettings } from '../testing/renderSettings';
import { addFonts, installedFonts, removeFontFamily } from './fontImport';
import { cycleChoice, familyStyles, styleLabel, uprightFaceNote } from './fontRows';

const e = (family: string, weight: number, style: 'normal' | 'italic' = 'normal', variable = false, file = `${family}-${weight}-${style}.ttf`): FontEntry => ({
  file,
  family,
  weight,
  style,
  variable,
});

describe('style labels and notes', () => {
  it.each<[FontEntry, string]>([
    [e('A', 400), 'Regular'],
    [e('A', 400, 'italic'), 'Italic'],
    [e('A', 700, 'italic'), 'Bold Italic'],
    [e('A', 300, 'normal', true), 'Variable'],
    [{ file: 'a.ttf', family: 'A', weight: 0 }, 'Regular'],
    [e('A', 450), '450'],
  ])('styleLabel(%j) is %j', (entry, label) => {
    expect(styleLabel(entry)).toBe(label);
  });

  it('familyStyles: by weight, upright first, each label once, other families left out', () => {
    const list = [e('A', 700, 'italic'), e('B', 100), e('A', 400), e('A', 700), e('A', 400, 'normal', false, 'again.ttf')];
    expect(familyStyles(list, 'A')).toEqual(['Regular', 'Bold', 'Bold Italic']);
  });

  it.each<[string, FontEntry[], string, string | null]>([
    ['only italic faces', [e('A', 400, 'italic'), e('A', 700, 'italic')], 'A', 'set.noRegularNote'],
    ['only bold upright', [e('A', 700)], 'A', 'set.noRegularNote'],
    ['Light and Regular', [e('A', 300), e('A', 400)], 'A', 'set.noBoldNote'],
    ['Regular and Bold', [e('A', 400), e('A', 700)], 'A', null],
    ['a variable face', [e('A', 400, 'normal', true)], 'A', null],
    ['not an added family', [e('A', 400)], 'Arial', null],
  ])('uprightFaceNote: %s', (_name, list, family, note) => {
    expect(uprightFaceNote(list, family)).toBe(note);
  });

  it.each<[string, -1 | 1, string]>([
    ['', 1, 'A'],
    ['B', 1, ''],
    ['', -1, 'B'],
    ['Arial', 1, ''],
    ['Arial', -1, 'A'],
  ])('cycleChoice from %j by %i gives %j', (value, step, next) => {
    expect(cycleChoice(['', 'A', 'B'], value, step)).toBe(next);
  });
});

describe('adding and removing font files', () => {
  let host: FakeHost;
  const dejavu = readFileSync('/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf');
  beforeEach(() => {
    host = new FakeHost('settings');
    setBridge(host.bridge);
    resetFontRegistryForTests();
    // The stored copies: the DejaVu one is real, every other is unreadable.
    vi.stubGlobal('fetch', async (url: string) =>
      url.includes('DejaVu') ? new Response(new Uint8Array(dejavu)) : new Response('', { status: 404 }),
    );
    host.bridge.handle('font_add', ({ src }) => {
      const name = String(src).split('/').pop()!;
      if (name === 'refused.ttf') throw 'unsupported_type';
      if (name === 'odd.ttf') return 'not a list';
      return [name, `/cfg/fonts/${name}`];
    });
  });
  afterEach(() => {
    setBridge(null);
    vi.unstubAllGlobals();
  });
  const stored = () => JSON.parse(host.files.get('fonts.json') ?? '[]') as FontEntry[];

  it('adds files one after another in the chosen order, skipping refused ones, in the entry key order', async () => {
    await addFonts(['/x/Ink.ttf', '/x/refused.ttf', '/x/odd.ttf', '/x/DejaVuSans-Bold.ttf']);
    expect(stored()).toEqual([
      { file: 'Ink.ttf', family: 'Ink', weight: 400, style: 'normal', variable: false },
      { file: 'DejaVuSans-Bold.ttf', family: 'DejaVu Sans', weight: 700, style: 'normal', variable: false },
    ]);
    expect(Object.keys(stored()[1])).toEqual(['file', 'family', 'weight', 'style', 'variable']);
    expect(host.bridge.commands().filter((c) => c === 'font_add')).toHaveLength(4);
  });

  it('re-adding a file moves its one entry to the end; nothing added writes nothing', async () => {
    host.files.set('fonts.json', JSON.stringify([e('Ink', 400, 'normal', false, 'Ink.ttf'), e('Z', 400), { bad: 1 }]));
    await addFonts(['/y/Ink.ttf']);
    expect(stored().map((x) => x.file)).toEqual(['Z-400-normal.ttf', 'Ink.ttf']);
    const before = host.files.get('fonts.json');
    await addFonts(['/x/refused.ttf']);
    expect(host.files.get('fonts.json')).toBe(before);
  });

  it('removes every file and entry of a family; failed deletions are ignored', async () => {
    host.files.set('fonts.json', JSON.stringify([e('A', 400), e('B', 400), e('A', 700)]));
    const removed: string[] = [];
    host.bridge.handle('font_remove', ({ file }) => {
      removed.push(String(file));
      if (String(file).includes('400')) throw 'Permission denied';
      return null;
    });
    await removeFontFamily('A');
    expect(removed).toEqual(['A-400-normal.ttf', 'A-700-normal.ttf']);
    expect(stored().map((x) => x.family)).toEqual(['B']);
  });

  it.each<[string, () => unknown, string[]]>([
    ['sorted ignoring case and accents, host order kept for equals', () => ['zeta', 'Émile', 'alpha', 7, 'Alpha', 'emile'], ['alpha', 'Alpha', 'Émile', 'emile', 'zeta']],
    ['a failure is an empty list', () => Promise.reject('boom'), []],
    ['not a list is an empty list', () => 'x', []],
  ])('installedFonts: %s', async (_name, answer, expected) => {
    host.bridge.handle('fonts_installed', answer);
    expect(await installedFonts()).toEqual(expected);
  });
});

describe('Fonts page', () => {
  let page: RenderedSettings | null = null;
  afterEach(() => {
    page?.unmount();
    page = null;
    setBridge(null);
    resetFontRegistryForTests();
  });

  async function open(settings: string, fonts: FontEntry[] = []) {
    page = await renderSettings(settings, {
      fragment: 'font',
      prepare: (host) => {
        host.files.set('fonts.json', JSON.stringify(fonts));
        host.bridge.handle('fonts_installed', () => ['Arial', 'Noto Sans']);
      },
    });
    return page;
  }
  const slot = (p: RenderedSettings, key: string) => p.el.querySelector<HTMLButtonElement>(`[data-font="${key}"]`)!;

  it('Escape closes an open list and leaves the window open; a typed name is kept and shown on reopening', async () => {
    const p = await open('{}');
    await p.click(slot(p, 'doc'));
    const search = p.el.querySelector<HTMLInputElement>('.set-ddsearch input')!;
    expect(document.activeElement).toBe(search);
    p.key('Escape', search);
    await settle();
    expect(p.el.querySelector('.set-veil')).toBeNull();
    expect(p.destroyed()).toBe(false);

    await p.click(slot(p, 'doc'));
    await act(async () => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      set.call(p.el.querySelector('.set-ddsearch input'), '  My Face ');
      p.el.querySelector('.set-ddsearch input')!.dispatchEvent(new Event('input', { bubbles: true }));
    });
    p.key('Enter', p.el.querySelector('.set-ddsearch input')!);
    await settle();
    expect(p.store.effective()!.fonts.doc).toBe('My Face');
    await p.click(slot(p, 'doc'));
    expect(p.el.querySelector<HTMLInputElement>('.set-ddsearch input')!.value).toBe('My Face');
    expect(p.el.querySelector('.set-ddsearch')!.hasAttribute('data-sel')).toBe(true);
  });

  it('lists the groups; a search keeps the fixed option and the groups that match', async () => {
    const p = await open('{}', [e('Ink', 400)]);
    await p.click(slot(p, 'ui'));
    const shown = () => [...p.el.querySelectorAll('.set-ddlist > *')].map((x) => x.textContent);
    expect(shown()).toEqual(['System default', 'Added fonts', 'Ink', 'Fonts on this computer', 'Arial', 'Noto Sans']);
    await act(async () => {
      const input = p.el.querySelector<HTMLInputElement>('.set-ddsearch input')!;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, 'NOTO');
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    expect(shown()).toEqual(['System default', 'Fonts on this computer', 'Noto Sans']);
  });

  it('Left and Right step through the default and the added families', async () => {
    const p = await open('{"fonts":{"doc":"Arial"}}', [e('Ink', 400), e('Jet', 400)]);
    await p.click(p.row('font-doc')!.querySelector('.set-label'));
    const doc = () => p.store.effective()!.fonts.doc;
    p.key('ArrowRight');
    expect(doc()).toBe('');
    p.key('ArrowLeft');
    expect(doc()).toBe('Jet');
  });

  it('removing the family of a slot clears the slot in the draft only', async () => {
    const p = await open('{"fonts":{"doc":"Ink","code":"Ink"}}', [e('Ink', 400), e('Jet', 400)]);
    p.host.bridge.handle('font_remove', () => null);
    await p.click(p.el.querySelector('[data-remove-font="Ink"]'));
    await settle();
    expect(p.store.effective()!.fonts).toEqual({ ui: '', doc: '', code: '' });
    expect(p.store.get().saved!.fonts.doc).toBe('Ink');
    expect(JSON.parse(p.host.files.get('fonts.json')!).map((x: FontEntry) => x.family)).toEqual(['Jet']);
    expect(p.rowIds().filter((id) => id.startsWith('fam'))).toEqual(['fam0']);
  });
});
