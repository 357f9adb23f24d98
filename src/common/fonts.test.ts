import { act, createElement } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setBridge } from './bridge';
import type { FontEntry } from './config';
import { FakeHost } from './testing/configHost';
import {
  addedFonts,
  fontsDirectory,
  installFontFaces,
  isFontEntry,
  loadUserFonts,
  resetFontRegistryForTests,
  updateFontRegistry,
  useAddedFonts,
} from './fonts';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let host: FakeHost;
beforeEach(() => {
  host = new FakeHost();
  setBridge(host.bridge);
  resetFontRegistryForTests();
});
afterEach(() => {
  setBridge(null);
  document.querySelectorAll('#user-fonts').forEach((e) => e.remove());
});

const rules = () => document.getElementById('user-fonts')?.textContent ?? null;
const url = (file: string) => JSON.stringify(host.bridge.assetUrl('/cfg/fonts/' + file));

describe('fonts.json entries', () => {
  it.each([
    ['minimal', { file: 'a.ttf', family: 'A' }, true],
    ['complete', { file: 'a.ttf', family: 'A', weight: 700, style: 'italic', variable: false }, true],
    ['weight 0 and nulls', { file: 'a.ttf', family: 'A', weight: 0, style: null, variable: null }, true],
    ['weight 1000', { file: 'a.ttf', family: 'A', weight: 1000 }, true],
    ['no family', { file: 'a.ttf' }, false],
    ['file not a text', { file: 1, family: 'A' }, false],
    ['file in a sub-folder', { file: 'x/a.ttf', family: 'A' }, false],
    ['file climbing out', { file: '..\\a.ttf', family: 'A' }, false],
    ['file "."', { file: '.', family: 'A' }, false],
    ['file ".."', { file: '..', family: 'A' }, false],
    ['empty file', { file: '', family: 'A' }, false],
    ['control character in file', { file: 'a\n.ttf', family: 'A' }, false],
    ['weight as CSS text', { file: 'a.ttf', family: 'A', weight: '400; src: url(x)' }, false],
    ['weight out of range', { file: 'a.ttf', family: 'A', weight: 1001 }, false],
    ['unknown style', { file: 'a.ttf', family: 'A', style: 'oblique; x: y' }, false],
    ['variable not a boolean', { file: 'a.ttf', family: 'A', variable: 'yes' }, false],
    ['family of 256 units', { file: 'a.ttf', family: 'F'.repeat(256) }, true],
    ['family longer than 256 units', { file: 'a.ttf', family: 'F'.repeat(257) }, false],
    ['a list', ['a.ttf', 'A'], false],
  ])('%s', (_n, entry, ok) => {
    expect(isFontEntry(entry)).toBe(ok);
  });
});

describe('installFontFaces', () => {
  it('writes one rule per valid entry into one style element', async () => {
    const list = [
      { file: 'segoe.ttf', family: 'Segoe UI', weight: 400, style: 'normal' },
      { file: 'v.ttf', family: 'V', weight: 300, variable: true },
      { file: 'z.ttf', family: 'Z', weight: 0, style: 'italic' },
      { file: '../evil.ttf', family: 'E' },
    ] as FontEntry[];
    await installFontFaces(list);
    expect(rules()).toBe(
      [
        `@font-face { font-family: "Segoe UI"; src: url(${url('segoe.ttf')}); font-weight: 400; font-style: normal; font-display: swap; }`,
        `@font-face { font-family: "V"; src: url(${url('v.ttf')}); font-weight: 100 900; font-style: normal; font-display: swap; }`,
        `@font-face { font-family: "Z"; src: url(${url('z.ttf')}); font-weight: 400; font-style: italic; font-display: swap; }`,
      ].join('\n'),
    );
    await installFontFaces([]);
    expect(rules()).toBe('');
    expect(document.querySelectorAll('#user-fonts')).toHaveLength(1);
  });

  it('quotes family names so they cannot end the rule', async () => {
    await installFontFaces([{ file: 'a.ttf', family: 'X"; } body { color: red; } @font-face { font-family: "Y' }]);
    const sheet = (document.getElementById('user-fonts') as HTMLStyleElement).sheet!;
    expect(sheet.cssRules).toHaveLength(1);
  });

  it('asks for the fonts folder once; a failed answer leaves it empty', async () => {
    host.fontsDir = 42;
    expect(await fontsDirectory()).toBe('');
    host.fontsDir = '/cfg/fonts';
    expect(await fontsDirectory()).toBe('');
    expect(host.bridge.commands().filter((c) => c === 'fonts_dir')).toHaveLength(1);
  });
});

describe('loadUserFonts and the registry', () => {
  it('loads the valid entries, notifies users of the list, and installs their faces', async () => {
    host.files.set('fonts.json', JSON.stringify([{ file: 'a.ttf', family: 'A' }, { file: 'b.ttf' }, 7]));
    const seen: string[][] = [];
    function Probe() {
      seen.push(useAddedFonts().map((f) => f.family));
      return null;
    }
    const box = document.createElement('div');
    const root = createRoot(box);
    await act(async () => root.render(createElement(Probe)));
    await act(async () => {
      await loadUserFonts();
      await loadUserFonts();
    });
    expect(seen.at(-1)).toEqual(['A']);
    expect(seen[0]).toEqual([]);
    expect(document.querySelectorAll('#user-fonts')).toHaveLength(1);
    expect(rules()).toContain('"A"');
    act(() => root.unmount());
  });

  it('a failed or malformed read gives an empty list', async () => {
    host.files.set('fonts.json', JSON.stringify([{ file: 'a.ttf', family: 'A' }]));
    await loadUserFonts();
    host.fail('config_read', 'Permission denied (os error 13)');
    await loadUserFonts();
    expect(addedFonts()).toEqual([]);
    host.files.set('fonts.json', '{"file":"a.ttf"}');
    await loadUserFonts();
    expect(addedFonts()).toEqual([]);
  });

  it('updateFontRegistry changes valid entries only, then installs the written list', async () => {
    host.files.set('fonts.json', JSON.stringify([{ file: 'a.ttf', family: 'A' }, { file: '../x', family: 'X' }]));
    let given: FontEntry[] = [];
    const written = await updateFontRegistry((list) => {
      given = structuredClone(list);
      return [...list, { file: 'b.ttf', family: 'B', weight: 700, style: 'normal', variable: false }];
    });
    expect(given).toEqual([{ file: 'a.ttf', family: 'A' }]);
    expect(JSON.parse(host.files.get('fonts.json')!)).toEqual(written);
    expect(addedFonts().map((f) => f.family)).toEqual(['A', 'B']);
    expect(rules()).toContain('"B"');
  });

  it('updateFontRegistry changes nothing when the write gives up', async () => {
    host.files.set('fonts.json', JSON.stringify([{ file: 'a.ttf', family: 'A' }]));
    await loadUserFonts();
    host.fail('config_write', 'Disk full (os error 28)');
    expect(await updateFontRegistry(() => [])).toBeNull();
    expect(addedFonts().map((f) => f.family)).toEqual(['A']);
    expect(rules()).toContain('"A"');
  });
});
