import { describe, expect, it } from 'vitest';
import type { DocRecord } from '../../common/config';
import * as zoomModule from './zoom';
import { nextZoom, zoomDocument, zoomPercent, type ZoomDirection } from './zoom';

describe('zoom module', () => {
  it('exports its operations', () => {
    expect(Object.keys(zoomModule).sort()).toEqual(['nextZoom', 'zoomDocument', 'zoomPercent']);
  });
});

describe('nextZoom', () => {
  it.each<[number, 1 | -1, number]>([
    [1, 1, 1.02],
    [1.02, 1, 1.04],
    [1.18, 1, 1.2],
    [1.19, 1, 1.2],
    [1.2, 1, 1.25],
    [1.23, 1, 1.25],
    [1.25, 1, 1.3],
    [1, -1, 0.98],
    [1.2, -1, 1.18],
    [1.25, -1, 1.2],
    [0.82, -1, 0.8],
    [0.8, -1, 0.75],
    [0.8, 1, 0.82],
    [0.79, 1, 0.8],
    [0.83, 1, 0.84],
    [0.83, -1, 0.82],
    [0.3, -1, 0.3],
    [0.32, -1, 0.3],
    [0.3, 1, 0.35],
    [2, 1, 2],
    [1.98, 1, 2],
    [2, -1, 1.95],
  ])('%f by %i → %f', (z, d, expected) => {
    expect(nextZoom(z, d)).toBe(expected);
  });

  it('walks the whole grid without drifting', () => {
    const up: number[] = [];
    for (let z = 1; z < 2; z = nextZoom(z, 1)) up.push(z);
    expect(up.slice(0, 12)).toEqual([1, 1.02, 1.04, 1.06, 1.08, 1.1, 1.12, 1.14, 1.16, 1.18, 1.2, 1.25]);
    expect(up).toHaveLength(10 + 16);
    const down: number[] = [];
    for (let z = 2; z > 0.3; z = nextZoom(z, -1)) down.push(z);
    expect(down.at(-1)).toBe(0.35);
    expect(down).toContain(0.8);
    expect(down).toContain(1.18);
  });
});

describe('zoomPercent', () => {
  it.each([
    [1, '100%'],
    [1.25, '125%'],
    [0.3, '30%'],
    [0.999, '100%'],
  ])('%f → %s', (z, text) => expect(zoomPercent(z)).toBe(text));
});

describe('zoomDocument', () => {
  function store(docs: Record<string, DocRecord>) {
    const writes: [string, DocRecord | null | undefined][] = [];
    const s = {
      docsRef: { current: docs },
      docZoom: (p: string) => docs[p]?.zoom ?? 1,
      setDocRecord: (p: string, r: DocRecord | null | undefined) => writes.push([p, r]),
    };
    return { s, writes };
  }

  it.each<[string, Record<string, DocRecord>, ZoomDirection, DocRecord]>([
    ['zoom in from no record', {}, 1, { zoom: 1.02 }],
    ['zoom out keeps the other members', { '/d.md': { zoom: 1.25, charts: {} } }, -1, { zoom: 1.2, charts: {} }],
    ['reset removes the zoom member', { '/d.md': { zoom: 1.5, imageSave: { mode: 'same', dir: '' } } }, 0, { imageSave: { mode: 'same', dir: '' } }],
    ['reset of a zoom-only record leaves an empty record', { '/d.md': { zoom: 0.5 } }, 0, {}],
    ['back on 1 by stepping removes the member', { '/d.md': { zoom: 0.98 } }, 1, {}],
    ['at the top it stays at 2', { '/d.md': { zoom: 2 } }, 1, { zoom: 2 }],
  ])('%s', (_name, docs, dir, expected) => {
    const { s, writes } = store(docs);
    let hooks = 0;
    zoomDocument(s, '/d.md', dir, () => hooks++);
    expect(writes).toEqual([['/d.md', expected]]);
    expect(hooks).toBe(1);
  });

  it('does nothing without a path', () => {
    const { s, writes } = store({});
    let hooks = 0;
    zoomDocument(s, null, 1, () => hooks++);
    expect([writes.length, hooks]).toEqual([0, 0]);
  });

  it('does not change the stored record in place', () => {
    const record = { zoom: 1.5 };
    const { s } = store({ '/d.md': record });
    zoomDocument(s, '/d.md', 0);
    expect(record).toEqual({ zoom: 1.5 });
  });
});
