import { afterEach, beforeEach, describe, expect, test } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../common/testing/fakeBridge';
import { setBridge } from '../../common/bridge';
import { createEngine } from '../pipeline';
import { chartFileAttr, clearChartFileCache, loadChartFile } from './files';
import { chartOptions } from './index';

describe('chartFileAttr', () => {
  test.each([
    ['file=charts/flow.mmd', 'charts/flow.mmd'],
    ['title=x file=a.mermaid', 'a.mermaid'],
    ['file="my charts/flow.mmd" rest', 'my charts/flow.mmd'],
    ["file='it''s.mmd'", 'it'],
    ['notfile=a.mmd', null],
    ['afile=a.mmd file=b.mmd', 'b.mmd'],
    ['file=a.mmd file=b.mmd', 'a.mmd'],
    ['', null],
    [null, null],
  ])('%s', (info, expected) => {
    expect(chartFileAttr(info)).toBe(expected);
  });
});

describe('loadChartFile', () => {
  let fake: FakeBridge;
  const files: Record<string, string> = { '/docs/charts/flow.mmd': 'flowchart LR\n  A --> B\n', '/docs/up.MERMAID': 'pie' };
  beforeEach(() => {
    clearChartFileCache();
    fake = installFakeBridge();
    fake.handle('read_text_file', ({ path }) => {
      if (typeof path === 'string' && path in files) return files[path];
      throw 'No such file or directory (os error 2)';
    });
  });
  afterEach(() => setBridge(null as never));
  const reads = () => fake.invokes.filter((c) => c.command === 'read_text_file').map((c) => c.args.path);

  test.each([
    ['relative to the document', 'charts/flow.mmd', { code: files['/docs/charts/flow.mmd'] }, ['/docs/charts/flow.mmd']],
    ['any letter case of the extension', '../docs/up.MERMAID', { code: 'pie' }, ['/docs/up.MERMAID']],
    ['a missing file', 'charts/none.mmd', { error: true }, ['/docs/charts/none.mmd']],
    ['another extension is never read', 'charts/notes.txt', { error: true }, []],
    ['a web address is never read', 'https://example.com/a.mmd', { error: true }, []],
  ])('%s', async (_name, file, expected, read) => {
    expect(await loadChartFile(file, '/docs/d.md')).toEqual(expected);
    expect(reads()).toEqual(read);
  });

  test('each file is read once per document until the caches are cleared with the images', async () => {
    await Promise.all([loadChartFile('charts/flow.mmd', '/docs/d.md'), loadChartFile('charts/flow.mmd', '/docs/d.md')]);
    await loadChartFile('charts/flow.mmd', '/docs/other.md');
    expect(reads()).toHaveLength(2);
    createEngine(chartOptions).clearDocumentCaches();
    await loadChartFile('charts/flow.mmd', '/docs/d.md');
    expect(reads()).toHaveLength(3);
  });
});
