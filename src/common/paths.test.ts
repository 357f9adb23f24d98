import { afterEach, describe, expect, it } from 'vitest';
import { setBridge } from './bridge';
import { FakeHost } from './testing/configHost';
import { FLASH_CLEAR_MS, RAIL_ZOOM_W, railItemRight } from './constants';
import {
  baseName,
  dirName,
  errorMessage,
  fileExists,
  imageUrl,
  isImagePath,
  isMarkdownPath,
  normalizePath,
  overlayLabel,
  relativePath,
  resolveLink,
  resolveLinkCandidates,
  windowLabel,
} from './paths';

afterEach(() => setBridge(null));

/** Each example also holds with "\" in place of "/". */
const bothSeparators = (rows: [string, string][]): [string, string][] =>
  rows.flatMap(([input, out]) => (input.includes('/') ? [[input, out], [input.replaceAll('/', '\\'), out]] : [[input, out]]));

describe('normalizePath', () => {
  it.each(
    bothSeparators([
      ['C:/a/./b/../c.md', 'C:/a/c.md'],
      ['//server/share/x/../y', '//server/share/y'],
      ['../x', 'x'],
      ['C:/../x', 'C:/x'],
      ['/../x', '/x'],
      ['a//b', 'a/b'],
      ['a/b/', 'a/b/'],
      ['C:/A/B.md', 'C:/A/B.md'],
      ['a/../../b', 'b'],
    ]),
  )('%s → %s', (input, out) => {
    expect(normalizePath(input)).toBe(out);
  });
});

describe('dirName and baseName', () => {
  it.each([
    ['n.md', 'n.md', 'n.md'],
    ['C:/b.md', 'C:', 'b.md'],
    ['C:\\docs\\a.md', 'C:/docs', 'a.md'],
    ['C:/docs/', 'C:/docs', 'C:/docs/'],
  ])('%s', (path, dir, base) => {
    expect(dirName(path)).toBe(dir);
    expect(baseName(path)).toBe(base);
  });
});

describe('extension tests', () => {
  it.each([
    ['X.MD', true, false],
    ['a.markdown', true, false],
    ['x.md.txt', false, false],
    ['x.mmd', false, false],
    ['pic.JPEG', false, true],
    ['C:/a/b.svg', false, true],
    ['png', false, false],
  ])('%s', (path, md, img) => {
    expect(isMarkdownPath(path)).toBe(md);
    expect(isImagePath(path)).toBe(img);
  });
});

describe('resolveLink', () => {
  const doc = 'C:/docs/n.md';
  it.each([
    ['img/a%20b.png', doc, { kind: 'local', value: 'C:/docs/img/a b.png' }],
    ['img\\x.png', 'C:\\docs\\n.md', { kind: 'local', value: 'C:/docs/img/x.png' }],
    ['/img/x.png', doc, { kind: 'local', value: 'C:/img/x.png' }],
    ['/img/x.png', '/home/u/n.md', { kind: 'local', value: '/img/x.png' }],
    ['//srv/share/x.png', doc, { kind: 'local', value: '//srv/share/x.png' }],
    ['D:/x.png', doc, { kind: 'local', value: 'D:/x.png' }],
    ['D:/x.png', '', { kind: 'local', value: 'D:/x.png' }],
    ['https://example.com/a.png', doc, { kind: 'url', value: 'https://example.com/a.png' }],
    ['x.png', '', { kind: 'asis', value: 'x.png' }],
    ['', doc, { kind: 'asis', value: '' }],
    ['file:///C:/a%20b/c.png', doc, { kind: 'local', value: 'C:/a b/c.png' }],
    ['file:///home/u/x.png', doc, { kind: 'local', value: '/home/u/x.png' }],
    ['file://[bad', doc, { kind: 'asis', value: 'file://[bad' }],
    ['img/100%.png', doc, { kind: 'local', value: 'C:/docs/img/100%.png' }],
    ['  img/a.png  ', doc, { kind: 'local', value: 'C:/docs/img/a.png' }],
    ['  mailto:x@y  ', doc, { kind: 'url', value: '  mailto:x@y  ' }],
    ['  x.png ', '', { kind: 'asis', value: '  x.png ' }],
    ['a.png#frag?q', doc, { kind: 'local', value: 'C:/docs/a.png#frag?q' }],
  ])('%j in %j', (ref, docPath, expected) => {
    expect(resolveLink(ref, docPath)).toEqual(expected);
  });

  it.each([
    ['same text', 'a.png', 'a.png', 1],
    ['no raw text', 'a.png', undefined, 1],
    ['escapes eaten by the parser', 'C:pics.png', 'C:\\pics.png', 2],
    ['backslashes that resolve the same', 'img/a.png', 'img\\a.png', 1],
  ])('resolveLinkCandidates: %s', (_n, dest, raw, count) => {
    const got = resolveLinkCandidates(dest, raw, 'C:/docs/n.md');
    expect(got).toHaveLength(count);
    expect(got[0]).toEqual(resolveLink(dest, 'C:/docs/n.md'));
  });
});

describe('relativePath', () => {
  it.each([
    ['C:/Docs/a', 'c:/docs/pict/x.png', '../pict/x.png'],
    ['C:/Docs/a/', 'C:/Docs/a/img/x.png', 'img/x.png'],
    ['C:/d', 'C:/d/x.png', 'x.png'],
    ['//srv/s/a/b', '//srv/s/c.png', '../../c.png'],
    ['//SRV/S/a', '//srv/s/a/c.png', 'c.png'],
    // Under "/" names are case-sensitive: "Docs" and "docs" are two folders.
    ['/home/u/Docs', '/home/u/docs/pict/x.png', '../docs/pict/x.png'],
    ['/home/u/docs', '/home/u/docs/Pict/x.png', 'Pict/x.png'],
  ])('%s to %s', (folder, file, rel) => {
    expect(relativePath(folder, file)).toBe(rel);
  });
});

describe('host-facing helpers', () => {
  it('labels come from the current window', () => {
    setBridge(new FakeHost('main-3').bridge);
    expect(windowLabel()).toBe('main-3');
    expect(overlayLabel()).toBe('overlay-3');
    expect(overlayLabel('main')).toBe('overlay');
    expect(overlayLabel('settings')).toBe('settings');
  });

  it('imageUrl gives asset URLs for local files only', () => {
    setBridge(new FakeHost().bridge);
    expect(imageUrl({ kind: 'local', value: 'C:/a b.png' })).toBe('asset://localhost/' + encodeURIComponent('C:/a b.png'));
    expect(imageUrl({ kind: 'url', value: 'https://x/y.png' })).toBe('https://x/y.png');
  });

  it('fileExists turns every failure into false', async () => {
    const host = new FakeHost();
    host.existing.add('/d/a.md');
    setBridge(host.bridge);
    expect(await fileExists('/d/a.md')).toBe(true);
    expect(await fileExists('/d/b.md')).toBe(false);
    expect(host.calls.map((c) => c.args)).toEqual([{ path: '/d/a.md' }, { path: '/d/b.md' }]);
  });

  it.each([
    ['unsupported_type', 'This type of file is not supported'],
    [new Error('unsupported_type'), 'This type of file is not supported'],
    ['Permission denied (os error 13)', 'Permission denied (os error 13)'],
    ['conflict', 'conflict'],
    ['toString', 'toString'],
  ])('errorMessage(%s)', (failure, text) => {
    expect(errorMessage(failure)).toBe(text);
  });
});

describe('constants', () => {
  it('derived values', () => {
    expect(FLASH_CLEAR_MS).toBe(2300);
    expect(RAIL_ZOOM_W).toBe(124);
    expect([0, 4].map(railItemRight)).toEqual([14 + 8 + 34 * 4, 22]);
  });
});
