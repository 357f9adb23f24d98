import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setBridge } from '../../common/bridge';
import { hostAssetUrl } from '../../common/bridgeHost';
import type { ImageRule } from '../../common/settings';
import { installFakeBridge } from '../../common/testing/fakeBridge';
import { clearImageCaches } from '../../render';
import { DocPathContext } from '../../render/contexts';
import { renderContent } from '../../render/testing/engine';
import { linkDestination } from '../edit/markdown';
import {
  imageBaseName,
  imageLinkForFile,
  imageLinkText,
  imageSaveOf,
  imageSaveTarget,
  matchImageRule,
  sameVolume,
  type ImageSaveTarget,
} from './saveRules';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const rule = (prefix: string, dir: string): ImageRule => ({ prefix, dir });

describe('imageBaseName', () => {
  it.each([
    [new Date(2026, 1, 3, 9, 5, 7), '20260203-090507'],
    [new Date(2025, 11, 31, 23, 59, 58), '20251231-235958'],
  ])('%s → %s', (time, name) => {
    expect(imageBaseName(time)).toBe(name);
  });
});

describe('sameVolume', () => {
  it.each([
    ['C:\\Notes\\a.md', 'c:/img', true],
    ['C:/Notes/a.md', 'D:/img', false],
    ['\\\\srv\\share\\d.md', '\\\\SRV\\Share\\img', true],
    ['//srv/share/d.md', '//srv/other/img', false],
    ['//srv/share/d.md', 'C:/img', false],
    ['/home/u/a.md', '/mnt/usb/img', true],
    ['/home/u/a.md', 'C:/img', false],
  ])('%s and %s: %s', (a, b, same) => {
    expect(sameVolume(a, b)).toBe(same);
  });
});

describe('matchImageRule', () => {
  it.each<[string, string, ImageRule[], string | null]>([
    ['the longer prefix wins', 'C:\\Docs\\Project\\a.md', [rule('C:\\Docs', 'D:\\A'), rule('C:\\Docs\\Project', 'C:\\B')], 'C:/B'],
    ['at equal length the earlier rule', 'C:/Docs/a.md', [rule('C:/Docs', 'C:/one'), rule('c:\\docs\\', 'C:/two')], 'C:/one'],
    ['whole folder names only', 'C:/Docs/a.md', [rule('C:/Doc', 'C:/img')], null],
    ['a drive compares without case or separator', 'C:\\Docs\\a.md', [rule('c:/docs/', 'C:\\img\\')], 'C:/img'],
    ['a document deeper down matches', 'C:/Docs/x/y/a.md', [rule('C:/Docs', 'C:/img')], 'C:/img'],
    ['an empty folder never matches', 'C:/Docs/a.md', [rule('C:/Docs', ''), rule('C:/', 'C:/all')], 'C:/all'],
    ['an empty prefix never matches', 'C:/Docs/a.md', [rule('', 'C:/img')], null],
    ['under "/" the case counts', '/home/u/Notes/a.md', [rule('/home/u/notes', '/img')], null],
    ['under "/" the exact name matches', '/home/u/Notes/a.md', [rule('/home/u/notes', '/a'), rule('/home/u/Notes/', '/b/')], '/b'],
    ['a share compares without case', '//srv/share/d/a.md', [rule('\\\\SRV\\Share\\D', '//srv/share/img')], '//srv/share/img'],
    ['no rules', '/home/u/a.md', [], null],
  ])('%s', (_, doc, rules, dir) => {
    expect(matchImageRule(doc, rules)).toBe(dir);
  });
});

describe('imageSaveTarget', () => {
  const prefs = (imageRules: ImageRule[] = [], imageDir = '') => ({ imageRules, imageDir });
  const t = (dir: string, rel: boolean, why: ImageSaveTarget['why']): ImageSaveTarget => ({ dir, rel, why });
  it.each<[string, string, string, ReturnType<typeof prefs>, string, string, ImageSaveTarget]>([
    ['same: beside the document, relative', 'same', 'C:\\Notes\\a.md', prefs([rule('C:/', 'D:/x')]), '', 'E:/c', t('C:/Notes/pict', true, 'same')],
    ['same on Linux', 'same', '/home/u/n/a.md', prefs(), '', '', t('/home/u/n/pict', true, 'same')],
    ['custom on the same volume: relative', 'custom', 'C:/Notes/a.md', prefs(), '', 'c:\\img\\', t('c:/img', true, 'custom')],
    ['custom on another drive: absolute', 'custom', 'C:/Notes/a.md', prefs(), '', 'D:\\img', t('D:/img', false, 'custom')],
    ['custom without a folder', 'custom', 'C:/Notes/a.md', prefs([rule('C:/', 'C:/r')], 'C:/c'), 'C:/p', '', t('', false, 'custom')],
    ['rule on the same volume: relative', 'rule', 'C:/Docs/Project/a.md', prefs([rule('C:/Docs', 'D:/A'), rule('C:/Docs/Project', 'C:/B')]), '', '', t('C:/B', true, 'rule')],
    ['rule on another volume: absolute', 'rule', 'C:/Docs/a.md', prefs([rule('C:/Docs', 'D:/A')]), '', '', t('D:/A', false, 'rule')],
    ['no rule: the common folder, absolute even on the same volume', 'rule', 'C:/Notes/a.md', prefs([], 'C:\\Users\\u\\Pictures'), 'C:/p', '', t('C:/Users/u/Pictures', false, 'common')],
    ['no rule, no common folder: the default folder', 'rule', '/home/u/a.md', prefs(), '/home/u/Lorvex/pict', '', t('/home/u/Lorvex/pict', false, 'common')],
    ['nothing known: no folder', 'rule', '/home/u/a.md', prefs(), '', '', t('', false, 'common')],
    ['an unknown mode counts as rule', 'bogus', '/home/u/a.md', prefs([rule('/home/u', '/home/u/img')]), '', '/x', t('/home/u/img', true, 'rule')],
  ])('%s', (_, mode, doc, p, defaultDir, chosen, target) => {
    expect(imageSaveTarget(mode, doc, p, defaultDir, chosen)).toEqual(target);
  });
});

describe('link texts', () => {
  it.each<[string, string, string, boolean, string]>([
    ['C:\\Notes\\a.md', 'C:\\Notes\\pict', 'F.png', true, 'pict/F.png'],
    ['C:\\Notes\\a.md', 'D:\\Images', 'F.png', false, 'D:/Images/F.png'],
    ['C:\\Notes\\a.md', 'C:\\Notes\\img', 'F.png', true, 'img/F.png'],
    ['C:\\Notes\\a.md', 'C:\\Users\\u\\Pictures', 'F.png', false, 'C:/Users/u/Pictures/F.png'],
    ['C:/Docs/Project/a.md', 'c:/docs/b', 'F.png', true, '../b/F.png'],
    // Linux folders that differ only in case are two folders: the link must reach the one written to.
    ['/home/u/Notes/a.md', '/home/u/notes/pict', 'F.png', true, '../notes/pict/F.png'],
    ['/home/u/notes/a.md', '/home/u/notes/pict/', 'F.png', true, 'pict/F.png'],
    ['/home/u/a.md', '/', 'F.png', false, '/F.png'],
    ['/home/u/a.md', '/home/u/100%', 'F.png', true, '100%25/F.png'],
  ])('%s, %s/%s (rel %s) → %s', (doc, folder, name, rel, link) => {
    expect(imageLinkText(doc, folder, name, rel)).toBe(link);
  });

  it.each([
    ['C:/Notes/a.md', 'C:\\Notes\\x\\b.png', 'x/b.png'],
    ['C:/Notes/a.md', 'D:\\b.png', 'D:/b.png'],
    ['//srv/share/n/a.md', '\\\\SRV\\share\\img\\b.png', '../img/b.png'],
    ['/home/u/n/a.md', '/home/u/Pictures/b c.png', '../Pictures/b c.png'],
  ])('a file linked where it is: %s, %s → %s', (doc, file, link) => {
    expect(imageLinkForFile(doc, file)).toBe(link);
  });
});

describe('imageSaveOf', () => {
  it.each<[string, unknown, ReturnType<typeof imageSaveOf>]>([
    ['a rule choice', { mode: 'rule', dir: '' }, { mode: 'rule', dir: '' }],
    ['a custom choice keeps its folder', { mode: 'custom', dir: '/x' }, { mode: 'custom', dir: '/x' }],
    ['a folder beside another mode is dropped', { mode: 'same', dir: '/x' }, { mode: 'same', dir: '' }],
    ['a custom choice with a folder that is no text', { mode: 'custom', dir: 7 }, { mode: 'custom', dir: '' }],
    ['none', undefined, null],
    ['a text', 'same', null],
    ['null', null, null],
    ['an unknown mode', { mode: 'Same', dir: '' }, null],
    ['a mode that is no text', { mode: 1 }, null],
  ])('%s', (_, imageSave, choice) => {
    expect(imageSaveOf({ imageSave } as never)).toEqual(choice);
  });
});

describe('links of stored images reach the stored file when rendered', () => {
  let container: HTMLDivElement;
  beforeEach(() => {
    installFakeBridge();
    clearImageCaches();
    container = document.createElement('div');
    document.body.append(container);
  });
  afterEach(() => {
    container.remove();
    setBridge(null);
  });

  const shownSrc = (source: string, docPath: string): string | null => {
    const root = createRoot(container);
    act(() => root.render(<DocPathContext.Provider value={docPath}>{renderContent(source)}</DocPathContext.Provider>));
    const src = container.querySelector('img')?.getAttribute('src') ?? null;
    act(() => root.unmount());
    return src;
  };

  it.each([
    ['a blank', '/home/u/my notes/pict'],
    ['"#"', '/home/u/n#1/pict'],
    ['"%" before hex digits', '/home/u/a%20b'],
    ['a lone "%"', '/home/u/100%'],
    ['non-ASCII', '/home/u/Bilder/写真'],
    ['another volume', 'D:/Bilder'],
  ])('a folder with %s', (_, folder) => {
    const doc = '/home/u/notes/a.md';
    const name = '20260203-090507-01.png';
    const link = imageLinkText(doc, folder, name, sameVolume(folder, doc));
    const stored = hostAssetUrl(`${folder}/${name}`);
    expect(shownSrc(`![](${linkDestination(link)})\n`, doc)).toBe(stored);
    expect(shownSrc(`<img src="${link}" width="960">\n`, doc)).toBe(stored);
  });
});
