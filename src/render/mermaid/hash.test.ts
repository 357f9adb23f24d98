import { describe, expect, test } from 'vitest';
import { chartHash, chartHashes, findChartFrame, updateCharts } from './hash';
import * as hash from './hash';
import { chartSizeWriter } from './index';

const fence = (info: string, code: string) => '```mermaid' + (info ? ' ' + info : '') + '\n' + code + '\n```\n';

test('public surface', () => {
  expect(Object.keys(hash).sort()).toEqual(['chartHash', 'chartHashes', 'findChartFrame', 'updateCharts']);
});

describe('chartHash', () => {
  test.each([
    // Expected values computed apart from this code (FNV-1a 32 over UTF-16 units).
    ['empty info and code', '', '', '0f0c6cdd'],
    ['absent counts as empty', null, undefined, '0f0c6cdd'],
    ['code only', '', 'graph TD', 'bf11386d'],
    ['info takes part', 'file=a.mmd', '', '3bf8fe69'],
  ])('%s', (_name, info, code, expected) => {
    expect(chartHash(info, code)).toBe(expected);
  });

  test('hashes UTF-16 code units, padded to 8 lower-case digits', () => {
    expect(chartHash('', '😀')).toBe('e39b41e0');
    expect(chartHash('', 'x')).toMatch(/^[0-9a-f]{8}$/);
  });
});

describe('chartHashes', () => {
  const a = 'flowchart TD\n  A --> B';
  const b = 'sequenceDiagram\n  A->>B: hi';
  test.each([
    ['two diagrams in order', fence('', a) + '\ntext\n\n' + fence('', b), [chartHash('', a), chartHash('', b)]],
    ['CRLF lines hash as LF', (fence('', a) + fence('', b)).replace(/\n/g, '\r\n'), [chartHash('', a), chartHash('', b)]],
    ['info is the rest of the line, trimmed', '```mermaid   file=x.mmd  \n```\n', [chartHash('file=x.mmd', '')]],
    ['other languages count nothing', '```js\nx\n```\n' + fence('', a), [chartHash('', a)]],
    ['a first word other than mermaid', '```mermaidx\nA\n```\n', []],
    ['tildes, and a longer closing run', '~~~mermaid\nA\n~~~~\n', [chartHash('', 'A')]],
    ['a shorter run does not close', '````mermaid\nA\n```\nB\n````\n', [chartHash('', 'A\n```\nB')]],
    ['the other fence character does not close', '```mermaid\nA\n~~~\n```\n', [chartHash('', 'A\n~~~')]],
    ['an unclosed fence counts nothing', '```mermaid\nA\n', []],
    ['indentation is removed up to the fence indentation', '  ```mermaid\n    A\n B\n  ```\n', [chartHash('', '  A\nB')]],
    // Its lines start with the quote marker: the block is not found, its index is -1.
    ['a fence in a block quote is not found', '> ```mermaid\n> A\n> ```\n', []],
    ['a mermaid fence inside another fence is code', '````md\n```mermaid\nA\n```\n````\n', []],
  ])('%s', (_name, source, expected) => {
    expect(chartHashes(source)).toEqual(expected);
  });
});

describe('findChartFrame and updateCharts: a stored size follows its diagram', () => {
  const old = chartHash('', 'flowchart TD\n  A --> B');
  const edited = chartHash('', 'flowchart TD\n  A --> C');
  const other = chartHash('', 'pie\n  "a": 1');
  const size = { i: 0, w: 500, h: 300 };

  test.each([
    ['no stored sizes', undefined, edited, 0, [edited], null],
    ['found by its own hash', { [old]: size }, old, 0, [old], { ...size, key: old }],
    ['an edited diagram finds its old size by index', { [old]: size }, edited, 0, [edited], { ...size, key: old }],
    ['not when the old key still belongs to a diagram', { [old]: size }, edited, 0, [edited, old], null],
    ['not at another index (a diagram was inserted before it)', { [old]: size }, edited, 1, [other, edited], null],
    ['a diagram not found in the source (index -1) matches by hash only', { [old]: size }, edited, -1, [], null],
    ['the first match in stored order wins', { [other]: { i: 0, w: 1, h: 1 }, [old]: size }, edited, 0, [edited], { i: 0, w: 1, h: 1, key: other }],
  ])('%s', (_name, charts, h, index, hashes, expected) => {
    expect(findChartFrame(charts, h, index, hashes)).toEqual(expected);
  });

  test.each([
    ['a new size under the current hash', { [other]: size }, edited, 1, { w: 400, h: 200 }, null, { [other]: size, [edited]: { i: 1, w: 400, h: 200 } }],
    ['the entry found by position is replaced', { [old]: size }, edited, 0, { w: 400, h: 200 }, old, { [edited]: { i: 0, w: 400, h: 200 } }],
    ['a reset removes the current and the found entry; an empty map goes', { [old]: size, [edited]: size }, edited, 0, null, old, undefined],
    ['a reset of a frame never stored removes nothing else', { [other]: size }, edited, 0, null, null, { [other]: size }],
    ['replacing with the same key keeps the new entry', { [edited]: size }, edited, 0, { w: 310, h: 120 }, edited, { [edited]: { i: 0, w: 310, h: 120 } }],
  ])('%s', (_name, charts, h, index, frame, replace, expected) => {
    const before = JSON.stringify(charts);
    expect(updateCharts(charts, h, index, frame, replace)).toEqual(expected);
    expect(JSON.stringify(charts)).toBe(before);
  });

  test('edit, store, edit again: the size stays with the diagram; two identical diagrams share one size', () => {
    const v1 = 'flowchart TD\n  A --> B';
    const v2 = 'flowchart TD\n  A --> B2';
    const doc1 = fence('', v1);
    let charts = updateCharts(undefined, chartHash('', v1), 0, { w: 640, h: 240 }, null);
    const keys2 = chartHashes(fence('', v2));
    const found = findChartFrame(charts, keys2[0], 0, keys2)!;
    expect(found).toMatchObject({ w: 640, h: 240 });
    charts = updateCharts(charts, keys2[0], 0, { w: 700, h: 240 }, found.key);
    expect(Object.keys(charts!)).toEqual([keys2[0]]);
    const twins = chartHashes(doc1 + '\n' + doc1);
    expect(twins[0]).toBe(twins[1]);
  });
});

describe('chartSizeWriter: the document record behind onChartSize', () => {
  const frame = { i: 0, w: 500, h: 300 };
  test.each([
    ['stores beside the other members', { zoom: 1.5 }, ['h1', 0, { w: 500, h: 300 }, null], { zoom: 1.5, charts: { h1: frame } }],
    ['replaces the entry found by position', { charts: { old: frame } }, ['h2', 0, { w: 400, h: 200 }, 'old'], { charts: { h2: { i: 0, w: 400, h: 200 } } }],
    ['a reset drops the member when no frame is left', { zoom: 2, charts: { h1: frame } }, ['h1', 0, null, null], { zoom: 2 }],
    ['a reset of a frame never stored writes nothing', { zoom: 2 }, ['h1', 0, null, null], 'unwritten'],
  ] as const)('%s', (_name, before, [hash, index, size, replace], expected) => {
    const writes: unknown[] = [];
    const write = chartSizeWriter({
      docsRef: { current: { '/d.md': before } },
      setDocRecord: (path, record) => writes.push([path, record]),
    });
    write('/d.md', hash, index, size, replace);
    expect(writes).toEqual(expected === 'unwritten' ? [] : [['/d.md', expected]]);
  });
});
