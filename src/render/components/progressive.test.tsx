import { act, createElement, Fragment } from 'react';
import { createRoot } from 'react-dom/client';
import { afterEach, beforeEach, expect, test, vi } from 'vitest';
import { MOUNT_AT_ONCE, ProgressiveContent } from './progressive';
import { MdSection } from './section';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

beforeEach(() => vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'requestAnimationFrame', 'cancelAnimationFrame', 'performance'] }));
afterEach(() => vi.useRealTimers());

const blocks = (n: number) => Array.from({ length: n }, (_, i) => createElement('p', { key: i }, `b${i}`));

/** Mounts an element and answers how many paragraphs show after each of a few frames. */
async function mountedCounts(element: React.ReactElement, frames: number): Promise<number[]> {
  const box = document.createElement('div');
  const root = createRoot(box);
  await act(async () => root.render(element));
  const counts = [box.querySelectorAll('p').length];
  for (let i = 0; i < frames; i++) {
    await act(async () => {
      vi.advanceTimersByTime(50);
    });
    counts.push(box.querySelectorAll('p').length);
  }
  act(() => root.unmount());
  return counts;
}

test.each([
  ['a document of a few blocks', (n: number) => createElement(ProgressiveContent, { content: createElement(Fragment, null, ...blocks(n)) })],
  ['a section of many blocks', (n: number) => createElement(MdSection, { children: blocks(n) })],
])('%s mounts at once up to the limit, a longer one in growing batches until whole', async (_name, make) => {
  expect(await mountedCounts(make(10), 1)).toEqual([10, 10]);
  const total = MOUNT_AT_ONCE + 5_000;
  const counts = await mountedCounts(make(total), 60);
  expect(counts[0]).toBe(MOUNT_AT_ONCE);
  expect(counts[1]).toBeGreaterThan(MOUNT_AT_ONCE);
  expect(counts.at(-1)).toBe(total);
  // Never more than the list, never shrinking.
  expect(counts.every((c, i) => c <= total && (i === 0 || c >= counts[i - 1]))).toBe(true);
});
