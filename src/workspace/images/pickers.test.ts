import { afterEach, describe, expect, it } from 'vitest';
import { setBridge } from '../../common/bridge';
import { installFakeBridge } from '../../common/testing/fakeBridge';
import { pickFiles, pickFolder } from './pickers';

afterEach(() => setBridge(null));

const IMAGES = [{ name: 'Image', extensions: ['png', 'jpg'] }];

describe('pickers', () => {
  it.each<[string, unknown, string[], string | null]>([
    ['one path', ['/a/b.png'], ['/a/b.png'], '/a/b.png'],
    ['a single answer that is no list', '/a/b.png', ['/a/b.png'], '/a/b.png'],
    ['several paths', ['/a.png', '/b.png'], ['/a.png', '/b.png'], '/a.png'],
    ['cancelled', null, [], null],
    ['an empty path', [''], [], null],
  ])('files: %s', async (_, answer, several, one) => {
    const fake = installFakeBridge();
    fake.answerDialog(answer, answer);
    expect(await pickFiles(IMAGES, true)).toEqual(several);
    expect(await pickFiles(IMAGES)).toEqual(one);
    expect(fake.dialogs.map((d) => d.options)).toEqual([
      { multiple: true, filters: IMAGES },
      { multiple: false, filters: IMAGES },
    ]);
  });

  it('a dialog that fails counts as cancelled', async () => {
    installFakeBridge(); // no answer queued: the dialog throws
    expect(await pickFiles(IMAGES, true)).toEqual([]);
    expect(await pickFiles(IMAGES)).toBeNull();
    expect(await pickFolder('/start')).toBeNull();
  });

  it('a folder opens at the start folder when there is one', async () => {
    const fake = installFakeBridge();
    fake.answerDialog(['/x'], null);
    expect(await pickFolder('/start')).toBe('/x');
    expect(await pickFolder('')).toBeNull();
    expect(fake.dialogs.map((d) => d.options)).toEqual([
      { directory: true, multiple: false, defaultPath: '/start' },
      { directory: true, multiple: false },
    ]);
  });
});
