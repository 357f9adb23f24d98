import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { installFakeBridge } from '../common/testing/fakeBridge';
import { setBridge } from '../common/bridge';
import { hostAssetUrl } from '../common/bridgeHost';
import { DocPathContext } from './contexts';
import {
  clearImageCaches,
  imageErrorText,
  imageFailures,
  imageKey,
  imageLoaded,
  moveImageCaches,
  recordImageFailure,
  recordImageLoaded,
} from './images';
import { createEngine } from './pipeline';
import { renderContent } from './testing/engine';
import { renderDom } from './testing/dom';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

beforeEach(() => {
  installFakeBridge();
  clearImageCaches();
});
afterEach(() => setBridge(null));

describe('raw img tags', () => {
  test('a lone img tag with a width becomes an editable image paragraph', () => {
    const doc = renderDom('<img src="x.png" width="300" alt="a">\n');
    const img = doc.querySelector('p > img')!;
    expect(img.getAttribute('width')).toBe('300');
    expect(img.getAttribute('style')).toBe('width:300px');
    expect(img.getAttribute('data-md-src')).toBe('x.png');
    expect(doc.querySelector('p')!.hasAttribute('data-pos')).toBe(true);
  });

  test('an img inside a centred raw p is a plain image paragraph that cannot be edited', () => {
    const doc = renderDom('<p align="center"><img src="x.png"></p>\n');
    expect(doc.querySelector('p')!.getAttribute('data-noedit')).toBe('image-html');
    expect(doc.querySelector('p > img')).not.toBeNull();
  });

  test('raw a tags around img tags inside a paragraph make one link holding both images', () => {
    const doc = renderDom('x <a href="/t"><img src="a.png"> <img src="b.png"></a> y\n');
    const links = doc.querySelectorAll('a');
    expect(links).toHaveLength(1);
    expect(links[0].querySelectorAll('img')).toHaveLength(2);
    expect(links[0].getAttribute('href')).toBe('/t');
  });

  test('the same markup as a block of its own makes one link per image', () => {
    const doc = renderDom('<a href="/t">\n<img src="a.png"> <img src="b.png">\n</a>\n');
    const links = doc.querySelectorAll('p > a');
    expect(links).toHaveLength(2);
    for (const a of links) expect(a.querySelectorAll('img')).toHaveLength(1);
  });

  test('an img without src stays raw HTML and shows as text', () => {
    const doc = renderDom('x <img alt="y"> z\n');
    expect(doc.querySelector('img')).toBeNull();
    expect(doc.querySelector('p')!.textContent).toBe('x <img alt="y"> z');
  });
});

describe('image destinations', () => {
  test('an image reference becomes the defined image and keeps its source text', () => {
    const doc = renderDom('![alt][d]\n\n[d]: first.png "T"\n[d]: second.png\n');
    const img = doc.querySelector('img')!;
    expect(img.getAttribute('data-md-src')).toBe('first.png');
    expect(img.getAttribute('data-ref-src')).toBe('![alt][d]');
    expect(img.getAttribute('title')).toBe('T');
  });

  test('a backslashed path keeps its raw text for writing back', () => {
    const doc = renderDom('![a](C:\\\\img\\_x.png)\n');
    expect(doc.querySelector('img')!.getAttribute('data-md-src')).toBe('C:\\\\img\\_x.png');
    expect(doc.querySelector('img')!.hasAttribute('data-raw-src')).toBe(false);
  });
});

describe('caches', () => {
  test("an engine's clearing empties both caches and the ones it was given", () => {
    let cleared = 0;
    const engine = createEngine({ cacheClearers: [() => cleared++] });
    recordImageFailure(imageKey('/d.md', 'x.png'), 1);
    recordImageLoaded(imageKey('/d.md', 'y.png'));
    engine.clearDocumentCaches();
    expect(imageFailures.size + imageLoaded.size).toBe(0);
    expect(cleared).toBe(1);
  });

  test('moving re-keys only the entries of that document', () => {
    recordImageFailure(imageKey('/a/d.md', 'x.png'), 1);
    recordImageLoaded(imageKey('/a/d.md', 'y.png'));
    recordImageLoaded(imageKey('/a/d.md2', 'y.png'));
    moveImageCaches('/a/d.md', '/b/e.md');
    expect([...imageFailures.keys()]).toEqual([imageKey('/b/e.md', 'x.png')]);
    expect([...imageLoaded].sort()).toEqual([imageKey('/a/d.md2', 'y.png'), imageKey('/b/e.md', 'y.png')].sort());
  });

  test('a full cache drops its oldest entry', () => {
    for (let i = 0; i < 201; i++) recordImageLoaded(imageKey('/d.md', `${i}.png`));
    expect(imageLoaded.size).toBe(200);
    expect(imageLoaded.has(imageKey('/d.md', '0.png'))).toBe(false);
  });
});

describe('imageErrorText', () => {
  test.each([
    ['web image', 'https://x/y.png', undefined, '/docs/n.md', 'Images from external URLs are not shown\nURL: https://x/y.png'],
    ['relative without document', 'x.png', undefined, null, 'Could not load the image\nOriginal text: x.png'],
    ['other scheme', 'ftp://x/y.png', undefined, '/d/n.md', 'Could not load the image\nOriginal text: ftp://x/y.png'],
    ['local', 'img/a.png', undefined, '/docs/n.md', 'Image not found\nOriginal text: img/a.png\nLooked in: /docs/img/a.png'],
    [
      'two candidates',
      'C:\\x_y.png',
      'C:\\x\\_y.png',
      'C:/d/n.md',
      'Image not found\nOriginal text: C:\\x\\_y.png\nLooked in: C:/x_y.png\nLooked in: C:/x/_y.png',
    ],
  ])('%s', (_name, src, raw, doc, expected) => {
    expect(imageErrorText(src, raw, doc)).toBe(expected);
  });
});

describe('MdImage', () => {
  let container: HTMLDivElement;
  let root: Root;
  beforeEach(() => {
    container = document.createElement('div');
    document.body.append(container);
    root = createRoot(container);
  });
  afterEach(() => {
    act(() => root.unmount());
    container.remove();
  });

  const mount = (source: string, docPath: string | null) =>
    act(() => root.render(<DocPathContext.Provider value={docPath}>{renderContent(source)}</DocPathContext.Provider>));
  const fail = (img: Element) => act(() => void img.dispatchEvent(new Event('error')));
  const load = (img: Element) => act(() => void img.dispatchEvent(new Event('load')));

  test('a Windows path whose escape ate a character loads through its raw second candidate', () => {
    mount('![a](C:\\img\\_x.png)\n', 'C:/docs/n.md');
    const img = container.querySelector('img')!;
    expect(img.getAttribute('src')).toBe(hostAssetUrl('C:/img_x.png'));
    expect(img.hasAttribute('data-img-loading')).toBe(true);
    fail(img);
    expect(img.getAttribute('src')).toBe(hostAssetUrl('C:/img/_x.png'));
    load(img);
    expect(img.hasAttribute('data-img-loading')).toBe(false);
    expect(img.hasAttribute('data-img-missing')).toBe(false);
  });

  test('a relative image without a document path is missing with the load-failed reason', () => {
    mount('![a](x.png)\n', null);
    const img = container.querySelector('img')!;
    fail(img);
    expect(img.hasAttribute('src')).toBe(false);
    expect(img.getAttribute('data-img-missing')).toBe('Could not load the image\nOriginal text: x.png');
  });

  test('a second image with the same broken destination does not retry failed candidates', () => {
    mount('![a](gone.png)\n\n![b](gone.png)\n', '/docs/n.md');
    const [first, second] = container.querySelectorAll('img');
    fail(first);
    expect(first.getAttribute('data-img-missing')).toContain('Looked in: /docs/gone.png');
    mount('![a](gone.png)\n\n![b](gone.png)\n\n', '/docs/n.md');
    expect(second.hasAttribute('src')).toBe(false);
    expect(second.hasAttribute('data-img-missing')).toBe(true);
  });

  test('a renamed document keeps its loaded images without the loading box', () => {
    mount('![a](x.png)\n', '/docs/n.md');
    load(container.querySelector('img')!);
    moveImageCaches('/docs/n.md', '/docs/m.md');
    act(() => root.unmount());
    root = createRoot(container);
    mount('![a](x.png)\n', '/docs/m.md');
    expect(container.querySelector('img')!.hasAttribute('data-img-loading')).toBe(false);
  });

  test('an explicit size is kept while loading', () => {
    mount('<img src="x.png" width="300" height="50%">\n', '/d/n.md');
    const img = container.querySelector('img')!;
    expect(img.style.width).toBe('300px');
    expect(img.style.height).toBe('50%');
  });

  test.each([
    ['a Markdown image', '![x](javascript:alert(1))\n'],
    ['a mixed-case scheme', '![x](JaVaScRiPt:alert(1))\n'],
    ['a vbscript image', '![x](vbscript:msgbox)\n'],
    ['an image reference', '![x][r]\n\n[r]: javascript:alert(1)\n'],
    ['a raw img tag', '<img src="javascript:alert(1)" width="20">\n'],
    ['a raw img tag with a character reference in its scheme', '<img src="&#106;avascript:alert(1)">\n'],
  ])('%s with a script source renders without a target, marked missing', (_name, source) => {
    mount(source, '/d/n.md');
    const img = container.querySelector('img')!;
    expect(img.hasAttribute('src')).toBe(false);
    expect(img.getAttribute('data-img-missing')).toMatch(/^Could not load the image\nOriginal text: /);
  });

  test('data URLs are used as written', () => {
    mount('![a](data:image/png;base64,AA==)\n', '/d/n.md');
    expect(container.querySelector('img')!.getAttribute('src')).toBe('data:image/png;base64,AA==');
  });
});
